#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kavo
{

// The values a user-dirs.dirs text assigns to key (lines key="value", with the
// shell escapes \" \\ \$ \` undone), in the order of the lines. Commented-out
// lines, unquoted values and names that merely begin like key are left out.
juce::StringArray userDirsValues (const juce::String& userDirsText, const char* key);

// The text of a user-dirs.dirs file, or nothing when file is no regular file of a
// size such a file could have, cannot be read or is not valid UTF-8. A named pipe
// would block the caller until something writes into it, and a device may never end.
std::optional<juce::String> readUserDirs (const juce::File& file);

} // namespace kavo
