#pragma once

#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

namespace kavo::test
{

// An xdg-open of the test's own, first on PATH while this lives: it records the
// arguments it was started with and ends successfully, so no other opener is tried.
// Its folder (temp) also holds whatever else the test needs.
struct StandInOpener
{
    StandInOpener()
    {
        const juce::File bin = temp.folder.getChildFile ("bin");
        bin.createDirectory();
        const juce::File script = bin.getChildFile ("xdg-open");
        // Written under another name and renamed, so that a record seen is complete.
        const juce::String record = recordFile().getFullPathName();
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record + ".part' && mv '" + record
                                + ".part' '" + record + "'\n", false, false, "\n");
        script.setExecutePermission (true);
        const char* path = std::getenv ("PATH");
        environment.set ("PATH", (bin.getFullPathName() + (path != nullptr ? ":" + juce::String (path) : "")).toRawUTF8());
    }

    juce::File recordFile() const { return temp.folder.getChildFile ("arguments"); }

    // The arguments of the stand-in's first start, or nothing when it was not started
    // within a minute.
    std::optional<std::vector<juce::String>> waitForArguments() const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (! recordFile().existsAsFile())
        {
            if (std::chrono::steady_clock::now() > end)
                return std::nullopt;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        juce::MemoryBlock bytes;
        recordFile().loadFileAsData (bytes);
        std::vector<juce::String> arguments;
        const char* text = static_cast<const char*> (bytes.getData());
        for (size_t start = 0, i = 0; i < bytes.getSize(); ++i)
        {
            if (text[i] == '\0')
            {
                arguments.push_back (juce::String::fromUTF8 (text + start, (int) (i - start)));
                start = i + 1;
            }
        }
        return arguments;
    }

    // True once this process has no child process, running or ended and not yet
    // reaped, but those it had when the stand-in was made (JUCE's own, such as a
    // gsettings that the window system asked for the display scale and never
    // reaped); false when it still has another after a minute. Nothing is reaped here.
    bool waitUntilNoOtherChildProcess() const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        for (;;)
        {
            const std::set<int> now = childProcesses();
            if (std::includes (earlierChildren.begin(), earlierChildren.end(), now.begin(), now.end()))
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    // The processes whose parent is this one, from their stat files in /proc.
    static std::set<int> childProcesses()
    {
        std::set<int> children;
        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            // The parent is the second field after the name in parentheses.
            const juce::String stat = entry.getChildFile ("stat").loadFileAsString();
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), false);
            if (fields.size() > 1 && fields[1].getIntValue() == (int) getpid())
                children.insert (entry.getFileName().getIntValue());
        }
        return children;
    }

    TempFolder temp;
    ScopedEnvironment environment;
    const std::set<int> earlierChildren = childProcesses();
};

} // namespace kavo::test
