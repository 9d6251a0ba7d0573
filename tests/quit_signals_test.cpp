#include "platform/QuitSignals.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// The quit signals, as the standalone program takes them, in copies of this test
// process made with fork: these copies have JUCE's message loop set up but never run
// it (their message thread is stuck), or run it with an application whose quit
// takes as long as the test wants.
namespace
{
// The copy's only thread is its message thread. It takes the quit signals, is sent
// the given ones (each is handled before the next is sent) and never again runs the
// message loop. Should nothing end it, it exits with status 1 after two minutes.
[[noreturn]] void stuckAfter (std::initializer_list<int> signalsSent)
{
    kavo::quitOnTerminationSignals();
    for (const int number : signalsSent)
        raise (number);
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
} // namespace

TEST (QuitSignalsDeathTest, ASecondSignalEndsAProcessWhoseMessageThreadIsStuck)
{
    for (const auto& pair : signalPairs)
    {
        SCOPED_TRACE (signalName (pair.first) + ", then " + signalName (pair.second));
        EXPECT_EXIT (stuckAfter ({ pair.first, pair.second }), ::testing::KilledBySignal (pair.second), "");
    }
}

TEST (QuitSignalsDeathTest, AFirstSignalNotTakenUpEndsTheProcessOnceTheGraceIsOver)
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
// An application whose quit, once asked for, tells the test so and then lasts until
// the test closes its end of the pipe; then the process exits with status 0.
class SlowQuitApplication : public juce::JUCEApplication
{
public:
    SlowQuitApplication (int reportPipe, int finishPipe) : report (reportPipe), finish (finishPipe) {}

    const juce::String getApplicationName() override { return "slow quit"; }
    const juce::String getApplicationVersion() override { return "1"; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}

    void systemRequestedQuit() override
    {
        const char quitting = 'q';
        [[maybe_unused]] const auto written = write (report, &quitting, 1);
        char byte = 0;
        while (read (finish, &byte, 1) < 0 && errno == EINTR)
        {
        }
        _exit (0);
    }

private:
    int report, finish;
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
} // namespace

TEST (QuitSignalsDeathTest, AQuitThatWasTakenUpIsNotCutOffByTheGrace)
{
    int report[2], finish[2];
    ASSERT_EQ (pipe (report), 0);
    ASSERT_EQ (pipe (finish), 0);

    const pid_t quitting = fork();
    ASSERT_GE (quitting, 0);
    if (quitting == 0)
    {
        close (report[0]);
        close (finish[1]);
        new SlowQuitApplication (report[1], finish[0]);
        kavo::quitOnTerminationSignals();
        raise (SIGTERM);
        for (;;)
            juce::dispatchNextMessageOnSystemQueue (false);
    }
    close (report[1]);
    close (finish[0]);

    ChildProcessGuard guard { quitting };
    ASSERT_TRUE (byteArrives (report[0], std::chrono::seconds (120))) << "the quit was not asked for";

    // A copy stuck from a later moment is ended once its grace is over; by then the
    // grace of the slow quit would be over too.
    EXPECT_EXIT (stuckAfter ({ SIGTERM }), ::testing::KilledBySignal (SIGTERM), "");
    int status = 0;
    if (waitpid (quitting, &status, WNOHANG) != 0)
    {
        guard.pid = 0;
        FAIL() << "the quit was cut off, status " << status;
    }

    // Now the slow quit finishes.
    close (finish[1]);
    ASSERT_EQ (waitpid (quitting, &status, 0), quitting);
    guard.pid = 0;
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status;
    close (report[0]);
}
