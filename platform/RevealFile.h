#pragma once

#include <juce_core/juce_core.h>

namespace kavo
{

// Shows the user the folder holding file (file itself when it is a folder) in the
// desktop's file manager, as juce::File::revealToUser does. On Linux the openers it
// tries (xdg-open first) are started with the folder as one argument, never through
// a shell, so no character of a folder name is run as a command; the process that
// runs them is reaped before this returns and leaves no child behind, which in a
// host's process would stay until the host ends. Elsewhere it is revealToUser.
void revealFileToUser (const juce::File& file);

} // namespace kavo
