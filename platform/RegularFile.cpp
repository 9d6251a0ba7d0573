#include "platform/RegularFile.h"

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <sys/stat.h>
#endif

namespace kavo
{

bool isRegularFile (const juce::File& file)
{
    const juce::String path = file.getFullPathName();
    if (path.isEmpty())
        return false;
#if JUCE_WINDOWS
    // Pipes and devices live in the \\.\ and \\?\ namespaces of their own.
    if (path.startsWith ("\\\\.\\") || path.startsWith ("\\\\?\\GLOBALROOT"))
        return false;
    const DWORD attributes = GetFileAttributesW (path.toWideCharPointer());
    return attributes != INVALID_FILE_ATTRIBUTES
           && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
#else
    struct stat info;
    return stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
#endif
}

} // namespace kavo
