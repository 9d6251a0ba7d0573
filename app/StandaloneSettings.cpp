/*
 * Builds the settings-file options that the other functions take. It writes a first-start default
 * only where no file exists yet, and accepts a path only when nothing or a regular file lies
 * there. File and in-memory settings get their default through one setter, so both start alike.
 */
#include "app/StandaloneSettings.h"

#include "platform/RegularFile.h"

juce::PropertiesFile::Options standaloneSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = juce::CharPointer_UTF8 (JucePlugin_Name);
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
   #else
    options.folderName = "";
   #endif
    return options;
}

bool writeStandaloneSettingsDefault (const juce::PropertiesFile::Options& options)
{
    const juce::File file = options.getDefaultFile();
    if (file.exists())
        return false;

    juce::PropertiesFile settings (file, options);
    setStandaloneSettingsDefault (settings);
    // A failed save also returns false, the same as an existing file.
    return settings.save();
}

void setStandaloneSettingsDefault (juce::PropertySet& settings)
{
    settings.setValue ("shouldMuteInput", juce::String());
}

bool isStandaloneSettingsFileUsable (const juce::PropertiesFile::Options& options)
{
    const juce::File file = options.getDefaultFile();
    return ! file.exists() || kavo::isRegularFile (file);
}
