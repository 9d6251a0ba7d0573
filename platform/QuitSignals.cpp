#include "platform/QuitSignals.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <atomic>
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace kavo
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
// The pipe's write end, for the handler. Set once and kept open for the life of the
// process, so a late signal never writes into a closed or reused descriptor.
std::atomic<int> signalPipeWrite { -1 };
static_assert (std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free atomic");

void writeQuitByte (int)
{
    const int savedErrno = errno;
    const char byte = 1;
    // Nonblocking: with the pipe full, a quit is pending already.
    [[maybe_unused]] const auto written = write (signalPipeWrite.load(), &byte, 1);
    errno = savedErrno;
}

void readQuitBytes (int fd)
{
    char bytes[64];
    while (read (fd, bytes, sizeof (bytes)) > 0)
    {
    }
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
} // namespace

void quitOnTerminationSignals()
{
    if (signalPipeWrite.load() >= 0)
        return;

    int ends[2];
    if (pipe (ends) != 0)
        return;
    for (int fd : ends)
    {
        fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) | O_NONBLOCK);
        fcntl (fd, F_SETFD, FD_CLOEXEC);
    }
    signalPipeWrite.store (ends[1]);
    juce::LinuxEventLoop::registerFdCallback (ends[0], readQuitBytes);

    struct sigaction action {};
    action.sa_handler = writeQuitByte;
    sigemptyset (&action.sa_mask);
    // Interrupted system calls elsewhere in the program carry on.
    action.sa_flags = SA_RESTART;
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
}
#else
void quitOnTerminationSignals() {}
#endif

} // namespace kavo
