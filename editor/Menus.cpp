// The preset, palette, layout and tile menus: how each is built, shown and answered.
#include "editor/Menus.h"

#include "editor/EditorText.h"
#include "editor/KavoEditor.h"
#include "editor/KavoLookAndFeel.h"
#include "editor/LayoutPresets.h"
#include "editor/TileNames.h"
#include "editor/UserPresets.h"
#include "render/Content.h"
#include "render/LayoutShapes.h"
#include "render/Palette.h"

namespace
{
// This equals the 22-pixel floor in KavoLookAndFeel, so standard and computed item heights agree.
constexpr int menuItemHeight = 22;
constexpr int barMenuMinimumWidth = 160;
constexpr int tileMenuMinimumWidth = 130;
// Long menus, such as the 46 built-in presets with their headers, wrap into at most three columns.
constexpr int menuColumns = 3;
// User preset names wider than this end in an ellipsis, so a long name keeps the
// preset menu in its columns.
constexpr float maxPresetNameWidth = 280.0f;

// Any category other than 'm' or 'v' is listed under METERS.
juce::String categoryHeader (int category)
{
    if (category == 'm')
        return "VISUALS + METERS";
    if (category == 'v')
        return "VISUALS";
    return "METERS";
}

// A menu opens on a display; the framework has nowhere to place it without one (a
// headless run), so nothing opens then.
void showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> onResult)
{
    // With no display, the menu is not shown and onResult is dropped, so no handler runs.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        menu.showMenuAsync (options, std::move (onResult));
}

// This tests for first ≤ value < first + count without adding to first. For example, inRange (5,
// 1, 5) is true and inRange (6, 1, 5) is false; a count of 0 never matches.
bool inRange (int value, int first, int count)
{
    return value >= first && value - first < count;
}

juce::String presetItemText (const juce::String& name)
{
    return elideTracked (KavoLookAndFeel::menuItemFont(), name, 0.0f, maxPresetNameWidth);
}
} // namespace

namespace PresetMenuIds
{
int loadId (int preset)
{
    // For example, preset 3 loads with id 103, preset 100 with 1000 and preset 101 with 1002.
    return preset < numCompact ? firstLoad + preset : firstExtended + 2 * (preset - numCompact);
}

int deleteId (int preset)
{
    // The delete id for a preset past 100 is its load id plus one, so preset 100 is deleted with
    // 1001.
    return preset < numCompact ? firstDelete + preset : firstExtended + 2 * (preset - numCompact) + 1;
}
} // namespace PresetMenuIds

PresetChoice decodePresetMenuResult (int result, int numUserPresets)
{
    using namespace PresetMenuIds;
    // Ids in the compact ranges count only up to the number of presets listed: with 5 presets, 105
    // to 199 decode to nothing.
    const int compact = juce::jmin (numUserPresets, numCompact);

    if (inRange (result, firstBuiltIn, kavo::numLayoutPresets))
        return { PresetChoice::builtIn, result - firstBuiltIn };
    if (inRange (result, firstLoad, compact))
        return { PresetChoice::load, result - firstLoad };
    if (inRange (result, firstDelete, compact))
        return { PresetChoice::remove, result - firstDelete };
    if (result == saveCurrent)
        return { PresetChoice::save, -1 };
    // Id 900 is handled before this check. For example, 1003 gives offset 3, which is preset 101,
    // and an odd offset means delete.
    if (result >= firstExtended)
    {
        const int offset = result - firstExtended;
        const int preset = numCompact + offset / 2;
        if (preset < numUserPresets)
            return { offset % 2 == 0 ? PresetChoice::load : PresetChoice::remove, preset };
    }
    // A result of 0 (dismissed) and any unmatched id fall through to nothing with index -1.
    return {};
}

juce::PopupMenu buildPresetMenu (const juce::String& presetName, const juce::StringArray& userPresets)
{
    juce::PopupMenu menu;
    for (int row = 0; row < kavo::numLayoutPresets; ++row)
    {
        const kavo::LayoutPreset& preset = kavo::layoutPresets[row];
        // A header is added whenever the category differs from the previous row's, so each group
        // gets one header only while its presets stay next to each other in the table.
        if (row == 0 || preset.category != kavo::layoutPresets[row - 1].category)
            menu.addSectionHeader (categoryHeader (preset.category));
        menu.addItem (PresetMenuIds::firstBuiltIn + row, preset.name, true, presetName == preset.name);
    }

    if (! userPresets.isEmpty())
    {
        menu.addSeparator();
        menu.addSectionHeader ("YOURS");
        for (int j = 0; j < userPresets.size(); ++j)
            menu.addItem (PresetMenuIds::loadId (j), presetItemText (userPresets[j]), true, presetName == userPresets[j]);
    }

    menu.addSeparator();
    menu.addItem (PresetMenuIds::saveCurrent, "save current as...", true, false);

    if (! userPresets.isEmpty())
    {
        juce::PopupMenu deleteMenu;
        for (int j = 0; j < userPresets.size(); ++j)
            deleteMenu.addItem (PresetMenuIds::deleteId (j), presetItemText (userPresets[j]), true, false);
        menu.addSubMenu ("delete", deleteMenu, true);
    }
    return menu;
}

juce::PopupMenu buildPaletteMenu (int paletteIndex)
{
    juce::PopupMenu menu;
    for (int i = 0; i < kavo::numPalettes; ++i)
        menu.addColouredItem (i + 1, kavo::palettes[i].name, opaqueColour (kavo::palettes[i].stop1), true,
                              i == paletteIndex);
    return menu;
}

juce::PopupMenu buildLayoutMenu (int layoutShape)
{
    juce::PopupMenu menu;
    for (int i = 0; i < kavo::numLayoutShapes; ++i)
    {
        const kavo::LayoutShape& shape = kavo::layoutShapes[i];
        // An item reads, for example, "name   (4)", where the number is the shape's tile count.
        menu.addItem (i + 1, juce::String (shape.name) + "   (" + juce::String (shape.count) + ")", true,
                      i == layoutShape);
    }
    return menu;
}

juce::PopupMenu buildTileMenu (int tileId)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("VISUALS");
    for (int v = 0; v < kavo::numVisuals; ++v)
        menu.addItem (v + 1, tileName (v), true, tileId == v);

    menu.addSeparator();
    menu.addSectionHeader ("METERS");
    for (int k = 0; k < kavo::numMeters; ++k)
    {
        const int meter = kavo::firstMeterId + k;
        // Following the header's numbering, meter 100 + k becomes item 1000 + k.
        menu.addItem (meter + TileMenuIds::meterOffset, tileName (meter), true, tileId == meter);
    }
    return menu;
}

juce::PopupMenu::Options tileMenuOptions (juce::Point<int> screenPosition)
{
    // A 1 × 1 target area opens the menu at the clicked point.
    return juce::PopupMenu::Options()
        .withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 })
        .withStandardItemHeight (menuItemHeight)
        .withMinimumWidth (tileMenuMinimumWidth)
        .withMaximumNumColumns (menuColumns);
}

juce::PopupMenu::Options KavoEditor::popupOptionsFor (BarButton& button)
{
    return juce::PopupMenu::Options()
        .withTargetComponent (&button)
        .withStandardItemHeight (menuItemHeight)
        .withMinimumWidth (barMenuMinimumWidth)
        .withMaximumNumColumns (menuColumns);
}

void KavoEditor::showPresetMenu()
{
    // The files are listed once and copied into the callback, so the handler acts on the list the
    // menu showed even if the folder changes while the menu is open.
    const juce::Array<juce::File> files = kavo::listPresetFiles (kavo::presetsFolder());
    showMenu (buildPresetMenu (presetName, kavo::presetNames (files)), popupOptionsFor (presetButton),
              [editor = juce::Component::SafePointer<KavoEditor> (this), files] (int result)
              { onPresetMenuResult (editor, files, result); });
}

void KavoEditor::showPaletteMenu()
{
    showMenu (buildPaletteMenu (canvas.paletteIndex.load()), popupOptionsFor (paletteButton),
              [editor = juce::Component::SafePointer<KavoEditor> (this)] (int result)
              { onPaletteMenuResult (editor, result); });
}

void KavoEditor::showLayoutMenu()
{
    showMenu (buildLayoutMenu (canvas.layoutShape.load()), popupOptionsFor (layoutButton),
              [editor = juce::Component::SafePointer<KavoEditor> (this)] (int result)
              { onLayoutMenuResult (editor, result); });
}

void KavoEditor::showTileMenu (int tile, juce::Point<int> screenPosition)
{
    if (tile < 0 || tile >= (int) tiles.size())
        return;
    showMenu (buildTileMenu (tiles[(size_t) tile]), tileMenuOptions (screenPosition),
              [editor = juce::Component::SafePointer<KavoEditor> (this), tile] (int result)
              { onTileMenuResult (editor, tile, result); });
}

void onPresetMenuResult (juce::Component::SafePointer<KavoEditor> editor, const juce::Array<juce::File>& userPresets,
                         int result)
{
    if (editor == nullptr)
        return;
    // decodePresetMenuResult only returns indices below userPresets.size(), so the lookups below
    // stay in range.
    const PresetChoice choice = decodePresetMenuResult (result, userPresets.size());
    switch (choice.kind)
    {
        case PresetChoice::builtIn: editor->applyLayoutPreset (choice.index); break;
        case PresetChoice::load:    editor->loadPreset (userPresets[choice.index]); break;
        case PresetChoice::remove:  editor->deletePreset (userPresets[choice.index]); break;
        case PresetChoice::save:    editor->showNamePanel(); break;
        case PresetChoice::nothing: break;
    }
}

void onPaletteMenuResult (juce::Component::SafePointer<KavoEditor> editor, int result)
{
    // Results 1 to numPalettes map to palettes 0 to numPalettes − 1; 0 and other ids are ignored.
    if (editor != nullptr && inRange (result, 1, kavo::numPalettes))
        editor->setPalette (result - 1);
}

void onLayoutMenuResult (juce::Component::SafePointer<KavoEditor> editor, int result)
{
    if (editor != nullptr && inRange (result, 1, kavo::numLayoutShapes))
        editor->setLayoutShape (result - 1);
}

void onTileMenuResult (juce::Component::SafePointer<KavoEditor> editor, int tile, int result)
{
    if (editor == nullptr || tile < 0 || tile >= (int) editor->tiles.size())
        return;

    int id = 0;
    // Visual ids come back as result − 1. Meter ids come back as result − 900, so 1002 gives meter
    // 102.
    if (inRange (result, 1, kavo::numVisuals))
        id = result - 1;
    else if (inRange (result, kavo::firstMeterId + TileMenuIds::meterOffset, kavo::numMeters))
        id = result - TileMenuIds::meterOffset;
    else
        return;

    editor->tiles[(size_t) tile] = id;
    editor->canvas.setTiles (editor->tiles);
    // The tiles no longer match a named preset, so the preset name becomes "custom" before the
    // settings are saved.
    editor->presetName = "custom";
    editor->saveSettings();
    editor->repaint();
}
