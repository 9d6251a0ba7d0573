#include "app/StandaloneSettings.h"
#include "support/FontCollection.h"
#include "support/IllFormedUtf8.h"
#include "support/PromptAnswer.h"
#include "support/ScopedEnvironment.h"
#include "support/StandaloneProgram.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using kavo::test::TempFolder;

juce::PropertiesFile::Options optionsIn (const juce::File& folder)
{
    auto options = standaloneSettingsOptions();
    options.folderName = folder.getFullPathName();
    return options;
}

// How the standalone wrapper reads the value: missing means muted.
bool wrapperReadsMuted (const juce::File& settingsFile)
{
    juce::PropertiesFile settings (settingsFile, standaloneSettingsOptions());
    return settings.getBoolValue ("shouldMuteInput", true);
}

void writeSettings (const juce::File& file, const char* muteValue)
{
    juce::PropertiesFile settings (file, standaloneSettingsOptions());
    settings.setValue ("shouldMuteInput", muteValue);
    settings.setValue ("windowX", 12);
    ASSERT_TRUE (settings.save());
}
} // namespace

TEST (StandaloneSettings, OptionsMatchJucesStandaloneApplication)
{
    const auto options = standaloneSettingsOptions();
    EXPECT_EQ (options.applicationName, "KAVO");
    EXPECT_EQ (options.filenameSuffix, ".settings");
    EXPECT_EQ (options.osxLibrarySubFolder, "Application Support");
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_FALSE (options.commonToAllUsers);
   #if JUCE_LINUX
    EXPECT_EQ (options.getDefaultFile(), juce::File ("~/.config").getChildFile ("KAVO.settings"));
   #endif
}

TEST (StandaloneSettings, FirstStartWritesAnUnmutedDefault)
{
    TempFolder temp;
    const auto options = optionsIn (temp.folder.getChildFile ("not yet there"));
    const juce::File file = options.getDefaultFile();

    EXPECT_TRUE (writeStandaloneSettingsDefault (options));
    ASSERT_TRUE (file.existsAsFile());
    juce::PropertiesFile settings (file, options);
    EXPECT_TRUE (settings.containsKey ("shouldMuteInput"));
    EXPECT_EQ (settings.getValue ("shouldMuteInput", "absent"), "");
    EXPECT_FALSE (wrapperReadsMuted (file));
}

TEST (StandaloneSettings, ExistingFileIsLeftAlone)
{
    const char* values[] = { "1", "0" };
    for (const char* value : values)
    {
        TempFolder temp;
        const auto options = optionsIn (temp.folder);
        const juce::File file = options.getDefaultFile();
        writeSettings (file, value);
        const juce::String before = file.loadFileAsString();

        EXPECT_FALSE (writeStandaloneSettingsDefault (options));
        EXPECT_EQ (file.loadFileAsString(), before);
    }

    // A file without the key is not touched either: the wrapper's own default rules.
    TempFolder temp;
    const auto options = optionsIn (temp.folder);
    const juce::File file = options.getDefaultFile();
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES/>\n");
    const juce::String before = file.loadFileAsString();
    EXPECT_FALSE (writeStandaloneSettingsDefault (options));
    EXPECT_EQ (file.loadFileAsString(), before);
}

// Starts the built standalone program with the given home folder, waits until it
// handles SIGINT (which JUCE turns into a normal quit) and its settings file exists,
// asks it to quit and waits for the end. The wrapper stores the mute state it used as
// it shuts down. Returns true when the program ended by itself.
namespace
{
bool runStandalone (const juce::File& home)
{
    const juce::File settings = home.getChildFile (".config/KAVO.settings");
    kavo::test::StandaloneProgram program (home);
    if (! program.isStarted())
        return false;

    program.waitUntil ([&] { return program.catchesInterrupt() && settings.existsAsFile(); });

    program.interrupt();
    return program.waitForExit (std::chrono::seconds (120), false);
}
} // namespace

TEST (StandaloneSettings, StandaloneProgramStartsUnmutedOnlyTheFirstTime)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "the standalone program needs a display";

    TempFolder home;
    const juce::File settings = home.folder.getChildFile (".config/KAVO.settings");

    ASSERT_TRUE (runStandalone (home.folder));
    ASSERT_TRUE (settings.existsAsFile());
    EXPECT_FALSE (wrapperReadsMuted (settings));
    // The wrapper has written its own value on the way out.
    EXPECT_EQ (juce::PropertiesFile (settings, standaloneSettingsOptions()).getValue ("shouldMuteInput"), juce::String ("0"));

    // Once the user muted the input, a later start keeps it muted.
    settings.deleteFile();
    writeSettings (settings, "1");
    ASSERT_TRUE (runStandalone (home.folder));
    EXPECT_TRUE (wrapperReadsMuted (settings));
    EXPECT_TRUE (juce::PropertiesFile (settings, standaloneSettingsOptions()).containsKey ("audioSetup"));
}

namespace
{
// True when the plug-in state in the settings file holds these tiles and palette.
bool savedTilesAndPalette (const juce::File& settingsFile, const juce::String& tiles, int palette)
{
    juce::MemoryBlock data;
    if (! data.fromBase64Encoding (juce::PropertiesFile (settingsFile, standaloneSettingsOptions()).getValue ("filterState")))
        return false;
    const auto state = juce::ValueTree::readFromData (data.getData(), data.getSize());
    return state.isValid() && state["tiles"].toString() == tiles && (int) state["palette"] == palette;
}
} // namespace

TEST (StandaloneSettings, InterruptTerminationAndHangUpQuitInOrderAndSaveTheSession)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "the standalone program needs a display";

    for (const int number : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (strsignal (number));
        TempFolder home;
        const juce::File settings = home.folder.getChildFile (".config/KAVO.settings");
        kavo::test::StandaloneProgram program (home.folder, { { "KAVO_TILES", "9,9" }, { "KAVO_PALETTE", "3" } });
        ASSERT_TRUE (program.isStarted());
        ASSERT_TRUE (program.waitUntil ([&] { return program.catchesSignal (number) && settings.existsAsFile(); }));

        program.sendSignal (number);
        ASSERT_TRUE (program.waitForExit (std::chrono::seconds (120)));
        EXPECT_TRUE (savedTilesAndPalette (settings, "9,9", 3));
    }
}

TEST (StandaloneSettings, AChangeIsSavedSoonEnoughToSurviveAKill)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "the standalone program needs a display";

    TempFolder home;
    const juce::File settings = home.folder.getChildFile (".config/KAVO.settings");
    kavo::test::StandaloneProgram program (home.folder, { { "KAVO_TILES", "3,100,5" }, { "KAVO_PALETTE", "4" } });
    ASSERT_TRUE (program.isStarted());
    // The start-up tiles are a change the editor makes; the running program saves it.
    EXPECT_TRUE (program.waitUntil ([&] { return savedTilesAndPalette (settings, "3,100,5", 4); }));

    program.sendSignal (SIGKILL);
    program.waitForExit (std::chrono::seconds (120), false);
    EXPECT_TRUE (savedTilesAndPalette (settings, "3,100,5", 4));
}

TEST (StandaloneSettings, ASettingsFileThatIsNoRegularFileIsNeitherReadNorReplaced)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "the standalone program needs a display";

    TempFolder home;
    const juce::File settings = home.folder.getChildFile (".config/KAVO.settings");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory().wasOk());
    ASSERT_EQ (mkfifo (settings.getFullPathName().toRawUTF8(), 0600), 0);

    kavo::test::StandaloneProgram program (home.folder, { { "KAVO_TILES", "9,9" } });
    ASSERT_TRUE (program.isStarted());
    ASSERT_TRUE (program.waitUntil ([&] { return program.catchesSignal (SIGTERM); }));
    // A program that opened the pipe would wait there for a writer and never quit.
    program.sendSignal (SIGTERM);
    EXPECT_TRUE (program.waitForExit (std::chrono::seconds (120)));

    struct stat info {};
    ASSERT_EQ (lstat (settings.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
    EXPECT_EQ (settings.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "KAVO*"), 1);
}

namespace
{
// A settings file whose properties are nested 100,000 deep.
juce::String deeplyNestedSettings()
{
    juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>");
    text << juce::String::repeatedString ("<VALUE>", 100000) << juce::String::repeatedString ("</VALUE>", 100000)
         << "</PROPERTIES>\n";
    return text;
}
} // namespace

// JUCE's XML parser recursed once per level of such a file until the stack
// overflowed: the program died at every start, and as the file stayed as it was, it
// never started again. The file now reads as one that cannot be read: the settings
// start empty, and the program saves good ones over it.
TEST (StandaloneSettings, ASettingsFileNestedTooDeeplyReadsAsUnreadable)
{
    TempFolder temp;
    const juce::File file = temp.folder.getChildFile ("KAVO.settings");
    ASSERT_TRUE (file.replaceWithText (deeplyNestedSettings()));
    {
        juce::PropertiesFile settings (file, standaloneSettingsOptions());
        EXPECT_FALSE (settings.isValidFile());
        EXPECT_EQ (settings.getAllProperties().size(), 0);
    }

    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "the standalone program needs a display";
    TempFolder home;
    const juce::File settings = home.folder.getChildFile (".config/KAVO.settings");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (settings.replaceWithText (deeplyNestedSettings()));

    kavo::test::StandaloneProgram program (home.folder, { { "KAVO_TILES", "3,100,5" }, { "KAVO_PALETTE", "4" } });
    ASSERT_TRUE (program.isStarted());
    // The editor is built and its start-up tiles are saved in a file that reads.
    EXPECT_TRUE (program.waitUntil ([&] { return program.catchesSignal (SIGTERM) && savedTilesAndPalette (settings, "3,100,5", 4); }));
    program.sendSignal (SIGTERM);
    EXPECT_TRUE (program.waitForExit (std::chrono::seconds (120)));
    EXPECT_TRUE (juce::PropertiesFile (settings, standaloneSettingsOptions()).containsKey ("audioSetup"));
}

namespace
{
// The home the password database gives this account, where a program started without
// a usable HOME keeps its settings.
juce::File accountHome()
{
    const passwd* account = getpwuid (getuid());
    if (account == nullptr || account->pw_dir == nullptr || account->pw_dir[0] != '/')
        return {};
    return juce::File (juce::CharPointer_UTF8 (account->pw_dir));
}

// Set by the test below for the copy of this program it runs where the account's
// home is an empty folder of its own.
constexpr const char* privateHomeVariable = "KAVO_TEST_PRIVATE_HOME";
} // namespace

// The program would keep its settings in the account's real home, so the test runs in
// a mount namespace of its own with an empty file system over that home.
TEST (StandaloneSettings, AHomeThatIsNotUtf8GivesWayToTheAccountsHome)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "the standalone program needs a display";
    const juce::File home = accountHome();
    if (home == juce::File())
        GTEST_SKIP() << "this account has no home";
    if (std::system ("unshare --mount --propagation private true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs a private mount namespace (root)";

    const auto quoted = [] (const juce::String& text) { return "'" + text.replace ("'", "'\\''") + "'"; };
    const juce::String self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const juce::String script = "mount -t tmpfs tmpfs " + quoted (home.getFullPathName()) + " || exit 97; "
                                + juce::String (privateHomeVariable) + "=1 exec " + quoted (self)
                                + " --gtest_filter=StandaloneSettings.InAPrivateHome*";
    juce::ChildProcess child;
    ASSERT_TRUE (child.start ({ "unshare", "--mount", "--propagation", "private", "sh", "-c", script },
                              juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const juce::String output = child.readAllProcessOutput();
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[       OK ] StandaloneSettings.InAPrivateHomeAnInvalidHomeIsDropped")) << output;
}

TEST (StandaloneSettings, InAPrivateHomeAnInvalidHomeIsDropped)
{
    if (std::getenv (privateHomeVariable) == nullptr)
        GTEST_SKIP() << "runs only inside the test above";

    TempFolder temp;
    const std::string invalidHome = temp.folder.getFullPathName().toStdString() + "/" + kavo::test::overlongPairs;
    const juce::File settings = accountHome().getChildFile (".config/KAVO.settings");

    kavo::test::StandaloneProgram program (temp.folder,
                                           { { "HOME", invalidHome }, { "KAVO_TILES", "3,100,5" }, { "KAVO_PALETTE", "4" } });
    ASSERT_TRUE (program.isStarted());
    ASSERT_TRUE (program.waitUntil ([&] { return program.catchesSignal (SIGTERM); }));
    // The editor is built and its start-up tiles are saved in the account's home.
    EXPECT_TRUE (program.waitUntil ([&] { return savedTilesAndPalette (settings, "3,100,5", 4); }));

    program.sendSignal (SIGTERM);
    EXPECT_TRUE (program.waitForExit (std::chrono::seconds (120)));
}

namespace
{
const juce::File dejaVuFolder ("/usr/share/fonts/truetype/dejavu");

bool makeFontFileNamedNotUtf8 (const juce::File& fonts)
{
    const std::string fontFile = fonts.getFullPathName().toStdString() + "/" + kavo::test::overlongPairs + ".ttf";
    std::FILE* file = std::fopen (fontFile.c_str(), "w");
    return file != nullptr && std::fclose (file) == 0;
}

bool makeNamedPipeFont (const juce::File& fonts)
{
    return mkfifo (fonts.getChildFile ("evil.ttf").getFullPathName().toRawUTF8(), 0600) == 0;
}

bool makeLink (const char* target, const juce::File& link)
{
    return symlink (target, link.getFullPathName().toRawUTF8()) == 0;
}

bool makeLinkToItsOwnFolder (const juce::File& fonts)
{
    return makeLink (".", fonts.getChildFile ("a"));
}

bool makeTwoLinksToItsOwnFolder (const juce::File& fonts)
{
    return makeLink (".", fonts.getChildFile ("a")) && makeLink (".", fonts.getChildFile ("b"));
}

// Two links to a folder beside the font folder that holds DejaVu Serif.
bool makeTwoLinksToAFolderElsewhere (const juce::File& fonts)
{
    const juce::File elsewhere = fonts.getSiblingFile ("elsewhere");
    return elsewhere.createDirectory().wasOk()
           && dejaVuFolder.getChildFile ("DejaVuSerif.ttf").copyFileTo (elsewhere.getChildFile ("DejaVuSerif.ttf"))
           && makeLink ("../elsewhere", fonts.getChildFile ("x")) && makeLink ("../elsewhere", fonts.getChildFile ("y"));
}

// A collection named name that lists the faces of the DejaVu files given.
bool makeCollection (const juce::File& fonts, const char* name, const std::vector<const char*>& dejaVuFiles)
{
    std::vector<juce::File> faces;
    for (const char* file : dejaVuFiles)
        faces.push_back (dejaVuFolder.getChildFile (file));
    const auto collection = kavo::test::fontCollection (faces);
    return fonts.getChildFile (name).replaceWithData (collection.getData(), collection.getSize());
}

// A collection named name that lists DejaVu Serif times times.
bool makeSerifListedTimes (const juce::File& fonts, const char* name, size_t times)
{
    return makeCollection (fonts, name, std::vector<const char*> (times, "DejaVuSerif.ttf"));
}

// An entry in a font folder that JUCE's font scan once could not get past.
struct FontFolderCase
{
    const char* name;
    bool (*make) (const juce::File& fonts);
};

const FontFolderCase fontFolderCases[] = {
    // JUCE wrote past the end of the string it made of the name (AddressSanitizer
    // stopped the program at start-up).
    { "a font file whose name is not UTF-8", makeFontFileNamedNotUtf8 },
    // FreeType, asked by JUCE to open it, waited for a writer for ever.
    { "a named pipe", makeNamedPipeFont },
    // The walk went round, down to the 40 links the system resolves in one path.
    { "a link to its own folder", makeLinkToItsOwnFolder },
    // The walk doubled at every level and never ended.
    { "two links to its own folder", makeTwoLinksToItsOwnFolder },
    // The scan opened the file for each face it lists.
    { "a collection named .ttf that lists one face 200,000 times",
      [] (const juce::File& fonts) { return makeSerifListedTimes (fonts, "serif.ttf", 200000); } },
};

// A font folder with the case's entry and a real font beside it, which the scan still finds.
bool makeFontFolder (const juce::File& fonts, bool (*makeEntry) (const juce::File&))
{
    return fonts.createDirectory().wasOk()
           && dejaVuFolder.getChildFile ("DejaVuSans.ttf").copyFileTo (fonts.getChildFile ("DejaVuSans.ttf"))
           && makeEntry (fonts);
}

// The faces FreeType opens from files. JUCE's font scan, compiled into this program,
// opens each face it lists with FT_New_Face, which this program defines to count the
// opens and hand them on to FreeType's own.
std::atomic<int> faceOpens { 0 };
} // namespace

extern "C" FT_Error FT_New_Face (FT_Library library, const char* path, FT_Long faceIndex, FT_Face* face)
{
    ++faceOpens;
    using Open = FT_Error (*) (FT_Library, const char*, FT_Long, FT_Face*);
    static const auto open = reinterpret_cast<Open> (dlsym (RTLD_NEXT, "FT_New_Face"));
    return open (library, path, faceIndex, face);
}

// JUCE's font scan lists the font folders fontconfig names, ~/.fonts among them, and
// opens every font file there as the first font is looked up (as the editor is built).
TEST (StandaloneStartUp, FontFilesJuceCannotReadLeaveStartAndQuitAlone)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "the standalone program needs a display";

    for (const auto& c : fontFolderCases)
    {
        SCOPED_TRACE (c.name);
        TempFolder home;
        ASSERT_TRUE (makeFontFolder (home.folder.getChildFile (".fonts"), c.make));
        const juce::File settings = home.folder.getChildFile (".config/KAVO.settings");

        kavo::test::StandaloneProgram program (home.folder, { { "KAVO_TILES", "3,100,5" }, { "KAVO_PALETTE", "4" } });
        ASSERT_TRUE (program.isStarted());
        // The editor is built (its start-up tiles are saved) and the program quits on request.
        ASSERT_TRUE (program.waitUntil ([&] {
            return program.catchesSignal (SIGTERM) && savedTilesAndPalette (settings, "3,100,5", 4);
        }));
        program.sendSignal (SIGTERM);
        EXPECT_TRUE (program.waitForExit (std::chrono::seconds (120)));
    }
}

namespace
{
// An entry in a font folder that holds DejaVu Sans too, with the work the scan of
// the folder does (the faces FreeType opens) and what it lists.
struct FontScanCase
{
    const char* id;
    bool (*make) (const juce::File& fonts);
    int faceOpens;
    std::vector<std::pair<const char*, const char*>> listed;  // family and style
    std::vector<const char*> leftOut;                         // families
};

const FontScanCase fontScanCases[] = {
    { "NamedPipe", makeNamedPipeFont, 1, { { "DejaVu Sans", "Book" } }, {} },
    { "LinkToItsOwnFolder", makeLinkToItsOwnFolder, 1, { { "DejaVu Sans", "Book" } }, {} },
    { "TwoLinksToItsOwnFolder", makeTwoLinksToItsOwnFolder, 1, { { "DejaVu Sans", "Book" } }, {} },
    // The folder the links lead to is walked, once.
    { "TwoLinksToOneFolderElsewhere", makeTwoLinksToAFolderElsewhere, 2,
      { { "DejaVu Sans", "Book" }, { "DejaVu Serif", "Book" } }, {} },
    // Every face of a real collection is listed.
    { "CollectionOfThreeFonts",
      [] (const juce::File& fonts) {
          return makeCollection (fonts, "three.ttf", { "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSansMono.ttf" });
      },
      4, { { "DejaVu Sans", "Book" }, { "DejaVu Serif", "Book" }, { "DejaVu Serif", "Bold" }, { "DejaVu Sans Mono", "Book" } }, {} },
    // A file lists at most 256 faces; one that lists more is left out after its first open.
    { "CollectionListingOneFace256Times", [] (const juce::File& fonts) { return makeSerifListedTimes (fonts, "serif.ttf", 256); },
      257, { { "DejaVu Sans", "Book" }, { "DejaVu Serif", "Book" } }, {} },
    { "CollectionListingOneFace257Times", [] (const juce::File& fonts) { return makeSerifListedTimes (fonts, "serif.ttf", 257); },
      2, { { "DejaVu Sans", "Book" } }, { "DejaVu Serif" } },
    { "CollectionListingOneFace200000Times", [] (const juce::File& fonts) { return makeSerifListedTimes (fonts, "serif.ttf", 200000); },
      2, { { "DejaVu Sans", "Book" } }, { "DejaVu Serif" } },
    { "CollectionListingOneFace200000TimesNamedOtf", [] (const juce::File& fonts) { return makeSerifListedTimes (fonts, "serif.otf", 200000); },
      2, { { "DejaVu Sans", "Book" } }, { "DejaVu Serif" } },
    // JUCE's scan takes no file named .ttc.
    { "CollectionListingOneFace200000TimesNamedTtc", [] (const juce::File& fonts) { return makeSerifListedTimes (fonts, "serif.ttc", 200000); },
      1, { { "DejaVu Sans", "Book" } }, { "DejaVu Serif" } },
};

void PrintTo (const FontScanCase& c, std::ostream* out)
{
    *out << c.id;
}

class FontScan : public ::testing::TestWithParam<FontScanCase>
{
};
} // namespace

// The scan in this process, as the plug-in's editor makes it in its host's.
TEST_P (FontScan, FindsTheRealFontsWithWorkBoundedByWhatIsThere)
{
    const FontScanCase& c = GetParam();
    TempFolder temp;
    const juce::File fonts = temp.folder.getChildFile ("fonts");
    ASSERT_TRUE (makeFontFolder (fonts, c.make));
    // JUCE's font list, made as this first scan in the process starts (each test runs
    // in a process of its own), takes its fonts from an empty folder, so the fonts
    // listed are those of the folder scanned here.
    const juce::File noFonts = temp.folder.getChildFile ("no fonts");
    ASSERT_TRUE (noFonts.createDirectory().wasOk());
    kavo::test::ScopedEnvironment environment;
    environment.set ("JUCE_FONT_PATH", noFonts.getFullPathName().toRawUTF8());

    const auto scan = kavo::test::promptAnswer ([&] {
        faceOpens = 0;
        juce::Typeface::scanFolderForFonts (fonts);
        const int opens = faceOpens;
        juce::StringArray faces;
        for (const auto& family : juce::Font::findAllTypefaceNames())
            for (const auto& style : juce::Font::findAllTypefaceStyles (family))
                faces.add (family + " / " + style);
        return std::make_pair (opens, faces);
    }, fonts.getChildFile ("evil.ttf"));
    ASSERT_TRUE (scan.has_value()) << "the scan did not end within a minute";
    const auto& [opens, faces] = *scan;
    EXPECT_EQ (opens, c.faceOpens);
    for (const auto& [family, style] : c.listed)
        EXPECT_TRUE (faces.contains (juce::String (family) + " / " + style)) << faces.joinIntoString (", ");
    for (const char* family : c.leftOut)
        EXPECT_FALSE (faces.joinIntoString ("\n").contains (juce::String (family) + " / ")) << faces.joinIntoString (", ");
}

INSTANTIATE_TEST_SUITE_P (FontFolders, FontScan, ::testing::ValuesIn (fontScanCases),
                          [] (const ::testing::TestParamInfo<FontScanCase>& scanCase) { return std::string (scanCase.param.id); });
