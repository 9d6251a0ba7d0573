#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

// Reads film files back through FFmpeg's libraries, the way a player would: the
// streams and their formats, the decoded audio and decoded pictures. Available
// when KAVO was built with FFmpeg (filmProbeAvailable).
namespace kavo::test
{

bool filmProbeAvailable();

struct FilmProbe
{
    bool opened = false;
    std::string majorBrand;  // "isom" for MP4, "qt  " for QuickTime
    std::string videoCodec, audioCodec;
    int width = 0, height = 0;
    int frameRateNum = 0, frameRateDen = 1;  // the video stream's average frame rate
    int64_t videoFrames = 0;                 // packets of the video stream
    int timeBaseNum = 0, timeBaseDen = 1;    // the video stream's time base
    std::vector<int64_t> videoTimes;         // each video packet's time in that base, ascending
    double videoSeconds = 0.0;               // the video stream's own duration
    int sampleRate = 0, channels = 0;
    double audioSeconds = 0.0;               // the audio stream's own duration
    double durationSeconds = 0.0;            // of the container
};

FilmProbe probeFilm (const juce::File& file);

// The decoded stereo audio, one vector per channel. False when it cannot be read.
bool decodeFilmAudio (const juce::File& file, std::vector<float>& left, std::vector<float>& right);

// Decoded picture number index (0 the first), as 8-bit RGB rows from the top.
struct RgbPicture
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;

    // Channel c (0 red, 1 green, 2 blue) at (x, y), 0..255.
    int at (int x, int y, int c) const { return rgb[((size_t) y * (size_t) width + (size_t) x) * 3 + (size_t) c]; }
};

bool decodeFilmPicture (const juce::File& file, int index, RgbPicture& picture);

} // namespace kavo::test
