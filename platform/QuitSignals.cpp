#include "platform/QuitSignals.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <algorithm>
 #include <atomic>
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <pthread.h>
 #include <time.h>
 #include <unistd.h>
#endif

namespace kavo
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
constexpr int quitSignals[] = { SIGINT, SIGTERM, SIGHUP };

// Signals this close to the first are one request to quit: closing a terminal sends
// the program in its foreground SIGHUP from the shell as it hangs up its jobs and
// again from the system as the shell exits. Only one that comes clearly later is a
// second signal.
constexpr long long secondNanoseconds = 1'000'000'000LL;
constexpr long long burstNanoseconds = secondNanoseconds;

// How long the message thread has to take up a first signal before it counts as
// stuck. It only has to finish what it is doing.
constexpr unsigned int graceSeconds = 5;
// A stuck message thread (blocked on a pipe, a lock or another stuck thread) uses no
// CPU time but for the microseconds of a signal handler. One that used more in a
// grace period is busy, as in a long start-up on a loaded machine, and gets another.
constexpr long long busyNanoseconds = 10'000'000;
// However the message thread spends its time, and whether or not it took the quit
// up, the process ends at the limit after the first signal.
constexpr long long quitLimitNanoseconds = quitLimitSeconds * secondNanoseconds;
static_assert (quitLimitSeconds > (int) graceSeconds, "the first grace period ends before the limit");

// The pipe's write end, for the handler. Set once and kept open for the life of the
// process, so a late signal never writes into a closed or reused descriptor.
std::atomic<int> signalPipeWrite { -1 };
// When the first quit signal came, on the monotonic clock; 0 before it.
std::atomic<long long> firstQuitSignalAt { 0 };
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

long long nanosecondsOf (const timespec& time)
{
    return (long long) time.tv_sec * 1'000'000'000LL + time.tv_nsec;
}

long long messageThreadNanoseconds()
{
    timespec used {};
    if (! messageThreadClockKnown || clock_gettime (messageThreadClock, &used) != 0)
        return 0;
    return nanosecondsOf (used);
}

// Never 0, so 0 can stand for "no signal yet".
long long monotonicNanoseconds()
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return std::max (1LL, nanosecondsOf (now));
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
    const long long now = monotonicNanoseconds();
    long long first = 0;
    if (firstQuitSignalAt.compare_exchange_strong (first, now))
    {
        firstQuitSignal.store (number);
        messageThreadNanosecondsAtLastLook.store (messageThreadNanoseconds());
        alarm (graceSeconds);
        const char byte = 1;
        // Nonblocking: with the pipe full, a quit is pending already.
        [[maybe_unused]] const auto written = write (signalPipeWrite.load(), &byte, 1);
    }
    else if (now - first >= burstNanoseconds)
    {
        endWithDefaultAction (number);
    }
    errno = savedErrno;
}

// The quit is under way on the message thread: from now on only the limit counts.
void noteQuitTakenUp()
{
    quitTakenUp.store (true);
}

void onGraceOver (int)
{
    const int savedErrno = errno;
    if (firstQuitSignalAt.load() != 0)
    {
        const long long left = quitLimitNanoseconds - (monotonicNanoseconds() - firstQuitSignalAt.load());
        const long long used = messageThreadNanoseconds();
        const bool stuck = used - messageThreadNanosecondsAtLastLook.exchange (used) < busyNanoseconds;
        if (left <= 0 || (stuck && ! quitTakenUp.load()))
        {
            endWithDefaultAction (firstQuitSignal.load());
        }
        else
        {
            // Rounded up: the limit is never cut short, and alarm(0) would not ring.
            const auto secondsLeft = (unsigned int) ((left + secondNanoseconds - 1) / secondNanoseconds);
            alarm (quitTakenUp.load() ? secondsLeft : std::min (graceSeconds, secondsLeft));
        }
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
        noteQuitTakenUp();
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
        noteQuitTakenUp();
}
#else
void quitOnTerminationSignals() {}
void quitSignalsFindTheQuitUnderWay() {}
#endif

} // namespace kavo
