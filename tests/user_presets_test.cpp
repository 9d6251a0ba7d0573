/*
 * Tests user presets through an editor whose home lies in a temporary folder. They cover where the
 * presets folder is, how a typed name becomes one file directly in that folder, how files are
 * listed, the JSON a save writes, when a save is refused or fails, how a load clamps or defaults
 * each member, where the reader's limits lie, and how deleting and stepping treat the list. The
 * fixture adds helpers for files with raw-byte names, a save under a file-size limit and a
 * snapshot of what a load may change. Each test drives the editor or the kavo free functions, then
 * checks the files, the editor's fields and the processor's stored state.
 */
#include "editor/KavoEditor.h"
#include "editor/Menus.h"
#include "editor/StateValues.h"
#include "editor/UserPresets.h"
#include "engine/KavoProcessor.h"
#include "render/LayoutShapes.h"
#include "support/IllFormedUtf8.h"
#include "support/TempHomeEditor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace
{
using kavo::test::TempHomeEditorTest;
using Tiles = std::vector<int>;

using kavo::test::overlongPairs;

// Adds to the temporary-home editor the helpers that the preset tests share. All of them work on
// the presets folder below the test's own home.
class UserPresetTest : public TempHomeEditorTest
{
protected:
    // Where a preset could land if its name led it out of the presets folder: the files
    // in KAVO's settings folder (~/.config) and below the presets' parent folders, in
    // ~/Videos, and the JSON files in the home and the working folder. The rest of the
    // home is not KAVO's: the gsettings that JUCE starts with a window writes its dconf
    // cache there at any time.
    juce::StringArray kavoFilesOutsideThePresetsFolder() const
    {
        const juce::File config = home.folder.getChildFile (".config");
        juce::StringArray outside;
        // The recursive listing below the application's folder in .config also reaches the presets
        // folder, so files inside that folder are filtered out. A comparison of two results then
        // shows only the files a save left elsewhere.
        for (const auto& files : { config.findChildFiles (juce::File::findFiles, false),
                                   config.getChildFile ("Tavorine").findChildFiles (juce::File::findFiles, true),
                                   home.folder.getChildFile ("Videos").findChildFiles (juce::File::findFiles, true),
                                   home.folder.findChildFiles (juce::File::findFiles, false, "*.json"),
                                   juce::File::getCurrentWorkingDirectory().findChildFiles (juce::File::findFiles, false, "*.json") })
            for (const auto& f : files)
                if (! f.isAChildOf (presetsFolder()))
                    outside.add (f.getFullPathName());
        return outside;
    }

    // A file in the presets folder under a name of raw bytes, which need not be UTF-8.
    void writeRawPresetFile (const std::string& name, const char* text) const
    {
        presetsFolder().createDirectory();
        // The path is built as a std::string, so the name's bytes reach the file system unchanged.
        // The temporary stream writes and closes at the end of the statement.
        std::ofstream (presetsFolder().getFullPathName().toStdString() + "/" + name) << text;
    }

    // Saves name while files may not grow beyond 16 bytes: the save's temporary file
    // is cut short, as on a full disk.
    void saveOnAFullDisk (const juce::String& name)
    {
        // With SIGXFSZ ignored, a write beyond RLIMIT_FSIZE fails with an error instead of the
        // signal ending the test process.
        const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit oldLimit {};
        getrlimit (RLIMIT_FSIZE, &oldLimit);
        rlimit limit = oldLimit;
        // Only the soft limit is lowered, so the old limit can be set again afterwards.
        limit.rlim_cur = 16;
        // On failure, ASSERT returns from this helper only, and then no save happens.
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limit), 0);
        kavo::savePreset (editor.get(), name);
        // The limit is restored before the signal's handler, so no later write of the test meets
        // the limit under the default action.
        setrlimit (RLIMIT_FSIZE, &oldLimit);
        std::signal (SIGXFSZ, oldHandler);
    }

    // Loads the preset listed under name, as the menu does.
    bool loadListed (const juce::String& name) { return editor->loadPreset (presetsFolder().getChildFile (name + ".json")); }

    bool rawPresetFileExists (const std::string& name) const
    {
        // stat takes the raw bytes of the name, which a juce::File built from a String could not
        // hold when they are not UTF-8.
        struct stat info {};
        return stat ((presetsFolder().getFullPathName().toStdString() + "/" + name).c_str(), &info) == 0;
    }

    // What a preset load may change, to compare before and after a load that fails.
    struct Snapshot
    {
        juce::String name;
        int shape, palette;
        float glow;
        Tiles tiles;
        juce::String storedPreset;

        // Exact equality, glow included: a load that fails must leave every value as it was.
        bool operator== (const Snapshot& o) const
        {
            return name == o.name && shape == o.shape && palette == o.palette && glow == o.glow && tiles == o.tiles
                   && storedPreset == o.storedPreset;
        }
    };

    // The canvas values are read from their atomics, and the stored name is read under the state
    // lock through stored().
    Snapshot snapshot()
    {
        return { editor->presetName, editor->canvas.layoutShape.load(), editor->canvas.paletteIndex.load(),
                 editor->canvas.glow.load(), editor->tiles, stored ("preset").toString() };
    }
};

// ---------------------------------------------------------------------------
// Folder, names and listing

TEST_F (UserPresetTest, FolderLiesInTheApplicationDataFolderAndIsCreated)
{
    // The fixture's presetsFolder() is only a path. The call to kavo::presetsFolder() in the next
    // check creates the folder, so the third check holds only after the second.
    EXPECT_FALSE (presetsFolder().exists());
    EXPECT_EQ (kavo::presetsFolder(), presetsFolder());
    EXPECT_TRUE (presetsFolder().isDirectory());
}

TEST_F (UserPresetTest, AHomeThatIsNotUtf8GivesNoPresetsFolderAndWritesNothing)
{
    // JUCE finds the application-data folder under HOME; bytes that are not UTF-8
    // name no folder anyone made. Without a folder, presets are unavailable.
    const std::string homes[] = { "/tmp/" + overlongPairs, "/home/jos\xe9", "/home/user\xc3" };
    // Each home is set in a ScopedEnvironment that belongs to one pass of the loop.
    for (const auto& invalidHome : homes)
    {
        SCOPED_TRACE (juce::String::toHexString (invalidHome.data(), (int) invalidHome.size()));
        kavo::test::ScopedEnvironment invalid;
        invalid.set ("HOME", invalidHome.c_str());

        // An empty File stands for "no presets folder".
        EXPECT_EQ (kavo::presetsFolder(), juce::File());
        EXPECT_TRUE (editor->listPresets().isEmpty());

        kavo::savePreset (editor.get(), "mine");
        EXPECT_EQ (editor->statusText, "could not save mine");
        EXPECT_FALSE (editor->loadPreset (kavo::presetFile (kavo::presetsFolder(), "mine")));

        editor->presetName = "mastering";
        // Stepping still runs over the built-in presets alone. From "mastering", a step forward
        // wraps to "control room" at 1 of 46.
        editor->stepLayoutPreset (1);
        EXPECT_EQ (editor->presetName, "control room");
        EXPECT_EQ (editor->statusText, "1 / 46");

        // An empty folder must not turn into the root folder.
        EXPECT_FALSE (juce::File ("/Tavorine").exists());
        EXPECT_FALSE (juce::File ("/mine.json").exists());
    }
    // The fixture's own home did not get a presets folder either.
    EXPECT_FALSE (presetsFolder().exists());
}

TEST_F (UserPresetTest, NamesThatAreNotUtf8AreLeftOutOfTheListTheMenuAndTheSteps)
{
    // Names that are not UTF-8, which no String can name back: overlong pairs, a
    // Latin-1 name from another system, a sequence cut short, a surrogate, a code
    // point beyond U+10FFFF.
    const std::string invalidNames[] = { overlongPairs + ".json", "Caf\xe9 Bleu.json", "club\xc3.json", "\xed\xa0\x80.json",
                                         "\xf4\x90\x80\x80.json" };
    // Files with names that are not UTF-8 hold layout 5, and the listed ones hold layout 3, so a
    // load of the wrong file would show.
    for (const auto& name : invalidNames)
        writeRawPresetFile (name, "{\"layout\": 5}");
    for (const char* name : { "zeta.json", "Beta.json", "caf\xc3\xa9.json", "alpha.json" })
        writeRawPresetFile (name, "{\"layout\": 3}");

    // The expected list is ordered without regard to case: alpha, Beta, café, zeta.
    const juce::StringArray valid { "alpha", "Beta", juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")), "zeta" };
    EXPECT_EQ (editor->listPresets(), valid);
    const juce::Array<juce::File> listed = kavo::listPresetFiles (kavo::presetsFolder());
    ASSERT_EQ (listed.size(), valid.size());
    for (int i = 0; i < valid.size(); ++i)
        EXPECT_EQ (listed[i], presetsFolder().getChildFile (valid[i] + ".json"));

    // The steps count and visit only the listed presets.
    struct Case
    {
        const char* from;
        int direction;
        juce::String to;
        const char* status;
    };
    // 46 built-in presets and 4 listed files make 50. mastering is 46, so alpha is 47 and café is
    // 49. From zeta at 50, a step forward wraps to 1, and a step back from 1 reaches 50.
    const Case cases[] = {
        { "mastering", 1, "alpha", "47 / 50" },
        { "Beta", 1, valid[2], "49 / 50" },
        { "zeta", 1, "control room", "1 / 50" },
        { "control room", -1, "zeta", "50 / 50" },
    };
    for (const auto& c : cases)
    {
        editor->presetName = c.from;
        editor->stepLayoutPreset (c.direction);
        EXPECT_EQ (editor->presetName, c.to) << c.from;
        EXPECT_EQ (editor->statusText, c.status) << c.from;
    }

    // The menu's load and delete ids reach the listed files.
    editor->presetName = "custom";
    // Menu indices follow the listed array: loadId (2) is café, and deleteId (3) is zeta.
    onPresetMenuResult (editor.get(), listed, PresetMenuIds::loadId (2));
    EXPECT_EQ (editor->presetName, valid[2]);
    onPresetMenuResult (editor.get(), listed, PresetMenuIds::deleteId (3));
    EXPECT_FALSE (listed[3].exists());
    EXPECT_EQ (editor->statusText, "deleted zeta");
    // The unlisted files that are not UTF-8 survive the delete.
    for (const auto& name : invalidNames)
        EXPECT_TRUE (rawPresetFileExists (name));
}

TEST_F (UserPresetTest, ListsJsonFilesByNameWithoutRegardToCase)
{
    // Only regular files that end in .json are listed. A file named just ".json" keeps that whole
    // name. notes.txt, x.json.bak and the folder.json directory stay out.
    for (const char* name : { "beta.json", "Alpha.json", "gamma.json", "notes.txt", ".json", "a#b.json", "x.json.bak" })
        writePresetFile (name, "{}");
    presetsFolder().getChildFile ("folder.json").createDirectory();

    // The order ignores case, and punctuation comes before letters.
    EXPECT_EQ (editor->listPresets(), juce::StringArray ({ ".json", "a#b", "Alpha", "beta", "gamma" }));
}

TEST_F (UserPresetTest, NamesBecomeFilesInsideThePresetsFolder)
{
    // Every name, however hostile, is saved, loaded and deleted as one file directly in
    // the presets folder, and nothing is written anywhere else.
    const juce::String longName = juce::String::repeatedString ("a", 300);
    // Names of wide characters are cut on a character boundary to 232 bytes, so that
    // the file's name and its temporary file's name stay within 255 bytes.
    const auto repeated = [] (const char* utf8, int times)
    { return juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 (utf8)), times); };
    const juce::String e2 = repeated ("\xc3\xa9", 128), euro3 = repeated ("\xe2\x82\xac", 85);
    const juce::String note4 = repeated ("\xf0\x9f\x8e\xb5", 64), abEuro = "ab" + repeated ("\xe2\x82\xac", 100);
    struct Case
    {
        juce::String typed;
        juce::String fileName;
        juce::String listed;
    };
    const Case cases[] = {
        { "my/preset", "mypreset.json", "mypreset" },
        { "???", ".json", ".json" },
        { "a#b", "ab.json", "ab" },
        { "Club", "Club.json", "Club" },
        { "~", "~.json", "~" },
        { "~root", "~root.json", "~root" },
        { "~/evil", "~evil.json", "~evil" },
        { "..", "...json", ".." },
        { "../../evil", "....evil.json", "....evil" },
        { "/etc/passwd", "etcpasswd.json", "etcpasswd" },
        { "a\\b:c", "abc.json", "abc" },
        { longName, juce::String::repeatedString ("a", 128) + ".json", juce::String::repeatedString ("a", 128) },
        { e2, e2.substring (0, 116) + ".json", e2.substring (0, 116) },
        { euro3, euro3.substring (0, 77) + ".json", euro3.substring (0, 77) },
        { abEuro, abEuro.substring (0, 78) + ".json", abEuro.substring (0, 78) },
        { note4, note4.substring (0, 58) + ".json", note4.substring (0, 58) },
    };
    // The files outside the presets folder before any save, to compare after each save.
    const juce::StringArray outsideBefore = kavoFilesOutsideThePresetsFolder();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.substring (0, 40));
        const juce::File file = kavo::presetFile (kavo::presetsFolder(), c.typed);
        EXPECT_EQ (file.getParentDirectory(), presetsFolder());

        kavo::savePreset (editor.get(), c.typed);
        // The screen and the stored state keep the name as it was typed, while the file and the
        // list use the reduced name.
        EXPECT_EQ (editor->presetName, c.typed);
        EXPECT_EQ (stored ("preset").toString(), c.typed);
        EXPECT_EQ (kavoFilesOutsideThePresetsFolder(), outsideBefore);

        EXPECT_EQ (file.getFileName(), c.fileName);
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_EQ (editor->statusText, "saved " + c.typed);
        EXPECT_EQ (editor->listPresets(), juce::StringArray (c.listed));

        editor->presetName = "custom";
        EXPECT_TRUE (editor->loadPreset (file));
        // After a load, the name on screen is the listed name, not the typed one.
        EXPECT_EQ (editor->presetName, c.listed);

        editor->deletePreset (file);
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (editor->statusText, "deleted " + c.listed);
        EXPECT_EQ (editor->presetName, "custom");
        // Each case ends with an empty folder, so no case sees another's file.
        EXPECT_TRUE (presetsFolder().findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
    }
}

TEST_F (UserPresetTest, TheMenuAndTheStepsActOnTheListedFile)
{
    // Listed files whose names, read as a preset name, are made into another preset's
    // file name: by removing characters, or by cutting to 128 characters.
    const juce::String a128 = juce::String::repeatedString ("a", 128);
    struct Case
    {
        juce::String listedFile, otherFile;
    };
    // In each pair, the listed file's name, read as a preset name, maps onto the other file. "a#b"
    // loses '#', "Live: club" loses ':', and 130 a's are cut to 128.
    const Case cases[] = { { "a#b.json", "ab.json" }, { "Live: club.json", "Live club.json" }, { a128 + "bb.json", a128 + ".json" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.listedFile);
        const juce::File listedFile = writePresetFile (c.listedFile, "{\"layout\": 3}");
        const juce::File otherFile = writePresetFile (c.otherFile, "{\"layout\": 5}");
        const juce::String listedName = c.listedFile.dropLastCharacters (5), otherName = c.otherFile.dropLastCharacters (5);
        // Picks a file by its index in the current listing, as the menu does. The ASSERT inside
        // the lambda returns from the lambda only.
        const auto choose = [this] (const juce::File& file, bool remove)
        {
            const juce::Array<juce::File> listed = kavo::listPresetFiles (kavo::presetsFolder());
            const int index = listed.indexOf (file);
            ASSERT_GE (index, 0);
            onPresetMenuResult (editor.get(), listed,
                                remove ? PresetMenuIds::deleteId (index) : PresetMenuIds::loadId (index));
        };

        // Resetting to built-in preset 0 first makes the shape of 3 from the load observable.
        editor->applyLayoutPreset (0);
        choose (listedFile, false);
        EXPECT_EQ (editor->canvas.layoutShape.load(), 3);
        EXPECT_EQ (editor->presetName, listedName);
        EXPECT_EQ (stored ("preset").toString(), listedName);

        // The two are neighbours in the list: a step from the other one reaches it.
        const juce::StringArray names = editor->listPresets();
        editor->applyLayoutPreset (0);
        editor->presetName = otherName;
        // The direction comes from the two names' order in the list, so one step from the other
        // preset lands on the listed one.
        editor->stepLayoutPreset (names.indexOf (listedName) > names.indexOf (otherName) ? 1 : -1);
        EXPECT_EQ (editor->canvas.layoutShape.load(), 3);
        EXPECT_EQ (editor->presetName, listedName);

        // Deleting either one leaves the other, and the other on screen.
        choose (otherFile, true);
        EXPECT_FALSE (otherFile.exists());
        EXPECT_TRUE (listedFile.existsAsFile());
        EXPECT_EQ (editor->statusText, "deleted " + otherName);
        EXPECT_EQ (editor->presetName, listedName);

        writePresetFile (c.otherFile, "{\"layout\": 5}");
        choose (otherFile, false);
        EXPECT_EQ (editor->canvas.layoutShape.load(), 5);
        choose (listedFile, true);
        EXPECT_FALSE (listedFile.exists());
        EXPECT_TRUE (otherFile.existsAsFile());
        EXPECT_EQ (editor->statusText, "deleted " + listedName);
        EXPECT_EQ (editor->presetName, otherName);

        // Deleting the preset on screen turns the name on screen into "custom".
        choose (otherFile, true);
        EXPECT_EQ (editor->presetName, "custom");
        EXPECT_TRUE (presetsFolder().findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
    }
}

// ---------------------------------------------------------------------------
// File format

TEST_F (UserPresetTest, SavedFileHoldsTheMembersInOrderWithCrLf)
{
    editor->applyLayoutPreset (19);  // "loud & clear": two columns, halo and loudness, crimson
    editor->canvas.glow.store (1.25f);
    editor->canvas.speed.store (0.5f);
    editor->canvas.lineWeight.store (2.0f);
    kavo::savePreset (editor.get(), "Night Mix");

    // Members come in a fixed order with CRLF line ends and a two-space indent. stars holds 0.6f
    // written as its double value 0.6000000238418579, so reading it back as a float gives 0.6f
    // exactly. sens shows a value that was never set here.
    const char* expected = "{\r\n"
                           "  \"layout\": 1,\r\n"
                           "  \"palette\": 6,\r\n"
                           "  \"tiles\": [\r\n"
                           "    28,\r\n"
                           "    102\r\n"
                           "  ],\r\n"
                           "  \"glow\": 1.25,\r\n"
                           "  \"speed\": 0.5,\r\n"
                           "  \"sens\": 1.0,\r\n"
                           "  \"lineW\": 2.0,\r\n"
                           "  \"stars\": 0.6000000238418579\r\n"
                           "}";
    juce::MemoryBlock bytes;
    ASSERT_TRUE (presetsFolder().getChildFile ("Night Mix.json").loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), juce::String (expected));
    EXPECT_EQ (bytes.getSize(), strlen (expected));  // no byte-order mark

    // What is written reads back to the same float values.
    editor->setLayoutShape (14);
    editor->canvas.glow.store (0.0f);
    editor->canvas.stars.store (0.0f);
    ASSERT_TRUE (loadListed ("Night Mix"));
    EXPECT_EQ (editor->canvas.layoutShape.load(), 1);
    EXPECT_EQ (editor->tiles, Tiles ({ 28, 102 }));
    EXPECT_EQ (editor->canvas.glow.load(), 1.25f);
    EXPECT_EQ (editor->canvas.stars.load(), 0.6f);
}

TEST_F (UserPresetTest, SavingReplacesAPresetOfTheSameFileName)
{
    editor->applyLayoutPreset (10);  // "club"
    kavo::savePreset (editor.get(), "Club");
    editor->applyLayoutPreset (3);
    kavo::savePreset (editor.get(), "Club");

    // A user preset named like a built-in one is a preset of its own; the second save
    // replaced the first and left no temporary file behind.
    EXPECT_EQ (presetsFolder().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);
    editor->applyLayoutPreset (0);
    ASSERT_TRUE (loadListed ("Club"));
    // Built-in preset 3 has shape 5 with three tiles, so the load shows the second save's values.
    EXPECT_EQ (editor->canvas.layoutShape.load(), 5);
    EXPECT_EQ (editor->tiles, Tiles ({ 2, 102, 100 }));
}

TEST_F (UserPresetTest, AFailedWriteLeavesTheOldPresetAndReportsNoSave)
{
    editor->applyLayoutPreset (3);
    kavo::savePreset (editor.get(), "keep");
    const juce::File file = presetsFolder().getChildFile ("keep.json");
    const juce::String before = file.loadFileAsString();

    editor->applyLayoutPreset (36);
    // The full disk cuts short the save's temporary file.
    saveOnAFullDisk ("keep");

    // The old file keeps its text because the cut-short temporary file does not replace it.
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (editor->statusText, "could not save keep");
    // The cut-short temporary file is not left in the folder.
    EXPECT_EQ (presetsFolder().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);
}

TEST_F (UserPresetTest, SavingTheSameNameAgainReplacesItsOwnFile)
{
    // Saved twice, the second time after a change that keeps the name on screen. A
    // name that is no legal file name, or longer than one, is listed under a shorter
    // name; while it is on screen, its file is its own.
    const juce::String a300 = juce::String::repeatedString ("a", 300);
    struct Case
    {
        juce::String typed, fileName;
    };
    const Case cases[] = {
        { "Club", "Club.json" },
        { "a#b", "ab.json" },
        { "Live: club", "Live club.json" },
        { "???", ".json" },
        { a300, a300.substring (0, 128) + ".json" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.substring (0, 40));
        editor->applyLayoutPreset (10);
        kavo::savePreset (editor.get(), c.typed);
        // A change of palette that keeps the name on screen, so the second save is of the preset
        // already shown.
        editor->setPalette (3);
        kavo::savePreset (editor.get(), c.typed);

        EXPECT_EQ (editor->statusText, "saved " + c.typed);
        EXPECT_EQ (editor->presetName, c.typed);
        const auto files = presetsFolder().findChildFiles (juce::File::findFilesAndDirectories, false);
        ASSERT_EQ (files.size(), 1);
        EXPECT_EQ (files[0].getFileName(), c.fileName);
        const auto values = kavo::readPresetFile (files[0]);
        ASSERT_TRUE (values.has_value());
        EXPECT_EQ (values->palette, 3);
        // Each case starts from an empty presets folder.
        presetsFolder().deleteRecursively();
    }

    // Names that differ in case only are two presets where the file system tells
    // them apart.
    ASSERT_TRUE (juce::File::areFileNamesCaseSensitive());
    kavo::savePreset (editor.get(), "Club");
    kavo::savePreset (editor.get(), "club");
    EXPECT_EQ (editor->statusText, "saved club");
    EXPECT_EQ (editor->listPresets(), juce::StringArray ({ "Club", "club" }));
}

TEST_F (UserPresetTest, SavingNeverReplacesAPresetListedUnderAnotherName)
{
    // The preset files there and the preset on screen, and a name whose file is that
    // of a preset listed under another name.
    const juce::String a128 = juce::String::repeatedString ("a", 128);
    struct Case
    {
        juce::StringArray files;
        juce::String onScreen, typed, replaced;
    };
    // In each case, the typed name maps onto a file that is listed under another name. In the
    // third case, a#b.json is on screen, while typing a#b maps onto ab.json.
    const Case cases[] = {
        { { "ab.json" }, "reef", "a#b", "ab" },
        { { "ab.json" }, "ab", "a#b", "ab" },
        { { "ab.json", "a#b.json" }, "a#b", "a#b", "ab" },  // on screen: the one listed as a#b
        { { "Live club.json" }, "custom", "Live: club", "Live club" },
        { { a128 + ".json" }, a128, a128 + "bb", a128 },
        { { a128 + ".json" }, a128 + "cc", a128 + "bb", a128 },  // another long name of that file
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.substring (0, 40) + " on " + c.onScreen.substring (0, 40));
        for (const auto& file : c.files)
            writePresetFile (file, "{\"layout\": 3}");
        editor->applyLayoutPreset (7);
        editor->presetName = c.onScreen;
        // The name on screen is stored first, so the check after the save shows that the refusal
        // kept it.
        editor->saveSettings();

        kavo::savePreset (editor.get(), c.typed);
        EXPECT_EQ (editor->statusText, "could not save " + c.typed + ": it would replace " + c.replaced);
        EXPECT_EQ (editor->presetName, c.onScreen);
        EXPECT_EQ (stored ("preset").toString(), c.onScreen);
        // No file was added, and each file keeps the text it was written with.
        EXPECT_EQ (presetsFolder().findChildFiles (juce::File::findFilesAndDirectories, false).size(), c.files.size());
        for (const auto& file : c.files)
            EXPECT_EQ (presetsFolder().getChildFile (file).loadFileAsString(), "{\"layout\": 3}") << file;
        presetsFolder().deleteRecursively();
    }
}

TEST_F (UserPresetTest, AFailedSaveKeepsTheNameOnScreenAndStored)
{
    enum class Obstacle
    {
        folderInTheWay,
        fullDisk,
        noPresetsFolder,
    };
    for (const Obstacle obstacle : { Obstacle::folderInTheWay, Obstacle::fullDisk, Obstacle::noPresetsFolder })
    {
        SCOPED_TRACE ((int) obstacle);
        editor->applyLayoutPreset (7);  // "reef"
        // The environment is made in every pass but only set in the third one.
        kavo::test::ScopedEnvironment invalid;
        switch (obstacle)
        {
            case Obstacle::folderInTheWay:
                // A folder with a file in it takes the place of new.json, so no file can be put
                // there.
                ASSERT_TRUE (presetsFolder().getChildFile ("new.json/kept").create().wasOk());
                kavo::savePreset (editor.get(), "new");
                break;
            case Obstacle::fullDisk:
                saveOnAFullDisk ("new");
                break;
            case Obstacle::noPresetsFolder:
                invalid.set ("HOME", "/home/jos\xe9");  // not UTF-8: no application-data folder
                kavo::savePreset (editor.get(), "new");
                break;
        }

        EXPECT_EQ (editor->statusText, "could not save new");
        EXPECT_EQ (editor->presetName, "reef");
        EXPECT_EQ (stored ("preset").toString(), "reef");
        // The next obstacle starts from an empty presets folder.
        presetsFolder().deleteRecursively();
    }
}

// ---------------------------------------------------------------------------
// Loading

TEST_F (UserPresetTest, LoadAppliesEachMemberWithItsDefault)
{
    struct Case
    {
        const char* json;
        int shape;
        Tiles tiles;
        int palette;
        float glow, speed, sens, lineW, stars;
    };
    // From the cases: layout is clamped to 0..19, and palette to 0..13. Fractions are cut, so
    // layout 7.9 gives 7 and tile 1.9 gives 1. Numbers in strings count, so "12" gives 12. The
    // tile list takes the shape's count: missing tiles are 1, extra ones are dropped, null gives
    // 0, and a tiles value that is not an array gives all 1s. ±1e300 give INT_MAX and INT_MIN.
    // glow 1e300 is cut to 100, and speed -2 to 0. Values that are not numbers, and 1e999, fall
    // back to their defaults. The last of two duplicate keys wins.
    const Case cases[] = {
        { R"({"layout": 14, "tiles": [5]})", 14, { 5, 1, 1, 1, 1, 1, 1, 1, 1 }, 0, 0.8f, 1.0f, 1.0f, 1.0f, 0.6f },
        { R"({"layout": 25})", 19, { 1, 1, 1, 1 }, 0, 0.8f, 1.0f, 1.0f, 1.0f, 0.6f },
        { R"({"layout": -3, "palette": 20})", 0, { 1 }, 13, 0.8f, 1.0f, 1.0f, 1.0f, 0.6f },
        { R"({"layout": 2, "tiles": "6,4", "palette": -4})", 2, { 1, 1 }, 0, 0.8f, 1.0f, 1.0f, 1.0f, 0.6f },
        { R"({"layout": 7.9, "tiles": [1.9, "7x", null, [3], {"a": 1}, true]})", 7, { 1, 7, 0 }, 0, 0.8f, 1.0f, 1.0f, 1.0f, 0.6f },
        { R"({"layout": 1, "tiles": [1e300, -1e300, 4]})", 1, { INT_MAX, INT_MIN }, 0, 0.8f, 1.0f, 1.0f, 1.0f, 0.6f },
        { R"({"layout": "12", "palette": "5"})", 12, { 1, 1, 1, 1, 1, 1 }, 5, 0.8f, 1.0f, 1.0f, 1.0f, 0.6f },
        { R"({"layout": 1e300, "palette": 999999999999999999})", 19, { 1, 1, 1, 1 }, 13, 0.8f, 1.0f, 1.0f, 1.0f, 0.6f },
        { R"({"layout": null, "palette": [2], "tiles": {"0": 5}})", 0, { 1 }, 0, 0.8f, 1.0f, 1.0f, 1.0f, 0.6f },
        { R"({"glow": 5, "speed": 0.25, "sens": 1.75, "lineW": 2.5, "stars": 0})", 0, { 1 }, 0, 5.0f, 0.25f, 1.75f, 2.5f, 0.0f },
        { R"({"glow": 1e300, "speed": -2, "sens": "1.5", "lineW": true, "stars": null})", 0, { 1 }, 0, 100.0f, 0.0f, 1.5f, 1.0f, 0.6f },
        { R"({"glow": 1e999, "speed": [1], "sens": {}, "extra": "ignored", "layout": 3, "layout": 4})", 4, { 1, 1 }, 0, 0.8f, 1.0f, 1.0f, 1.0f, 0.6f },
        { "\xef\xbb\xbf{\"layout\": 1}", 1, { 1, 1 }, 0, 0.8f, 1.0f, 1.0f, 1.0f, 0.6f },  // a byte-order mark is read past
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        writePresetFile ("p.json", juce::String::fromUTF8 (c.json));
        editor->applyLayoutPreset (0);
        // These two are set to unusual values, so the checks below show that the load leaves them
        // alone.
        editor->canvas.loudnessTarget.store (7);
        editor->canvas.autoCycleBars.store (8);

        ASSERT_TRUE (loadListed ("p"));
        EXPECT_EQ (editor->canvas.layoutShape.load(), c.shape);
        EXPECT_EQ (editor->tiles, c.tiles);
        // The canvas's requested tiles follow the loaded tiles too.
        EXPECT_EQ (editor->canvas.requestedTiles, c.tiles);
        EXPECT_EQ (editor->canvas.paletteIndex.load(), c.palette);
        EXPECT_EQ (editor->canvas.glow.load(), c.glow);
        EXPECT_EQ (editor->canvas.speed.load(), c.speed);
        EXPECT_EQ (editor->canvas.sensitivity.load(), c.sens);
        EXPECT_EQ (editor->canvas.lineWeight.load(), c.lineW);
        EXPECT_EQ (editor->canvas.stars.load(), c.stars);
        EXPECT_EQ (editor->presetName, "p");
        // The loudness target and the auto-cycle period are not part of a preset.
        EXPECT_EQ (editor->canvas.loudnessTarget.load(), 7);
        EXPECT_EQ (editor->canvas.autoCycleBars.load(), 8);
        // Loaded settings are saved at once, and silently.
        EXPECT_EQ (stored ("preset").toString(), "p");
        EXPECT_EQ ((int) stored ("layout"), c.shape);
        // The stored tiles are in the text form that formatTileList gives.
        EXPECT_EQ (stored ("tiles").toString(), kavo::formatTileList (c.tiles));
        EXPECT_EQ (editor->statusText, "");
    }
}

TEST_F (UserPresetTest, DisplaySettingsLoadAsFromARestoredState)
{
    // A preset and a restored plug-in state agree on every display setting value.
    for (const char* number : { "5", "2.5", "150", "-1", "0", "1e999", "-1e999" })
    {
        SCOPED_TRACE (number);
        writePresetFile ("g.json", juce::String ("{\"glow\": ") + number + ", \"stars\": " + number + "}");
        ASSERT_TRUE (loadListed ("g"));

        // The number is parsed inside a JSON array, so the state gets the same var that JUCE's
        // parser makes of it, 1e999 included.
        const juce::var value = juce::JSON::parse (juce::String ("[") + number + "]")[0];
        KavoProcessor restoredProcessor;
        // A fresh state with layout 0 plus the two values; the editor built on it reads them as a
        // restored state.
        restoredProcessor.state = juce::ValueTree ("KAVO");
        restoredProcessor.state.setProperty ("layout", 0, nullptr);
        restoredProcessor.state.setProperty ("glow", value, nullptr);
        restoredProcessor.state.setProperty ("stars", value, nullptr);
        KavoEditor restored (restoredProcessor);

        EXPECT_EQ (editor->canvas.glow.load(), restored.canvas.glow.load());
        EXPECT_EQ (editor->canvas.stars.load(), restored.canvas.stars.load());
    }
    // glow 5 loads as 5, because only values above 100 are cut.
    writePresetFile ("g.json", "{\"glow\": 5}");
    ASSERT_TRUE (loadListed ("g"));
    EXPECT_EQ (editor->canvas.glow.load(), 5.0f);
}

TEST_F (UserPresetTest, FilesThatAreNotPresetsChangeNothing)
{
    // 100000 open brackets, far beyond the depth limit of 64 shown in the next test. The objects
    // below nest 65 deep, one level too many.
    const juce::String deepArrays = juce::String::repeatedString ("[", 100000);
    const juce::String deepObjects = juce::String::repeatedString ("{\"a\":", 65) + "1" + juce::String::repeatedString ("}", 65);
    // The text is one space and more longer than maxPresetFileBytes.
    const juce::String huge = "{\"layout\": 3" + juce::String::repeatedString (" ", (int) kavo::maxPresetFileBytes) + "}";
    struct Case
    {
        const char* label;
        juce::String text;
    };
    const Case cases[] = {
        { "empty", "" },
        { "blank", " \r\n\t" },
        { "not json", "layout = 3" },
        { "array", "[{\"layout\": 3}]" },
        { "number", "3" },
        { "string", "\"layout\"" },
        { "truncated", "{\"layout\": 3, \"tiles\": [1, 2" },
        { "minus at the end", "{\"layout\": -" },
        { "minus before a member", "{\"layout\": -, \"palette\": 2}" },
        { "19 digits", "{\"layout\": 1234567890123456789}" },
        { "40 digits", "{\"tiles\": [1234567890123456789012345678901234567890]}" },
        { "11 exponent digits", "{\"glow\": 1e99999999999}" },
        { "12 exponent digits behind a point and a sign", "{\"glow\": -2.5E-999999999999}" },
        { "deep arrays", deepArrays },
        { "deep objects", deepObjects },
        { "larger than a preset", huge },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        writePresetFile ("bad.json", c.text);
        editor->applyLayoutPreset (5);
        const Snapshot before = snapshot();
        EXPECT_FALSE (loadListed ("bad"));
        EXPECT_TRUE (snapshot() == before);
        // A failed load sets no status text.
        EXPECT_EQ (editor->statusText, "");
    }

    // Missing files, folders, named pipes nobody writes to, and devices that never end.
    presetsFolder().getChildFile ("bad.json").deleteFile();
    EXPECT_FALSE (loadListed ("bad"));
    presetsFolder().getChildFile ("folder.json").createDirectory();
    EXPECT_FALSE (loadListed ("folder"));
    // Opening a FIFO that nobody writes to would wait for a writer, so this check only ends if the
    // load does not wait on the pipe.
    ASSERT_EQ (mkfifo (presetsFolder().getChildFile ("pipe.json").getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (loadListed ("pipe"));
    // /dev/zero never ends, so a read of it has to stop at a size limit.
    if (juce::File ("/dev/zero").exists())
    {
        ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (presetsFolder().getChildFile ("zero.json"), false));
        EXPECT_FALSE (loadListed ("zero"));
    }
}

TEST_F (UserPresetTest, ReaderLimitsSitAtTheirEdges)
{
    // The outer object plus depth - 1 arrays make nesting depth levels deep.
    const auto nested = [] (int depth)
    { return "{\"layout\": 3, \"x\": " + juce::String::repeatedString ("[", depth - 1) + juce::String::repeatedString ("]", depth - 1) + "}"; };
    EXPECT_TRUE (kavo::parsePreset (nested (64)).has_value());
    EXPECT_FALSE (kavo::parsePreset (nested (65)).has_value());

    // 18 digits are accepted, while the earlier case shows that 19 are not. The layout is cut to
    // 19, and the tile to INT_MIN.
    const auto layout18 = kavo::parsePreset ("{\"layout\": 999999999999999999, \"tiles\": [-999999999999999999]}");
    ASSERT_TRUE (layout18.has_value());
    EXPECT_EQ (layout18->layout, 19);
    EXPECT_EQ (layout18->tiles[0], INT_MIN);

    // Digits inside strings are text, and a minus may stand before white space.
    EXPECT_TRUE (kavo::parsePreset ("{\"name\": \"12345678901234567890123\", \"palette\": -  2}").has_value());
    // Long fractions and exponents are read as floating point, as JUCE writes them
    // for small values.
    for (const char* text : { "{\"glow\": 0.00004999999873761088}", "{\"glow\": 1e-0000000000000000000001}",
                              "{\"glow\": 1.5E+0000000000000000000000}" })
        EXPECT_TRUE (kavo::parsePreset (text).has_value()) << text;
    // Exponents are read into an int from their first digit that is not zero.
    for (const char* text : { "{\"glow\": 1e999999999}", "{\"glow\": 1e-000000000999999999}", "{\"glow\": 5E+0999999999}" })
        EXPECT_TRUE (kavo::parsePreset (text).has_value()) << text;
    // Nine significant exponent digits are accepted and ten are not, with leading zeros not
    // counted.
    for (const char* text : { "{\"glow\": 1e1000000000}", "{\"glow\": 1e-0001000000000}" })
        EXPECT_FALSE (kavo::parsePreset (text).has_value()) << text;
    const float small = 5e-5f;
    // A small glow written by presetText reads back as the same float.
    const auto written = kavo::parsePreset (kavo::presetText ({ 0, 0, { 1 }, small, 1.0f, 1.0f, 1.0f, small }));
    ASSERT_TRUE (written.has_value());
    EXPECT_EQ (written->glow, small);
}

TEST_F (UserPresetTest, MutatedPresetFilesNeverBreakTheReader)
{
    const juce::String seeds[] = {
        kavo::presetText ({ 14, 3, { 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 0.8f, 1.2f, 0.9f, 1.5f, 0.6f }),
        R"({"layout": -1e5, "tiles": [[1, [2]], {"a": "b\"c"}, -0.5e-3], 'palette': 'x'})",
        R"({"glow": "\u00e9\ud83d", "speed": true, "sens": null, "lineW": [], "stars": {}})",
        R"({"glow": 9e999999999, "speed": -2E-999999999, "sens": 1.5e+099999999})",
    };
    // sizeof - 1 leaves out only the literal's terminator, so the explicit zero byte can still be
    // picked.
    const char alphabet[] = "{}[]\",:-+.eE0123456789 \\'\ntfnu\xff\xc3\x00";

    // A fixed seed gives the same mutations in each run, so a failure comes back the same way.
    juce::Random random (20240611);
    const juce::File file = presetsFolder().getChildFile ("fuzz.json");
    // Creates the presets folder, so that replaceWithData has a folder to write into.
    kavo::presetsFolder();
    for (int i = 0; i < 3000; ++i)
    {
        juce::MemoryBlock bytes;
        bytes.append (seeds[i % 4].toRawUTF8(), seeds[i % 4].getNumBytesAsUTF8());
        // From 1 to 8 mutations, counted down by m.
        for (int m = 1 + random.nextInt (8); --m >= 0;)
        {
            const int size = (int) bytes.getSize();
            // nextInt needs a positive bound, so an empty block gives position 0.
            const int at = random.nextInt (juce::jmax (1, size));
            switch (random.nextInt (5))
            {
                case 0: if (size > 0) bytes[at] = (char) random.nextInt (256); break;
                case 1: bytes.insert (&alphabet[random.nextInt ((int) sizeof (alphabet) - 1)], 1, (size_t) at); break;
                case 2: bytes.removeSection ((size_t) at, (size_t) random.nextInt (16)); break;
                case 3:
                {
                    // A piece of up to 63 bytes from at, cut off at the block's end, is copied to
                    // a random position.
                    const juce::MemoryBlock copy (bytes.begin() + at, (size_t) juce::jmin (size - at, random.nextInt (64)));
                    bytes.insert (copy.getData(), copy.getSize(), (size_t) random.nextInt (juce::jmax (1, size)));
                    break;
                }
                // Cuts the block off at the chosen position.
                default: bytes.setSize ((size_t) at); break;
            }
        }
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto values = kavo::readPresetFile (file);
        // A rejected file is fine: only accepted values must hold the rules below.
        if (! values)
            continue;
        SCOPED_TRACE (bytes.toString());
        ASSERT_GE (values->layout, 0);
        ASSERT_LT (values->layout, kavo::numLayoutShapes);
        // The tile count has to match the count of the clamped shape.
        ASSERT_EQ ((int) values->tiles.size(), kavo::layoutShapes[values->layout].count);
        for (float v : { values->glow, values->speed, values->sensitivity, values->lineWeight, values->stars })
        {
            // A NaN would fail here too, since both comparisons with it are false.
            ASSERT_TRUE (v >= 0.0f && v <= 100.0f) << v;
        }
        // Every 50th pass also loads the file through the editor, when the reader accepted it.
        if (i % 50 == 0)
        {
            ASSERT_TRUE (loadListed ("fuzz"));
        }
    }
}

// ---------------------------------------------------------------------------
// Deleting and stepping

TEST_F (UserPresetTest, DeletingTheCurrentPresetKeepsWhatIsOnScreen)
{
    editor->applyLayoutPreset (7);  // "reef"
    kavo::savePreset (editor.get(), "mine");
    kavo::savePreset (editor.get(), "other");
    // mine and other hold the same settings, so only the name on screen tells which one is loaded.
    loadListed ("mine");

    editor->deletePreset (presetsFolder().getChildFile ("other.json"));
    EXPECT_EQ (editor->presetName, "mine");
    EXPECT_EQ (editor->statusText, "deleted other");

    // Deleting the preset on screen keeps its tiles and shape and sets the name to "custom".
    editor->deletePreset (presetsFolder().getChildFile ("mine.json"));
    EXPECT_EQ (editor->presetName, "custom");
    EXPECT_EQ (stored ("preset").toString(), "custom");
    EXPECT_EQ (editor->tiles, Tiles ({ 6, 100, 106, 102 }));
    EXPECT_EQ (editor->canvas.layoutShape.load(), 15);
    EXPECT_TRUE (editor->listPresets().isEmpty());
    // The timer callback refreshes the preset button's text from the name.
    editor->timerCallback();
    EXPECT_EQ (editor->presetButton.text, "CUSTOM");

    // A file that is already gone counts as deleted; a folder is not a preset.
    editor->deletePreset (presetsFolder().getChildFile ("never there.json"));
    EXPECT_EQ (editor->statusText, "deleted never there");
    presetsFolder().getChildFile ("dir.json").createDirectory();
    // A directory named like a preset is refused and stays where it is.
    editor->deletePreset (presetsFolder().getChildFile ("dir.json"));
    EXPECT_EQ (editor->statusText, "could not delete dir");
    EXPECT_TRUE (presetsFolder().getChildFile ("dir.json").isDirectory());
}

TEST_F (UserPresetTest, StepsRunThroughUserPresetsAfterTheBuiltInOnesAndPassOverBrokenOnes)
{
    writePresetFile ("club.json", "{\"layout\": 3}");
    writePresetFile ("one.json", "{\"layout\": 1}");
    writePresetFile ("three#.json", "{\"layout\": 2}");  // no legal file name: a save as three# writes three.json
    writePresetFile ("zz.json", "not a preset");
    // The list: 46 built-in presets, then club, one, three#, zz.
    struct Case
    {
        const char* from;
        int direction;
        const char* to;
        const char* status;
    };
    // 46 built-in presets, then club (47), one (48), three# (49) and zz (50). zz counts toward the
    // total but is passed over because it does not load. A step from "club" starts from the
    // built-in club, so it lands on built-in 12. From "custom", a step back reaches the last
    // preset that loads, and a step forward reaches the first.
    const Case cases[] = {
        { "mastering", 1, "club", "47 / 50" },
        { "club", 1, "dj booth", "12 / 50" },  // a user preset named like a built-in one steps from the built-in one
        { "one", -1, "club", "47 / 50" },
        { "one", 1, "three#", "49 / 50" },
        { "three#", 1, "control room", "1 / 50" },  // zz does not load
        { "control room", -1, "three#", "49 / 50" },
        { "custom", -1, "three#", "49 / 50" },
        { "custom", 1, "control room", "1 / 50" },
        { "zz", 1, "control room", "1 / 50" },
    };
    for (const auto& c : cases)
    {
        editor->presetName = c.from;
        editor->stepLayoutPreset (c.direction);
        EXPECT_EQ (editor->presetName, c.to) << c.from;
        EXPECT_EQ (editor->statusText, c.status) << c.from;
    }
}

} // namespace
