#include "platform/AppDataFolder.h"

#include "platform/WindowsShell.h"

namespace kavo
{

juce::File userAppDataFolder()
{
#if JUCE_WINDOWS
    WCHAR path[MAX_PATH + 256] = {};
    if (SHGetSpecialFolderPathW (nullptr, path, CSIDL_APPDATA, FALSE))
        return juce::File (juce::String (path));
#endif
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

} // namespace kavo
