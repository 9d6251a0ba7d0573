#pragma once

namespace kavo
{

// True when JUCE may read HOME: it is unset (JUCE then takes the home the password
// database gives) or valid UTF-8. JUCE reads HOME for the user's home, application
// data and "~" paths and decodes it without checking, sizing the text by what it
// decodes but copying the raw bytes. Always true on Windows, where JUCE asks the
// shell for these folders.
bool isHomeVariableUsable();

// Removes a HOME that is not usable (see above) from the environment, so that JUCE
// falls back to the password database's home. For the standalone program only,
// before anything reads HOME: a plug-in must leave its host's environment alone.
void removeUnusableHomeVariable();

} // namespace kavo
