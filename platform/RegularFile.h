#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace kavo
{

// True when file names a regular file (after following links): not a folder, a
// named pipe, a device or a socket. Opening a named pipe blocks until something
// writes into it, and a device may never end.
bool isRegularFile (const juce::File& file);

// The whole content of a regular file that holds at most maxBytes, or nothing when
// file is no regular file, cannot be read or holds more.
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes);

} // namespace kavo
