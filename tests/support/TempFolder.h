#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

#include <ftw.h>

namespace kavo::test
{

// A fresh folder in the system's temporary folder, removed with everything in it.
// Its name is unique (a UUID), not merely unused when looked at: tests run in
// parallel processes, and two that picked the same free name shared a folder until
// the first one to finish deleted it under the other.
struct TempFolder
{
    explicit TempFolder (const char* prefix = "kavo_test")
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile (juce::String (prefix) + "_" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    // Removed with POSIX calls, without following links: some tests leave names that
    // are not UTF-8 behind, which JUCE's own listing of the folder would decode.
    ~TempFolder()
    {
        nftw (folder.getFullPathName().toRawUTF8(),
              [] (const char* path, const struct stat*, int, FTW*) { std::remove (path); return 0; },
              16, FTW_DEPTH | FTW_PHYS);
    }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    juce::File folder;
};

} // namespace kavo::test
