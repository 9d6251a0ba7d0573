#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

class KavoEditor;

// User presets: one JSON file per preset in a folder shared by the plug-in and the
// standalone program. A preset keeps the layout shape, the tile ids, the palette and
// the five display settings; its name is its file name.
namespace kavo
{

// What a preset file holds, as applied: the shape clamped to 0..19, the tiles
// padded with id 1 and cut to the shape's tile count, the palette as read (the
// editor's setPalette clamps it) and the display settings within their safety range.
struct PresetValues
{
    int layout = 0;
    int palette = 0;
    std::vector<int> tiles;
    float glow = 0.8f;
    float speed = 1.0f;
    float sensitivity = 1.0f;
    float lineWeight = 1.0f;
    float stars = 0.6f;
};

// Files larger than this are not presets (a saved one takes a few hundred bytes).
constexpr juce::int64 maxPresetFileBytes = 1 << 20;

// "Tavorine/KAVO/presets" in the user's application-data folder, created with any
// missing parents (the outcome is not checked: a folder that cannot be made shows
// up as failed saves and an empty list), or an empty File when there is no
// application-data folder.
juce::File presetsFolder();

// The file of a preset name in folder: the name made a legal file name (of at most
// 128 characters, and cut further on a character boundary to fit the file system
// with its temporary file's name) plus ".json". Always a direct child of folder,
// whatever the name holds (a leading "~" would otherwise be read as a home folder).
// An empty File when folder is one.
juce::File presetFile (const juce::File& folder, const juce::String& name);

// The "*.json" files in folder whose names are valid UTF-8, sorted by their names
// without extension, ignoring case.
juce::Array<juce::File> listPresetFiles (const juce::File& folder);

// The names presets in files are listed under: the file names without their extension.
juce::StringArray presetNames (const juce::Array<juce::File>& files);

// The preset in text, or nothing when the text is not a JSON object. Text that
// would drive the JSON reader into deep recursion or integer overflow (nesting
// deeper than 64, integer runs of more than 18 digits, exponents of more than 9
// digits after their leading zeros, a sign without a number) is not a preset either.
std::optional<PresetValues> parsePreset (const juce::String& text);

// The preset in file, or nothing when the file is missing, unreadable, larger than
// maxPresetFileBytes or no preset.
std::optional<PresetValues> readPresetFile (const juce::File& file);

// The JSON text of a preset: members in the order layout, palette, tiles, glow,
// speed, sens, lineW, stars, written by JUCE's JSON writer.
juce::String presetText (const PresetValues& values);

// Replaces file with text (UTF-8 without byte-order mark, CR LF line ends) through
// a hidden temporary file beside it. The target is replaced only once the whole text
// is on disk, so a failed write leaves an existing file as it was. True on success.
bool replaceWithPresetText (const juce::File& file, const juce::String& text);

// Saves the editor's current arrangement as the preset name and reports it in the
// bar; does nothing when the editor is gone. A save that would replace a preset
// listed under another name is refused. Only a preset that was written becomes the
// one on screen.
void savePreset (KavoEditor* editor, const juce::String& name);

} // namespace kavo
