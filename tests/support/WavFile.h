#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace kavo::test
{

// Writes the buffer as a WAV file of the given sample rate and bit depth (32 is
// float, so the samples read back exactly), replacing the file. An empty buffer
// gives a file without samples. False when the file could not be written.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits);

// A chunk of a hand-made file: its name, the length its header claims and the
// bytes really behind the header (start, then zeros).
struct RawChunk
{
    const char* name;
    juce::uint32 claimed;
    int bytes;
    std::string start = {};
};

// A hand-made WAV (little-endian, RIFF) or AIFF (big-endian, FORM) file of PCM
// samples at 48 kHz: frames of channels x bits, each frame the reader's
// channels * bits / 8 bytes of 0x40, then the extra chunks and trailing zeros
// outside the outer chunk.
juce::MemoryBlock handMadeFile (bool aiff, int channels, int bits, int frames, const std::vector<RawChunk>& extra = {},
                                int trailing = 0);

// True when both buffers have the same channels and length and every sample is the
// same to the bit.
bool bitEqual (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

} // namespace kavo::test
