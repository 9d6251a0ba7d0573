#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace kavo::test
{

// Writes the buffer as a WAV file of the given sample rate and bit depth (32 is
// float, so the samples read back exactly), replacing the file. An empty buffer
// gives a file without samples. False when the file could not be written.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits);

} // namespace kavo::test
