#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kavo::test
{

// The test binary again, running only the named test (suite.name) with the given
// variables added to the environment; a descriptor given as closed is closed in it.
// Killed and reaped when it has not ended by the time this goes.
struct TestProcess
{
    TestProcess (const std::string& testName, const std::vector<std::pair<std::string, std::string>>& variables,
                 int closedDescriptor = -1)
    {
        const std::string program = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                        .getFullPathName().toStdString();
        const std::string filter = "--gtest_filter=" + testName;
        std::vector<std::string> settings;
        for (const auto& [name, value] : variables)
            settings.push_back (name + "=" + value);
        std::vector<char*> envp;
        for (char** e = environ; *e != nullptr; ++e)
            envp.push_back (*e);
        for (auto& setting : settings)
            envp.push_back (setting.data());
        envp.push_back (nullptr);
        char* argv[] = { const_cast<char*> (program.c_str()), const_cast<char*> (filter.c_str()), nullptr };

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        if (closedDescriptor >= 0)
            posix_spawn_file_actions_addclose (&actions, closedDescriptor);
        started = posix_spawn (&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
        posix_spawn_file_actions_destroy (&actions);
    }

    ~TestProcess()
    {
        if (started && ! ended)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }
    }

    // The name of the running test, as a TestProcess takes it.
    static std::string currentTestName()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string (info->test_suite_name()) + "." + info->name();
    }

    // Waits for the end; true when the process ended on its own with success.
    bool succeeded()
    {
        if (started && ! ended)
            ended = waitpid (pid, &status, 0) == pid;
        return ended && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

    pid_t pid = -1;
    int status = 0;
    bool started = false, ended = false;

    TestProcess (const TestProcess&) = delete;
    TestProcess& operator= (const TestProcess&) = delete;
};

} // namespace kavo::test
