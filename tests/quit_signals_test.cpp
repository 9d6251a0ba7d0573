#include "platform/QuitSignals.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// The quit signals, as the standalone program takes them, in copies of this test
// process made with fork: these copies have JUCE's message loop set up and either
// never run it again (their message thread is stuck), or work for as long as the
// test wants before they take the quit up, or while they quit.
namespace
{
// The copy's only thread is its message thread. It takes the quit signals, is sent
// the given ones (each is handled before the next is sent, the later ones after
// pause) and then sleeps, never running the message loop. Should nothing end it, it
// exits with status 1 after two minutes.
[[noreturn]] void stuckAfter (std::initializer_list<int> signalsSent,
                              std::chrono::milliseconds pause = std::chrono::milliseconds (0))
{
    kavo::quitOnTerminationSignals();
    bool first = true;
    for (const int number : signalsSent)
    {
        if (! std::exchange (first, false))
            std::this_thread::sleep_for (pause);
        raise (number);
    }
    std::this_thread::sleep_for (std::chrono::minutes (2));
    _exit (1);
}

std::string signalName (int number)
{
    return strsignal (number);
}

struct SignalPair
{
    int first;
    int second;
};

// Each second signal differs from the first, so the status tells which one ended it.
constexpr SignalPair signalPairs[] = {
    { SIGTERM, SIGINT },
    { SIGINT, SIGHUP },
    { SIGHUP, SIGTERM },
};

// Well past the moment until which a signal still belongs to the first one's burst,
// and well before a stuck program's grace is over.
constexpr auto clearlyLater = std::chrono::milliseconds (2500);
} // namespace

TEST (QuitSignalsDeathTest, ASecondSignalEndsAProcessWhoseMessageThreadIsStuck)
{
    for (const auto& pair : signalPairs)
    {
        SCOPED_TRACE (signalName (pair.first) + ", then " + signalName (pair.second));
        EXPECT_EXIT (stuckAfter ({ pair.first, pair.second }, clearlyLater), ::testing::KilledBySignal (pair.second), "");
    }
}

TEST (QuitSignalsDeathTest, AFirstSignalThatAStuckMessageThreadNeverTakesUpEndsTheProcessAfterTheGrace)
{
    for (const int number : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (signalName (number));
        EXPECT_EXIT (stuckAfter ({ number }), ::testing::KilledBySignal (number), "");
    }
}

TEST (QuitSignalsDeathTest, HangUpsStayIgnoredUnderNohup)
{
    // Were hang-ups taken, the second one would end the process.
    EXPECT_EXIT (
        {
            signal (SIGHUP, SIG_IGN);
            kavo::quitOnTerminationSignals();
            raise (SIGHUP);
            raise (SIGHUP);
            _exit (0);
        },
        ::testing::ExitedWithCode (0), "");
}

namespace
{
// Tells the test that the copy has come to its work, then works until the test
// closes its end of the finish pipe: on the processor, or blocked on the pipe.
void workUntilFinished (int report, int finish, bool onTheProcessor)
{
    const char ready = 'r';
    [[maybe_unused]] const auto written = write (report, &ready, 1);
    pollfd finished { finish, POLLIN, 0 };
    while (poll (&finished, 1, onTheProcessor ? 0 : -1) <= 0)
    {
    }
}

// An application that, when asked to quit, exits with status 0, in slow quits only
// once the work is finished.
class QuittingApplication : public juce::JUCEApplication
{
public:
    QuittingApplication (int reportPipe, int finishPipe, bool slowQuit)
        : report (reportPipe), finish (finishPipe), slow (slowQuit)
    {
    }

    const juce::String getApplicationName() override { return "quitting"; }
    const juce::String getApplicationVersion() override { return "1"; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}

    void systemRequestedQuit() override
    {
        if (slow)
            workUntilFinished (report, finish, false);
        _exit (0);
    }

private:
    int report, finish;
    bool slow;
};

// Kills and reaps the forked process at the end of a test that did not reap it.
struct ChildProcessGuard
{
    pid_t pid;

    ~ChildProcessGuard()
    {
        if (pid > 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }
};

// True once a byte can be read from fd, false when none comes within limit.
bool byteArrives (int fd, std::chrono::seconds limit)
{
    pollfd ready { fd, POLLIN, 0 };
    char byte = 0;
    return poll (&ready, 1, (int) std::chrono::milliseconds (limit).count()) == 1 && read (fd, &byte, 1) == 1;
}

enum class Work
{
    busyBeforeTakingTheQuitUp,  // as in a long start-up
    quittingSlowlyOnceTakenUp,  // as in completing a film
    quittingWithTheLoopEnded,   // the window was closed, and a film is being completed
};

struct WorkCase
{
    const char* name;
    Work work;
};

constexpr WorkCase workCases[] = {
    { "busy before it takes the quit up", Work::busyBeforeTakingTheQuitUp },
    { "quitting slowly once it took the quit up", Work::quittingSlowlyOnceTakenUp },
    { "quitting by another way, its message loop ended", Work::quittingWithTheLoopEnded },
};

// The forked copy's part: it takes a SIGTERM and does its work.
[[noreturn]] void runWorkingCopy (Work work, int report, int finish)
{
    new QuittingApplication (report, finish, work == Work::quittingSlowlyOnceTakenUp);
    kavo::quitOnTerminationSignals();
    if (work == Work::quittingWithTheLoopEnded)
    {
        // As the standalone program's shutdown does.
        kavo::quitSignalsFindTheQuitUnderWay();
        raise (SIGTERM);
        workUntilFinished (report, finish, false);
        _exit (0);
    }
    raise (SIGTERM);
    if (work == Work::busyBeforeTakingTheQuitUp)
        workUntilFinished (report, finish, true);
    for (;;)
        juce::dispatchNextMessageOnSystemQueue (false);
}

// A copy that takes a SIGTERM and works past its grace, which a copy stuck from a
// later moment shows to be over, is left to finish and then quits by itself.
void checkWorkIsNotCutOff (Work work)
{
    int report[2], finish[2];
    ASSERT_EQ (pipe (report), 0);
    ASSERT_EQ (pipe (finish), 0);

    const pid_t working = fork();
    ASSERT_GE (working, 0);
    if (working == 0)
    {
        close (report[0]);
        close (finish[1]);
        runWorkingCopy (work, report[1], finish[0]);
    }
    close (report[1]);
    close (finish[0]);

    ChildProcessGuard guard { working };
    ASSERT_TRUE (byteArrives (report[0], std::chrono::seconds (120))) << "the work did not begin";
    EXPECT_EXIT (stuckAfter ({ SIGTERM }), ::testing::KilledBySignal (SIGTERM), "");
    int status = 0;
    if (waitpid (working, &status, WNOHANG) != 0)
    {
        guard.pid = 0;
        FAIL() << "the work was cut off, status " << status;
    }

    close (finish[1]);
    ASSERT_EQ (waitpid (working, &status, 0), working);
    guard.pid = 0;
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status;
    close (report[0]);
}
} // namespace

TEST (QuitSignalsDeathTest, AMessageThreadAtWorkIsNotCutOffByTheGrace)
{
    for (const auto& workCase : workCases)
    {
        SCOPED_TRACE (workCase.name);
        checkWorkIsNotCutOff (workCase.work);
    }
}

namespace
{
// An application that exits with status 0 when asked to quit, after sending itself
// the given signals as it begins to quit.
class ExitOnQuit : public juce::JUCEApplication
{
public:
    explicit ExitOnQuit (std::vector<int> sentWhileQuitting) : whileQuitting (std::move (sentWhileQuitting)) {}

    const juce::String getApplicationName() override { return "exit on quit"; }
    const juce::String getApplicationVersion() override { return "1"; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}

    void systemRequestedQuit() override
    {
        for (const int number : whileQuitting)
            raise (number);
        _exit (0);
    }

private:
    std::vector<int> whileQuitting;
};

struct Burst
{
    const char* name;
    std::vector<int> beforeTheQuit;  // sent before the message loop runs
    std::vector<int> whileQuitting;  // sent once it took the quit up
};

const Burst bursts[] = {
    { "a closing terminal: the shell's hang-up and the system's", { SIGHUP, SIGHUP }, {} },
    { "the system's hang-up while the program quits", { SIGHUP }, { SIGHUP } },
    { "Ctrl+C twice", { SIGINT, SIGINT }, {} },
    { "every quit signal at once", { SIGTERM, SIGINT, SIGHUP }, { SIGTERM } },
};

[[noreturn]] void quitAfterABurst (const Burst& burst)
{
    new ExitOnQuit (burst.whileQuitting);
    kavo::quitOnTerminationSignals();
    for (const int number : burst.beforeTheQuit)
        raise (number);
    for (;;)
        juce::dispatchNextMessageOnSystemQueue (false);
}
} // namespace

TEST (QuitSignalsDeathTest, SignalsInABurstAreOneRequestToQuit)
{
    for (const auto& burst : bursts)
    {
        SCOPED_TRACE (burst.name);
        EXPECT_EXIT (quitAfterABurst (burst), ::testing::ExitedWithCode (0), "");
    }

    // A stuck program is still ended by its first signal once the grace is over.
    EXPECT_EXIT (stuckAfter ({ SIGHUP, SIGTERM, SIGHUP }), ::testing::KilledBySignal (SIGHUP), "");
}

namespace
{
enum class Endless
{
    busyBeforeTakingTheQuitUp,
    busyQuitting,
    stuckQuitting,
    busyQuittingWithTheLoopEnded,
};

struct EndlessCase
{
    const char* name;
    Endless work;
};

constexpr EndlessCase endlessCases[] = {
    { "busy, never taking the quit up", Endless::busyBeforeTakingTheQuitUp },
    { "busy quitting for ever", Endless::busyQuitting },
    { "stuck while quitting", Endless::stuckQuitting },
    { "busy quitting by another way, its message loop ended", Endless::busyQuittingWithTheLoopEnded },
};

// Until well past the limit, then exits with status 1: uses a few hundredths of a
// second of CPU time in every tenth of a second, so it counts as busy, without
// taking a core from the other tests. Stuck, it only sleeps.
[[noreturn]] void workWithoutEnd (bool busy)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (3 * kavo::quitLimitSeconds);
    while (std::chrono::steady_clock::now() < giveUp)
    {
        const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds (busy ? 20 : 0);
        while (std::chrono::steady_clock::now() < spinUntil)
        {
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (80));
    }
    _exit (1);
}

class EndlessQuit : public juce::JUCEApplication
{
public:
    explicit EndlessQuit (bool busyQuitting) : busy (busyQuitting) {}

    const juce::String getApplicationName() override { return "endless quit"; }
    const juce::String getApplicationVersion() override { return "1"; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
    void systemRequestedQuit() override { workWithoutEnd (busy); }

private:
    bool busy;
};

[[noreturn]] void runEndlessCopy (Endless work)
{
    new EndlessQuit (work == Endless::busyQuitting);
    kavo::quitOnTerminationSignals();
    if (work == Endless::busyQuittingWithTheLoopEnded)
        kavo::quitSignalsFindTheQuitUnderWay();
    raise (SIGTERM);
    if (work == Endless::busyBeforeTakingTheQuitUp || work == Endless::busyQuittingWithTheLoopEnded)
        workWithoutEnd (true);
    for (;;)
        juce::dispatchNextMessageOnSystemQueue (false);
}
} // namespace

// Whatever the program does after one signal, it ends at the limit. The copies run
// side by side, so the test takes the limit once.
TEST (QuitSignalsDeathTest, OneSignalEndsTheProcessAtTheLimitWhateverItsMessageThreadDoes)
{
    ChildProcessGuard copies[std::size (endlessCases)] {};
    for (size_t i = 0; i < std::size (endlessCases); ++i)
    {
        const pid_t copy = fork();
        ASSERT_GE (copy, 0);
        if (copy == 0)
            runEndlessCopy (endlessCases[i].work);
        copies[i].pid = copy;
    }

    for (size_t i = 0; i < std::size (endlessCases); ++i)
    {
        SCOPED_TRACE (endlessCases[i].name);
        int status = 0;
        ASSERT_EQ (waitpid (copies[i].pid, &status, 0), copies[i].pid);
        copies[i].pid = 0;
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGTERM) << "status " << status;
    }
}
