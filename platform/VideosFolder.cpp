#include "platform/VideosFolder.h"

#include "platform/HomeVariable.h"
#include "platform/OutsideText.h"
#include "platform/RegularFile.h"
#include "platform/WindowsShell.h"

namespace kavo
{

namespace
{
// A real user-dirs.dirs holds a few hundred bytes; anything far larger is no such file.
constexpr size_t maxUserDirsBytes = 64 * 1024;

// The value of a line NAME="value" with the shell escapes \" \\ \$ \` undone, or
// nothing when the line does not assign name.
bool readAssignment (const juce::String& line, const char* name, juce::String& value)
{
    const juce::String trimmed = line.trim();
    const juce::String prefix = juce::String (name) + "=";
    if (! trimmed.startsWith (prefix))
        return false;

    const juce::String quoted = trimmed.substring (prefix.length()).trim();
    if (quoted.length() < 2 || ! quoted.startsWithChar ('"') || ! quoted.endsWithChar ('"'))
        return false;

    const juce::String inner = quoted.substring (1, quoted.length() - 1);
    value.clear();
    for (int i = 0; i < inner.length(); ++i)
    {
        const auto c = inner[i];
        if (c == '\\' && i + 1 < inner.length())
            value << inner[++i];
        else
            value << c;
    }
    return true;
}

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
    juce::File found;
    juce::StringArray lines;
    lines.addLines (userDirsText);
    for (const auto& line : lines)
    {
        if (line.trimStart().startsWithChar ('#'))
            continue;
        juce::String value;
        if (! readAssignment (line, "XDG_VIDEOS_DIR", value))
            continue;

        // The last assignment wins, as it would in a shell.
        if (value == "$HOME" || value.startsWith ("$HOME/"))
            found = home == juce::File() ? juce::File() : home.getChildFile (value.substring (6));
        else if (value.startsWithChar ('/'))
            found = juce::File (value);
        else
            found = juce::File();
    }
    return found;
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

    const juce::File userDirs = configFolder (home).getChildFile ("user-dirs.dirs");
    // Only a regular file of plausible size is read: a named pipe would block the
    // caller (the GL thread, as a film starts) and a device may never end.
    if (const auto bytes = readRegularFile (userDirs, maxUserDirsBytes))
    {
        if (const auto text = outsideText (static_cast<const char*> (bytes->getData()), bytes->getSize()))
        {
            const juce::File named = videosFolderFromUserDirs (*text, home);
            if (named != juce::File())
                return named;
        }
    }
    return home.getChildFile ("Videos");
#endif
}

} // namespace kavo
