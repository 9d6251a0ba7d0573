#pragma once

#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include <sys/wait.h>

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

    TempFolder temp;
    ScopedEnvironment environment;
};

// True once this process has no child process, running or ended and not yet reaped;
// false when it still has one after a minute. Nothing is reaped here.
inline bool waitUntilNoChildProcess()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    for (;;)
    {
        siginfo_t info {};
        if (waitid (P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD)
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

} // namespace kavo::test
