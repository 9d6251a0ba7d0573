#include "platform/VideosFolder.h"

#include "platform/HomeVariable.h"
#include "platform/OutsideText.h"
#include "platform/UserDirs.h"
#include "platform/WindowsShell.h"

namespace kavo
{

namespace
{
juce::File homeFolder()
{
    if (! isHomeVariableUsable())
        return {};
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

// The directory of user-dirs.dirs: $XDG_CONFIG_HOME when it is an absolute path,
// else ~/.config.
juce::File configFolder (const juce::File& home)
{
    if (const auto path = environmentText ("XDG_CONFIG_HOME"))
        if (juce::File::isAbsolutePath (*path) && path->startsWithChar ('/'))
            return juce::File (*path);
    return home.getChildFile (".config");
}
} // namespace

juce::File videosFolderFromUserDirs (const juce::String& userDirsText, const juce::File& home)
{
    // The last assignment wins, as it would in a shell.
    const juce::StringArray values = userDirsValues (userDirsText, "XDG_VIDEOS_DIR");
    if (values.isEmpty())
        return {};
    const juce::String& value = values[values.size() - 1];
    if (value == "$HOME" || value.startsWith ("$HOME/"))
        return home == juce::File() ? juce::File() : home.getChildFile (value.substring (6));
    if (value.startsWithChar ('/'))
        return juce::File (value);
    return {};
}

juce::File userVideosFolder()
{
#if JUCE_WINDOWS
    WCHAR path[MAX_PATH + 256] = {};
    if (SHGetSpecialFolderPathW (nullptr, path, CSIDL_MYVIDEO, FALSE))
        return juce::File (juce::String (path));
    return {};
#else
    const juce::File home = homeFolder();
    if (home == juce::File() || ! home.isDirectory())
        return {};

    // Read safely: the caller is the GL thread, as a film starts.
    if (const auto text = readUserDirs (configFolder (home).getChildFile ("user-dirs.dirs")))
    {
        const juce::File named = videosFolderFromUserDirs (*text, home);
        if (named != juce::File())
            return named;
    }
    return home.getChildFile ("Videos");
#endif
}

} // namespace kavo
