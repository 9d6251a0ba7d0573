#include "platform/AppDataFolder.h"

#include "platform/HomeVariable.h"
#include "platform/UserDirs.h"
#include "platform/WindowsShell.h"

namespace kavo
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
// JUCE's user application-data directory (resolveXDGFolder in juce_linux_Files.cpp):
// the first XDG_CONFIG_HOME assignment in ~/.config/user-dirs.dirs that names an
// existing folder, with "$HOME" standing for the home folder and a relative path
// taken from the working folder; else ~/.config. JUCE as released reads the file as
// it is (this build's patched juce_core no longer does), and a named pipe there would
// hold the caller (the message thread, as the preset menu opens) until something
// writes into it: here it is read through readUserDirs.
juce::File xdgAppDataFolder()
{
    const juce::File home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const juce::File config = home.getChildFile (".config");
    if (const auto text = readUserDirs (config.getChildFile ("user-dirs.dirs")))
    {
        for (const auto& value : userDirsValues (*text, "XDG_CONFIG_HOME"))
        {
            const juce::String path = value.replace ("$HOME", home.getFullPathName());
            if (path.isEmpty())
                continue;
            const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (path);
            if (folder.isDirectory())
                return folder;
        }
    }
    return config;
}
} // namespace
#endif

juce::File userAppDataFolder()
{
#if JUCE_WINDOWS
    WCHAR path[MAX_PATH + 256] = {};
    if (SHGetSpecialFolderPathW (nullptr, path, CSIDL_APPDATA, FALSE))
        return juce::File (juce::String (path));
#endif
    // JUCE finds this folder under HOME.
    if (! isHomeVariableUsable())
        return {};
#if JUCE_LINUX || JUCE_BSD
    return xdgAppDataFolder();
#else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
#endif
}

} // namespace kavo
