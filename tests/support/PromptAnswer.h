#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace kavo::test
{

// What work gives when run on a thread of its own. Work that has not ended within a
// minute cannot be stopped and would hold the test for ever, so the test program
// then ends, failed, naming what did not finish.
template <typename Work>
auto answerWithinAMinute (Work work, const char* what) -> decltype (work())
{
    auto answer = std::async (std::launch::async, work);
    if (answer.wait_for (std::chrono::seconds (60)) != std::future_status::ready)
    {
        std::fprintf (stderr, "%s did not finish within a minute\n", what);
        std::_Exit (EXIT_FAILURE);
    }
    return answer.get();
}

// What work gives when run on a thread of its own, or nothing when it has not
// answered within a minute; work blocked on the named pipe at pipe is then let go
// (it sees the end of the pipe). Work that has not ended a minute after that would
// hold the test for ever and cannot be stopped, so the test program ends, failed.
template <typename Work>
auto promptAnswer (Work work, const juce::File& pipe) -> std::optional<decltype (work())>
{
    auto answer = std::async (std::launch::async, work);
    if (answer.wait_for (std::chrono::seconds (60)) == std::future_status::ready)
        return answer.get();
    const int fd = open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        close (fd);
    if (answer.wait_for (std::chrono::seconds (60)) != std::future_status::ready)
    {
        std::fprintf (stderr, "Work that was to answer within a minute still runs after two\n");
        std::_Exit (EXIT_FAILURE);
    }
    return std::nullopt;
}

} // namespace kavo::test
