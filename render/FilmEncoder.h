#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace kavo
{

// What a film file holds: its path, the picture size, the frame rate and the
// audio rate of the interleaved stereo that is handed in.
struct FilmFormat
{
    juce::String path;
    int width = 0, height = 0;
    int framesPerSecond = 60;
    double sampleRate = 48000.0;
    bool mp4 = true;  // the MP4 container, else QuickTime (.mov)
    // The H.264 encoder's speed preset. "superfast" encodes 1080 x 1920 at 60 frames
    // per second in real time on a busy 8-core machine (see bench/film_bench.cpp),
    // with files about half the size of "ultrafast".
    juce::String speedPreset { defaultSpeedPreset };

    static constexpr const char* defaultSpeedPreset = "superfast";
};

// Encodes one film into its file: video on a time base of the frame rate, each
// picture lasting until the next one, and stereo audio. Used by one thread at a
// time (the film writer's). A failed call leaves the encoder failed; close or
// abandon end it either way.
class FilmEncoder
{
public:
    virtual ~FilmEncoder() = default;

    // Opens the film's file, new or the empty one claimed for it (reserveFilmFile),
    // never one that holds anything, and prepares both streams. False when anything
    // fails; the film's file is then removed.
    virtual bool open (const FilmFormat& format) = 0;

    // Takes a new picture: width x height pixels of four bytes, blue, green, red,
    // alpha, the bottom row first. It is shown from the next encodeFrame on.
    virtual bool setPicture (const uint8_t* bgraBottomUp) = 0;
    // Encodes the current picture at tick (frames of the frame rate from the
    // film's start). Ticks strictly increase; a picture lasts until the next tick
    // encoded, the last one for one tick.
    virtual bool encodeFrame (int64_t tick) = 0;

    // Encodes interleaved stereo frames at the format's sample rate.
    virtual bool writeAudio (const float* interleaved, int frames) = 0;

    // Flushes both encoders, writes the trailer and closes the file. False when
    // that failed; the file is then removed.
    virtual bool close() = 0;
    // Ends the film without finishing it and removes the file.
    virtual void abandon() = 0;
};

// The FFmpeg encoder (H.264 and AAC), or null when KAVO was built without FFmpeg
// or FFmpeg's libraries cannot be opened.
std::unique_ptr<FilmEncoder> createFilmEncoder();

// The AAC audio rate used for a processing rate: the rate itself when AAC in MP4
// carries it, otherwise 48 kHz (the audio is then resampled).
int filmAudioRate (double processingRate) noexcept;

} // namespace kavo
