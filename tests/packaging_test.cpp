// The built deliverables as a host and a user's machine meet them: which libraries
// they need, what the plug-in exports, whether it unloads, and that both work where
// FFmpeg's libraries are missing, with only films failing there.

#include "render/FfmpegLibrary.h"
#include "render/FilmEncoder.h"

#include "support/ElfDynamic.h"
#include "support/StandaloneProgram.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

using kavo::test::readElfDynamic;

namespace
{
const std::string pluginLibrary = std::string (KAVO_BINARY_DIR) + "/app/KAVO_artefacts/" + KAVO_BUILD_TYPE
                                  + "/VST3/KAVO.vst3/Contents/x86_64-linux/KAVO.so";

bool isFfmpegLibrary (const std::string& soname)
{
    for (const char* prefix : { "libavformat.", "libavcodec.", "libavutil.", "libswscale.", "libswresample.",
                                "libavdevice.", "libavfilter.", "libpostproc." })
        if (soname.rfind (prefix, 0) == 0)
            return true;
    return false;
}

// The file the dynamic loader opens for a library name, or empty when it opens none.
// The library stays loaded, as KAVO leaves FFmpeg's (render/FfmpegLibrary.h).
std::string loadedFileOf (const char* name)
{
    void* library = dlopen (name, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        return {};
    link_map* map = nullptr;
    std::string path;
    if (dlinfo (library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr)
        if (char* real = realpath (map->l_name, nullptr))
        {
            path = real;
            free (real);
        }
    return path;
}

std::string quoted (const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return out + "'";
}
} // namespace

TEST (PluginBinary, NeitherDeliverableNeedsFfmpegsLibraries)
{
    for (const std::string& path : { pluginLibrary, kavo::test::StandaloneProgram::path() })
    {
        SCOPED_TRACE (path);
        const auto elf = readElfDynamic (path);
        ASSERT_TRUE (elf.read);
        // Read right: both need the C++ library.
        EXPECT_NE (std::find (elf.needed.begin(), elf.needed.end(), "libstdc++.so.6"), elf.needed.end());
        for (const auto& needed : elf.needed)
            EXPECT_FALSE (isFfmpegLibrary (needed)) << needed;
    }
}

TEST (PluginBinary, ExportsOnlyTheVst3EntryPointsAndNothingUnique)
{
    const auto elf = readElfDynamic (pluginLibrary);
    ASSERT_TRUE (elf.read);
    std::set<std::string> exported, unique;
    for (const auto& symbol : elf.symbols)
    {
        // A symbol of unique binding, defined or not, keeps the library loaded for good.
        if (symbol.binding == STB_GNU_UNIQUE)
            unique.insert (symbol.name);
        if (symbol.defined)
            exported.insert (symbol.name + (symbol.binding == STB_GLOBAL && symbol.type == STT_FUNC ? "" : " (not a global function)"));
    }
    EXPECT_EQ (unique, std::set<std::string>());
    EXPECT_EQ (exported, (std::set<std::string> { "GetPluginFactory", "ModuleEntry", "ModuleExit" }));
}

TEST (PluginBinary, UnloadsWhenTheHostClosesIt)
{
    // A host that closes a project and opens it again loads the plug-in afresh.
    void* module = dlopen (pluginLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();
    using ModuleEntry = bool (*) (void*);
    using ModuleExit = bool (*)();
    const auto entry = reinterpret_cast<ModuleEntry> (dlsym (module, "ModuleEntry"));
    const auto moduleExit = reinterpret_cast<ModuleExit> (dlsym (module, "ModuleExit"));
    ASSERT_TRUE (entry != nullptr && moduleExit != nullptr);
    ASSERT_TRUE (entry (module));
    EXPECT_TRUE (moduleExit());
    ASSERT_EQ (dlclose (module), 0);
    EXPECT_EQ (dlopen (pluginLibrary.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD), nullptr);
}

#if KAVO_HAS_FFMPEG

using kavo::ffmpeg::builtLibraryNames;
using kavo::ffmpeg::FunctionAddresses;
using kavo::ffmpeg::LibraryNames;

TEST (FfmpegLibrary, FindsEveryFunctionInTheBuiltLibraries)
{
    for (const char* name : builtLibraryNames)
        if (loadedFileOf (name).empty())
            GTEST_SKIP() << name << " is not on this machine";

    FunctionAddresses found {};
    ASSERT_TRUE (kavo::ffmpeg::findFunctions (builtLibraryNames, found));
    EXPECT_EQ (std::count (found.begin(), found.end(), nullptr), 0);

    // The process's pointers are set and call the functions they are named after.
    ASSERT_TRUE (kavo::ffmpeg::load());
    AVFrame* frame = kavo::ffmpeg::av_frame_alloc();
    ASSERT_NE (frame, nullptr);
    EXPECT_EQ (frame->format, -1);
    kavo::ffmpeg::av_frame_free (&frame);
    EXPECT_EQ (frame, nullptr);
}

TEST (FfmpegLibrary, FailsWhenALibraryIsMissingOrLacksAFunction)
{
    // The C library is on every machine and holds none of FFmpeg's functions.
    const char* const standIns[] = { "libkavo-missing.so.0", "libc.so.6" };
    for (int library = 0; library < kavo::ffmpeg::libraryCount; ++library)
    {
        for (const char* standIn : standIns)
        {
            SCOPED_TRACE (std::string (builtLibraryNames[(size_t) library]) + " as " + standIn);
            LibraryNames names = builtLibraryNames;
            names[(size_t) library] = standIn;
            FunctionAddresses found {};
            EXPECT_FALSE (kavo::ffmpeg::findFunctions (names, found));
            EXPECT_EQ (std::count (found.begin(), found.end(), nullptr), kavo::ffmpeg::functionCount);
        }
    }
}

// These two run where the libraries cannot be opened: the test after them starts
// this executable so. Anywhere else there is nothing to check.
TEST (WithoutFfmpeg, FilmEncoderIsUnavailable)
{
    if (kavo::ffmpeg::load())
        GTEST_SKIP() << "FFmpeg's libraries are on this machine";
    EXPECT_EQ (kavo::createFilmEncoder(), nullptr);
    EXPECT_EQ (kavo::createFilmEncoder(), nullptr);  // asked again: the answer stands
    EXPECT_EQ (kavo::ffmpeg::av_frame_alloc, nullptr);
}

TEST (WithoutFfmpeg, StandaloneProgramStartsAndQuits)
{
    if (kavo::ffmpeg::load())
        GTEST_SKIP() << "FFmpeg's libraries are on this machine";
    kavo::test::TempFolder home;
    kavo::test::StandaloneProgram program (home.folder);
    ASSERT_TRUE (program.isStarted());
    // Up once its message loop runs and it has written its settings.
    const juce::File settings = home.folder.getChildFile (".config/KAVO.settings");
    ASSERT_TRUE (program.waitUntil ([&] { return program.catchesInterrupt() && settings.existsAsFile(); }));
    program.interrupt();
    EXPECT_TRUE (program.waitForExit (std::chrono::seconds (120)));
}

TEST (WithoutFfmpeg, HostLoadsThePluginAndTheProgramRuns)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "the standalone program needs a display";
    if (std::system ("unshare --mount --propagation private true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs a private mount namespace (root)";

    // In a mount namespace of its own, each library file that the loader would open
    // reads as empty; there the tests above and the VST3 host test run.
    std::string hide;
    for (const char* name : builtLibraryNames)
    {
        const std::string file = loadedFileOf (name);
        if (file.empty())
            GTEST_SKIP() << name << " is not on this machine";
        hide += " " + quoted (file);
    }
    const std::string self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    const std::string script = "for f in" + hide + "; do mount --bind /dev/null \"$f\" || exit 97; done; "
                               + quoted (self) + " '--gtest_filter=WithoutFfmpeg.*-WithoutFfmpeg.HostLoads*' && "
                               + quoted (KAVO_VST3_HOST_TEST);
    juce::ChildProcess child;
    const juce::StringArray command { "unshare", "--mount", "--propagation", "private", "sh", "-c", script.c_str() };
    ASSERT_TRUE (child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const juce::String output = child.readAllProcessOutput();
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    // Everything ran and passed there, nothing skipped: the libraries were hidden.
    for (const char* passed : { "WithoutFfmpeg.FilmEncoderIsUnavailable", "WithoutFfmpeg.StandaloneProgramStartsAndQuits",
                                "Vst3Host.LoadsWithStereoBusesAndItsLayoutRules", "Vst3Host.PassesAudioThroughBitExact" })
        EXPECT_TRUE (output.contains ("[       OK ] " + juce::String (passed))) << passed << "\n" << output;
    EXPECT_FALSE (output.contains ("SKIPPED")) << output;
}

#endif
