#pragma once

#include <juce_core/juce_core.h>

namespace kavo
{

// The film file name for a start at the given time: "KAVO " and the local date
// and time as "%Y-%m-%d %H.%M.%S", then " (n)" for a counter n of 2 or more,
// then ".mp4" or ".mov". For example "KAVO 2026-03-14 21.05.09 (2).mp4".
juce::String filmFileName (juce::Time start, bool mp4, int counter);

// The folder films go to: "KAVO" in the given Videos folder. Empty when the
// Videos folder is.
juce::File filmFolder (const juce::File& videosFolder);

// Claims the file for a film started at the given time in folder: creates the
// first free name, the plain one or one with a counter, as an empty file in one step
// that holds across processes, so that two programs (two plug-ins, or the plug-in
// and the standalone program) starting a film within the same second never share a
// file. Empty when the folder is empty, a file cannot be made there or no free name
// is found.
juce::File reserveFilmFile (const juce::File& folder, juce::Time start, bool mp4);

// True while the file at path is as reserveFilmFile left it: an empty regular file.
bool isUnwrittenFilmFile (const juce::String& path);

// Gives up the file claimed for a film that will not be written: it is removed
// while it is still empty.
void releaseFilmFile (const juce::String& path);

} // namespace kavo
