#pragma once

#include "editor/KavoEditor.h"
#include "engine/KavoProcessor.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavo::test
{

// An editor on a fresh processor, with HOME pointing at a temporary folder (so the
// application-data folder, and with it the presets folder, is the test's own), the
// start-up environment cleared and the editor's clock under the test's control.
class TempHomeEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        environment.set ("HOME", home.folder.getFullPathName().toRawUTF8());
        for (const char* name : { "KAVO_TILES", "KAVO_LAYOUT", "KAVO_PALETTE", "KAVO_AUDITION" })
            environment.set (name, nullptr);
        editor = std::make_unique<KavoEditor> (processor);
        editor->clock = [this] { return clockSeconds; };
    }

    // Where the presets of this test's home live.
    juce::File presetsFolder() const
    {
        return home.folder.getChildFile (".config").getChildFile ("Tavorine").getChildFile ("KAVO").getChildFile ("presets");
    }

    juce::File writePresetFile (const juce::String& fileName, const juce::String& text) const
    {
        presetsFolder().createDirectory();
        const juce::File file = presetsFolder().getChildFile (fileName);
        EXPECT_TRUE (file.replaceWithText (text)) << fileName;
        return file;
    }

    juce::var stored (const char* name)
    {
        const juce::ScopedLock lock (processor.stateLock);
        return processor.state.getProperty (name);
    }

    juce::ValueTree storedCopy()
    {
        const juce::ScopedLock lock (processor.stateLock);
        return processor.state.createCopy();
    }

    TempFolder home { "kavo_home" };
    ScopedEnvironment environment;
    double clockSeconds = 1000.0;
    KavoProcessor processor;
    std::unique_ptr<KavoEditor> editor;
};

} // namespace kavo::test
