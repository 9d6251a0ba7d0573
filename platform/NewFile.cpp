#include "platform/NewFile.h"

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <cerrno>

 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace kavo
{

NewFileResult createNewFile (const juce::File& file)
{
    const juce::String path = file.getFullPathName();
    if (path.isEmpty())
        return NewFileResult::failed;
#if JUCE_WINDOWS
    const HANDLE handle = CreateFileW (path.toWideCharPointer(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFileResult::alreadyExists
                                                                           : NewFileResult::failed;
    }
    CloseHandle (handle);
    return NewFileResult::created;
#else
    // O_EXCL also refuses a link of that name, even one that points nowhere. The mode
    // is the one FFmpeg creates its files with, less the umask.
    const int fd = open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST ? NewFileResult::alreadyExists : NewFileResult::failed;
    close (fd);
    return NewFileResult::created;
#endif
}

} // namespace kavo
