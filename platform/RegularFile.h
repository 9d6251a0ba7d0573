#pragma once

#include <juce_core/juce_core.h>

namespace kavo
{

// True when file names a regular file (after following links): not a folder, a
// named pipe, a device or a socket. Opening a named pipe blocks until something
// writes into it, and a device may never end.
bool isRegularFile (const juce::File& file);

} // namespace kavo
