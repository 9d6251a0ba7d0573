#include "platform/AppDataFolder.h"

#include "platform/HomeVariable.h"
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
    // JUCE finds this folder under HOME.
    if (! isHomeVariableUsable())
        return {};
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

} // namespace kavo
