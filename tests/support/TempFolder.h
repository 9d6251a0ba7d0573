#pragma once

#include <juce_core/juce_core.h>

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

    ~TempFolder() { folder.deleteRecursively(); }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    juce::File folder;
};

} // namespace kavo::test
