#pragma once

namespace kavo
{

// True when JUCE may read HOME: it is unset (JUCE then takes the home the password
// database gives) or valid UTF-8. JUCE reads HOME for the user's home, application
// data and "~" paths; bytes that are not UTF-8 would read with U+FFFD in their place
// and name a folder that is not the home. Always true on Windows, where JUCE asks
// the shell for these folders.
bool isHomeVariableUsable();

// Removes a HOME that is not usable (see above) from the environment, so that JUCE
// falls back to the password database's home. For the standalone program only,
// before anything reads HOME: a plug-in must leave its host's environment alone.
void removeUnusableHomeVariable();

} // namespace kavo
