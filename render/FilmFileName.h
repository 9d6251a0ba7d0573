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

// The file for a film started at the given time in folder: the plain name when no
// such file exists and this process has not handed it out yet, otherwise the
// first free name with a counter. The name is remembered so that a second film
// started within the same second gets its own file even before the first one's
// file exists. Empty when the folder is empty or no free name is found.
juce::File reserveFilmFile (const juce::File& folder, juce::Time start, bool mp4);

} // namespace kavo
