#include "platform/RevealFile.h"

#if JUCE_LINUX
 #include <cerrno>
 #include <csignal>
 #include <cstdlib>
 #include <iterator>
 #include <string>
 #include <vector>

 #include <sys/wait.h>
 #include <unistd.h>

extern char** environ;
#endif

namespace kavo
{

#if JUCE_LINUX
namespace
{
// The programs JUCE's openers (juce::File::revealToUser, juce::URL::launchInDefaultBrowser)
// ask in this order, each one when the one before could not open what it was given.
constexpr const char* desktopOpeners[] = { "xdg-open", "/etc/alternatives/x-www-browser", "firefox", "mozilla",
                                           "google-chrome", "chromium-browser", "opera", "konqueror" };

// The paths execvp would try for a program: a name with a slash as it is, any other
// in each folder of PATH in turn (an empty entry is the working folder), or of
// "/bin:/usr/bin" when PATH is unset.
std::vector<std::string> programPaths (const std::string& name)
{
    if (name.find ('/') != std::string::npos)
        return { name };
    const char* searchPath = std::getenv ("PATH");
    const std::string folders = searchPath != nullptr ? searchPath : "/bin:/usr/bin";
    std::vector<std::string> paths;
    for (size_t start = 0;;)
    {
        const size_t end = folders.find (':', start);
        const std::string folder = folders.substr (start, end == std::string::npos ? std::string::npos : end - start);
        paths.push_back (folder.empty() ? name : folder + "/" + name);
        if (end == std::string::npos)
            return paths;
        start = end + 1;
    }
}

// One opener, ready to run in a forked child: everything is allocated beforehand,
// since a child forked from a process with threads may only make async-signal-safe
// calls.
struct OpenerCall
{
    std::vector<std::string> paths;
    std::vector<const char*> pathList;  // paths, then null
    std::vector<char*> arguments;       // the opener's name, what it opens, null
};

// Runs the openers one after another until one ends successfully, then ends. It
// runs in a process of its own, outside the caller's session as JUCE's opener is.
[[noreturn]] void runOpeners (const std::vector<OpenerCall>& calls)
{
    setsid();
    // An ignored SIGCHLD, inherited from the host, would hide the openers' results.
    signal (SIGCHLD, SIG_DFL);
    for (const auto& call : calls)
    {
        const pid_t opener = fork();
        if (opener == 0)
        {
            for (const char* const* path = call.pathList.data(); *path != nullptr; ++path)
                execve (*path, call.arguments.data(), environ);
            _exit (127);
        }
        if (opener < 0)
            continue;
        int status = 0;
        pid_t ended = -1;
        do
            ended = waitpid (opener, &status, 0);
        while (ended < 0 && errno == EINTR);
        if (ended == opener && WIFEXITED (status) && WEXITSTATUS (status) == 0)
            _exit (0);
    }
    _exit (1);
}

// Starts the openers one after another, with target as their one argument, in a
// process that is left to init.
void startOpeners (std::string target)
{
    std::vector<OpenerCall> calls (std::size (desktopOpeners));
    for (size_t i = 0; i < calls.size(); ++i)
    {
        OpenerCall& call = calls[i];
        call.paths = programPaths (desktopOpeners[i]);
        for (const auto& path : call.paths)
            call.pathList.push_back (path.c_str());
        call.pathList.push_back (nullptr);
        call.arguments = { const_cast<char*> (desktopOpeners[i]), target.data(), nullptr };
    }

    // The openers run in a grandchild: the child between ends at once and is reaped
    // here, so the grandchild is left to init, which reaps it whenever the opener
    // ends, and this process waits for nothing but that short fork.
    const pid_t child = fork();
    if (child == 0)
    {
        if (fork() == 0)
            runOpeners (calls);
        _exit (0);
    }
    if (child > 0)
        while (waitpid (child, nullptr, 0) < 0 && errno == EINTR)
        {
        }
}
} // namespace

void revealFileToUser (const juce::File& file)
{
    const juce::File folder = file.isDirectory() ? file : file.getParentDirectory();
    if (folder.isDirectory())
        startOpeners (folder.getFullPathName().toStdString());
}

#else

void revealFileToUser (const juce::File& file)
{
    file.revealToUser();
}

#endif

void openWebPage (const juce::URL& page)
{
    // Only a web address: an argument that began with "-" would be taken for an
    // option, and a local file would be opened, or run.
    const juce::String address = page.toString (true);
    if (! (address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://")))
        return;
#if JUCE_LINUX
    startOpeners (address.toStdString());
#else
    page.launchInDefaultBrowser();
#endif
}

} // namespace kavo
