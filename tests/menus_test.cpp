// The editor's popup menus read back as data (ids, texts, headers, ticks, colours,
// options) and their result handlers called directly with the ids a menu can give,
// with ids it cannot give, and after the editor or the tile has gone.

#include "editor/EditorText.h"
#include "editor/KavoEditor.h"
#include "editor/LayoutPresets.h"
#include "editor/Menus.h"
#include "engine/KavoProcessor.h"
#include "render/LayoutShapes.h"
#include "render/Palette.h"
#include "support/IllFormedUtf8.h"
#include "support/MessageLoop.h"
#include "support/MouseEvents.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// One entry of a menu as the iterator gives it; a sub-menu is flattened into
// subItems.
struct Entry
{
    enum Kind { item, header, separator, subMenu };
    Kind kind = item;
    int id = 0;
    std::string text;
    bool ticked = false;
    bool enabled = false;
    juce::Colour colour;
    std::vector<Entry> subItems;
};

// Reads the menu with JUCE's MenuItemIterator and recurses into each sub-menu. A sub-menu's items
// therefore end up in the subItems of its parent entry and never in the flat list that callers
// scan.
std::vector<Entry> walk (const juce::PopupMenu& menu)
{
    std::vector<Entry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        Entry e;
        // The order of the tests matters: a separator or header is classified before the sub-menu
        // check, so only an entry that is neither, and has no sub-menu, counts as a plain item.
        e.kind = item.isSeparator ? Entry::separator
                 : item.isSectionHeader ? Entry::header
                 : item.subMenu != nullptr ? Entry::subMenu
                                           : Entry::item;
        e.id = item.itemID;
        e.text = item.text.toStdString();
        e.ticked = item.isTicked;
        e.enabled = item.isEnabled;
        e.colour = item.colour;
        // The recursion copies the whole nested menu. This is how the preset menu's delete
        // sub-menu becomes readable as entries.back().subItems.
        if (item.subMenu != nullptr)
            e.subItems = walk (*item.subMenu);
        entries.push_back (std::move (e));
    }
    return entries;
}

// The menu's layout in short: "H:TEXT" for a header, "-" for a separator, "S:text"
// for a sub-menu and the id for an item.
std::vector<std::string> outline (const std::vector<Entry>& entries)
{
    // Only plain items appear as numbers, so comparing two outlines checks the order of the ids as
    // well as the structure. For example, a "VISUALS" header followed by items 26 and 27 gives
    // {"H:VISUALS", "26", "27"}.
    std::vector<std::string> lines;
    for (const auto& e : entries)
    {
        switch (e.kind)
        {
            case Entry::header:    lines.push_back ("H:" + e.text); break;
            case Entry::separator: lines.push_back ("-"); break;
            case Entry::subMenu:   lines.push_back ("S:" + e.text); break;
            case Entry::item:      lines.push_back (std::to_string (e.id)); break;
        }
    }
    return lines;
}

// Only top-level items are scanned, so a tick inside a sub-menu is not seen here. The tests pass a
// sub-menu's subItems in separately when they check it.
std::vector<int> tickedIds (const std::vector<Entry>& entries)
{
    std::vector<int> ids;
    for (const auto& e : entries)
        if (e.kind == Entry::item && e.ticked)
            ids.push_back (e.id);
    return ids;
}

// Returns the first top-level plain item with this id, or null if there is none. Headers and
// separators are skipped even when their id matches.
const Entry* findId (const std::vector<Entry>& entries, int id)
{
    for (const auto& e : entries)
        if (e.kind == Entry::item && e.id == id)
            return &e;
    return nullptr;
}

// Both ends are included: range (1, 25) gives the 25 strings "1" to "25". A first above last gives
// an empty list.
std::vector<std::string> range (int first, int last)
{
    std::vector<std::string> ids;
    for (int id = first; id <= last; ++id)
        ids.push_back (std::to_string (id));
    return ids;
}

// Joins the parts in the order given, so an expected outline can be written section by section.
std::vector<std::string> concat (std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

// Gives the comma-joined form that the tests compare with the stored "tiles" property. For
// example, {6, 4, 100} gives "6,4,100".
juce::String joinIds (const std::vector<int>& ids)
{
    juce::StringArray parts;
    for (int id : ids)
        parts.add (juce::String (id));
    return parts.joinIntoString (",");
}

// Gives "user 0" up to "user count-1". The preset-menu test relies on the "user " prefix to pick
// out load items.
juce::StringArray numberedNames (int count)
{
    juce::StringArray names;
    for (int j = 0; j < count; ++j)
        names.add ("user " + juce::String (j));
    return names;
}

// A processor with a new state and an editor on it ("control room"), with the
// start-up environment cleared.
class MenuHandlers : public ::testing::Test
{
protected:
    // The three variables are unset before make_unique runs. The editor is therefore built with
    // none of them present.
    void SetUp() override
    {
        for (const char* name : { "KAVO_TILES", "KAVO_LAYOUT", "KAVO_PALETTE" })
            environment.set (name, nullptr);
        editor = std::make_unique<KavoEditor> (processor);
    }

    // A SafePointer turns null once the editor component is deleted. The handler tests rely on
    // this after editor.reset().
    juce::Component::SafePointer<KavoEditor> pointer() { return editor.get(); }

    // Everything a menu choice may change: the stored settings and the editor's view
    // of tiles, name, shape and palette.
    std::string snapshot()
    {
        // The state is serialised under stateLock. The editor's part is appended only while the
        // editor exists, so after a reset the snapshot still compares the state alone. Fields are
        // split by "|" and tiles by ",": name "club", shape 5, palette 2 and tiles 21, 100 give
        // "...|club|5|2,21,100".
        std::string s;
        {
            const juce::ScopedLock lock (processor.stateLock);
            s = processor.state.toXmlString().toStdString();
        }
        if (editor != nullptr)
        {
            s += "|" + editor->presetName.toStdString() + "|" + std::to_string (editor->canvas.layoutShape.load())
                 + "|" + std::to_string (editor->canvas.paletteIndex.load());
            for (int id : editor->tiles)
                s += "," + std::to_string (id);
        }
        return s;
    }

    // Members are destroyed in reverse order of declaration. The editor therefore goes before the
    // processor it was built on, and the environment goes last.
    kavo::test::ScopedEnvironment environment;
    KavoProcessor processor;
    std::unique_ptr<KavoEditor> editor;
};
} // namespace

// ---------------------------------------------------------------------------
// Preset menu

TEST (PresetMenu, BuiltInSectionsThenSaveWithoutUserPresets)
{
    // With no user presets there is no YOURS section and no delete sub-menu. The three built-in
    // sections take ids 1 to 46, and a separator and the save item 900 end the menu. "custom"
    // matches no item, so nothing is ticked.
    const auto entries = walk (buildPresetMenu ("custom", {}));
    EXPECT_EQ (outline (entries), concat ({ { "H:VISUALS + METERS" }, range (1, 25), { "H:VISUALS" }, range (26, 40),
                                            { "H:METERS" }, range (41, 46), { "-", "900" } }));
    // Id row + 1 carries the name of preset row, so ids 1 to 46 follow the table order of presets
    // 0 to 45.
    for (int row = 0; row < kavo::numLayoutPresets; ++row)
    {
        const Entry* e = findId (entries, row + 1);
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (e->text, kavo::layoutPresets[row].name);
        EXPECT_TRUE (e->enabled);
    }
    EXPECT_EQ (findId (entries, 900)->text, "save current as...");
    EXPECT_TRUE (tickedIds (entries).empty());
}

TEST (PresetMenu, UserPresetsFollowInYoursAndInTheDeleteSubMenu)
{
    // Two user presets add a YOURS header with load ids 100 and 101 after a separator. The save
    // item and the delete sub-menu follow at the end.
    const auto entries = walk (buildPresetMenu ("b", { "a", "b" }));
    EXPECT_EQ (outline (entries), concat ({ { "H:VISUALS + METERS" }, range (1, 25), { "H:VISUALS" }, range (26, 40),
                                            { "H:METERS" }, range (41, 46), { "-", "H:YOURS", "100", "101", "-", "900",
                                                                              "S:delete" } }));
    EXPECT_EQ (findId (entries, 100)->text, "a");
    EXPECT_EQ (findId (entries, 101)->text, "b");
    // The current name "b" ticks only its load item.
    EXPECT_EQ (tickedIds (entries), std::vector<int> ({ 101 }));

    // The last entry is the delete sub-menu. Its items use 200 + j in the order of the names and
    // are never ticked.
    const auto& deleteMenu = entries.back().subItems;
    EXPECT_EQ (outline (deleteMenu), std::vector<std::string> ({ "200", "201" }));
    EXPECT_EQ (deleteMenu[0].text, "a");
    EXPECT_EQ (deleteMenu[1].text, "b");
    EXPECT_TRUE (tickedIds (deleteMenu).empty());
}

TEST (PresetMenu, LongUserPresetNamesEndInAnEllipsisAndStillTick)
{
    const juce::String longName = juce::String::repeatedString ("very long name ", 16).trimEnd();  // 239 characters
    const juce::String cyrillic = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xd0\xb6"), 120);
    const juce::StringArray names { "short", longName, cyrillic };
    // The current preset is the long name, so its elided item must still carry the tick.
    const auto entries = walk (buildPresetMenu (longName, names));
    // A 1 x 1 scratch image gives a Graphics object that drawTracked can use to measure the shown
    // text.
    juce::Image scratch (juce::Image::ARGB, 1, 1, true);
    juce::Graphics g (scratch);
    g.setFont (makeFont (12.5f, 0));  // the menu items' font

    // name refers into names, which outlives the loop.
    struct Case
    {
        int loadId, deleteId;
        const juce::String& name;
        bool elided;
    };
    const Case cases[] = { { 100, 200, names[0], false }, { 101, 201, names[1], true }, { 102, 202, names[2], true } };
    const auto& deleteMenu = entries.back().subItems;
    for (const auto& c : cases)
    {
        // The item text is turned back from UTF-8 into a juce::String, so that length, endsWith
        // and startsWith count characters rather than bytes.
        const juce::String shown = juce::String::fromUTF8 (findId (entries, c.loadId)->text.c_str());
        // Delete item j shows exactly the same text as load item j, elision included.
        EXPECT_EQ (deleteMenu[(size_t) (c.deleteId - 200)].text, findId (entries, c.loadId)->text);
        if (! c.elided)
        {
            EXPECT_EQ (shown, c.name);
            continue;
        }
        // A start of the name, the ellipsis, and no wider than a column's text.
        EXPECT_TRUE (shown.endsWith (juce::String::charToString (0x2026))) << c.loadId;
        // Dropping the final character removes the ellipsis; what remains must be a prefix of the
        // full name.
        EXPECT_TRUE (c.name.startsWith (shown.dropLastCharacters (1))) << c.loadId;
        EXPECT_GT (shown.length(), 10) << c.loadId;
        // The value drawTracked returns for the shown text must stay within 280.
        EXPECT_LE (drawTracked (g, shown, 0.0f, 0.0f, 0.0f, true), 280.0f) << c.loadId;
    }
    // The tick compares the whole name.
    EXPECT_EQ (tickedIds (entries), std::vector<int> ({ 101 }));
}

// A tick requires exact string equality between the current name and an item's text, for built-in
// and user items alike.
TEST (PresetMenu, TicksFollowTheExactName)
{
    struct Case
    {
        const char* name;
        juce::StringArray users;
        std::vector<int> ticked;
    };
    const Case cases[] = {
        { "custom", { "mine" }, {} },
        { "control room", {}, { 1 } },
        { "club", { "club", "x" }, { 11, 100 } },  // a user preset named like a built-in one
        { "mastering", {}, { 46 } },
        { "Club", { "club" }, {} },                // case matters
        { "x", { "club", "x" }, { 101 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tickedIds (walk (buildPresetMenu (c.name, c.users))), c.ticked) << c.name;
}

// With 150 names there are more user presets than the hundred ids from 100 and from 200 can hold,
// so uniqueness is checked over every id.
TEST (PresetMenu, EveryOneOf150UserPresetsHasItsOwnLoadAndDeleteIds)
{
    constexpr int count = 150;
    const juce::StringArray names = numberedNames (count);
    const auto entries = walk (buildPresetMenu ("custom", names));

    // A multiset keeps duplicates, so count() above 1 reveals an id used twice.
    std::multiset<int> ids;
    std::vector<int> loadIds, deleteIds;
    for (const auto& e : entries)
    {
        if (e.kind == Entry::item)
            ids.insert (e.id);
        // rfind with position 0 tests whether the text starts with "user ", which marks a load
        // item.
        if (e.kind == Entry::item && e.text.rfind ("user ", 0) == 0)
            loadIds.push_back (e.id);
        // Only the delete sub-menu has subItems, so every id collected here is a delete id.
        for (const auto& d : e.subItems)
        {
            ids.insert (d.id);
            deleteIds.push_back (d.id);
        }
    }
    ASSERT_EQ (loadIds.size(), (size_t) count);
    ASSERT_EQ (deleteIds.size(), (size_t) count);
    for (int id : ids)
        EXPECT_EQ (ids.count (id), 1u) << "id " << id << " is used twice";

    // The first hundred keep the ids 100 + j and 200 + j; every id decodes back to
    // its own preset.
    EXPECT_EQ (loadIds[0], 100);
    EXPECT_EQ (loadIds[99], 199);
    EXPECT_EQ (deleteIds[0], 200);
    EXPECT_EQ (deleteIds[99], 299);
    // Decoding each collected id with the same count of 150 must give back its own index j.
    for (int j = 0; j < count; ++j)
    {
        EXPECT_EQ (decodePresetMenuResult (loadIds[(size_t) j], count), (PresetChoice { PresetChoice::load, j }))
            << "load " << j;
        EXPECT_EQ (decodePresetMenuResult (deleteIds[(size_t) j], count), (PresetChoice { PresetChoice::remove, j }))
            << "delete " << j;
    }
}

// A default PresetChoice stands for an id no menu of that size gives. Ids 1 to 46 give built-in
// preset id - 1. With n users, load j uses 100 + j and delete j uses 200 + j for j below 100. From
// j = 100 on, load uses 1000 + 2(j - 100) and delete the next id. So 1099 gives delete 149, and
// 1100 is empty with 150 users. Save is 900 at any count.
TEST (PresetMenu, ResultsDecodeByRange)
{
    using C = PresetChoice;
    struct Case
    {
        int result, users;
        PresetChoice choice;
    };
    const Case cases[] = {
        { 0, 3, {} },              { -1, 3, {} },             { 1, 0, { C::builtIn, 0 } },
        { 46, 0, { C::builtIn, 45 } }, { 47, 3, {} },          { 99, 3, {} },
        { 100, 0, {} },            { 100, 3, { C::load, 0 } }, { 102, 3, { C::load, 2 } },
        { 103, 3, {} },            { 199, 3, {} },            { 200, 3, { C::remove, 0 } },
        { 202, 3, { C::remove, 2 } }, { 203, 3, {} },          { 200, 0, {} },
        { 900, 0, { C::save, -1 } }, { 900, 150, { C::save, -1 } }, { 901, 3, {} },
        // With more than a hundred presets the two ranges stay apart.
        { 199, 150, { C::load, 99 } }, { 200, 150, { C::remove, 0 } }, { 299, 150, { C::remove, 99 } },
        { 300, 150, {} },          { 899, 150, {} },          { 1000, 150, { C::load, 100 } },
        { 1001, 150, { C::remove, 100 } }, { 1099, 150, { C::remove, 149 } }, { 1100, 150, {} },
        { 1000, 100, {} },         { 1000, 3, {} },
    };
    // The result and user count are streamed on failure, so a failing row can be identified.
    for (const auto& c : cases)
        EXPECT_EQ (decodePresetMenuResult (c.result, c.users), c.choice) << c.result << " with " << c.users;
}

// ---------------------------------------------------------------------------
// Palette, layout and tile menus

TEST (PaletteMenu, NamesInTheirOwnColourAndOneTick)
{
    // Selections 0, 6 and 13 cover the first, a middle and the last palette. Id i + 1 names
    // palette i and is drawn in the opaque form of its stop1 colour.
    for (int selected : { 0, 6, 13 })
    {
        const auto entries = walk (buildPaletteMenu (selected));
        EXPECT_EQ (outline (entries), range (1, 14));
        for (int i = 0; i < kavo::numPalettes; ++i)
        {
            EXPECT_EQ (entries[(size_t) i].text, kavo::palettes[i].name);
            EXPECT_EQ (entries[(size_t) i].colour, opaqueColour (kavo::palettes[i].stop1)) << i;
            EXPECT_EQ (entries[(size_t) i].colour.getAlpha(), 255);
            EXPECT_TRUE (entries[(size_t) i].enabled);
        }
        EXPECT_EQ (tickedIds (entries), std::vector<int> ({ selected + 1 }));
    }
}

TEST (LayoutMenu, ShapeNamesWithTileCountsAndOneTick)
{
    // Shape 14 ticks id 15. Each text is the shape name, three spaces and the tile count in
    // brackets.
    const auto entries = walk (buildLayoutMenu (14));
    EXPECT_EQ (outline (entries), range (1, 20));
    EXPECT_EQ (findId (entries, 1)->text, "single   (1)");
    EXPECT_EQ (findId (entries, 15)->text, "3 x 3   (9)");
    EXPECT_EQ (findId (entries, 20)->text, "wide + column   (4)");
    EXPECT_EQ (tickedIds (entries), std::vector<int> ({ 15 }));
    EXPECT_EQ (tickedIds (walk (buildLayoutMenu (0))), std::vector<int> ({ 1 }));
}

TEST (TileMenu, VisualsThenMetersWithTheTileTicked)
{
    // Visuals 0 to 35 appear as ids 1 to 36, and meters 100 to 113 as ids 1000 to 1013. That is, a
    // visual id + 1 and a meter id + 900; for example, tile 6 ticks 7 and tile 104 ticks 1004.
    const auto entries = walk (buildTileMenu (6));
    EXPECT_EQ (outline (entries), concat ({ { "H:VISUALS" }, range (1, 36), { "-", "H:METERS" }, range (1000, 1013) }));
    EXPECT_EQ (findId (entries, 1)->text, "floor");
    EXPECT_EQ (findId (entries, 7)->text, "terrain");
    EXPECT_EQ (findId (entries, 36)->text, "glyph");
    EXPECT_EQ (findId (entries, 1000)->text, "level");
    EXPECT_EQ (findId (entries, 1004)->text, "spectrum");
    EXPECT_EQ (findId (entries, 1013)->text, "numbers");

    // Tiles -1, 36, 99 and 114 lie outside both lists, so nothing is ticked.
    const std::pair<int, std::vector<int>> cases[] = {
        { 6, { 7 } }, { 0, { 1 } }, { 35, { 36 } }, { 100, { 1000 } }, { 104, { 1004 } },
        { 113, { 1013 } }, { -1, {} }, { 36, {} }, { 99, {} }, { 114, {} },
    };
    for (const auto& [id, ticked] : cases)
        EXPECT_EQ (tickedIds (walk (buildTileMenu (id))), ticked) << id;
}

TEST_F (MenuHandlers, MenusOpenWithTheirOptions)
{
    // Bar menus target their button, with item height 22, a minimum width of 160 and up to three
    // columns.
    const auto bar = editor->popupOptionsFor (editor->paletteButton);
    EXPECT_EQ (bar.getTargetComponent(), &editor->paletteButton);
    EXPECT_EQ (bar.getStandardItemHeight(), 22);
    EXPECT_EQ (bar.getMinimumWidth(), 160);
    EXPECT_EQ (bar.getMaximumNumColumns(), 3);

    // The tile menu has no target component. It opens at a 1 x 1 screen area at the given point,
    // with a minimum width of 130.
    const auto tile = tileMenuOptions ({ 300, 400 });
    EXPECT_EQ (tile.getTargetComponent(), nullptr);
    EXPECT_EQ (tile.getTargetScreenArea(), juce::Rectangle<int> (300, 400, 1, 1));
    EXPECT_EQ (tile.getStandardItemHeight(), 22);
    EXPECT_EQ (tile.getMinimumWidth(), 130);
    EXPECT_EQ (tile.getMaximumNumColumns(), 3);
}

// ---------------------------------------------------------------------------
// Result handlers

TEST_F (MenuHandlers, PresetResultsApplyBuiltInPresetsAndIgnoreTheRest)
{
    // An empty file list means no user presets. Id 46 applies the last built-in preset, with its
    // tiles.
    onPresetMenuResult (pointer(), {}, 46);
    EXPECT_EQ (editor->presetName, "mastering");
    EXPECT_EQ (editor->tiles, std::vector<int> ({ 104, 102, 101, 112 }));

    onPresetMenuResult (pointer(), {}, 1);
    EXPECT_EQ (editor->presetName, "control room");
    EXPECT_EQ (editor->canvas.layoutShape.load(), 17);

    // Dismissed, between the ranges, a user preset id the copied list does not
    // reach, and ids no menu gives.
    const std::string before = snapshot();
    for (int result : { 0, 47, 99, 100, 200, 300, 899, 901, 1000, -5 })
    {
        onPresetMenuResult (pointer(), {}, result);
        EXPECT_EQ (snapshot(), before) << result;
    }
}

TEST_F (MenuHandlers, PaletteAndLayoutResultsWithinTheirRanges)
{
    struct Case
    {
        bool palette;
        int result;
        int expected;  // the palette or shape after the choice
    };
    // An out-of-range result keeps the previous value. After palette choice 7 sets 6, results 0,
    // 15 and -1 leave 6; after layout 15 sets 14, results 0, 21 and -3 leave 14.
    const Case cases[] = {
        { true, 1, 0 },  { true, 14, 13 },  { true, 7, 6 },  { true, 0, 6 },  { true, 15, 6 },  { true, -1, 6 },
        { false, 1, 0 }, { false, 20, 19 }, { false, 15, 14 }, { false, 0, 14 }, { false, 21, 14 }, { false, -3, 14 },
    };
    for (const auto& c : cases)
    {
        const std::string before = snapshot();
        if (c.palette)
            onPaletteMenuResult (pointer(), c.result);
        else
            onLayoutMenuResult (pointer(), c.result);

        EXPECT_EQ (c.palette ? editor->canvas.paletteIndex.load() : editor->canvas.layoutShape.load(), c.expected)
            << (c.palette ? "palette " : "layout ") << c.result;
        // Only results outside the range must leave everything unchanged. Choices inside the range
        // change the state, so no snapshot is compared for them.
        const bool inRange = c.result >= 1 && c.result <= (c.palette ? 14 : 20);
        if (! inRange)
        {
            EXPECT_EQ (snapshot(), before) << c.result;
        }
    }

    // A layout choice keeps the tiles in front and names the arrangement "custom";
    // a palette choice keeps the name.
    onPresetMenuResult (pointer(), {}, 11);  // club: 21, 100, 102 on "one + two"
    onPaletteMenuResult (pointer(), 3);
    EXPECT_EQ (editor->presetName, "club");
    // The four tiles of shape 9 keep the three club tiles first; the fourth is expected to be 9.
    onLayoutMenuResult (pointer(), 10);      // 2 x 2
    EXPECT_EQ (editor->tiles, std::vector<int> ({ 21, 100, 102, 9 }));
    EXPECT_EQ (editor->presetName, "custom");
}

TEST_F (MenuHandlers, TileResultsSetOneTileAndSave)
{
    struct Case
    {
        int tile, result;
        std::vector<int> tiles;  // on "control room": 6, 4, 100, 102, 104
    };
    const Case cases[] = {
        { 3, 1000, { 6, 4, 100, 100, 104 } }, { 0, 1, { 0, 4, 100, 102, 104 } },
        { 4, 36, { 6, 4, 100, 102, 35 } },    { 1, 1013, { 6, 113, 100, 102, 104 } },
        { 4, 1004, { 6, 4, 100, 102, 104 } },  // the same meter again still counts as a choice
    };
    for (const auto& c : cases)
    {
        // Each case first reloads "control room" with id 1, so no case builds on the one before.
        onPresetMenuResult (pointer(), {}, 1);
        // Result 1000 gives meter 100, 1 gives visual 0, 36 gives 35 and 1013 gives 113. Only the
        // tile at the given index changes.
        onTileMenuResult (pointer(), c.tile, c.result);
        EXPECT_EQ (editor->tiles, c.tiles) << c.tile << " <- " << c.result;
        EXPECT_EQ (editor->presetName, "custom");
        EXPECT_EQ (editor->canvas.layoutShape.load(), 17);
        EXPECT_EQ (editor->canvas.paletteIndex.load(), 2);
        {
            const juce::ScopedLock lock (processor.stateLock);
            // The state is read under stateLock, as snapshot() does.
            EXPECT_EQ (processor.state["tiles"].toString(), joinIds (c.tiles));
            EXPECT_EQ (processor.state["preset"].toString(), "custom");
        }
        // This lock is held to the end of the loop body, so requestedTiles is read under tileLock.
        const juce::ScopedLock lock (editor->canvas.tileLock);
        EXPECT_EQ (editor->canvas.requestedTiles, c.tiles);
    }

    // The bar shows the new name on the next tick.
    editor->timerCallback();
    EXPECT_EQ (editor->presetButton.text, "CUSTOM");
}

TEST_F (MenuHandlers, TileResultsOutsideTheMenuOrTheTilesChangeNothing)
{
    struct Case
    {
        int tile, result;
    };
    // Results 0, 37, 999, 1014, 937 and -1 fall outside both tile-menu ranges.
    const Case cases[] = {
        { 0, 0 }, { 0, 37 }, { 0, 999 }, { 0, 1014 }, { 0, 937 }, { 0, -1 },
        { 5, 1 },   // beyond the five tiles
        { -1, 1 },
    };
    for (const auto& c : cases)
    {
        const std::string before = snapshot();
        onTileMenuResult (pointer(), c.tile, c.result);
        EXPECT_EQ (snapshot(), before) << c.tile << " <- " << c.result;
    }
}

TEST_F (MenuHandlers, TileMenuChoiceAfterTheLayoutLostTheTileChangesNothing)
{
    editor->setLayoutShape (14);                 // nine tiles
    editor->setLayoutShape (1);                  // the menu was opened on tile 7; now two
    const std::string before = snapshot();
    // Result 5 is a valid visual, but tile 7 no longer exists, so the choice is dropped.
    onTileMenuResult (pointer(), 7, 5);
    EXPECT_EQ (snapshot(), before);
}

TEST_F (MenuHandlers, ChoicesArrivingAfterTheEditorClosedAreDropped)
{
    // After the reset this SafePointer is null. Every handler, the save id 900 included, must then
    // leave the stored state alone.
    const juce::Component::SafePointer<KavoEditor> gone = pointer();
    editor.reset();
    const std::string before = snapshot();

    const juce::Array<juce::File> listed { juce::File::getCurrentWorkingDirectory().getChildFile ("a.json") };
    onPresetMenuResult (gone, listed, 46);
    onPresetMenuResult (gone, listed, 100);
    onPresetMenuResult (gone, listed, 200);
    onPresetMenuResult (gone, listed, 900);
    onPaletteMenuResult (gone, 5);
    onLayoutMenuResult (gone, 5);
    onTileMenuResult (gone, 0, 1000);
    EXPECT_EQ (snapshot(), before);
}

// ---------------------------------------------------------------------------
// Opening the menus (windows on the display)

// The editor's look and feel, noting the screen bounds of every menu window it
// prepares. No window of this test program has the input focus, so JUCE closes an
// open menu at its first look at the focus, a timer's tick after it opened; a menu
// that opens while messages are delivered can be gone before the delivery ends, and
// only this record shows that it opened.
class MenuRecorder : public KavoLookAndFeel
{
public:
    void preparePopupMenuWindow (juce::Component& window) override
    {
        // The bounds are noted before the base class prepares the window.
        opened.push_back (window.getScreenBounds());
        KavoLookAndFeel::preparePopupMenuWindow (window);
    }

    std::vector<juce::Rectangle<int>> opened;
};

class OpenMenus : public MenuHandlers
{
protected:
    void SetUp() override
    {
        // The test is skipped before the base SetUp runs, so no editor is made. TearDown checks
        // for a null editor for this reason.
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "menus open as windows on a display";
        MenuHandlers::SetUp();
        editor->setSize (1000, 634);  // tiles of 500 x 300 below the bar on shape 9
        editor->setLayoutShape (9);
        // Menu windows prepared through the default look and feel are noted by menuRecorder.
        juce::LookAndFeel::setDefaultLookAndFeel (&menuRecorder);
    }

    void TearDown() override
    {
        // Menus are dismissed and the editor's look and feel is restored as the default before
        // menuRecorder is destroyed with the fixture.
        juce::PopupMenu::dismissAllActiveMenus();
        if (editor != nullptr)
            juce::LookAndFeel::setDefaultLookAndFeel (&editor->lookAndFeel);
    }

    MenuRecorder menuRecorder;

    // The bounds of the open menu windows.
    static std::vector<juce::Rectangle<int>> menuWindows()
    {
        std::vector<juce::Rectangle<int>> bounds;
        auto& desktop = juce::Desktop::getInstance();
        // Only visible desktop windows with an empty component id count, and the editor itself is
        // excluded.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c->isVisible() && c->getComponentID().isEmpty()
                                                    && dynamic_cast<KavoEditor*> (c) == nullptr)
                bounds.push_back (c->getScreenBounds());
        return bounds;
    }
};

TEST_F (OpenMenus, BarButtonsOpenTheirMenus)
{
    for (auto* button : { &editor->presetButton, &editor->layoutButton, &editor->paletteButton })
    {
        button->mouseDown (kavo::test::mouseAt (*button, 5, 5));
        EXPECT_EQ (menuWindows().size(), 1u) << button->text;
        // dismissAllActiveMenus returns true only when a menu was open to dismiss.
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    }
}

TEST_F (OpenMenus, PresetFilesNamedInBytesThatAreNotUtf8StayOutOfThePresetMenu)
{
    // Names that are not UTF-8, which no String can name back.
    kavo::test::TempFolder home;
    // HOME is pointed at a temporary folder, so the preset folder is created below it.
    environment.set ("HOME", home.folder.getFullPathName().toRawUTF8());
    const juce::File folder = home.folder.getChildFile (".config/Tavorine/KAVO/presets");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // The std::ofstream path is built from raw bytes, so the names reach the file system without
    // passing through a juce::String.
    const auto write = [&folder] (const std::string& name)
    { std::ofstream (folder.getFullPathName().toStdString() + "/" + name) << "{}"; };
    const auto openPresetMenu = [this]
    {
        editor->presetButton.mouseDown (kavo::test::mouseAt (editor->presetButton, 5, 5));
        const auto windows = menuWindows();
        juce::PopupMenu::dismissAllActiveMenus();
        return windows;
    };

    for (const char* name : { "mine.json", "caf\xc3\xa9.json" })
        write (name);
    // The bounds with only the valid names serve as the baseline.
    const auto withValidNames = openPresetMenu();
    ASSERT_EQ (withValidNames.size(), 1u);

    const std::string& overlong = kavo::test::overlongPairs;
    for (const std::string& name : { overlong + ".json", std::string ("Caf\xe9 Bleu.json"), std::string ("x\xc3.json") })
        write (name);
    // Identical bounds mean the three new files added no rows to the menu.
    EXPECT_EQ (openPresetMenu(), withValidNames);
}

TEST_F (OpenMenus, AClickOnATileAwayFromItsHotspotsOpensTheTileMenuThere)
{
    {
        const juce::ScopedLock lock (editor->canvas.tileLock);
        // The hotspot covers 100 to 150 on both axes, so the click at 120, 120 falls on it.
        editor->canvas.publishedHotspots = { { 100, 100, 50, 50, 1, 0 } };
    }
    editor->overlay.mouseDown (kavo::test::mouseAt (editor->overlay, 120, 120));  // the hotspot
    EXPECT_TRUE (menuWindows().empty());
    EXPECT_FALSE (editor->overlay.isTimerRunning()) << "a menu waits";

    // The menu opens once the double-click time has passed.
    const juce::Point<int> click (200, 220);
    editor->overlay.mouseDown (kavo::test::mouseAt (editor->overlay, (float) click.x, (float) click.y));
    // Messages are delivered until the recorder notes a window, because the menu may close again
    // before the wait ends.
    ASSERT_TRUE (kavo::test::deliverMessagesUntil ([this] { return ! menuRecorder.opened.empty(); }));
    const auto windows = menuRecorder.opened;
    ASSERT_EQ (windows.size(), 1u);
    const juce::Point<int> screenClick = editor->overlay.localPointToGlobal (click);
    EXPECT_EQ (windows[0].getX(), screenClick.x);
    // The menu's left edge sits at the click. Its top is one pixel below the click, or its bottom
    // is at the click when it opens upwards.
    EXPECT_TRUE (windows[0].getY() == screenClick.y + 1 || windows[0].getBottom() == screenClick.y)
        << windows[0].toString() << " for a click at " << screenClick.toString();
}

TEST_F (OpenMenus, AWaitingTileMenuOpensOnlyWhenNothingChangedMeanwhile)
{
    const auto menuFinished = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; };
    const juce::Point<int> click (200, 220);
    // The tile menu is recognised by a window whose left edge matches the click's screen x.
    const auto tileMenuOpened = [&]
    {
        const auto& windows = menuRecorder.opened;
        const int screenX = editor->overlay.localPointToGlobal (click).x;
        return std::any_of (windows.begin(), windows.end(), [&] (const auto& w) { return w.getX() == screenX; });
    };
    // A panel opened from the bar takes the input as this does; JUCE's own panels
    // close themselves soon in a test program whose windows have no focus.
    juce::Component modalPanel;
    struct Case
    {
        const char* meanwhile;
        std::function<void()> change;
        bool opens;
    };
    const auto press = [] (juce::Component& c, juce::Point<int> p, int clicks)
    { c.mouseDown (kavo::test::mouseAt (c, (float) p.x, (float) p.y, clicks)); };
    const Case cases[] = {
        { "nothing", [] {}, true },
        { "a second click", [&] { press (editor->overlay, click, 2); }, false },
        { "the chrome toggled", [&] { editor->keyPressed (juce::KeyPress ('h', {}, 'h')); }, false },
        { "the tile's content changed", [&] { editor->tiles[0] = 2; }, false },
        { "another tile under the click", [&] { editor->setLayoutShape (16); }, false },  // strip + hero
        { "a panel that takes the input opened", [&] { modalPanel.enterModalState (false); }, false },
    };
    for (const auto& c : cases)
    {
        // Each case restores visible chrome, shape 9 and tile 0 showing 1, so the changes do not
        // carry over.
        editor->setChromeHidden (false);
        editor->setLayoutShape (9);
        editor->tiles[0] = 1;

        menuRecorder.opened.clear();
        press (editor->overlay, click, 1);
        c.change();
        // Waiting until the overlay's timer stops lets the waiting menu either open or be
        // abandoned.
        ASSERT_TRUE (kavo::test::deliverMessagesUntil ([&] { return ! editor->overlay.isTimerRunning(); }));
        EXPECT_EQ (tileMenuOpened(), c.opens) << c.meanwhile;

        juce::PopupMenu::dismissAllActiveMenus();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        // Menus and modal components are cleared, and messages delivered until both are gone, so
        // the next case starts from an empty screen.
        ASSERT_TRUE (kavo::test::deliverMessagesUntil ([&] { return menuFinished() && menuWindows().empty(); }));
    }
}

TEST_F (OpenMenus, TileMenuOpensOnlyForATileOfTheList)
{
    // On shape 9, indices 4 and -1 lie outside the tile list, so no window opens.
    editor->showTileMenu (4, { 10, 10 });
    editor->showTileMenu (-1, { 10, 10 });
    EXPECT_TRUE (menuWindows().empty());

    editor->showTileMenu (3, { 10, 10 });
    EXPECT_EQ (menuWindows().size(), 1u);
}

TEST_F (OpenMenus, AChoiceReachesTheTileAndIsDroppedOnceTheEditorClosed)
{
    // Picks the n-th item of the open tile menu with the keys, as a user may.
    const auto choose = [] (int n)
    {
        // The open tile menu is the current modal component; the ASSERT returns from the lambda if
        // there is none.
        auto* menu = juce::Component::getCurrentlyModalComponent();
        ASSERT_NE (menu, nullptr);
        for (int i = 0; i < n; ++i)
            menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    };
    const auto menuFinished = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; };

    editor->showTileMenu (0, { 10, 10 });
    choose (2);  // "burst", visual 1
    // The choice reaches the tile through delivered messages, so the test waits for tile 0 to
    // become 1.
    ASSERT_TRUE (kavo::test::deliverMessagesUntil ([&] { return editor->tiles[0] == 1; }));
    EXPECT_EQ (editor->presetName, "custom");
    ASSERT_TRUE (kavo::test::deliverMessagesUntil (menuFinished));

    editor->showTileMenu (1, { 10, 10 });
    // The editor is destroyed while the menu on tile 1 is still open; the choice made afterwards
    // must be dropped.
    editor.reset();
    const std::string before = snapshot();
    choose (3);
    ASSERT_TRUE (kavo::test::deliverMessagesUntil (menuFinished));
    EXPECT_EQ (snapshot(), before);
}
