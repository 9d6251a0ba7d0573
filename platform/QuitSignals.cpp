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
constexpr int quitSignals[] = { SIGINT, SIGTERM, SIGHUP };

// How long the message thread has to take up a first signal. It only has to finish
// what it is doing (a frame drawn under load, a second or two at worst); the quit
// that follows, saving the settings and completing a film, is not timed.
constexpr unsigned int graceSeconds = 5;

// The pipe's write end, for the handler. Set once and kept open for the life of the
// process, so a late signal never writes into a closed or reused descriptor.
std::atomic<int> signalPipeWrite { -1 };
std::atomic<int> quitSignalsReceived { 0 };
std::atomic<int> firstQuitSignal { 0 };
// Set on the message thread once the application was asked to quit.
std::atomic<bool> quitTakenUp { false };
static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
               "the signal handlers need lock-free atomics");

// Puts the signal's default action back and sends the signal again. Sent to the
// process, not the thread: inside the signal's own handler, where it is blocked, it
// takes effect on another thread or as the handler returns.
void endWithDefaultAction (int number)
{
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset (&defaultAction.sa_mask);
    sigaction (number, &defaultAction, nullptr);
    kill (getpid(), number);
}

void onQuitSignal (int number)
{
    const int savedErrno = errno;
    if (quitSignalsReceived.fetch_add (1) > 0)
    {
        endWithDefaultAction (number);
    }
    else
    {
        firstQuitSignal.store (number);
        alarm (graceSeconds);
        const char byte = 1;
        // Nonblocking: with the pipe full, a quit is pending already.
        [[maybe_unused]] const auto written = write (signalPipeWrite.load(), &byte, 1);
    }
    errno = savedErrno;
}

void onGraceOver (int)
{
    const int savedErrno = errno;
    if (! quitTakenUp.load())
        endWithDefaultAction (firstQuitSignal.load());
    errno = savedErrno;
}

void readQuitBytes (int fd)
{
    char bytes[64];
    while (read (fd, bytes, sizeof (bytes)) > 0)
    {
    }
    if (auto* app = juce::JUCEApplicationBase::getInstance())
    {
        quitTakenUp.store (true);
        alarm (0);
        app->systemRequestedQuit();
    }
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
    sigemptyset (&action.sa_mask);
    // Interrupted system calls elsewhere in the program carry on.
    action.sa_flags = SA_RESTART;
    action.sa_handler = onGraceOver;
    sigaction (SIGALRM, &action, nullptr);

    action.sa_handler = onQuitSignal;
    for (const int number : quitSignals)
    {
        struct sigaction inherited {};
        sigaction (number, nullptr, &inherited);
        // nohup starts a program with hang-ups ignored so that it outlives its terminal.
        if (number == SIGHUP && inherited.sa_handler == SIG_IGN)
            continue;
        sigaction (number, &action, nullptr);
    }
}
#else
void quitOnTerminationSignals() {}
#endif

} // namespace kavo
