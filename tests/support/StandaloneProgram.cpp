#include "support/StandaloneProgram.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kavo::test
{

std::string StandaloneProgram::path()
{
    return std::string (KAVO_BINARY_DIR) + "/app/KAVO_artefacts/" + KAVO_BUILD_TYPE + "/Standalone/KAVO";
}

StandaloneProgram::StandaloneProgram (const juce::File& home, std::vector<std::pair<std::string, std::string>> kavoVariables)
{
   #if defined(__SANITIZE_ADDRESS__)
    const bool withoutLeakCheck = true;
   #else
    const bool withoutLeakCheck = false;
   #endif
    auto isGiven = [&kavoVariables] (const char* entry)
    {
        for (const auto& given : kavoVariables)
            if (std::strncmp (entry, given.first.c_str(), given.first.size()) == 0 && entry[given.first.size()] == '=')
                return true;
        return false;
    };
    std::vector<std::string> variables;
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

    std::vector<char*> envp;
    for (auto& v : variables)
        envp.push_back (v.data());
    envp.push_back (nullptr);
    const std::string program = path();
    char* argv[] = { const_cast<char*> (program.c_str()), nullptr };
    started = posix_spawn (&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) == 0;
}

StandaloneProgram::~StandaloneProgram()
{
    if (started && ! hasEnded())
    {
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
    }
}

bool StandaloneProgram::hasEnded()
{
    if (started && ! ended)
        ended = waitpid (pid, &status, WNOHANG) == pid;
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
    if (started && ! hasEnded())
        kill (pid, number);
}

bool StandaloneProgram::catchesSignal (int number)
{
    if (hasEnded())
        return false;
    // The caught-signal mask of /proc/<pid>/status, in hexadecimal; bit n - 1 is signal n.
    std::ifstream statusFile ("/proc/" + std::to_string (pid) + "/status");
    std::string line;
    while (std::getline (statusFile, line))
        if (line.rfind ("SigCgt:", 0) == 0)
            return ((std::stoull (line.substr (7), nullptr, 16) >> (number - 1)) & 1u) != 0;
    return false;
}

bool StandaloneProgram::waitForExit (std::chrono::milliseconds limit, bool requireStatusZero)
{
    const auto start = std::chrono::steady_clock::now();
    while (! hasEnded() && std::chrono::steady_clock::now() - start < limit)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    if (! started || ! ended || ! WIFEXITED (status))
        return false;
    return ! requireStatusZero || WEXITSTATUS (status) == 0;
}

} // namespace kavo::test
