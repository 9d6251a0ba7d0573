#pragma once

#include <juce_core/juce_core.h>

namespace kavo
{

// The user's application-data folder: on Windows the roaming one (CSIDL_APPDATA),
// elsewhere JUCE's user application-data directory (on Linux found by JUCE's rule,
// with user-dirs.dirs read only when it is a small regular file), or an empty File
// when HOME is not usable (isHomeVariableUsable). Not created here.
juce::File userAppDataFolder();

} // namespace kavo
