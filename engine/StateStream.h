#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Reads a ValueTree from a binary state stream. The bytes come from the host and
// may be anything: the stream is checked against the bytes available before JUCE's
// reader (which trusts the counts it finds) sees it. Returns an invalid tree for
// anything malformed.
juce::ValueTree readStateTree (const void* data, int sizeInBytes);
