#pragma once

#include <juce_core/juce_core.h>

// The samples of the audition file, held whole in memory: a left and a right
// channel of length samples (for a mono file both refer to the same samples).
struct AuditionStorage
{
    juce::HeapBlock<float> left, right;
    int length = 0;

    float* channel (int index) noexcept { return index > 0 && right != nullptr ? right.get() : left.get(); }
};

// Reads the audio file into storage. False, with storage untouched, when the file
// is missing, not a regular file, in no known format, empty, longer than thirty
// minutes, of more than 64 channels, a WAV or AIFF file of a sample size other
// than 8, 16, 24 or 32 bits or with a chunk claiming more bytes than the file
// holds, an AIFF file whose markers or comments count more entries than their
// chunk holds, or when its header claims more samples than the file can hold. A
// compressed file whose header claims more than it decodes to keeps the samples
// up to its real end. No more memory is taken than the samples really read need
// (at most twice that while a compressed file is read).
bool readAuditionFile (const juce::File& file, AuditionStorage& storage);
