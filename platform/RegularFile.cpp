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

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes)
{
    if (! isRegularFile (file))
        return std::nullopt;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return std::nullopt;

    // Read in blocks up to the limit rather than by the reported size, which growing
    // files and files of the proc file system do not give truthfully.
    juce::MemoryBlock bytes;
    char buffer[16384];
    for (;;)
    {
        const int n = in.read (buffer, (int) sizeof (buffer));
        if (n <= 0)
            break;
        bytes.append (buffer, (size_t) n);
        if (bytes.getSize() > maxBytes)
            return std::nullopt;
    }
    return bytes;
}

} // namespace kavo
