// The capture side of films without OpenGL: film sizes, the letterbox, file names
// and folders, the showing of a saved film's folder, the environment trigger, and the
// renderer's start and stop requests.
// With the Videos folder, the other folders found through user-dirs.dirs: the
// application-data folder, where the presets live, and JUCE's own special folders.

#include "editor/FilmTrigger.h"
#include "editor/UserPresets.h"
#include "engine/KavoProcessor.h"
#include "platform/AppDataFolder.h"
#include "platform/RevealFile.h"
#include "platform/VideosFolder.h"
#include "render/Canvas.h"
#include "render/FilmFileName.h"
#include "render/FilmFrame.h"
#include "support/IllFormedUtf8.h"
#include "support/PromptAnswer.h"
#include "support/ScopedEnvironment.h"
#include "support/StandInOpener.h"
#include "support/TempFolder.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using kavo::Letterbox;
using kavo::PixelSize;
using kavo::test::promptAnswer;
using kavo::test::ScopedEnvironment;
using kavo::test::TempFolder;

namespace
{
// Runs the rest of a scope in the given time zone.
struct ScopedTimeZone
{
    explicit ScopedTimeZone (const char* zone)
    {
        environment.set ("TZ", zone);
        tzset();
    }

    // Destroyed last, once the environment holds the old zone again.
    struct Reload
    {
        ~Reload() { tzset(); }
    } reload;
    ScopedEnvironment environment;
};

using kavo::test::overlongPairs;

juce::Time utc (int year, int month, int day, int hours, int minutes, int seconds)
{
    return juce::Time (year, month - 1, day, hours, minutes, seconds, 0, false);
}
} // namespace

// --- Sizes ---------------------------------------------------------------------

TEST (FilmFrame, SizeFollowsTheModeAndTheWindow)
{
    struct Case
    {
        int mode, w, h;
        PixelSize expected;
    };
    const Case cases[] = {
        { 1, 1100, 646, { 1080, 1920 } },   // portrait whatever the window
        { 1, 300, 2000, { 1080, 1920 } },
        { 2, 1100, 646, { 1080, 1080 } },
        { 3, 1100, 646, { 1920, 1080 } },
        { 0, 2400, 1200, { 3840, 2160 } },  // each side capped by itself
        { 0, 300, 200, { 600, 400 } },
        { 0, 2400, 900, { 3840, 1800 } },
        { 7, 300, 200, { 600, 400 } },      // any other mode: twice the window, uncapped
        { -1, 2400, 1200, { 4800, 2400 } },
        { 0, 3, 2, { 16, 16 } },            // window sides count as at least 8
    };
    for (const auto& c : cases)
        EXPECT_EQ (kavo::filmFrameSize (c.mode, c.w, c.h), c.expected) << "mode " << c.mode << ", " << c.w << " x " << c.h;
}

TEST (FilmFrame, OnlySizesAnH264FilmCanHoldAreFilmed)
{
    EXPECT_TRUE (kavo::isFilmableFrameSize ({ 1080, 1920 }));
    EXPECT_TRUE (kavo::isFilmableFrameSize ({ 7680, 4320 }));
    EXPECT_FALSE (kavo::isFilmableFrameSize ({ 16384, 16384 }));  // twice the largest window
    EXPECT_FALSE (kavo::isFilmableFrameSize ({ 0, 0 }));            // no start request yet
    EXPECT_FALSE (kavo::isFilmableFrameSize ({ 601, 400 }));
}

TEST (FilmFrame, LetterboxCentresTheFilmInTheTileArea)
{
    struct Case
    {
        const char* name;
        int w, h, filmWidth, filmHeight;
        Letterbox expected;
    };
    const Case cases[] = {
        // 1080 x 1920 in 1100 x 646: a centred column 363 wide.
        { "portrait in a wide window", 1100, 646, 1080, 1920, { 368, 0, 363, 646 } },
        { "landscape in a tall window", 600, 900, 1920, 1080, { 0, 281, 600, 337 } },
        { "square in a wide window", 801, 400, 1080, 1080, { 200, 0, 400, 400 } },
        { "same aspect fills the area", 960, 540, 1920, 1080, { 0, 0, 960, 540 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kavo::letterboxFilm (c.w, c.h, c.filmWidth, c.filmHeight), c.expected) << c.name;
}

// --- Names and folders ---------------------------------------------------------

TEST (FilmFileName, LocalDateAndTimeCounterAndExtension)
{
    struct Case
    {
        const char* zone;
        juce::Time start;
        bool mp4;
        int counter;
        const char* expected;
    };
    const Case cases[] = {
        { "CET-1CEST,M3.5.0,M10.5.0/3", utc (2026, 3, 14, 20, 5, 9), true, 1, "KAVO 2026-03-14 21.05.09.mp4" },
        { "CET-1CEST,M3.5.0,M10.5.0/3", utc (2026, 7, 1, 22, 30, 0), true, 1, "KAVO 2026-07-02 00.30.00.mp4" },
        { "UTC0", utc (2026, 3, 14, 20, 5, 9), false, 1, "KAVO 2026-03-14 20.05.09.mov" },
        { "UTC0", utc (2026, 3, 14, 20, 5, 9), true, 2, "KAVO 2026-03-14 20.05.09 (2).mp4" },
        { "EST5", utc (2027, 1, 1, 3, 0, 0), false, 12, "KAVO 2026-12-31 22.00.00 (12).mov" },
    };
    for (const auto& c : cases)
    {
        ScopedTimeZone zone (c.zone);
        EXPECT_EQ (kavo::filmFileName (c.start, c.mp4, c.counter), c.expected) << c.zone;
    }
}

TEST (FilmFileName, AStartWithinTheSameSecondGetsTheNextCounter)
{
    ScopedTimeZone zone ("UTC0");
    const juce::Time start = utc (2026, 3, 14, 20, 5, 9);
    TempFolder temp;
    const juce::File& folder = temp.folder;

    // Each name is claimed at once as an empty file: the next start gets a name of
    // its own before the first film is written.
    const juce::File first = kavo::reserveFilmFile (folder, start, true);
    const juce::File second = kavo::reserveFilmFile (folder, start, true);
    EXPECT_EQ (first.getFileName(), "KAVO 2026-03-14 20.05.09.mp4");
    EXPECT_EQ (second.getFileName(), "KAVO 2026-03-14 20.05.09 (2).mp4");
    EXPECT_TRUE (kavo::isUnwrittenFilmFile (first.getFullPathName()));
    EXPECT_TRUE (kavo::isUnwrittenFilmFile (second.getFullPathName()));

    // Names that are taken, from this process or another, are never handed out: by
    // a file, or by a link even where it points nowhere.
    ASSERT_TRUE (folder.getChildFile ("KAVO 2026-03-14 20.05.09 (3).mp4").replaceWithText ("film"));
    ASSERT_EQ (symlink ("nowhere", folder.getChildFile ("KAVO 2026-03-14 20.05.09 (4).mp4").getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (kavo::reserveFilmFile (folder, start, true).getFileName(), "KAVO 2026-03-14 20.05.09 (5).mp4");
    ASSERT_TRUE (folder.getChildFile ("KAVO 2026-03-14 20.05.09.mov").replaceWithText ("film"));
    EXPECT_EQ (kavo::reserveFilmFile (folder, start, false).getFileName(), "KAVO 2026-03-14 20.05.09 (2).mov");

    // Giving a claim up frees its name; a file that holds anything stays.
    kavo::releaseFilmFile (second.getFullPathName());
    EXPECT_FALSE (second.exists());
    EXPECT_EQ (kavo::reserveFilmFile (folder, start, true), second);
    kavo::releaseFilmFile (folder.getChildFile ("KAVO 2026-03-14 20.05.09 (3).mp4").getFullPathName());
    EXPECT_EQ (folder.getChildFile ("KAVO 2026-03-14 20.05.09 (3).mp4").loadFileAsString(), "film");

    // No folder, or one where no file can be made: no file.
    EXPECT_EQ (kavo::reserveFilmFile (juce::File(), start, true), juce::File());
    EXPECT_EQ (kavo::reserveFilmFile (folder.getChildFile ("missing"), start, true), juce::File());
}

TEST (VideosFolder, UserDirsEntryIsReadAsTheFormatAllows)
{
    const juce::File home ("/home/ana");
    struct Case
    {
        const char* name;
        const char* text;
        const char* expected;  // "" for none
    };
    const Case cases[] = {
        { "relative to home", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n", "/home/ana/Filme" },
        { "absolute, among others", "# written by xdg-user-dirs-update\nXDG_MUSIC_DIR=\"$HOME/Music\"\n"
                                    "XDG_VIDEOS_DIR=\"/data/videos\"\n", "/data/videos" },
        { "escaped quote", "XDG_VIDEOS_DIR=\"$HOME/My \\\"Films\\\"\"", "/home/ana/My \"Films\"" },
        { "leading blanks", "  \tXDG_VIDEOS_DIR=\"/srv/v\"", "/srv/v" },
        { "home itself", "XDG_VIDEOS_DIR=\"$HOME/\"", "/home/ana" },
        { "the last entry wins", "XDG_VIDEOS_DIR=\"/a\"\nXDG_VIDEOS_DIR=\"/b\"", "/b" },
        { "relative path is not allowed", "XDG_VIDEOS_DIR=\"Videos\"", "" },
        { "unquoted is not allowed", "XDG_VIDEOS_DIR=$HOME/Videos", "" },
        { "commented out", "#XDG_VIDEOS_DIR=\"/x\"", "" },
        { "another name that begins alike", "XDG_VIDEOS_DIRS=\"/x\"", "" },
        { "no entry", "XDG_MUSIC_DIR=\"$HOME/Music\"", "" },
    };
    for (const auto& c : cases)
    {
        const juce::File found = kavo::videosFolderFromUserDirs (c.text, home);
        EXPECT_EQ (found.getFullPathName(), juce::String (c.expected)) << c.name;
    }
}

TEST (VideosFolder, XdgConfigHomeThenConfigFolderThenVideosInHome)
{
    TempFolder temp;
    const juce::File home = temp.folder.getChildFile ("home");
    const juce::File config = temp.folder.getChildFile ("config");
    ASSERT_TRUE (home.getChildFile (".config").createDirectory().wasOk());
    ASSERT_TRUE (config.createDirectory().wasOk());

    struct Case
    {
        const char* name;
        const char* xdgConfigHome;       // nullptr: unset; "config", "relative" and "invalid" as below
        const char* configEntry;         // user-dirs.dirs in the XDG_CONFIG_HOME folder
        const char* homeConfigEntry;     // user-dirs.dirs in ~/.config
        juce::File expected;
    };
    const Case cases[] = {
        { "XDG_CONFIG_HOME rules", "config", "XDG_VIDEOS_DIR=\"$HOME/Filme\"", "XDG_VIDEOS_DIR=\"$HOME/Other\"",
          home.getChildFile ("Filme") },
        { "~/.config without XDG_CONFIG_HOME", nullptr, nullptr, "XDG_VIDEOS_DIR=\"/srv/films\"", juce::File ("/srv/films") },
        { "a relative XDG_CONFIG_HOME is ignored", "relative", "XDG_VIDEOS_DIR=\"$HOME/Filme\"",
          "XDG_VIDEOS_DIR=\"$HOME/Other\"", home.getChildFile ("Other") },
        { "no entry falls back to ~/Videos", "config", "XDG_MUSIC_DIR=\"$HOME/Music\"", nullptr, home.getChildFile ("Videos") },
        { "an XDG_CONFIG_HOME that is not UTF-8 is ignored", "invalid", "XDG_VIDEOS_DIR=\"$HOME/Filme\"",
          "XDG_VIDEOS_DIR=\"$HOME/Other\"", home.getChildFile ("Other") },
        { "a file that is not UTF-8 is ignored", nullptr, nullptr, "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n#\xed\xa0\x80",
          home.getChildFile ("Videos") },
        { "no file falls back to ~/Videos", nullptr, nullptr, nullptr, home.getChildFile ("Videos") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::File configFile = config.getChildFile ("user-dirs.dirs");
        const juce::File homeConfigFile = home.getChildFile (".config/user-dirs.dirs");
        configFile.deleteFile();
        homeConfigFile.deleteFile();
        ASSERT_TRUE (c.configEntry == nullptr || configFile.replaceWithData (c.configEntry, std::strlen (c.configEntry)));
        ASSERT_TRUE (c.homeConfigEntry == nullptr
                     || homeConfigFile.replaceWithData (c.homeConfigEntry, std::strlen (c.homeConfigEntry)));

        ScopedEnvironment environment;
        environment.set ("HOME", home.getFullPathName().toRawUTF8());
        const juce::String configPath = config.getFullPathName();
        const juce::String xdgConfigHome (c.xdgConfigHome);
        if (c.xdgConfigHome == nullptr)
            environment.set ("XDG_CONFIG_HOME", nullptr);
        else if (xdgConfigHome == "invalid")
            environment.set ("XDG_CONFIG_HOME", (configPath.toStdString() + overlongPairs).c_str());
        else
            environment.set ("XDG_CONFIG_HOME", xdgConfigHome == "config" ? configPath.toRawUTF8() : "config");
        EXPECT_EQ (kavo::userVideosFolder(), c.expected);
    }

    // Without a home folder there is no Videos folder.
    ScopedEnvironment environment;
    environment.set ("HOME", temp.folder.getChildFile ("nobody").getFullPathName().toRawUTF8());
    environment.set ("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ (kavo::userVideosFolder(), juce::File());

    // Nor with a HOME that is not UTF-8, which names no folder anyone made. A film
    // then fails.
    const std::string invalidHomes[] = { home.getFullPathName().toStdString() + overlongPairs, "/home/jos\xe9", "/home/user\xc3" };
    for (const auto& invalidHome : invalidHomes)
    {
        SCOPED_TRACE (juce::String::toHexString (invalidHome.data(), (int) invalidHome.size()));
        environment.set ("HOME", invalidHome.c_str());
        EXPECT_EQ (kavo::userVideosFolder(), juce::File());
    }
}

TEST (VideosFolder, UserDirsThatIsNoPlainSmallFileFallsBackAtOnce)
{
    TempFolder temp;
    const juce::File home = temp.folder.getChildFile ("home");
    ASSERT_TRUE (home.getChildFile (".config").createDirectory().wasOk());
    const juce::File userDirs = home.getChildFile (".config/user-dirs.dirs");
    ScopedEnvironment environment;
    environment.set ("HOME", home.getFullPathName().toRawUTF8());
    environment.set ("XDG_CONFIG_HOME", nullptr);

    // A named pipe that nothing writes into would hold the reader until it does.
    ASSERT_EQ (mkfifo (userDirs.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (promptAnswer (kavo::userVideosFolder, userDirs), home.getChildFile ("Videos"));

    // A device that never ends.
    ASSERT_TRUE (userDirs.deleteFile());
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (userDirs, false));
    EXPECT_EQ (kavo::userVideosFolder(), home.getChildFile ("Videos"));

    // A regular file far larger than any real one.
    ASSERT_TRUE (userDirs.deleteFile());
    const juce::String entry = "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
    ASSERT_TRUE (userDirs.replaceWithText (entry + juce::String::repeatedString ("#", 64 * 1024)));
    EXPECT_EQ (kavo::userVideosFolder(), home.getChildFile ("Videos"));
    ASSERT_TRUE (userDirs.replaceWithText (entry));
    EXPECT_EQ (kavo::userVideosFolder(), home.getChildFile ("Filme"));
}

// --- Showing a saved film -------------------------------------------------------

TEST (RevealFile, TheFolderReachesTheOpenerAsOneArgumentAndNothingInItsNameRuns)
{
    // Folder names, all possible in user-dirs.dirs; "@" stands for the path of a
    // file that a command in the name would create.
    const char* const names[] = { "Videos", "v$(touch @)", "v`touch @`", "v\" ; touch @ ; : \"", "v'$(touch @)'" };
    for (const char* name : names)
    {
        SCOPED_TRACE (name);
        kavo::test::StandInOpener opener;
        const juce::File ran = opener.temp.folder.getChildFile ("ran");
        const juce::String folderName = juce::String (name).replace ("@", ran.getFullPathName());
        const juce::File folder = opener.temp.folder.getChildFile ("videos").getChildFile (folderName).getChildFile ("KAVO");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        const juce::File film = folder.getChildFile ("KAVO 2026-03-14 21.05.09.mp4");
        ASSERT_TRUE (film.replaceWithText ("film"));

        kavo::revealFileToUser (film);
        const auto arguments = opener.waitForArguments();
        ASSERT_TRUE (arguments.has_value()) << "the opener was not started";
        EXPECT_EQ (*arguments, std::vector<juce::String> { folder.getFullPathName() });
        EXPECT_FALSE (ran.exists()) << "a command in the folder name ran";
        EXPECT_TRUE (opener.waitUntilNoOtherChildProcess()) << "a child process was left behind";
    }
}

// --- The application-data folder -----------------------------------------------

TEST (AppDataFolder, FollowsJucesRuleWithUserDirsReadLikeTheVideosFolder)
{
    TempFolder temp;
    const juce::File home = temp.folder.getChildFile ("home");
    const juce::File settings = home.getChildFile ("settings");
    const juce::File elsewhere = temp.folder.getChildFile ("elsewhere");
    const juce::File working = temp.folder.getChildFile ("working");
    const juce::File xdgConfig = temp.folder.getChildFile ("xdg");
    for (const auto& folder : { home.getChildFile (".config"), settings, elsewhere, working.getChildFile ("cfg"), xdgConfig })
        ASSERT_TRUE (folder.createDirectory().wasOk());
    const juce::File userDirs = home.getChildFile (".config/user-dirs.dirs");

    ScopedEnvironment environment;
    environment.set ("HOME", home.getFullPathName().toRawUTF8());
    // JUCE reads ~/.config/user-dirs.dirs whatever XDG_CONFIG_HOME holds.
    environment.set ("XDG_CONFIG_HOME", xdgConfig.getFullPathName().toRawUTF8());
    ASSERT_TRUE (xdgConfig.getChildFile ("user-dirs.dirs").replaceWithText ("XDG_CONFIG_HOME=\"" + elsewhere.getFullPathName() + "\"\n"));
    struct RestoreWorkingFolder
    {
        ~RestoreWorkingFolder() { folder.setAsCurrentWorkingDirectory(); }
        juce::File folder = juce::File::getCurrentWorkingDirectory();
    } restoreWorkingFolder;
    ASSERT_TRUE (working.setAsCurrentWorkingDirectory());

    struct Case
    {
        const char* name;
        std::optional<juce::String> entry;  // user-dirs.dirs in ~/.config
        juce::File expected;
    };
    const Case cases[] = {
        { "no file", std::nullopt, home.getChildFile (".config") },
        { "no entry", "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", home.getChildFile (".config") },
        { "under home", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_CONFIG_HOME=\"$HOME/settings\"\n", settings },
        { "absolute", "XDG_CONFIG_HOME=\"" + elsewhere.getFullPathName() + "\"", elsewhere },
        { "the first that is a folder wins", "XDG_CONFIG_HOME=\"$HOME/missing\"\nXDG_CONFIG_HOME=\"$HOME/settings\"\n"
                                             "XDG_CONFIG_HOME=\"" + elsewhere.getFullPathName() + "\"", settings },
        { "none is a folder", "XDG_CONFIG_HOME=\"$HOME/missing\"", home.getChildFile (".config") },
        { "relative to the working folder", "XDG_CONFIG_HOME=\"cfg\"", working.getChildFile ("cfg") },
        { "empty", "XDG_CONFIG_HOME=\"\"", home.getChildFile (".config") },
        { "commented out", "#XDG_CONFIG_HOME=\"$HOME/settings\"", home.getChildFile (".config") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        userDirs.deleteFile();
        ASSERT_TRUE (! c.entry || userDirs.replaceWithText (*c.entry));
        EXPECT_EQ (kavo::userAppDataFolder().getFullPathName(), c.expected.getFullPathName());
        // JUCE's own answer.
        EXPECT_EQ (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getFullPathName(),
                   c.expected.getFullPathName());
    }

    // A file that is not UTF-8 is not read, as for the Videos folder.
    const std::string bytes = "XDG_CONFIG_HOME=\"$HOME/settings\"\n#" + overlongPairs;
    ASSERT_TRUE (userDirs.replaceWithData (bytes.data(), bytes.size()));
    EXPECT_EQ (kavo::userAppDataFolder().getFullPathName(), home.getChildFile (".config").getFullPathName());
}

TEST (AppDataFolder, UserDirsThatIsNoPlainSmallFileLeavesThePresetsInConfigAtOnce)
{
    TempFolder temp;
    const juce::File home = temp.folder.getChildFile ("home");
    ASSERT_TRUE (home.getChildFile (".config").createDirectory().wasOk());
    ASSERT_TRUE (home.getChildFile ("settings").createDirectory().wasOk());
    const juce::File userDirs = home.getChildFile (".config/user-dirs.dirs");
    const juce::File presets = home.getChildFile (".config/Tavorine/KAVO/presets");
    ScopedEnvironment environment;
    environment.set ("HOME", home.getFullPathName().toRawUTF8());
    environment.set ("XDG_CONFIG_HOME", nullptr);

    // A named pipe that nothing writes into would hold the preset menu until it does.
    ASSERT_EQ (mkfifo (userDirs.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (promptAnswer (kavo::presetsFolder, userDirs), presets);

    // A device that never ends.
    ASSERT_TRUE (userDirs.deleteFile());
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (userDirs, false));
    EXPECT_EQ (kavo::presetsFolder(), presets);

    // A regular file far larger than any real one.
    ASSERT_TRUE (userDirs.deleteFile());
    const juce::String entry = "XDG_CONFIG_HOME=\"$HOME/settings\"\n";
    ASSERT_TRUE (userDirs.replaceWithText (entry + juce::String::repeatedString ("#", 64 * 1024)));
    EXPECT_EQ (kavo::presetsFolder(), presets);
    ASSERT_TRUE (userDirs.replaceWithText (entry));
    EXPECT_EQ (kavo::presetsFolder(), home.getChildFile ("settings/Tavorine/KAVO/presets"));
}

// --- JUCE's own special folders ----------------------------------------------
// JUCE finds the Documents, Music, Videos, Pictures, Desktop and application-data
// folders through ~/.config/user-dirs.dirs (the Documents folder as the standalone
// program's state file chooser opens), reading it only as readUserDirs reads it.

namespace
{
struct SpecialFolderHome
{
    SpecialFolderHome()
    {
        for (const auto& folder : { home.getChildFile (".config"), home.getChildFile ("Dokumente"),
                                    home.getChildFile ("My Papers"), home.getChildFile ("settings"), elsewhere })
            folder.createDirectory();
        environment.set ("HOME", home.getFullPathName().toRawUTF8());
    }

    juce::String documentsFolder() const
    {
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getFullPathName();
    }

    juce::String appDataFolder() const
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getFullPathName();
    }

    TempFolder temp;
    const juce::File home = temp.folder.getChildFile ("home");
    const juce::File elsewhere = temp.folder.getChildFile ("elsewhere");
    const juce::File userDirs = home.getChildFile (".config/user-dirs.dirs");
    ScopedEnvironment environment;
};

// entries followed by comment lines that make them exactly size bytes long.
std::string paddedTo (std::string entries, size_t size)
{
    while (entries.size() < size)
        entries += std::string (std::min<size_t> (size - entries.size(), 80) - 1, '#') + "\n";
    return entries;
}
} // namespace

TEST (JuceSpecialFolders, OrdinaryUserDirsAreReadAsEver)
{
    SpecialFolderHome folders;
    struct Case
    {
        const char* name;
        std::optional<std::string> text;  // user-dirs.dirs, if any
        juce::File expected;
    };
    const Case cases[] = {
        { "under home", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", folders.home.getChildFile ("Dokumente") },
        { "as xdg-user-dirs-update writes it",
          "# This file is written by xdg-user-dirs-update\n# If you want to change or add directories, just edit the line you're\n"
          "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/My Papers\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n",
          folders.home.getChildFile ("My Papers") },
        { "absolute", "XDG_DOCUMENTS_DIR=\"" + folders.elsewhere.getFullPathName().toStdString() + "\"\n", folders.elsewhere },
        { "after a byte-order mark", "\xef\xbb\xbfXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", folders.home.getChildFile ("Dokumente") },
        { "as large as such a file may be", paddedTo ("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", 64 * 1024),
          folders.home.getChildFile ("Dokumente") },
        { "names no folder", "XDG_DOCUMENTS_DIR=\"$HOME/missing\"\n", folders.home.getChildFile ("Documents") },
        { "no entry", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", folders.home.getChildFile ("Documents") },
        { "no file", std::nullopt, folders.home.getChildFile ("Documents") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folders.userDirs.deleteFile();
        ASSERT_TRUE (! c.text || folders.userDirs.replaceWithData (c.text->data(), c.text->size()));
        EXPECT_EQ (folders.documentsFolder(), c.expected.getFullPathName());
    }
}

TEST (JuceSpecialFolders, UserDirsThatIsNoPlainSmallFileGivesTheDefaultsAtOnce)
{
    SpecialFolderHome folders;
    const juce::File userDirs = folders.userDirs;
    const std::string entries = "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_CONFIG_HOME=\"$HOME/settings\"\n";
    struct Case
    {
        const char* name;
        bool (*make) (const juce::File& userDirs, const std::string& entries);
    };
    const Case cases[] = {
        // Nothing writes into it: the reader would wait in open.
        { "named pipe", [] (const juce::File& file, const std::string&) {
              return mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
          } },
        // Never ends: the reader would grow until memory runs out.
        { "link to /dev/zero", [] (const juce::File& file, const std::string&) {
              return juce::File ("/dev/zero").createSymbolicLink (file, false);
          } },
        { "one byte larger than such a file may be", [] (const juce::File& file, const std::string& text) {
              const std::string padded = paddedTo (text, 64 * 1024 + 1);
              return file.replaceWithData (padded.data(), padded.size());
          } },
        { "not UTF-8", [] (const juce::File& file, const std::string& text) {
              const std::string marred = text + "#" + overlongPairs + "\n";
              return file.replaceWithData (marred.data(), marred.size());
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        userDirs.deleteFile();
        ASSERT_TRUE (c.make (userDirs, entries));
        EXPECT_EQ (promptAnswer ([&] { return folders.documentsFolder(); }, userDirs),
                   folders.home.getChildFile ("Documents").getFullPathName());
        EXPECT_EQ (promptAnswer ([&] { return folders.appDataFolder(); }, userDirs),
                   folders.home.getChildFile (".config").getFullPathName());
    }

    // The same entries in an ordinary file are read.
    ASSERT_TRUE (userDirs.deleteFile());
    ASSERT_TRUE (userDirs.replaceWithData (entries.data(), entries.size()));
    EXPECT_EQ (folders.documentsFolder(), folders.home.getChildFile ("Dokumente").getFullPathName());
    EXPECT_EQ (folders.appDataFolder(), folders.home.getChildFile ("settings").getFullPathName());
}

// --- Folders made by several processes at once ------------------------------------

// Processes started together make the same folder three levels below a fresh one:
// each level is made by one of them while the others find it made meanwhile, and
// every call succeeds, as it does for a single process.
TEST (JuceCreateDirectory, ProcessesMakingOneFolderAtOnceAllSucceed)
{
    constexpr int rounds = 100;
    constexpr int processes = 4;
    TempFolder temp;
    int failures = 0;
    for (int round = 0; round < rounds; ++round)
    {
        const juce::File folder = temp.folder.getChildFile (juce::String (round) + "/films/KAVO");
        int start[2];
        ASSERT_EQ (pipe (start), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < processes; ++i)
        {
            const pid_t child = fork();
            if (child == 0)
            {
                // Every process waits until the test closes the pipe, which starts
                // them all at once.
                close (start[1]);
                char byte = 0;
                while (read (start[0], &byte, 1) < 0 && errno == EINTR)
                {
                }
                _exit (folder.createDirectory().wasOk() && folder.isDirectory() ? 0 : 1);
            }
            if (child > 0)
                children.push_back (child);
        }
        close (start[0]);
        close (start[1]);
        for (const pid_t child : children)
        {
            int status = 0;
            while (waitpid (child, &status, 0) < 0 && errno == EINTR)
            {
            }
            failures += WIFEXITED (status) && WEXITSTATUS (status) == 0 ? 0 : 1;
        }
        ASSERT_EQ (children.size(), (size_t) processes);
        EXPECT_TRUE (folder.isDirectory());
    }
    EXPECT_EQ (failures, 0) << "of " << rounds * processes << " calls";
}

// --- The start-up trigger ------------------------------------------------------

TEST (FilmTrigger, EnvironmentRequest)
{
    // The start-up film, and the film of the F key, which takes the size and the
    // container from the environment but never its length.
    struct Case
    {
        const char* film;
        const char* size;
        const char* mov;
        std::optional<FilmRequest> expected;
        FilmRequest key;
    };
    const Case cases[] = {
        { nullptr, "2", "1", std::nullopt, { 0.0, 2, false } },
        { nullptr, nullptr, nullptr, std::nullopt, { 0.0, 1, true } },
        { "3", nullptr, nullptr, FilmRequest { 3.0, 1, true }, { 0.0, 1, true } },
        { " 2.5 ", "3", nullptr, FilmRequest { 2.5, 3, true }, { 0.0, 3, true } },
        { "10", "7x", "1", FilmRequest { 10.0, 7, false }, { 0.0, 7, false } },
        { "10", "", "0", FilmRequest { 10.0, 0, true }, { 0.0, 0, true } },
        { "10", nullptr, "", FilmRequest { 10.0, 1, true }, { 0.0, 1, true } },
        { "0", nullptr, nullptr, std::nullopt, { 0.0, 1, true } },
        { "-3", nullptr, nullptr, std::nullopt, { 0.0, 1, true } },
        { "soon", nullptr, nullptr, std::nullopt, { 0.0, 1, true } },
        { "", nullptr, nullptr, std::nullopt, { 0.0, 1, true } },
        // Values that are not UTF-8 count as unset.
        { overlongPairs.c_str(), nullptr, nullptr, std::nullopt, { 0.0, 1, true } },
        { "3\xd1", nullptr, nullptr, std::nullopt, { 0.0, 1, true } },
        { "10", overlongPairs.c_str(), "\xed\xa0\x80", FilmRequest { 10.0, 1, true }, { 0.0, 1, true } },
        { "10", "2\xf4\x90\x80\x80", "1\x80", FilmRequest { 10.0, 1, true }, { 0.0, 1, true } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.film ? c.film : "(unset)") << " / " << (c.size ? c.size : "(unset)")
                                         << " / " << (c.mov ? c.mov : "(unset)"));
        ScopedEnvironment environment;
        environment.set ("KAVO_FILM", c.film);
        environment.set ("KAVO_FILM_SIZE", c.size);
        environment.set ("KAVO_FILM_MOV", c.mov);
        const auto request = FilmRequest::fromEnvironment();
        ASSERT_EQ (request.has_value(), c.expected.has_value());
        if (request)
        {
            EXPECT_EQ (request->seconds, c.expected->seconds);
            EXPECT_EQ (request->sizeMode, c.expected->sizeMode);
            EXPECT_EQ (request->mp4, c.expected->mp4);
        }
        const auto key = FilmRequest::untilStopped();
        EXPECT_EQ (key.seconds, c.key.seconds);
        EXPECT_EQ (key.sizeMode, c.key.sizeMode);
        EXPECT_EQ (key.mp4, c.key.mp4);
    }
}

TEST (FilmTrigger, SequenceStartsFilmsForItsTimeAndStopsAfterTheRenderer)
{
    using Stage = FilmSequence::Stage;
    KavoProcessor processor;
    FilmSequence sequence (processor, { 3.0, 2, false });
    EXPECT_EQ (processor.filmSizeMode.load(), 2);
    EXPECT_FALSE (processor.filmMp4.load());
    EXPECT_TRUE (processor.filming.load());
    EXPECT_TRUE (processor.filmStartRequest.load());

    // The time counts from when the renderer took the start.
    sequence.step (100.0);
    EXPECT_EQ (sequence.stage(), Stage::starting);
    processor.filmStartRequest.store (false);
    sequence.step (101.0);
    EXPECT_EQ (sequence.stage(), Stage::filming);
    sequence.step (103.99);
    EXPECT_FALSE (processor.filmStopRequest.load());
    sequence.step (104.0);
    EXPECT_EQ (sequence.stage(), Stage::stopping);
    EXPECT_TRUE (processor.filmStopRequest.load());

    // Audio is kept until the renderer has ended the film.
    sequence.step (104.5);
    EXPECT_TRUE (processor.filming.load());
    processor.filmStopRequest.store (false);
    sequence.step (104.6);
    EXPECT_EQ (sequence.stage(), Stage::done);
    EXPECT_FALSE (processor.filming.load());
}

TEST (FilmTrigger, SequenceWithoutALengthFilmsUntilAskedToStop)
{
    using Stage = FilmSequence::Stage;
    for (const bool askedWhileStarting : { false, true })
    {
        SCOPED_TRACE (askedWhileStarting ? "stop asked before the renderer took the start" : "stop asked while filming");
        KavoProcessor processor;
        FilmSequence sequence (processor, FilmRequest::untilStopped());
        EXPECT_TRUE (processor.filmStartRequest.load());
        if (askedWhileStarting)
            sequence.stop();
        sequence.step (100.0);
        EXPECT_EQ (sequence.stage(), Stage::starting);

        processor.filmStartRequest.store (false);
        sequence.step (101.0);
        EXPECT_EQ (sequence.stage(), Stage::filming);
        if (! askedWhileStarting)
        {
            // No length: an hour on, the film still runs.
            sequence.step (3700.0);
            EXPECT_EQ (sequence.stage(), Stage::filming);
            EXPECT_FALSE (processor.filmStopRequest.load());
            sequence.stop();
        }
        sequence.step (3700.5);
        EXPECT_EQ (sequence.stage(), Stage::stopping);
        EXPECT_TRUE (processor.filmStopRequest.load());
        EXPECT_TRUE (processor.filming.load());

        processor.filmStopRequest.store (false);
        sequence.step (3700.6);
        EXPECT_EQ (sequence.stage(), Stage::done);
        EXPECT_FALSE (processor.filming.load());
    }
}

TEST (FilmTrigger, AbandonedSequenceLeavesNoRequestBehind)
{
    for (const bool renderedStart : { false, true })
    {
        SCOPED_TRACE (renderedStart ? "while stopping" : "while starting");
        KavoProcessor processor;
        FilmSequence sequence (processor, { 1.0, 1, true });
        if (renderedStart)
        {
            processor.filmStartRequest.store (false);
            sequence.step (0.0);
            sequence.step (1.0);
            ASSERT_TRUE (processor.filmStopRequest.load());
        }
        sequence.abandon();
        EXPECT_FALSE (processor.filmStartRequest.load());
        EXPECT_FALSE (processor.filmStopRequest.load());
        EXPECT_FALSE (processor.filming.load());
        EXPECT_EQ (sequence.stage(), FilmSequence::Stage::done);
    }
}

// --- The renderer's film requests ----------------------------------------------

TEST (CanvasFilm, StartSettlesSizeFileAndClock)
{
    struct Case
    {
        int mode;
        bool mp4;
        PixelSize size;
        const char* extension;
    };
    const Case cases[] = { { 1, true, { 1080, 1920 }, ".mp4" }, { 0, false, { 1200, 800 }, ".mov" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extension);
        TempFolder videos;
        KavoProcessor processor;
        kavo::Canvas canvas (&processor);
        canvas.videosFolder = [&] { return videos.folder; };
        canvas.clock = [] { return 500.0; };

        processor.filmSizeMode.store (c.mode);
        processor.filmMp4.store (c.mp4);
        processor.filmStartRequest.store (true);
        canvas.beginFilm (600, 400);

        // Size and file are settled; the request is taken, and the clock and the
        // writer start, once the first film frame is drawn.
        EXPECT_TRUE (processor.filmStartRequest.load());
        EXPECT_FALSE (canvas.filmWriter.isFilming());
        canvas.clock = [] { return 501.5; };
        canvas.beginFilm (600, 400);  // a later frame before that changes nothing
        canvas.takeFilmStart();

        EXPECT_FALSE (processor.filmStartRequest.load());
        EXPECT_EQ ((PixelSize { canvas.filmWidth, canvas.filmHeight }), c.size);
        const juce::File film (processor.getFilmPath());
        EXPECT_EQ (film.getParentDirectory(), videos.folder.getChildFile ("KAVO"));
        EXPECT_TRUE (film.getFileName().startsWith ("KAVO "));
        EXPECT_EQ (film.getFileExtension(), c.extension);
        EXPECT_TRUE (film.existsAsFile());  // claimed with the start
        EXPECT_EQ (canvas.filmStartTime, 501500.0);
        EXPECT_EQ (canvas.lastFilmCapture, -1.0);
        EXPECT_TRUE (canvas.filmWriter.isFilming());
    }
}

TEST (CanvasFilm, AStartThatBeginsNoFilmLeavesNoFile)
{
    struct Case
    {
        const char* name;
        int mode, w, h;
        bool withdrawn;
    };
    const Case cases[] = { { "withdrawn before its first frame", 1, 600, 400, true },
                           { "a frame size no film can hold", 7, 8192, 8192, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder videos;
        KavoProcessor processor;
        kavo::Canvas canvas (&processor);
        canvas.videosFolder = [&] { return videos.folder; };

        processor.filmSizeMode.store (c.mode);
        processor.filmStartRequest.store (true);
        canvas.beginFilm (c.w, c.h);
        if (c.withdrawn)
            processor.filmStartRequest.store (false);  // as when the editor closes meanwhile
        canvas.takeFilmStart();
        EXPECT_FALSE (canvas.filmWriter.isFilming());
        EXPECT_EQ (videos.folder.getChildFile ("KAVO").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
            << "the claimed file was left behind";

        // A later request is settled afresh.
        processor.filmSizeMode.store (1);
        processor.filmStartRequest.store (true);
        canvas.beginFilm (600, 400);
        canvas.takeFilmStart();
        EXPECT_TRUE (canvas.filmWriter.isFilming());
    }
}

TEST (CanvasFilm, WithoutAVideosFolderTheFilmFailsCleanly)
{
    TempFolder temp;
    const juce::File blocker = temp.folder.getChildFile ("not a folder");
    ASSERT_TRUE (blocker.replaceWithText ("a file where the folder would go"));
    struct Case
    {
        const char* name;
        juce::File videos;
    };
    const Case cases[] = { { "no Videos folder is known", juce::File() },
                           { "the folder cannot be created", blocker.getChildFile ("Videos") } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KavoProcessor processor;
        processor.setFilmPath ("/earlier/film.mp4");
        kavo::Canvas canvas (&processor);
        canvas.videosFolder = [&] { return c.videos; };

        processor.filmStartRequest.store (true);
        canvas.beginFilm (600, 400);
        canvas.takeFilmStart();
        EXPECT_EQ (processor.getFilmPath(), "");
        EXPECT_FALSE (canvas.filmWriter.isFilming());

        // The stop ends the film at once with nothing written.
        processor.filmStopRequest.store (true);
        canvas.finishFilm();
        EXPECT_FALSE (processor.filmStopRequest.load());
        EXPECT_TRUE (processor.filmFinished.load());
        EXPECT_EQ (processor.finishedFilmPath(), "");
    }
    EXPECT_EQ (blocker.loadFileAsString(), "a file where the folder would go");
}

TEST (CanvasFilm, AStopWithoutAFilmReportsNoEarlierFile)
{
    KavoProcessor processor;
    processor.setFilmPath ("/earlier/film.mp4");
    processor.announceFinishedFilm ("/earlier/film.mp4");
    processor.filmFinished.store (false);
    kavo::Canvas canvas (&processor);

    processor.filmStopRequest.store (true);
    canvas.finishFilm();
    EXPECT_TRUE (processor.filmFinished.load());
    EXPECT_EQ (processor.finishedFilmPath(), "");
}

TEST (CanvasFilm, AFilmThatCannotBeWrittenEndsAtOnceAndTheNextOneStarts)
{
    // The renderer reports the failure as soon as it is known, the trigger stops the
    // film without being asked, and the film ends the way a stopped film does.
    struct Case
    {
        const char* name;
        bool writerFails;  // else there is no folder for the film at all
    };
    const Case cases[] = { { "the Videos folder cannot be created", false },
                           { "the writer cannot make the film's file", true } };
    using Stage = FilmSequence::Stage;
    using Clock = std::chrono::steady_clock;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder temp;
        const juce::File videos = temp.folder.getChildFile ("Videos");
        KavoProcessor processor;
        kavo::Canvas canvas (&processor);
        canvas.videosFolder = [&] { return videos; };
        if (! c.writerFails)
        {
            ASSERT_TRUE (videos.replaceWithText ("a file where the folder would go"));
        }

        FilmSequence sequence (processor, FilmRequest::untilStopped());
        canvas.beginFilm (600, 400);
        if (c.writerFails)
        {
            // The folder goes between the choice of the file and the writer's start.
            const juce::File folder = juce::File (processor.getFilmPath()).getParentDirectory();
            ASSERT_TRUE (folder.deleteRecursively());
            ASSERT_TRUE (folder.replaceWithText ("not a folder any more"));
        }
        canvas.takeFilmStart();

        // Frames of the renderer and steps of the trigger, until the trigger stops.
        double now = 100.0;
        const auto start = Clock::now();
        while (sequence.stage() != Stage::stopping && Clock::now() - start < std::chrono::seconds (60))
        {
            canvas.finishFilm();
            sequence.step (now += 0.01);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        ASSERT_EQ (sequence.stage(), Stage::stopping);
        EXPECT_FALSE (processor.filming.load());  // no audio is kept for it
        EXPECT_TRUE (processor.filmStopRequest.load());

        // The renderer takes the stop as ever, and the failure is announced once.
        canvas.finishFilm();
        EXPECT_FALSE (processor.filmStopRequest.load());
        while (! processor.filmFinished.load() && Clock::now() - start < std::chrono::seconds (60))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ASSERT_TRUE (processor.filmFinished.exchange (false));
        EXPECT_EQ (processor.finishedFilmPath(), "");
        sequence.step (now += 0.01);
        EXPECT_EQ (sequence.stage(), Stage::done);

        // Where a film can be written again, the next one starts and runs.
        ASSERT_TRUE (videos.deleteRecursively());
        FilmSequence next (processor, FilmRequest::untilStopped());
        EXPECT_FALSE (processor.filmWriteFailed.load());
        canvas.beginFilm (600, 400);
        canvas.takeFilmStart();
        next.step (now += 0.01);
        EXPECT_EQ (next.stage(), Stage::filming);
        EXPECT_TRUE (canvas.filmWriter.isFilming());
        EXPECT_TRUE (processor.filming.load());
    }
}

// --- Two programs making the films' folder at once ----------------------------------

namespace
{
// In the processes that TwoProgramsMakingTheFilmsFolderAtOnceBothFilm starts: the
// file where the process tells which film file it claimed (its folder is to hold
// the Videos folder, which does not exist yet), and the descriptor of a pipe whose
// closing starts the films of both processes at once.
constexpr const char* raceRecordVariable = "KAVO_TEST_FOLDER_RACE_RECORD";
constexpr const char* raceStartVariable = "KAVO_TEST_FOLDER_RACE_START";

juce::File readyFileOf (const juce::File& record)
{
    return record.getSiblingFile (record.getFileName() + " ready");
}
} // namespace

TEST (CanvasFilm, TwoProgramsMakingTheFilmsFolderAtOnceBothFilm)
{
    if (const char* recordPath = std::getenv (raceRecordVariable))
    {
        // One of the two programs: ready to film into the Videos folder, it starts
        // its film when the test says so, and tells which file it films into.
        const juce::File record (recordPath);
        KavoProcessor processor;
        kavo::Canvas canvas (&processor);
        canvas.videosFolder = [&] { return record.getSiblingFile ("Videos"); };
        processor.filmStartRequest.store (true);
        ASSERT_TRUE (readyFileOf (record).create().wasOk());
        const int start = std::atoi (std::getenv (raceStartVariable));
        char byte = 0;
        while (read (start, &byte, 1) < 0 && errno == EINTR)
        {
        }
        canvas.beginFilm (600, 400);
        canvas.takeFilmStart();
        ASSERT_TRUE (record.replaceWithText (processor.getFilmPath()));
        EXPECT_TRUE (canvas.filmWriter.isFilming());
        return;
    }

    // Each round, two programs film into a fresh Videos folder: both make it and
    // its films' folder at the same moment, and each films into a file of its own.
    constexpr int rounds = 12;
    TempFolder temp;
    int failedRounds = 0;
    for (int round = 0; round < rounds; ++round)
    {
        const juce::File folder = temp.folder.getChildFile (juce::String (round));
        ASSERT_TRUE (folder.createDirectory().wasOk());
        const juce::File records[] = { folder.getChildFile ("first"), folder.getChildFile ("second") };
        int start[2];
        ASSERT_EQ (pipe (start), 0);
        const auto variables = [&] (const juce::File& record)
        {
            return std::vector<std::pair<std::string, std::string>> {
                { raceRecordVariable, record.getFullPathName().toStdString() },
                { raceStartVariable, std::to_string (start[0]) }
            };
        };
        const std::string name = kavo::test::TestProcess::currentTestName();
        kavo::test::TestProcess first (name, variables (records[0]), start[1]);
        kavo::test::TestProcess second (name, variables (records[1]), start[1]);
        close (start[0]);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (120);
        while (! (readyFileOf (records[0]).exists() && readyFileOf (records[1]).exists())
               && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        close (start[1]);
        ASSERT_TRUE (first.started && second.started);

        const bool bothEnded = first.succeeded() && second.succeeded();
        const juce::File films = folder.getChildFile ("Videos").getChildFile ("KAVO");
        const juce::String claimed[] = { records[0].loadFileAsString(), records[1].loadFileAsString() };
        bool filmed = bothEnded && claimed[0] != claimed[1];
        for (const auto& path : claimed)
            filmed = filmed && path.isNotEmpty() && juce::File (path).getParentDirectory() == films;
        failedRounds += filmed ? 0 : 1;
    }
    EXPECT_EQ (failedRounds, 0) << "of " << rounds << " rounds";
}
