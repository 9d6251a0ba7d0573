#pragma once

#include <juce_core/juce_core.h>

// The lower-case name of a tile id: a visual (0..35), a meter (100..113), or "empty"
// for anything else.
juce::String tileName (int id);
