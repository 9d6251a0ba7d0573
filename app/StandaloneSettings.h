#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The standalone program's settings file, opened with the options JUCE's standalone
// application uses: "KAVO.settings" in ~/.config on Linux, in the folder "KAVO" of
// the application-data folder on Windows.
juce::PropertiesFile::Options standaloneSettingsOptions();

// A first start listens to its input: when the settings file does not exist yet,
// it is created holding an empty "shouldMuteInput" (which the standalone wrapper
// reads as false) and saved at once. An existing file is left alone, so the value
// the wrapper stored rules from then on. Must run before the wrapper reads its
// settings. Returns true when the file was written.
bool writeStandaloneSettingsDefault (const juce::PropertiesFile::Options& options);

// The first start's settings, for settings that are not read from the file.
void setStandaloneSettingsDefault (juce::PropertySet& settings);

// True when the settings file may be opened: it is a regular file or not there yet.
// Anything else at its place (a named pipe would block the start before any window)
// is neither read nor written over.
bool isStandaloneSettingsFileUsable (const juce::PropertiesFile::Options& options);
