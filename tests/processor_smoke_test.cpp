/*
 * Checks end to end that a processor prepared at 48 kHz returns a two-channel, 256-sample block of
 * sines from processBlock with every sample exactly as it went in.
 */
#include "engine/KavoProcessor.h"

#include <gtest/gtest.h>

TEST (ProcessorSmoke, PassesAudioThrough)
{
    KavoProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (c, i, std::sin ((float) i * 0.01f * (float) (c + 1)));
    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ (buffer.getSample (c, i), original.getSample (c, i));
}
