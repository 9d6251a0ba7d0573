#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

// A short musical stereo loop: 8 bars at 120 BPM (16 s at 48 kHz) of kick, snare
// and hi-hats, a bass line, chords and, in the second half, an arpeggio, so that
// meters and visuals have beats, bars, lows, highs and stereo width to show. The
// same on every run; the loop wraps without a click.
namespace kavo::dev
{

constexpr int demoLoopSampleRate = 48000;
constexpr int demoLoopLength = 16 * demoLoopSampleRate;

struct StereoSamples
{
    std::vector<float> left, right;
};

// numSamples of the loop as played (peaks stay below full scale), repeated from
// its start where numSamples is longer than the loop.
StereoSamples demoLoop (int numSamples = demoLoopLength);
// The same as a two-channel buffer.
juce::AudioBuffer<float> demoLoopBuffer (int numSamples = demoLoopLength);

// The whole loop as interleaved 16-bit samples, left first.
std::vector<int16_t> demoLoopPcm16();

} // namespace kavo::dev
