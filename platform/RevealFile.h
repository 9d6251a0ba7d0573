#pragma once

#include <juce_core/juce_core.h>

namespace kavo
{

// On Linux both calls below start the openers JUCE asks (xdg-open first) with the
// folder or the address as one argument, never through a shell, so no character of
// it is run as a command; the process that runs them is reaped before the call
// returns and leaves no child behind, which in a host's process would stay until the
// host ends.

// Shows the user the folder holding file (file itself when it is a folder) in the
// desktop's file manager, as juce::File::revealToUser does. Elsewhere than on Linux
// it is revealToUser.
void revealFileToUser (const juce::File& file);

// Opens a web page (an http or https address; nothing else is opened) in the
// desktop's browser, as juce::URL::launchInDefaultBrowser does. Elsewhere than on
// Linux it is launchInDefaultBrowser.
void openWebPage (const juce::URL& page);

} // namespace kavo
