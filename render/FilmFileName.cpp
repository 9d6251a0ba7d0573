/*
 * Names, places, claims and releases film files. reserveFilmFile tries names through filmFileName
 * with counters from 1 upward. createNewFile says whether a name was created, already taken, or
 * failed. releaseFilmFile deletes a claimed file only while isUnwrittenFilmFile still sees it as
 * left by reserveFilmFile.
 */
#include "render/FilmFileName.h"

#include "platform/NewFile.h"
#include "platform/RegularFile.h"

namespace kavo
{

namespace
{
// Counters tried before giving up: far more films than anyone starts in a second.
constexpr int maxCounter = 999;
} // namespace

juce::String filmFileName (juce::Time start, bool mp4, int counter)
{
    juce::String name = "KAVO " + start.formatted ("%Y-%m-%d %H.%M.%S");
    // Counter 1 or below gives the plain name, so the first try has no suffix and the second ends
    // in " (2)".
    if (counter >= 2)
        name << " (" << counter << ")";
    return name + (mp4 ? ".mp4" : ".mov");
}

juce::File filmFolder (const juce::File& videosFolder)
{
    return videosFolder == juce::File() ? juce::File() : videosFolder.getChildFile ("KAVO");
}

juce::File reserveFilmFile (const juce::File& folder, juce::Time start, bool mp4)
{
    if (folder == juce::File())
        return {};

    for (int counter = 1; counter <= maxCounter; ++counter)
    {
        const juce::File file = folder.getChildFile (filmFileName (start, mp4, counter));
        switch (createNewFile (file))
        {
            case NewFileResult::created: return file;
            case NewFileResult::alreadyExists: continue;
            // Only a taken name moves on to the next counter; any other failure ends the search.
            case NewFileResult::failed: return {};
        }
    }
    return {};
}

bool isUnwrittenFilmFile (const juce::String& path)
{
    // A relative path is refused, so nothing is resolved against the working directory.
    if (! juce::File::isAbsolutePath (path))
        return false;
    const juce::File file (path);
    // Links, non-regular files and files with any content are refused, so release never deletes a
    // written film or a file reached through a link.
    return ! file.isSymbolicLink() && isRegularFile (file) && file.getSize() == 0;
}

void releaseFilmFile (const juce::String& path)
{
    if (isUnwrittenFilmFile (path))
        juce::File (path).deleteFile();
}

} // namespace kavo
