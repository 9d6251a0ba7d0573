// The editor's layout, palette and settings operations: stepping through and
// applying the built-in layouts, choosing a layout shape or a palette, and keeping
// the settings in the processor's state tree.
#include "editor/KavoEditor.h"

#include "editor/EditorText.h"
#include "editor/LayoutPresets.h"
#include "editor/StateValues.h"
#include "editor/UserPresets.h"
#include "engine/KavoProcessor.h"
#include "meters/MeterState.h"
#include "render/Palette.h"

namespace
{
// The shape index is clamped, so a stored or environment value out of range takes the tile count
// of the first or last shape.
int tileCountOf (int shape)
{
    return kavo::layoutShapes[juce::jlimit (0, kavo::numLayoutShapes - 1, shape)].count;
}

// A missing property yields the setting's fallback, and restoreDisplaySetting also receives that
// fallback for values it rejects.
float readSetting (const juce::ValueTree& tree, const kavo::DisplaySetting& setting)
{
    return kavo::restoreDisplaySetting (tree.getProperty (setting.property, setting.fallback), setting.fallback);
}
} // namespace

void KavoEditor::stepLayoutPreset (int direction)
{
    // The list is read from disk on every step, so presets added or removed meanwhile count at
    // once. Built-in names come first, then user preset names.
    const juce::Array<juce::File> userPresets = kavo::listPresetFiles (kavo::presetsFolder());
    juce::StringArray names;
    for (const auto& preset : kavo::layoutPresets)
        names.add (preset.name);
    names.addArray (kavo::presetNames (userPresets));

    const int count = names.size();
    const int found = names.indexOf (presetName);
    int row = 0;
    // Adding count keeps the left operand non-negative when stepping back. With 5 names, found 4
    // and direction 1 the row is (5+1+4)%5 = 0; found 0 and direction -1 gives (5-1+0)%5 = 4. An
    // unknown name such as "custom" starts at the first or the last row.
    if (found >= 0)
        row = (count + direction + found) % count;
    else
        row = direction > 0 ? 0 : count - 1;

    // A user preset that does not load (removed since the list was read, or
    // unreadable) is passed over in the same direction, so stepping never sticks on
    // it. Built-in rows always apply, so this ends within one round.
    const int step = direction > 0 ? 1 : -1;
    // Rows past the built-ins index userPresets shifted by numLayoutPresets, and loadPreset
    // applies the preset itself when it succeeds.
    while (row >= kavo::numLayoutPresets && ! loadPreset (userPresets[row - kavo::numLayoutPresets]))
        row = (count + step + row) % count;
    if (row < kavo::numLayoutPresets)
        applyLayoutPreset (row);

    // The position is shown 1-based, e.g. row 2 of 12 reads "3 / 12".
    showStatus (juce::String (row + 1) + " / " + juce::String (count), 1.5);
}

void KavoEditor::setAccent (int palette)
{
    // Every bar button shares the palette's first stop as its accent, drawn fully opaque.
    const juce::Colour accent = opaqueColour (kavo::palettes[juce::jlimit (0, kavo::numPalettes - 1, palette)].stop1);
    for (auto* button : barButtons)
    {
        button->accent = accent;
        button->repaint();
    }
}

void KavoEditor::setPalette (int index)
{
    const int palette = juce::jlimit (0, kavo::numPalettes - 1, index);
    canvas.paletteIndex.exchange (palette);
    setAccent (palette);
    saveSettings();
    repaint();
}

void KavoEditor::setLayoutShape (int shape)
{
    shape = juce::jlimit (0, kavo::numLayoutShapes - 1, shape);
    const size_t count = (size_t) tileCountOf (shape);
    // New tiles are filled from padTileIds in turn, keyed by position. Growing from 2 to 4 tiles
    // adds padTileIds[2] and padTileIds[3], wrapped by numPadTileIds. Shrinking drops tiles from
    // the end.
    while (tiles.size() < count)
        tiles.push_back (kavo::padTileIds[tiles.size() % kavo::numPadTileIds]);
    tiles.resize (count);

    canvas.layoutShape.exchange (shape);
    canvas.setTiles (tiles);
    // Any hand-picked shape no longer matches a preset, so the name becomes "custom".
    presetName = "custom";
    saveSettings();
    repaint();
}

void KavoEditor::applyLayoutPreset (int row)
{
    const kavo::LayoutPreset& preset = kavo::layoutPresets[juce::jlimit (0, kavo::numLayoutPresets - 1, row)];
    canvas.layoutShape.exchange (preset.shape);
    // Only the first tileCountOf(shape) ids of the preset are copied.
    tiles.assign (preset.tileIds, preset.tileIds + tileCountOf (preset.shape));
    presetName = preset.name;
    setPalette (preset.palette);
    canvas.setTiles (tiles);
    saveSettings();
    repaint();
}

void KavoEditor::saveSettings()
{
    // The tile text is formatted before the lock is taken, so the lock covers only the property
    // writes.
    const juce::String tileText = kavo::formatTileList (tiles);

    const juce::ScopedLock lock (proc.stateLock);
    // Without a valid state tree nothing is stored and stateEdits is not counted.
    if (! proc.state.isValid())
        return;
    proc.state.setProperty ("layout", canvas.layoutShape.load(), nullptr);
    proc.state.setProperty ("palette", canvas.paletteIndex.load(), nullptr);
    proc.state.setProperty ("glow", (double) canvas.glow.load(), nullptr);
    proc.state.setProperty ("speed", (double) canvas.speed.load(), nullptr);
    proc.state.setProperty ("sens", (double) canvas.sensitivity.load(), nullptr);
    proc.state.setProperty ("lineW", (double) canvas.lineWeight.load(), nullptr);
    proc.state.setProperty ("stars", (double) canvas.stars.load(), nullptr);
    proc.state.setProperty ("target", canvas.loudnessTarget.load(), nullptr);
    proc.state.setProperty ("auto", canvas.autoCycleBars.load(), nullptr);
    proc.state.setProperty ("preset", presetName, nullptr);
    proc.state.setProperty ("tiles", tileText, nullptr);
    // The counter is bumped once per completed save.
    proc.stateEdits.fetch_add (1);
}

void KavoEditor::loadSettings()
{
    juce::ValueTree tree;
    {
        const juce::ScopedLock lock (proc.stateLock);
        // A copy is taken so the lock is not held while the settings are applied below.
        tree = proc.state.createCopy();
    }

    // Without a "layout" property nothing has been saved yet. The "control room" preset is
    // applied, or row 0 when no preset has that name. That call saves, so the next load takes the
    // path below.
    if (! tree.hasProperty ("layout"))
    {
        int row = 0;
        for (int i = 0; i < kavo::numLayoutPresets; ++i)
        {
            if (juce::String (kavo::layoutPresets[i].name) == "control room")
            {
                row = i;
                break;
            }
        }
        applyLayoutPreset (row);
        return;
    }

    // Each value is clamped to its valid range, and a property of an unusable type falls back to
    // the given default.
    const int shape = juce::jlimit (0, kavo::numLayoutShapes - 1, kavo::varToInt (tree.getProperty ("layout"), 0));
    const int palette = juce::jlimit (0, kavo::numPalettes - 1, kavo::varToInt (tree.getProperty ("palette", 0), 0));
    canvas.layoutShape.exchange (shape);
    canvas.paletteIndex.exchange (palette);
    canvas.glow.exchange (readSetting (tree, kavo::glowSetting));
    canvas.speed.exchange (readSetting (tree, kavo::speedSetting));
    canvas.sensitivity.exchange (readSetting (tree, kavo::sensitivitySetting));
    canvas.lineWeight.exchange (readSetting (tree, kavo::lineWeightSetting));
    canvas.stars.exchange (readSetting (tree, kavo::starsSetting));
    canvas.loudnessTarget.exchange (
        juce::jlimit (0, kavo::numLoudnessTargets - 1, kavo::varToInt (tree.getProperty ("target", 0), 0)));
    const int bars = kavo::varToInt (tree.getProperty ("auto", 0), 0);
    canvas.autoCycleBars.exchange (bars);

    // The AUTO label is set before layoutBar, so the button's width fits text such as "AUTO 8".
    setAutoLabel (bars);
    layoutBar();

    // A stored name longer than maxPresetNameLength is cut to that length.
    presetName = kavo::varToText (tree.getProperty ("preset", "custom"), "custom")
                     .substring (0, kavo::maxPresetNameLength);

    tiles = kavo::parseTileList (kavo::varToText (tree.getProperty ("tiles", "1"), "1"));
    // A list that is too short is padded with tile 1, and one that is too long is cut to the
    // shape's count.
    tiles.resize ((size_t) tileCountOf (shape), 1);

    canvas.setTiles (tiles);
    setAccent (palette);
    repaint();
}
