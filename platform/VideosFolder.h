#pragma once

#include <juce_core/juce_core.h>

namespace kavo
{

// The user's Videos folder, or an empty File when it cannot be determined (also
// when HOME is not usable, see isHomeVariableUsable). Not created here. On Windows
// the shell's "My Videos" folder (CSIDL_MYVIDEO); on Linux XDG_VIDEOS_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (or ~/.config/user-dirs.dirs), falling back to
// ~/Videos.
juce::File userVideosFolder();

// The folder that a user-dirs.dirs text names for XDG_VIDEOS_DIR, or an empty
// File when the text names none or names it in a form the format does not allow
// (only "$HOME/..." and absolute paths are). home replaces "$HOME".
juce::File videosFolderFromUserDirs (const juce::String& userDirsText, const juce::File& home);

} // namespace kavo
