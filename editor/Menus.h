#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KavoEditor;

// The editor's four popup menus, built as plain menus from the values they show so
// they can be inspected without opening them, and the result handlers that carry
// out a choice later on the message thread. A handler holds only a safe pointer to
// the editor: once the editor is gone, or for 0 (dismissed) or an id outside its
// menu's ranges, it changes nothing.

// Item ids of the preset menu. The first 100 user presets load with 100 + j and are
// deleted with 200 + j; further presets get ids from 1000 on, alternately load and
// delete, so every id stays unique however many presets there are.
namespace PresetMenuIds
{
constexpr int firstBuiltIn = 1;      // built-in row + 1
constexpr int firstLoad = 100;       // load user preset j < 100
constexpr int firstDelete = 200;     // delete user preset j < 100
constexpr int saveCurrent = 900;     // "save current as..."
constexpr int firstExtended = 1000;  // user presets from 100 on
constexpr int numCompact = 100;      // user presets with ids in the two ranges above

int loadId (int preset);
int deleteId (int preset);
} // namespace PresetMenuIds

// What a preset menu result asks for, given the number of user presets listed in
// the menu that produced it. index is the built-in row or the user preset's position.
struct PresetChoice
{
    enum Kind { nothing, builtIn, load, remove, save };
    Kind kind = nothing;
    int index = -1;

    bool operator== (const PresetChoice& other) const { return kind == other.kind && index == other.index; }
};
PresetChoice decodePresetMenuResult (int result, int numUserPresets);

// Item ids of the tile menu: visual v is v + 1, meter 100 + k is 1000 + k.
namespace TileMenuIds
{
constexpr int meterOffset = 900;  // meter id + 900
}

// The menus, built from the values they tick.
juce::PopupMenu buildPresetMenu (const juce::String& presetName, const juce::StringArray& userPresets);
juce::PopupMenu buildPaletteMenu (int paletteIndex);
juce::PopupMenu buildLayoutMenu (int layoutShape);
juce::PopupMenu buildTileMenu (int tileId);

// The tile menu's own options: a 1 x 1 target at the click's screen position.
juce::PopupMenu::Options tileMenuOptions (juce::Point<int> screenPosition);

// Result handlers. The preset handler works on the files listed when its menu was
// built: it loads a preset by the name it was listed under and deletes the very file
// listed. The tile handler checks the tile index against the tiles of the moment.
void onPresetMenuResult (juce::Component::SafePointer<KavoEditor> editor, const juce::Array<juce::File>& userPresets,
                         int result);
void onPaletteMenuResult (juce::Component::SafePointer<KavoEditor> editor, int result);
void onLayoutMenuResult (juce::Component::SafePointer<KavoEditor> editor, int result);
void onTileMenuResult (juce::Component::SafePointer<KavoEditor> editor, int tile, int result);
