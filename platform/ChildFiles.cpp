/*
 * Lists the entries directly in a folder that match a wildcard and are not folders, leaving out
 * names that are not valid UTF-8. On Windows it hands the work to JUCE's own listing. Elsewhere it
 * walks the folder with opendir and readdir, checks each name with isValidUtf8 and fnmatch, and
 * skips any entry that stat reports as a folder.
 */
#include "platform/ChildFiles.h"

#include "platform/OutsideText.h"

#if ! JUCE_WINDOWS
 #include <cstring>

 #include <dirent.h>
 #include <fnmatch.h>
 #include <sys/stat.h>
#endif

namespace kavo
{

juce::Array<juce::File> findChildFilesWithUtf8Names (const juce::File& folder, const juce::String& wildcard)
{
    if (folder == juce::File())
        return {};
#if JUCE_WINDOWS
    return folder.findChildFiles (juce::File::findFiles, false, wildcard);
#else
    juce::Array<juce::File> files;
    DIR* dir = opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return files;

    // Matched as JUCE's listing matches: by fnmatch, ignoring case, and leaving out
    // names made of dots only.
    const juce::String parent = juce::File::addTrailingSeparator (folder.getFullPathName());
    const char* pattern = wildcard.toRawUTF8();
    while (const dirent* entry = readdir (dir))
    {
        const char* name = entry->d_name;
        const size_t length = std::strlen (name);
        if (! isValidUtf8 (name, length) || std::strspn (name, ".") == length
            || fnmatch (pattern, name, FNM_CASEFOLD) != 0)
            continue;

        const juce::String path = parent + juce::String (juce::CharPointer_UTF8 (name));
        struct stat info;
        // stat follows links, so a link to a folder is skipped. An entry that stat cannot read,
        // such as a link that points nowhere, is still listed.
        if (stat (path.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode))
            continue;
        files.add (juce::File::createFileWithoutCheckingPath (path));
    }
    closedir (dir);
    return files;
#endif
}

} // namespace kavo
