#pragma once

#include <juce_core/juce_core.h>

namespace kavo::test
{

// A fresh folder in the system's temporary folder, removed with everything in it.
struct TempFolder
{
    explicit TempFolder (const char* prefix = "kavo_test")
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (prefix, ""))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    juce::File folder;
};

} // namespace kavo::test
