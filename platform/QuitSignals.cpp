#include "platform/QuitSignals.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <atomic>
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <pthread.h>
 #include <unistd.h>
#endif

namespace kavo
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
constexpr int quitSignals[] = { SIGINT, SIGTERM, SIGHUP };

// How long the message thread has to take up a first signal before it counts as
// stuck. It only has to finish what it is doing; the quit that follows, saving the
// settings and completing a film, is not timed.
constexpr unsigned int graceSeconds = 5;
// A stuck message thread (blocked on a pipe, a lock or another stuck thread) uses no
// CPU time but for the microseconds of a signal handler. One that used more in a
// grace period is busy, as in a long start-up on a loaded machine, and gets another.
constexpr long long busyNanoseconds = 10'000'000;

// The pipe's write end, for the handler. Set once and kept open for the life of the
// process, so a late signal never writes into a closed or reused descriptor.
std::atomic<int> signalPipeWrite { -1 };
std::atomic<int> quitSignalsReceived { 0 };
std::atomic<int> firstQuitSignal { 0 };
// Set on the message thread once the application was asked to quit.
std::atomic<bool> quitTakenUp { false };
// The message thread's CPU clock, set before the handlers are installed.
clockid_t messageThreadClock {};
bool messageThreadClockKnown = false;
std::atomic<long long> messageThreadNanosecondsAtLastLook { 0 };
static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free
                   && std::atomic<long long>::is_always_lock_free,
               "the signal handlers need lock-free atomics");

long long messageThreadNanoseconds()
{
    timespec used {};
    if (! messageThreadClockKnown || clock_gettime (messageThreadClock, &used) != 0)
        return 0;
    return (long long) used.tv_sec * 1'000'000'000LL + used.tv_nsec;
}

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
        messageThreadNanosecondsAtLastLook.store (messageThreadNanoseconds());
        alarm (graceSeconds);
        const char byte = 1;
        // Nonblocking: with the pipe full, a quit is pending already.
        [[maybe_unused]] const auto written = write (signalPipeWrite.load(), &byte, 1);
    }
    errno = savedErrno;
}

// The quit is under way on the message thread: a first signal is no longer timed.
void stopTimingTheQuit()
{
    quitTakenUp.store (true);
    alarm (0);
}

void onGraceOver (int)
{
    const int savedErrno = errno;
    if (! quitTakenUp.load())
    {
        const long long used = messageThreadNanoseconds();
        if (used - messageThreadNanosecondsAtLastLook.exchange (used) >= busyNanoseconds)
            alarm (graceSeconds);
        else
            endWithDefaultAction (firstQuitSignal.load());
    }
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
        stopTimingTheQuit();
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
    messageThreadClockKnown = pthread_getcpuclockid (pthread_self(), &messageThreadClock) == 0;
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

void quitSignalsFindTheQuitUnderWay()
{
    if (signalPipeWrite.load() >= 0)
        stopTimingTheQuit();
}
#else
void quitOnTerminationSignals() {}
void quitSignalsFindTheQuitUnderWay() {}
#endif

} // namespace kavo
