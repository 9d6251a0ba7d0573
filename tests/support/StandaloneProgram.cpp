/*
 * Starts the built standalone program with an environment rebuilt from this process's own, by
 * posix_spawn or by typing its path into an interactive bash on a pseudo-terminal, then follows it
 * by pid through waitpid and /proc. hasEnded reaps it and keeps the result in ended and status, so
 * other methods ask it before touching the pid. Destruction kills what still runs, reaps shell and
 * program, and closes the terminal.
 */
#include "support/StandaloneProgram.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kavo::test
{

std::string StandaloneProgram::path()
{
    return std::string (KAVO_BINARY_DIR) + "/app/KAVO_artefacts/" + KAVO_BUILD_TYPE + "/Standalone/KAVO";
}

StandaloneProgram::StandaloneProgram (const juce::File& home, std::vector<std::pair<std::string, std::string>> kavoVariables,
                                      Start start)
{
   #if defined(__SANITIZE_ADDRESS__)
    const bool withoutLeakCheck = true;
   #else
    const bool withoutLeakCheck = false;
   #endif
    // A name matches only when followed by '=': given KAVO_A, the entry KAVO_AB=1 does not match,
    // while the probe HOME= matches a given HOME.
    auto isGiven = [&kavoVariables] (const char* entry)
    {
        for (const auto& given : kavoVariables)
            if (std::strncmp (entry, given.first.c_str(), given.first.size()) == 0 && entry[given.first.size()] == '=')
                return true;
        return false;
    };
    std::vector<std::string> variables;
    // Drops HOME, every KAVO_ entry, every given name and, when rewritten below, ASAN_OPTIONS, so
    // each appears once.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp (*e, "HOME=", 5) != 0 && std::strncmp (*e, "KAVO_", 5) != 0 && ! isGiven (*e)
            && ! (withoutLeakCheck && std::strncmp (*e, "ASAN_OPTIONS=", 13) == 0))
            variables.emplace_back (*e);
    if (withoutLeakCheck)
    {
        const char* asan = std::getenv ("ASAN_OPTIONS");
        variables.push_back (std::string ("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0");
    }
    if (! isGiven ("HOME="))
        variables.push_back ("HOME=" + home.getFullPathName().toStdString());
    for (auto& [name, value] : kavoVariables)
        variables.push_back (name + "=" + value);
    if (start == Start::fromATerminal)
        variables.push_back ("HISTFILE=");  // the shell keeps no history in the home folder

    std::vector<char*> envp;
    for (auto& v : variables)
        envp.push_back (v.data());
    envp.push_back (nullptr);
    const std::string program = path();
    char* argv[] = { const_cast<char*> (program.c_str()), nullptr };
    if (start == Start::fromATerminal)
        startFromATerminal (argv, envp.data());
    else
        started = posix_spawn (&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) == 0;
}

namespace
{
// The parent of a process, or 0 when it is gone.
pid_t parentOf (pid_t process)
{
    // The last ')' ends the name, which may hold spaces; +4 skips it, a space, the one-letter
    // state and a space, so "123 (KAVO) S 45 ..." gives 45.
    std::ifstream stat ("/proc/" + std::to_string (process) + "/stat");
    std::string line;
    if (! std::getline (stat, line) || line.rfind (')') == std::string::npos)
        return 0;
    // After "pid (name) state ": the parent's pid.
    return (pid_t) std::atoi (line.c_str() + line.rfind (')') + 4);
}

// The process the given one started from the given program, or 0.
pid_t childRunning (pid_t parent, const std::string& program)
{
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const int process = entry.getFile().getFileName().getIntValue();
        // The exe link tells the program from the shell's own fork, which already has the shell as
        // parent but runs bash until it executes the program.
        if (process > 0 && parentOf (process) == parent
            && juce::File ("/proc/" + juce::String (process) + "/exe").getLinkedTarget().getFullPathName().toStdString() == program)
            return (pid_t) process;
    }
    return 0;
}
} // namespace

void StandaloneProgram::startFromATerminal (char* const argv[], char* const envp[])
{
    // The shell exits when the terminal closes; the program then becomes a child of
    // this process, which can wait for it and read how it ended.
    prctl (PR_SET_CHILD_SUBREAPER, 1);
    // No startup files, so the user's own cannot change the shell; -i makes it interactive, with
    // job control on its terminal.
    char* const shellArgv[] = { const_cast<char*> ("bash"), const_cast<char*> ("--norc"), const_cast<char*> ("--noprofile"),
                                const_cast<char*> ("-i"), nullptr };
    shell = forkpty (&terminal, nullptr, nullptr, nullptr);
    if (shell == 0)
    {
        execve ("/bin/bash", shellArgv, envp);
        _exit (127);
    }
    if (shell < 0)
    {
        // Reset to 0 so the destructor never passes -1 to kill, which would signal every process
        // it may signal.
        shell = 0;
        return;
    }

    // Drains the terminal so writes by the shell or the program never block on a full buffer; the
    // 50 ms poll lets it see terminalClosing.
    terminalReader = std::thread ([this]
    {
        char bytes[4096];
        pollfd readable { terminal, POLLIN, 0 };
        while (! terminalClosing.load())
            if (poll (&readable, 1, 50) > 0 && read (terminal, bytes, sizeof (bytes)) <= 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
    });

    const std::string command = std::string ("'") + argv[0] + "'\n";
    started = write (terminal, command.data(), command.size()) == (ssize_t) command.size();
    const auto start = std::chrono::steady_clock::now();
    while (started && (pid = childRunning (shell, argv[0])) == 0)
    {
        // Gives up after 60 seconds or once the shell has exited, which this waitpid also reaps.
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds (60) || waitpid (shell, nullptr, WNOHANG) == shell)
            started = false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

void StandaloneProgram::closeTerminal()
{
    if (terminal < 0)
        return;
    // Joined before the close so the reader never polls a closed or reused descriptor; terminal =
    // -1 makes later calls do nothing.
    terminalClosing.store (true);
    terminalReader.join();
    close (terminal);
    terminal = -1;
}

StandaloneProgram::~StandaloneProgram()
{
    if (started && ! hasEnded())
        kill (pid, SIGKILL);
    // The shell is killed and reaped before the program is waited for: once the shell is gone the
    // program becomes this process's child, so waitpid can reap it.
    if (shell > 0)
    {
        kill (shell, SIGKILL);
        waitpid (shell, nullptr, 0);
    }
    if (started && ! ended)
        waitpid (pid, &status, 0);
    closeTerminal();
}

bool StandaloneProgram::hasEnded()
{
    if (started && ! ended)
    {
        const pid_t waited = waitpid (pid, &status, WNOHANG);
        ended = waited == pid;
        // Started from a terminal, a program that ended while its shell still ran was
        // waited for by the shell: how it ended is not known.
        if (waited < 0 && errno == ECHILD && kill (pid, 0) != 0)
        {
            // To WIFEXITED, -1 is no normal exit, so waitForExit reports false for such a program.
            ended = true;
            status = -1;
        }
    }
    return ! started || ended;
}

void StandaloneProgram::interrupt()
{
    sendSignal (SIGINT);
}

bool StandaloneProgram::catchesInterrupt()
{
    return catchesSignal (SIGINT);
}

void StandaloneProgram::sendSignal (int number)
{
    // Sent only before reaping, so a pid reused by another process after that is never signalled.
    if (started && ! hasEnded())
        kill (pid, number);
}

void StandaloneProgram::sendBurst (std::initializer_list<int> numbers)
{
    // Each signal must leave the pending set before the next goes: a standard signal sent again
    // while still pending is merged into it rather than queued.
    for (const int number : numbers)
    {
        sendSignal (number);
        waitUntil ([&] { return ! signalPending (number); }, std::chrono::seconds (10));
    }
}

namespace
{
// Whether signal number is set in a signal mask of /proc/<pid>/status, named by its
// field ("SigCgt:"), in hexadecimal; bit n - 1 is signal n.
bool signalMaskHas (pid_t process, const std::string& field, int number)
{
    std::ifstream statusFile ("/proc/" + std::to_string (process) + "/status");
    std::string line;
    while (std::getline (statusFile, line))
        if (line.rfind (field, 0) == 0)
            return ((std::stoull (line.substr (field.size()), nullptr, 16) >> (number - 1)) & 1u) != 0;
    return false;
}
} // namespace

bool StandaloneProgram::signalPending (int number)
{
    // Sent to the process and not yet taken by any of its threads.
    return signalMaskHas (pid, "ShdPnd:", number);
}

bool StandaloneProgram::catchesSignal (int number)
{
    return ! hasEnded() && signalMaskHas (pid, "SigCgt:", number);
}

bool StandaloneProgram::waitForExit (std::chrono::milliseconds limit, bool requireStatusZero)
{
    const auto start = std::chrono::steady_clock::now();
    while (! hasEnded() && std::chrono::steady_clock::now() - start < limit)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    // A death by signal, an unknown end or a program still running gives false; requireStatusZero
    // false accepts any exit code.
    if (! started || ! ended || ! WIFEXITED (status))
        return false;
    return ! requireStatusZero || WEXITSTATUS (status) == 0;
}

} // namespace kavo::test
