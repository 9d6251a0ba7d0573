#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace kavo::test
{

// The built standalone program, started with a home folder of its own. Inherited
// HOME and KAVO_* variables, and any variable given, are replaced by the given ones
// (a HOME given among them replaces home). Under AddressSanitizer the program runs
// without leak checking: Mesa's software driver leaves allocations behind in a
// module it has already unloaded, where no suppression can name them (the program's
// own code is leak-checked by the in-process tests).
class StandaloneProgram
{
public:
    enum class Start
    {
        directly,
        // From an interactive shell on a terminal of its own, as the shell's foreground
        // job, as a user starts it from a terminal window (see closeTerminal).
        fromATerminal,
    };

    StandaloneProgram (const juce::File& home, std::vector<std::pair<std::string, std::string>> kavoVariables = {},
                       Start start = Start::directly);
    ~StandaloneProgram();  // kills the program (and its shell) if it still runs

    bool isStarted() const noexcept { return started; }
    pid_t processId() const noexcept { return pid; }
    bool hasEnded();
    void interrupt();  // SIGINT, which the program turns into a normal quit once it listens
    // True once the program has its own handler for SIGINT (JUCE installs it as its
    // message loop starts); an interrupt before that would kill the program outright.
    bool catchesInterrupt();
    void sendSignal (int number);
    // Sends the signals one after the other, each once the one before it was taken:
    // a burst, as close together as the program can take them.
    void sendBurst (std::initializer_list<int> numbers);
    // Closes the terminal a program started fromATerminal runs in, as closing its
    // window does: the system hangs the terminal up, the shell hangs up its jobs
    // and exits, and the system hangs up the foreground job as the shell exits.
    void closeTerminal();
    // True once the program has its own handler for the signal.
    bool catchesSignal (int number);
    // Waits for the end; true when the program exited by itself (status 0 when asked).
    bool waitForExit (std::chrono::milliseconds limit, bool requireStatusZero = true);
    // Waits until condition holds, giving up when the program has ended or after limit.
    template <typename Condition>
    bool waitUntil (Condition&& condition, std::chrono::seconds limit = std::chrono::seconds (120))
    {
        const auto start = std::chrono::steady_clock::now();
        while (! condition())
        {
            if (hasEnded() || std::chrono::steady_clock::now() - start > limit)
                return condition();
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        return true;
    }

    static std::string path();

private:
    bool signalPending (int number);
    void startFromATerminal (char* const argv[], char* const envp[]);

    pid_t pid = 0;
    pid_t shell = 0;  // started fromATerminal: the shell, the program's parent until it ends
    int terminal = -1;  // the terminal's controlling side
    std::atomic<bool> terminalClosing { false };
    std::thread terminalReader;  // takes what is written to the terminal, so no write blocks
    bool started = false;
    bool ended = false;
    int status = 0;
};

} // namespace kavo::test
