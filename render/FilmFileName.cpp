#include "render/FilmFileName.h"

#include <deque>

namespace kavo
{

namespace
{
// Counters tried before giving up: far more films than anyone starts in a second.
constexpr int maxCounter = 999;
// Names handed out lately; older ones exist as files by now or were never written.
constexpr size_t rememberedNames = 64;

juce::CriticalSection& reservationLock()
{
    static juce::CriticalSection lock;
    return lock;
}

std::deque<juce::String>& reservedPaths()
{
    static std::deque<juce::String> paths;
    return paths;
}
} // namespace

juce::String filmFileName (juce::Time start, bool mp4, int counter)
{
    juce::String name = "KAVO " + start.formatted ("%Y-%m-%d %H.%M.%S");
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

    const juce::ScopedLock lock (reservationLock());
    auto& reserved = reservedPaths();
    for (int counter = 1; counter <= maxCounter; ++counter)
    {
        const juce::File file = folder.getChildFile (filmFileName (start, mp4, counter));
        const juce::String path = file.getFullPathName();
        if (file.exists() || std::find (reserved.begin(), reserved.end(), path) != reserved.end())
            continue;

        reserved.push_back (path);
        if (reserved.size() > rememberedNames)
            reserved.pop_front();
        return file;
    }
    return {};
}

} // namespace kavo
