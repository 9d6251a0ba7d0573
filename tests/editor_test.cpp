/*
 * Tests the plug-in editor, its processor's saved state and the helpers they share: stored and
 * start-up settings, keys, the bar and its buttons, the status line, filming, the tile overlay,
 * presets, palettes, text measuring and state value parsing. Most tests use the EditorTest
 * fixture, which clears the start-up environment, gives the editor a clock the test sets by hand
 * and reads the processor's state tree under its lock. Tests that need a different stored tree
 * build it first and open the editor on it with EditorOnSettings. Timer ticks are driven by
 * calling timerCallback directly, so every timed effect happens at a clock value the test chose.
 */
#include "editor/EditorText.h"
#include "editor/KavoEditor.h"
#include "editor/KavoLookAndFeel.h"
#include "editor/LayoutPresets.h"
#include "editor/SettingsPanel.h"
#include "editor/StateValues.h"
#include "editor/TileNames.h"
#include "engine/KavoProcessor.h"
#include "engine/StateStream.h"
#include "platform/FontShim.h"
#include "render/Palette.h"
#include "support/IllFormedUtf8.h"
#include "support/MessageLoop.h"
#include "support/MouseEvents.h"
#include "support/ScopedEnvironment.h"
#include "support/StandInOpener.h"
#include "support/StateBytes.h"
#include "support/TempFolder.h"
#include "tools/common/HeadlessDisplay.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's heap interface (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace
{
// Non-finite values fed into stored settings, where the editor is expected to treat them as absent
// and fall back to defaults.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Every start-up variable the editor reads; the fixture unsets each one so a value in the test
// runner's own environment cannot change the expected defaults.
const char* const environmentNames[] = { "KAVO_TILES", "KAVO_LAYOUT", "KAVO_PALETTE", "KAVO_AUDITION",
                                         "KAVO_FILM", "KAVO_FILM_SIZE", "KAVO_FILM_MOV" };

using kavo::test::mouseAt;
using kavo::test::ScopedEnvironment;

// Palette stops hold float channels; this builds the opaque colour that the bar buttons are
// expected to use as their accent, so the two compare exactly.
juce::Colour rgbColour (const kavo::Rgb& c)
{
    return juce::Colour::fromFloatRGBA (c.r, c.g, c.b, 1.0f);
}

// Turns a braced list into a std::vector<int> so EXPECT_EQ can compare it directly with the
// editor's tile vectors and print both on failure.
std::vector<int> tileIds (std::initializer_list<int> ids) { return ids; }

// Bytes the program holds on the heap: AddressSanitizer's count in the sanitizer
// tree (it replaces the C library's heap), the C library's otherwise.
double liveHeapBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the C library's heap counters miss the sanitizer's own allocator, so
    // its live-byte count is read instead.
    return (double) __sanitizer_get_current_allocated_bytes();
#else
    // uordblks counts bytes in use in ordinary heap blocks and hblkhd the bytes in blocks mapped
    // on their own, so together they are the bytes allocated and not yet freed.
    const auto heap = mallinfo2();
    return (double) heap.uordblks + (double) heap.hblkhd;
#endif
}

// A state tree holding the given stored settings, set in order (a later one wins).
juce::ValueTree storedSettings (const juce::NamedValueSet& settings)
{
    // The root type "KAVO" matches the tree the processor itself builds, so a restore can treat
    // this tree as its own.
    juce::ValueTree tree ("KAVO");
    for (const auto& s : settings)
        tree.setProperty (s.name, s.value, nullptr);
    return tree;
}

// Trees, properties and array values, as the state validator counts them, of a
// tree without array properties.
int elementsOf (const juce::ValueTree& tree)
{
    // Counts the tree itself plus one per property, then recurses into children; for example a
    // root with two properties and one child holding one property gives (1 + 2) + (1 + 1) = 5.
    int n = 1 + tree.getNumProperties();
    for (const auto& child : tree)
        n += elementsOf (child);
    return n;
}

// The tree with an array property "junk" of void values that brings it to the
// given number of elements.
juce::ValueTree paddedTo (juce::ValueTree tree, int elements)
{
    // The "junk" property counts as one element and each void value in it as one more, hence the
    // extra minus one; for a bare tree (1 element) padded to 10 the array gets 10 - 1 - 1 = 8
    // values, and 1 + 1 + 8 = 10.
    juce::Array<juce::var> values;
    values.resize (elements - elementsOf (tree) - 1);
    tree.setProperty ("junk", values, nullptr);
    return tree;
}

// A fresh processor with the given stored settings, and an editor opened on it.
struct EditorOnSettings
{
    // The stored tree is set before the editor exists, so the editor's constructor loads exactly
    // these settings; this helper uses its own processor and no test clock, for tests that only
    // check what loading produces.
    explicit EditorOnSettings (const juce::NamedValueSet& settings)
    {
        processor.state = storedSettings (settings);
        editor = std::make_unique<KavoEditor> (processor);
    }

    KavoProcessor processor;
    std::unique_ptr<KavoEditor> editor;
};

// A processor and an editor on it, with the start-up environment cleared and the
// editor's clock under the test's control.
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ScopedEnvironment restores each variable when the fixture ends, so clearing them here
        // does not leak into other tests.
        for (const char* name : environmentNames)
            environment.set (name, nullptr);
        // Stepping through presets lists the user presets: those of a home of its own.
        environment.set ("HOME", home.folder.getFullPathName().toRawUTF8());
    }

    KavoEditor& openEditor()
    {
        // Replacing the editor destroys any previous one first only after the new one is built, so
        // two editors briefly share the processor; tests rely on that being harmless.
        editor = std::make_unique<KavoEditor> (processor);
        // Every time the editor reads goes through this lambda, so status expiry, film blinking
        // and the show box's fade follow clockSeconds as the test moves it.
        editor->clock = [this] { return clockSeconds; };
        return *editor;
    }

    // Opens the editor on a state tree holding the given properties.
    KavoEditor& openEditorOn (const juce::NamedValueSet& properties)
    {
        // Replaces the processor's tree before construction so the editor's first load reads these
        // properties rather than a new default state.
        processor.state = storedSettings (properties);
        return openEditor();
    }

    juce::var stored (const char* name)
    {
        // The processor's tree is also touched from other threads, so reads in tests take the same
        // lock the plug-in uses.
        const juce::ScopedLock lock (processor.stateLock);
        return processor.state.getProperty (name);
    }

    // A temporary folder used as HOME, so stepping through presets only sees user presets made by
    // the test, none from the machine running it.
    kavo::test::TempFolder home { "kavo_home" };
    ScopedEnvironment environment;
    // Starts well above zero so tests can step the clock back and forth without reaching negative
    // times.
    double clockSeconds = 1000.0;
    KavoProcessor processor;
    std::unique_ptr<KavoEditor> editor;
};

// ---------------------------------------------------------------------------
// Construction and stored state

TEST_F (EditorTest, NewStateOpensControlRoomAndStoresEverySetting)
{
    // With no stored layout, a new state is expected to open at the default size with the "control
    // room" preset, its five tiles, shape 17 and palette 2, and to hand the same tiles to the
    // canvas.
    KavoEditor& e = openEditor();

    EXPECT_EQ (e.getWidth(), 1100);
    EXPECT_EQ (e.getHeight(), 680);
    EXPECT_EQ (e.presetName, "control room");
    EXPECT_EQ (e.tiles, tileIds ({ 6, 4, 100, 102, 104 }));
    EXPECT_EQ (e.canvas.layoutShape.load(), 17);
    EXPECT_EQ (e.canvas.paletteIndex.load(), 2);
    EXPECT_EQ (e.canvas.requestedTiles, e.tiles);

    // Eleven settings in a fixed order with fixed types, then the size.
    const char* names[] = { "layout", "palette", "glow", "speed", "sens", "lineW", "stars",
                            "target", "auto", "preset", "tiles", "w", "h" };
    // The first open saves straight away, so the tree already holds every setting; the lock keeps
    // the renderer or audio side from changing it while the test reads.
    const juce::ScopedLock lock (processor.stateLock);
    ASSERT_EQ (processor.state.getNumProperties(), 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (processor.state.getPropertyName (i).toString(), names[i]) << i;

    // Types are checked too, because restore code reads ints and doubles differently; glow is
    // stored as the float 0.8 widened to double, not as the double 0.8.
    const auto& s = processor.state;
    for (const char* name : { "layout", "palette", "target", "auto", "w", "h" })
        EXPECT_TRUE (s.getProperty (name).isInt()) << name;
    for (const char* name : { "glow", "speed", "sens", "lineW", "stars" })
        EXPECT_TRUE (s.getProperty (name).isDouble()) << name;
    EXPECT_TRUE (s.getProperty ("preset").isString());
    EXPECT_EQ (s.getProperty ("tiles").toString(), "6,4,100,102,104");
    EXPECT_EQ ((double) s.getProperty ("glow"), (double) 0.8f);
    EXPECT_EQ ((int) s.getProperty ("w"), 1100);
    EXPECT_EQ ((int) s.getProperty ("h"), 680);
}

TEST_F (EditorTest, StoredSizeIsUsedOnlyWhenLargeEnough)
{
    // Stored width and height may be of any var type; the expected pair is the editor size after
    // loading them.
    struct Case
    {
        juce::var w, h;
        int expectedW, expectedH;
    };
    // Within 520..8192 both sides are used; a finite value outside that range makes both fall back
    // to 1100 x 680, while a non-finite width alone reads as missing and the stored height is
    // still kept; numeric strings such as "800" are read as numbers.
    const Case cases[] = {
        { 519, 900, 1100, 680 },
        { 900, 319, 1100, 680 },
        { 520, 320, 520, 320 },
        { 1400, 900, 1400, 900 },
        { 8192, 8192, 8192, 8192 },
        { 8193, 900, 1100, 680 },
        { 900, 1e300, 1100, 680 },   // saturates, far beyond the limits
        { nan, 900, 1100, 900 },     // a non-finite width reads as absent
        { "800", "600", 800, 600 },
    };
    for (const auto& c : cases)
    {
        const EditorOnSettings opened ({ { "w", c.w }, { "h", c.h } });
        const KavoEditor& e = *opened.editor;
        EXPECT_EQ (e.getWidth(), c.expectedW) << c.w.toString();
        EXPECT_EQ (e.getHeight(), c.expectedH) << c.w.toString();
    }
}

TEST_F (EditorTest, SettingsSurviveTheStateStream)
{
    {
        // The first editor is set up through its own setters and then destroyed, so the restored
        // values must come only from the bytes the processor writes.
        KavoEditor& e = openEditor();
        // Shape 12 is applied after this two-id list, so setLayoutShape pads it from its default
        // row to six ids: 9, 101, 6, 9, 30, 12, which is what the restored editor expects.
        e.tiles = { 9, 101 };
        e.setLayoutShape (12);
        e.setPalette (5);
        e.canvas.glow.store (1.5f);
        e.canvas.speed.store (0.25f);
        e.canvas.sensitivity.store (1.7f);
        e.canvas.lineWeight.store (2.0f);
        e.canvas.stars.store (0.1f);
        e.canvas.loudnessTarget.store (7);
        e.canvas.autoCycleBars.store (8);
        // Direct stores into the canvas atomics do not save on their own; this call writes them
        // into the state tree before it is streamed.
        e.saveSettings();
        editor.reset();
    }

    // Round trip through getStateInformation and setStateInformation on a second processor, the
    // path a host uses to save and reload a session.
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    KavoProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    KavoEditor e (restored);

    EXPECT_EQ (e.canvas.layoutShape.load(), 12);
    EXPECT_EQ (e.canvas.paletteIndex.load(), 5);
    EXPECT_EQ (e.tiles, tileIds ({ 9, 101, 6, 9, 30, 12 }));
    // Changing the shape away from a preset makes the name "custom", and that name is what was
    // saved.
    EXPECT_EQ (e.presetName, "custom");
    EXPECT_EQ (e.canvas.glow.load(), 1.5f);
    EXPECT_EQ (e.canvas.speed.load(), 0.25f);
    EXPECT_EQ (e.canvas.sensitivity.load(), 1.7f);
    EXPECT_EQ (e.canvas.lineWeight.load(), 2.0f);
    EXPECT_EQ (e.canvas.stars.load(), 0.1f);
    EXPECT_EQ (e.canvas.loudnessTarget.load(), 7);
    EXPECT_EQ (e.canvas.autoCycleBars.load(), 8);
    // An auto period above zero lights the button and shows the period in its label, in the accent
    // of the restored palette.
    EXPECT_EQ (e.autoButton.text, "AUTO 8");
    EXPECT_TRUE (e.autoButton.lit);
    EXPECT_EQ (e.autoButton.accent, rgbColour (kavo::palettes[5].stop1));
}

TEST_F (EditorTest, WhateverThePluginSavesItAcceptsAgainAtTheCaps)
{
    // The editor's first save on a new state writes exactly the properties the
    // restore keeps room for.
    juce::ValueTree settings;
    {
        KavoProcessor fresh;
        KavoEditor e (fresh);
        e.saveSettings();
        settings = fresh.state.createCopy();
    }
    ASSERT_EQ (settings.getNumProperties(), (int) std::size (kavo::editorStateProperties));
    for (const char* name : kavo::editorStateProperties)
        EXPECT_TRUE (settings.hasProperty (name)) << name;

    // The restore is expected to accept a tree only if the editor's own properties can still be
    // added without passing maxStateElements: a tree without them needs that much room left, a
    // tree that already holds them may fill the cap exactly.
    const int cap = maxStateElements;
    const int room = (int) std::size (kavo::editorStateProperties);
    struct Case
    {
        const char* what;
        juce::ValueTree tree;
        bool accepted;
    };
    // Each case pads a tree to an exact element count and says whether setStateInformation should
    // keep it; rejected trees leave the processor's state unequal to the input.
    const Case cases[] = {
        { "bare tree with room for the settings", paddedTo (juce::ValueTree ("KAVO"), cap - room), true },
        { "bare tree one element short of that room", paddedTo (juce::ValueTree ("KAVO"), cap - room + 1), false },
        { "bare tree at the cap", paddedTo (juce::ValueTree ("KAVO"), cap), false },
        { "settings at the cap", paddedTo (settings.createCopy(), cap), true },
        { "settings past the cap", paddedTo (settings.createCopy(), cap + 1), false },
        { "deepest nesting with room for the settings",
          paddedTo (kavo::test::nestedTrees (maxStateDepth), cap - room), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        KavoProcessor first;
        // bytesOf serialises the tree as the host would hand it back, so the processor's validator
        // runs on these exact bytes.
        const auto bytes = kavo::test::bytesOf (c.tree);
        first.setStateInformation (bytes.data(), (int) bytes.size());
        {
            const juce::ScopedLock lock (first.stateLock);
            EXPECT_EQ (first.state.isEquivalentTo (c.tree), c.accepted);
        }
        if (! c.accepted)
            continue;

        {
            // Accepted trees are opened and saved; the saved bytes must be accepted again, so
            // whatever the editor writes after loading a tree at the caps never pushes it past
            // them.
            KavoEditor e (first);
            e.saveSettings();
        }
        juce::MemoryBlock saved;
        first.getStateInformation (saved);
        KavoProcessor second;
        second.setStateInformation (saved.getData(), (int) saved.getSize());
        // Both locks are taken so neither tree changes while they are compared.
        const juce::ScopedLock lock (first.stateLock);
        const juce::ScopedLock secondLock (second.stateLock);
        EXPECT_TRUE (first.state.hasProperty ("layout"));
        EXPECT_TRUE (second.state.isEquivalentTo (first.state));
    }
}

TEST_F (EditorTest, DisplaySettingsRestoreAsStoredWithinTheSafetyLimits)
{
    // Finite values come back as stored (and are saved again so), limited only to
    // 0..100; non-finite ones fall back to the defaults.
    enum Field { glow, speed, sens, lineW, stars };
    // Each case stores one display setting as the given var and names the canvas field and the
    // float it should load as; the rest of the tree only sets the layout so the stored settings
    // are used.
    struct Case
    {
        const char* property;
        juce::var value;
        Field field;
        float expected;
    };
    // Finite numbers are limited to 0..100 (-1 becomes 0, 1e9 and 100.5 become 100), numeric
    // strings are parsed, and NaN, infinities and "1e999" fall back to the defaults: glow 0.8,
    // speed 1, sensitivity 1, stars 0.6.
    const Case cases[] = {
        { "glow", 5.0, glow, 5.0f },       { "glow", 1.25, glow, 1.25f },     { "glow", -1.0, glow, 0.0f },
        { "glow", nan, glow, 0.8f },       { "speed", 0.0, speed, 0.0f },     { "speed", -3.0, speed, 0.0f },
        { "speed", 1e9, speed, 100.0f },   { "speed", inf, speed, 1.0f },     { "sens", 10, sens, 10.0f },
        { "sens", 0.1, sens, 0.1f },       { "sens", -inf, sens, 1.0f },      { "lineW", 0.1, lineW, 0.1f },
        { "lineW", 100.5, lineW, 100.0f }, { "stars", 1.5, stars, 1.5f },     { "stars", "0.25", stars, 0.25f },
        { "stars", "nan", stars, 0.6f },   { "stars", "1e999", stars, 0.6f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.property << " = " << c.value.toString());
        EditorOnSettings opened ({ { "layout", 9 }, { c.property, c.value } });
        KavoEditor& e = *opened.editor;
        // Indexed by the Field enum, so the enum's order must match this array's order.
        const std::atomic<float>* fields[] = { &e.canvas.glow, &e.canvas.speed, &e.canvas.sensitivity,
                                               &e.canvas.lineWeight, &e.canvas.stars };
        EXPECT_EQ (fields[c.field]->load(), c.expected);

        // setPalette saves all settings, so the value written back can be checked against what was
        // loaded.
        e.setPalette (3);  // any change saves every setting
        const juce::ScopedLock lock (opened.processor.stateLock);
        EXPECT_EQ ((double) opened.processor.state.getProperty (c.property), (double) c.expected);
    }
}

TEST_F (EditorTest, IntegerSettingsLoad)
{
    struct Case
    {
        const char* property;
        juce::var value;
        int shape, palette, target, autoBars;
    };
    // Settings not stored load as 0, except the layout which is 9 from the base tree. Layout is
    // kept within 0..19 (25 and 1e300 become 19, -1 and NaN become 0, "7x" reads its leading 7);
    // palette within 0..13; target within the table; the auto period keeps negatives and saturates
    // huge values at INT_MAX.
    const Case cases[] = {
        { "layout", 25, 19, 0, 0, 0 },
        { "layout", -1, 0, 0, 0, 0 },
        { "layout", "7x", 7, 0, 0, 0 },
        { "layout", 1e300, 19, 0, 0, 0 },
        { "layout", nan, 0, 0, 0, 0 },
        { "palette", -3, 9, 0, 0, 0 },
        { "palette", 99, 9, 13, 0, 0 },
        { "target", 12, 9, 0, 8, 0 },
        { "auto", -5, 9, 0, 0, -5 },
        { "auto", "99999999999", 9, 0, 0, INT_MAX },
        { "auto", (juce::int64) 1 << 40, 9, 0, 0, INT_MAX },
    };
    for (const auto& c : cases)
    {
        const EditorOnSettings opened ({ { "layout", 9 }, { c.property, c.value } });
        KavoEditor& e = *opened.editor;
        const auto label = juce::String (c.property) + " = " + c.value.toString();
        EXPECT_EQ (e.canvas.layoutShape.load(), c.shape) << label;
        EXPECT_EQ (e.canvas.paletteIndex.load(), c.palette) << label;
        EXPECT_EQ (e.canvas.loudnessTarget.load(), c.target) << label;
        EXPECT_EQ (e.canvas.autoCycleBars.load(), c.autoBars) << label;
    }
}

// A stored loudness target is read into the table of targets, whatever it holds:
// the meters, the settings panel's list and a click on the meter's target line
// all start from a row of the table, and the click steps to the next row.
TEST_F (EditorTest, StoredLoudnessTargetIsLimitedToTheTable)
{
    // Index of the table's last row; out-of-range stored targets are expected to land on row 0 or
    // on this one.
    const int last = kavo::numLoudnessTargets - 1;
    const std::pair<juce::var, int> cases[] = {
        { 3, 3 },       { 0, 0 },         { last, last },       { -1, 0 },
        { INT_MIN, 0 }, { INT_MAX, last }, { last + 1, last },   { "99999999999", last },
    };
    for (const auto& [value, target] : cases)
    {
        SCOPED_TRACE (value.toString());
        // Layout 0 with tile 102 gives one tile, the one that receives the target-step event
        // posted below as tile 0.
        EditorOnSettings opened ({ { "layout", 0 }, { "tiles", "102" }, { "target", value } });
        KavoEditor& e = *opened.editor;
        EXPECT_EQ (e.canvas.loudnessTarget.load(), target);
        // The panel's combo box ids start at 1, so row r is shown as id r + 1.
        EXPECT_EQ (SettingsPanel (&e.canvas, &e, {}).targetBox.getSelectedId(), target + 1);

        // The event is only queued; applyTileChanges is the step the renderer runs each frame to
        // act on queued tile events.
        e.canvas.postTileEvent ({ 0, kavo::nextTargetAction });
        e.canvas.applyTileChanges();
        // The step wraps, so from the last row it returns to row 0.
        EXPECT_EQ (e.canvas.loudnessTarget.load(), (target + 1) % kavo::numLoudnessTargets);
    }
}

// The loudness meter's target line steps the target in the renderer (the click
// reaches it as a tile event); the editor saves the new target as it saves a
// choice in the settings panel, so the plug-in's state holds it.
TEST_F (EditorTest, TargetSteppedOnTheLoudnessMeterIsSaved)
{
    KavoEditor& e = openEditorOn ({ { "layout", 0 }, { "tiles", "102" }, { "target", 7 } });
    // Starting at target 7 the steps give 8, then wrap to 0, then 1; each must be written to the
    // state on the next timer tick.
    for (const int expected : { 8, 0, 1 })
    {
        // stateEdits changes on every save, so comparing it before and after a tick shows whether
        // that tick saved.
        const juce::uint32 edits = processor.stateEdits.load();
        e.canvas.postTileEvent ({ 0, kavo::nextTargetAction });
        e.canvas.applyTileChanges();  // the renderer's next frame
        // The renderer changes the target on its own thread; the editor notices on its timer and
        // saves, as it does for a choice in the settings panel.
        e.timerCallback();
        EXPECT_EQ ((int) stored ("target"), expected);
        EXPECT_NE (processor.stateEdits.load(), edits);
    }

    // A timer tick without a click saves nothing.
    const juce::uint32 edits = processor.stateEdits.load();
    // A tick with no new target must not bump stateEdits, so a host is not told the state changed
    // on every tick.
    e.timerCallback();
    EXPECT_EQ (processor.stateEdits.load(), edits);
}

TEST_F (EditorTest, StoredTileTextIsPaddedAndCutToTheShape)
{
    struct Case
    {
        int shape;
        std::optional<juce::String> text;
        std::vector<int> expected;
    };
    // Stored text is split at every comma with empty or non-numeric fields read as 0, leading
    // white space and trailing junk ignored, and huge values saturated; loading pads a short list
    // with 1s up to the shape's tile count and cuts a long one.
    const Case cases[] = {
        { 7, juce::String ("1,,3"), { 1, 0, 3 } },
        { 9, juce::String (""), { 1, 1, 1, 1 } },
        { 9, std::nullopt, { 1, 1, 1, 1 } },
        { 2, juce::String ("1,2,3,4,5,6,7"), { 1, 2 } },
        { 7, juce::String (",5,"), { 0, 5, 0 } },
        { 9, juce::String (" 12abc, -3"), { 12, -3, 1, 1 } },
        { 2, juce::String ("99999999999,-99999999999"), { INT_MAX, INT_MIN } },
    };
    for (const auto& c : cases)
    {
        juce::NamedValueSet settings { { "layout", c.shape } };
        // A missing optional means the "tiles" property is left out entirely, which must load like
        // an empty string.
        if (c.text)
            settings.set ("tiles", *c.text);
        const EditorOnSettings opened (settings);
        const KavoEditor& e = *opened.editor;
        EXPECT_EQ (e.tiles, c.expected) << (c.text ? *c.text : juce::String ("(absent)"));
        EXPECT_EQ (e.canvas.requestedTiles, c.expected);
    }
}

TEST_F (EditorTest, DamagedTextPropertiesAreReadSafely)
{
    // Hand-edited or damaged states: absurdly long texts and values of other types
    // in the text properties, on shape 9 ("2 x 2").
    std::string tileText = "7,3,";
    // About two megabytes of tile text; the parser must read only the first nine ids rather than
    // the whole string.
    while (tileText.size() < (1u << 21))
        tileText += "12,";
    const juce::String longTiles (tileText);
    const juce::String longName (std::string (1u << 21, 'x'));
    struct Case
    {
        juce::var preset, tiles;
        juce::String expectedName;
        std::vector<int> expectedTiles;
    };
    // Preset names are cut to 128 characters; a non-string preset is shown as its text ("12", "1"
    // for true) except NaN, which reads as "custom"; numeric tiles are read as one id, 2.5 as 2,
    // and NaN gives no ids, so padding yields all 1s.
    const Case cases[] = {
        { longName, longTiles, longName.substring (0, 128), { 7, 3, 12, 12 } },
        { nan, nan, "custom", { 1, 1, 1, 1 } },
        { 12, 5, "12", { 5, 1, 1, 1 } },
        { true, 2.5, "1", { 2, 1, 1, 1 } },
    };
    for (const auto& c : cases)
    {
        const EditorOnSettings opened ({ { "layout", 9 }, { "preset", c.preset }, { "tiles", c.tiles } });
        KavoEditor& e = *opened.editor;
        EXPECT_EQ (e.presetName, c.expectedName);
        EXPECT_EQ (e.tiles, c.expectedTiles);

        // The bar shows the name; a label wider than its button ends in an ellipsis
        // and keeps clear of the button's left edge, next to the < button.
        e.timerCallback();
        EXPECT_EQ (e.presetButton.text, c.expectedName.toUpperCase());
        // Snapshots only the bar strip, whose height is KavoEditor::barHeight.
        const juce::Image bar = e.createComponentSnapshot ({ 0, 0, e.getWidth(), KavoEditor::barHeight });
        bool inkAtLeftEdge = false;
        // Scans the leftmost six pixel columns of the preset button across the bar's height; any
        // pixel differing from the bar's colour means the label ran into the edge next to the
        // previous-preset button.
        for (int y = 0; y < KavoEditor::barHeight; ++y)
            for (int x = e.presetButton.getX(); x < e.presetButton.getX() + 6; ++x)
                inkAtLeftEdge = inkAtLeftEdge || bar.getPixelAt (x, y) != barColour;
        EXPECT_FALSE (inkAtLeftEdge) << c.expectedName.length();
    }
}

TEST_F (EditorTest, AutoPeriodFromStateSetsTheButton)
{
    struct Case
    {
        int bars;
        const char* label;
        bool lit;
    };
    // A period of 0 or below leaves the button dark and labelled plain "AUTO", yet the stored
    // negative value is still loaded into the canvas as it is.
    const Case cases[] = { { 0, "AUTO", false }, { 16, "AUTO 16", true }, { -2, "AUTO", false } };
    for (const auto& c : cases)
    {
        const EditorOnSettings opened ({ { "layout", 9 }, { "auto", c.bars } });
        const KavoEditor& e = *opened.editor;
        EXPECT_EQ (e.autoButton.text, c.label);
        EXPECT_EQ (e.autoButton.lit, c.lit);
        EXPECT_EQ (e.canvas.autoCycleBars.load(), c.bars);
    }
}

TEST_F (EditorTest, StateWithoutLayoutAppliesControlRoomAndIgnoresTheRest)
{
    // Without a stored "layout" the tree counts as new: the control room defaults are applied,
    // other stored values are ignored, and the first save overwrites them.
    KavoEditor& e = openEditorOn ({ { "palette", 5 }, { "glow", 1.9 }, { "tiles", "1,2" } });
    EXPECT_EQ (e.presetName, "control room");
    EXPECT_EQ (e.canvas.paletteIndex.load(), 2);
    EXPECT_EQ (e.canvas.layoutShape.load(), 17);
    EXPECT_EQ (e.canvas.glow.load(), 0.8f);
    EXPECT_EQ ((int) stored ("palette"), 2);
}

TEST_F (EditorTest, LoadingDoesNotSaveAndRestoreReloads)
{
    // Opening on a shorter tile list than shape 9 needs.
    KavoEditor& e = openEditorOn ({ { "layout", 9 }, { "palette", 4 }, { "tiles", "1,2" }, { "preset", "ember" } });
    // The tree keeps the short tile text: loading pads in memory only.
    EXPECT_EQ (stored ("tiles").toString(), "1,2");
    EXPECT_EQ (e.tiles, tileIds ({ 1, 2, 1, 1 }));

    // A replacement tree as the host would set it on a session reload, with a different layout,
    // palette, tiles and preset.
    juce::ValueTree tree ("KAVO");
    tree.setProperty ("layout", 0, nullptr);
    tree.setProperty ("palette", 11, nullptr);
    tree.setProperty ("tiles", "33", nullptr);
    tree.setProperty ("preset", "night", nullptr);
    processor.replaceState (tree);
    // replaceState only posts a message; the editor reloads when that message is delivered, so the
    // checks must come after dispatching it.
    processor.dispatchPendingMessages();

    EXPECT_EQ (e.canvas.layoutShape.load(), 0);
    EXPECT_EQ (e.canvas.paletteIndex.load(), 11);
    // Layout 0 has a single tile, so "33" needs no padding.
    EXPECT_EQ (e.tiles, tileIds ({ 33 }));
    EXPECT_EQ (e.presetName, "night");
    // The palette reload also recolours the bar buttons' accents.
    EXPECT_EQ (e.prevButton.accent, rgbColour (kavo::palettes[11].stop1));
}

// ---------------------------------------------------------------------------
// Start-up environment

TEST_F (EditorTest, StartupEnvironmentOverridesTheTiles)
{
    struct Case
    {
        const char* tiles;
        const char* layout;
        const char* palette;
        int shape;
        std::vector<int> expected;
        int expectedPalette;
    };
    // A set KAVO_TILES, even empty, overrides the state and names the preset "debug"; the shape is
    // then taken from the id count (1 id gives shape 0, 2 gives 1, 3 gives 7, 7 gives 14 with the
    // row padded to nine) unless KAVO_LAYOUT gives one, which is limited to 0..19 and cuts or pads
    // the ids; KAVO_PALETTE is limited to 0..13.
    const Case cases[] = {
        { "", nullptr, nullptr, 0, { 1 }, 2 },
        { "3,100,5", nullptr, nullptr, 7, { 3, 100, 5 }, 2 },
        { "1,2,3,4,5,6,7", nullptr, nullptr, 14, { 1, 2, 3, 4, 5, 6, 7, 35, 28 }, 2 },
        { "4", "25", nullptr, 19, { 4, 3, 6, 9 }, 2 },
        { "4", "-4", nullptr, 0, { 4 }, 2 },
        { "4,5", "abc", nullptr, 0, { 4 }, 2 },
        { "9,9", nullptr, "20", 1, { 9, 9 }, 13 },
        { "x, 99999999999", nullptr, "-99999999999", 1, { 0, INT_MAX }, 0 },
        { "1,2,3,4,5", "99999999999", "7", 19, { 1, 2, 3, 4 }, 7 },
    };
    for (const auto& c : cases)
    {
        // A nested ScopedEnvironment so each case sets its own variables on top of the fixture's
        // cleared ones and undoes them at the end of the iteration.
        ScopedEnvironment env;
        env.set ("KAVO_TILES", c.tiles);
        env.set ("KAVO_LAYOUT", c.layout);
        env.set ("KAVO_PALETTE", c.palette);
        KavoProcessor p;
        KavoEditor e (p);
        EXPECT_EQ (e.canvas.layoutShape.load(), c.shape) << c.tiles;
        EXPECT_EQ (e.tiles, c.expected) << c.tiles;
        EXPECT_EQ (e.canvas.requestedTiles, c.expected) << c.tiles;
        EXPECT_EQ (e.canvas.paletteIndex.load(), c.expectedPalette) << c.tiles;
        EXPECT_EQ (e.presetName, "debug");
        // The name "debug" reaches the state only with the next save.
        EXPECT_EQ (p.state.getProperty ("preset").toString(), "custom");
    }
}

TEST_F (EditorTest, LongStartupTileListIsReadUpToTheLargestLayout)
{
    // Nine ids followed by about two megabytes more; only the first nine count, giving the
    // nine-tile shape 14.
    std::string ids = "3,100,5,6,7,8,9,10,11,";
    while (ids.size() < (1u << 21))
        ids += "12,";
    environment.set ("KAVO_TILES", ids.c_str());
    const KavoEditor& e = openEditor();
    EXPECT_EQ (e.canvas.layoutShape.load(), 14);
    EXPECT_EQ (e.tiles, tileIds ({ 3, 100, 5, 6, 7, 8, 9, 10, 11 }));
}

TEST_F (EditorTest, StartupTextThatIsNotValidUtf8CountsAsUnset)
{
    // kavo::test::overlongPairs is a byte string from the test support that is not valid UTF-8.
    const std::string& overlong = kavo::test::overlongPairs;

    // Tiles that are not text: no override at all.
    for (const char* tiles : { overlong.c_str(), "1,2,\xd1" })
    {
        SCOPED_TRACE (testing::PrintToString (tiles));
        ScopedEnvironment env;
        env.set ("KAVO_TILES", tiles);
        env.set ("KAVO_LAYOUT", "3");
        env.set ("KAVO_PALETTE", "7");
        KavoProcessor p;
        KavoEditor e (p);
        EXPECT_EQ (e.canvas.layoutShape.load(), 17);
        EXPECT_EQ (e.canvas.paletteIndex.load(), 2);
        EXPECT_EQ (e.presetName, "control room");
    }

    // Good tiles with a layout and a palette that are not text: the tiles alone count.
    ScopedEnvironment env;
    env.set ("KAVO_TILES", "3,100,5");
    env.set ("KAVO_LAYOUT", overlong.c_str());
    env.set ("KAVO_PALETTE", "\xed\xa0\x80");
    KavoProcessor p;
    KavoEditor e (p);
    EXPECT_EQ (e.canvas.layoutShape.load(), 7);
    EXPECT_EQ (e.tiles, tileIds ({ 3, 100, 5 }));
    EXPECT_EQ (e.canvas.paletteIndex.load(), 2);
    EXPECT_EQ (e.presetName, "debug");
}

TEST_F (EditorTest, LayoutAndPaletteAloneChangeNothing)
{
    // Layout and palette variables only apply together with KAVO_TILES; on their own the control
    // room defaults open unchanged.
    environment.set ("KAVO_LAYOUT", "3");
    environment.set ("KAVO_PALETTE", "7");
    KavoEditor& e = openEditor();
    EXPECT_EQ (e.canvas.layoutShape.load(), 17);
    EXPECT_EQ (e.canvas.paletteIndex.load(), 2);
    EXPECT_EQ (e.presetName, "control room");
}

// ---------------------------------------------------------------------------
// Keys, bar and timer

TEST_F (EditorTest, Keys)
{
    // In each case the key is sent to a freshly opened editor with the chrome set as given. Escape
    // only shows the chrome and is consumed either way; shift+escape is not handled. H toggles the
    // chrome with or without control; left and right step the preset back and forth; shift+right
    // and unknown keys are not consumed; F is consumed and leaves the chrome as it was.
    const auto shift = juce::ModifierKeys::shiftModifier;
    struct Case
    {
        juce::KeyPress key;
        bool hiddenBefore;
        bool consumed;
        bool hiddenAfter;
        const char* preset;
    };
    const Case cases[] = {
        { juce::KeyPress (juce::KeyPress::escapeKey), false, true, false, "control room" },
        { juce::KeyPress (juce::KeyPress::escapeKey), true, true, false, "control room" },
        { juce::KeyPress (juce::KeyPress::escapeKey, shift, 0), true, false, true, "control room" },
        { juce::KeyPress ('h', {}, 'h'), false, true, true, "control room" },
        { juce::KeyPress ('h', shift, 'H'), true, true, false, "control room" },
        { juce::KeyPress ('h', juce::ModifierKeys::ctrlModifier, 'h'), false, true, true, "control room" },
        // Ctrl+H as X11 reports it: the text is the control character 8.
        { juce::KeyPress ('h', juce::ModifierKeys::ctrlModifier, 8), false, true, true, "control room" },
        { juce::KeyPress ('H', juce::ModifierKeys::ctrlModifier | shift, 8), true, true, false, "control room" },
        { juce::KeyPress (juce::KeyPress::leftKey), false, true, false, "mastering" },
        { juce::KeyPress (juce::KeyPress::rightKey), false, true, false, "mixed" },
        { juce::KeyPress (juce::KeyPress::rightKey, shift, 0), false, false, false, "control room" },
        { juce::KeyPress ('f', {}, 'f'), false, true, false, "control room" },
        { juce::KeyPress ('x', {}, 'x'), false, false, false, "control room" },
    };
    for (const auto& c : cases)
    {
        KavoProcessor p;
        KavoEditor e (p);
        e.setChromeHidden (c.hiddenBefore);
        EXPECT_EQ (e.keyPressed (c.key), c.consumed) << c.key.getTextDescription();
        EXPECT_EQ (e.chromeHidden, c.hiddenAfter) << c.key.getTextDescription();
        EXPECT_EQ (e.canvas.chromeHidden.load(), c.hiddenAfter);
        EXPECT_EQ (e.presetName, c.preset) << c.key.getTextDescription();
        // The about button stands for the whole chrome: it is visible exactly when the chrome is
        // shown.
        EXPECT_EQ (e.aboutButton.isVisible(), ! c.hiddenAfter);
    }
}

TEST_F (EditorTest, HiddenChromeShowsWithTheLayoutOfTheNewWidth)
{
    KavoEditor& e = openEditor();
    // Hiding the chrome hides the bar's buttons, so a resize while hidden must not leave them at
    // the old width.
    e.setChromeHidden (true);
    EXPECT_FALSE (e.layoutButton.isVisible());
    e.setSize (900, 500);
    e.setChromeHidden (false);
    // After showing again at 900 px the buttons are packed right to left from a 14 px margin:
    // about, settings, hide, auto, each ending where the next begins; the film button stays hidden
    // while no film runs.
    EXPECT_EQ (e.aboutButton.getRight(), 900 - 14);
    EXPECT_EQ (e.settingsButton.getRight(), e.aboutButton.getX());
    EXPECT_EQ (e.layoutButton.getRight(), e.paletteButton.getX());
    EXPECT_FALSE (e.filmButton.isVisible());
    EXPECT_EQ (e.hideButton.getRight(), e.settingsButton.getX());
    EXPECT_EQ (e.autoButton.getRight(), e.hideButton.getX());
}

TEST_F (EditorTest, HideButtonHidesTheChrome)
{
    KavoEditor& e = openEditor();
    // Clicking the hide button hides the chrome in both the editor and the canvas, and the button
    // itself goes with it.
    e.hideButton.mouseDown (mouseAt (e.hideButton, 5, 5));
    EXPECT_TRUE (e.chromeHidden);
    EXPECT_TRUE (e.canvas.chromeHidden.load());
    EXPECT_FALSE (e.hideButton.isVisible());
}

TEST_F (EditorTest, StatusMessagesExpireOnTheFirstTickAfterTheirTime)
{
    KavoEditor& e = openEditor();
    // A status shown at 100 s for 2.5 s lasts until 102.5 s; a tick at exactly 102.5 s keeps it
    // and the first tick after clears it.
    clockSeconds = 100.0;
    e.showStatus ("first", 2.5);
    clockSeconds = 102.5;
    e.timerCallback();
    EXPECT_EQ (e.statusText, "first");
    clockSeconds = 102.55;
    e.timerCallback();
    EXPECT_EQ (e.statusText, "");

    // A second message replaces the first along with its expiry: "second" ends at 201.5 s, so the
    // tick at 201.55 s clears the bar even though "first" would have lasted until 202.5 s.
    clockSeconds = 200.0;
    e.showStatus ("first", 2.5);
    clockSeconds = 201.0;
    e.showStatus ("second", 0.5);
    EXPECT_EQ (e.statusText, "second");
    clockSeconds = 201.55;
    e.timerCallback();
    EXPECT_EQ (e.statusText, "");
}

TEST_F (EditorTest, AutoStepsThroughItsPeriods)
{
    KavoEditor& e = openEditor();
    struct Step
    {
        int bars;
        const char* label;
        const char* status;
    };
    // Each click steps the period 0 → 4 → 8 → 16 → 2 → 0, saves it, lights the button for any
    // period above zero and shows a status for 2.5 s.
    const Step steps[] = {
        { 4, "AUTO 4", "visuals change every 4 bars" },   { 8, "AUTO 8", "visuals change every 8 bars" },
        { 16, "AUTO 16", "visuals change every 16 bars" }, { 2, "AUTO 2", "visuals change every 2 bars" },
        { 0, "AUTO", "auto cycle off" },
    };
    for (const auto& s : steps)
    {
        const int widthBefore = e.autoButton.getWidth();
        e.autoButton.mouseDown (mouseAt (e.autoButton, 2, 2));
        EXPECT_EQ (e.canvas.autoCycleBars.load(), s.bars);
        EXPECT_EQ (e.autoButton.text, s.label);
        EXPECT_EQ (e.autoButton.lit, s.bars > 0);
        EXPECT_EQ (e.statusText, s.status);
        EXPECT_EQ (e.statusUntil, clockSeconds + 2.5);
        EXPECT_EQ ((int) stored ("auto"), s.bars);
        // The button is resized to its label's preferred width on every step, so it grows when the
        // label gets a second digit ("AUTO 16").
        EXPECT_EQ (e.autoButton.getWidth(), e.autoButton.preferredWidth());
        if (s.bars == 16)
        {
            EXPECT_GT (e.autoButton.getWidth(), widthBefore);
        }
    }

    // A period outside the sequence steps to off.
    e.canvas.autoCycleBars.store (3);
    e.stepAutoCycle();
    EXPECT_EQ (e.canvas.autoCycleBars.load(), 0);
    EXPECT_EQ (e.statusText, "auto cycle off");
}

TEST_F (EditorTest, PresetLabelFollowsTheNameWithinOneTick)
{
    KavoEditor& e = openEditor();
    // The preset name can change without going through the bar button, so the timer copies it into
    // the button's label on each tick.
    e.presetName = "custom";
    e.timerCallback();
    EXPECT_EQ (e.presetButton.text, "CUSTOM");
}

TEST_F (EditorTest, AutoCycledTilesAreAdoptedOnlyAtTheSameLength)
{
    KavoEditor& e = openEditor();
    // The canvas writes the live tile list under its tile lock from the renderer; the test does
    // the same.
    auto setLive = [&] (std::vector<int> ids)
    {
        const juce::ScopedLock lock (e.canvas.tileLock);
        e.canvas.liveTiles = std::move (ids);
    };

    // Not auto-cycling: the live list is not looked at.
    setLive ({ 7, 4, 100, 102, 104 });
    e.timerCallback();
    EXPECT_EQ (e.tiles, tileIds ({ 6, 4, 100, 102, 104 }));

    // While auto cycling runs, the renderer swaps tiles itself; the editor adopts the live list on
    // its tick and saves it.
    e.canvas.autoCycleBars.store (4);
    e.timerCallback();
    EXPECT_EQ (e.tiles, tileIds ({ 7, 4, 100, 102, 104 }));
    EXPECT_EQ (stored ("tiles").toString(), "7,4,100,102,104");

    // A live list of a different length than the current tiles is ignored, so the saved tiles
    // always fit the current shape.
    setLive ({ 8, 4, 100, 102 });
    e.timerCallback();
    EXPECT_EQ (e.tiles, tileIds ({ 7, 4, 100, 102, 104 }));
}

TEST_F (EditorTest, FilmStatesAreReported)
{
    KavoEditor& e = openEditor();

    // "filming..." blinks on the half second: 100.0 s is 200 half-seconds (even, no text), 100.5 s
    // is 201 (odd, text shown).
    clockSeconds = 100.0;  // 200 half-seconds: even, no "filming..." yet
    processor.filming.store (true);
    e.timerCallback();
    EXPECT_TRUE (e.showingFilm);
    EXPECT_EQ (e.filmButton.text, "STOP");
    EXPECT_TRUE (e.filmButton.alert);
    EXPECT_EQ (e.statusText, "");
    clockSeconds = 100.5;
    e.timerCallback();
    EXPECT_EQ (e.statusText, "filming...");

    // Files of at most 1000 bytes, folders, missing and empty paths all failed.
    juce::TemporaryFile small (".mp4");
    juce::MemoryBlock bytes (1000, true);
    ASSERT_TRUE (small.getFile().replaceWithData (bytes.getData(), bytes.getSize()));
    const juce::String paths[] = { small.getFile().getFullPathName(),
                                   juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName(),
                                   small.getFile().getFullPathName() + ".missing", "", "relative.mp4" };
    for (const auto& path : paths)
    {
        processor.filming.store (false);
        // announceFinishedFilm raises processor.filmFinished; the editor's tick reads and clears
        // that flag, then resets the film button.
        processor.announceFinishedFilm (path);
        e.timerCallback();
        EXPECT_FALSE (processor.filmFinished.load());
        EXPECT_EQ (e.statusText, "film failed, try again") << path;
        EXPECT_EQ (e.statusUntil, clockSeconds + 4.0);
        EXPECT_FALSE (e.showingFilm);
        EXPECT_EQ (e.filmButton.text, "FILM");
        EXPECT_FALSE (e.filmButton.alert);
    }
}

TEST_F (EditorTest, FinishedFilmIsReportedByItsOwnPath)
{
    KavoEditor& e = openEditor();
    clockSeconds = 100.0;

    // A film ended and the next one started in the same frame: filmPath already
    // names the new film, which has no file yet.
    juce::TemporaryFile finished (".mp4");
    juce::MemoryBlock bytes (1001, true);
    ASSERT_TRUE (finished.getFile().replaceWithData (bytes.getData(), bytes.getSize()));
    processor.setFilmPath (finished.getFile().getSiblingFile ("next film.mp4").getFullPathName());
    processor.announceFinishedFilm (finished.getFile().getFullPathName());
    e.timerCallback();
    EXPECT_EQ (e.statusText, "saved " + finished.getFile().getFileName());
    // A saved film's status lasts 5 s, longer than a failure's 4 s.
    EXPECT_EQ (e.statusUntil, clockSeconds + 5.0);
}

// The saved film's folder is shown by the opener with its name as it is: a command
// in the name of the Videos folder does not run, and no child process is left.
TEST_F (EditorTest, SavedFilmIsShownInItsFolderWithoutRunningItsName)
{
    KavoEditor& e = openEditor();
    kavo::test::StandInOpener opener;
    const juce::File ran = opener.temp.folder.getChildFile ("ran");
    // The folder name holds shell command-substitution text that would create the "ran" file if it
    // were ever passed through a shell.
    const juce::File folder =
        opener.temp.folder.getChildFile ("v$(touch " + ran.getFullPathName() + ")").getChildFile ("KAVO");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const juce::File film = folder.getChildFile ("KAVO 2026-03-14 21.05.09.mp4");
    juce::MemoryBlock bytes (1001, true);
    ASSERT_TRUE (film.replaceWithData (bytes.getData(), bytes.getSize()));

    processor.announceFinishedFilm (film.getFullPathName());
    e.timerCallback();
    EXPECT_EQ (e.statusText, "saved " + film.getFileName());
    const auto arguments = opener.waitForArguments();
    ASSERT_TRUE (arguments.has_value()) << "the folder was not shown";
    // The opener must get the folder as exactly one argument, the path as it is.
    EXPECT_EQ (*arguments, std::vector<juce::String> { folder.getFullPathName() });
    EXPECT_FALSE (ran.exists()) << "a command in the folder name ran";
    EXPECT_TRUE (opener.waitUntilNoOtherChildProcess()) << "a child process was left behind";
}

TEST_F (EditorTest, FilmEnvironmentStartsAFilmAndFStopsIt)
{
    // Runs once without and once with KAVO_FILM, checking that only the variable starts a film and
    // that KAVO_FILM_SIZE applies only to a film it starts (otherwise the size mode stays 1).
    for (const bool asked : { false, true })
    {
        SCOPED_TRACE (asked ? "KAVO_FILM=2" : "no KAVO_FILM");
        KavoProcessor p;
        ScopedEnvironment film;
        film.set ("KAVO_FILM", asked ? "2" : nullptr);
        film.set ("KAVO_FILM_SIZE", "3");
        auto e = std::make_unique<KavoEditor> (p);
        EXPECT_EQ (e->filmTrigger != nullptr, asked);
        EXPECT_EQ (p.filming.load(), asked);
        EXPECT_EQ (p.filmStartRequest.load(), asked);
        EXPECT_EQ (p.filmSizeMode.load(), asked ? 3 : 1);
        // The film button stays hidden even while the start-up film runs.
        EXPECT_FALSE (e->filmButton.isVisible());

        if (asked)
        {
            // F ends the start-up film early: the stop follows the renderer's start.
            EXPECT_TRUE (e->keyPressed (juce::KeyPress ('f', {}, 'f')));
            // Clearing the start request plays the renderer taking the start; the stop request
            // then arrives through the message loop, not at once, and filming stays true until the
            // renderer ends the film.
            p.filmStartRequest.store (false);
            EXPECT_TRUE (kavo::test::deliverMessagesUntil ([&] { return p.filmStopRequest.load(); }));
            EXPECT_TRUE (p.filming.load());
        }

        // Closing the editor mid-film leaves no request for a later editor.
        e = nullptr;
        EXPECT_FALSE (p.filming.load());
        EXPECT_FALSE (p.filmStartRequest.load());
        EXPECT_FALSE (p.filmStopRequest.load());
    }
}

TEST_F (EditorTest, FStartsAFilmAndFAgainStopsIt)
{
    KavoEditor& e = openEditor();
    clockSeconds = 100.0;
    juce::TemporaryFile saved (".mp4");
    juce::MemoryBlock bytes (5000, true);
    ASSERT_TRUE (saved.getFile().replaceWithData (bytes.getData(), bytes.getSize()));

    // Plain f, and F as X11 reports it with shift or control held.
    const juce::KeyPress starts[] = { juce::KeyPress ('f', {}, 'f'),
                                      juce::KeyPress ('F', juce::ModifierKeys::shiftModifier, 'F'),
                                      juce::KeyPress ('f', juce::ModifierKeys::ctrlModifier, 6) };
    for (const auto& key : starts)
    {
        SCOPED_TRACE (key.getTextDescription());

        // F asks the renderer for a portrait MP4 film and the audio is kept.
        ASSERT_TRUE (e.keyPressed (key));
        // Sends the key release too, so each press counts as one separate toggle.
        e.keyStateChanged (false);  // the key's release
        ASSERT_NE (e.filmTrigger, nullptr);
        EXPECT_TRUE (processor.filmStartRequest.load());
        EXPECT_TRUE (processor.filming.load());
        // A film started with F uses size mode 1 and writes MP4.
        EXPECT_EQ (processor.filmSizeMode.load(), 1);
        EXPECT_TRUE (processor.filmMp4.load());
        // Plays the renderer taking the start, after which the tick shows the film state.
        processor.filmStartRequest.store (false);  // the renderer takes the start
        e.timerCallback();
        EXPECT_TRUE (e.showingFilm);
        EXPECT_EQ (e.filmButton.text, "STOP");
        EXPECT_FALSE (processor.filmStopRequest.load());

        // F again asks for the stop; audio is kept until the renderer has taken it.
        ASSERT_TRUE (e.keyPressed (key));
        e.keyStateChanged (false);
        // The stop request is posted through the message loop, so the test delivers messages until
        // it appears; the renderer then clears it and filming ends after more messages.
        ASSERT_TRUE (kavo::test::deliverMessagesUntil ([&] { return processor.filmStopRequest.load(); }));
        EXPECT_TRUE (processor.filming.load());
        processor.filmStopRequest.store (false);
        ASSERT_TRUE (kavo::test::deliverMessagesUntil ([&] { return ! processor.filming.load(); }));

        // The writer's announcement is reported in the bar.
        processor.announceFinishedFilm (saved.getFile().getFullPathName());
        e.timerCallback();
        EXPECT_EQ (e.statusText, "saved " + saved.getFile().getFileName());
        EXPECT_FALSE (e.showingFilm);
        EXPECT_EQ (e.filmButton.text, "FILM");
        // After the writer's report the button goes back to "FILM" and hides again.
        EXPECT_FALSE (e.filmButton.isVisible());
    }
}

TEST_F (EditorTest, SavedFilmReportNamesDroppedFrames)
{
    KavoEditor& e = openEditor();
    clockSeconds = 100.0;
    juce::TemporaryFile saved (".mp4");
    juce::MemoryBlock bytes (5000, true);
    ASSERT_TRUE (saved.getFile().replaceWithData (bytes.getData(), bytes.getSize()));
    const juce::String name = saved.getFile().getFileName();

    struct Case
    {
        int dropped;
        juce::String report;
    };
    // Dropped frames are added to the saved report, singular for one frame and plural otherwise;
    // none adds nothing.
    const Case cases[] = {
        { 0, "saved " + name },
        { 1, "saved " + name + ", 1 frame dropped" },
        { 12, "saved " + name + ", 12 frames dropped" },
    };
    for (const auto& c : cases)
    {
        processor.announceFinishedFilm (saved.getFile().getFullPathName(), c.dropped);
        e.timerCallback();
        EXPECT_EQ (e.statusText, c.report);
    }

    // A failed film is a failure whatever was dropped.
    processor.announceFinishedFilm ({}, 12);
    e.timerCallback();
    EXPECT_EQ (e.statusText, "film failed, try again");
}

TEST_F (EditorTest, FilmWithoutOpenGLFailsAtOnce)
{
    environment.set ("KAVO_FILM", "2");
    KavoEditor& e = openEditor();
    // As on a display without GLX: the canvas never runs, so nothing takes the start.
    e.openGL = false;
    ASSERT_TRUE (processor.filmStartRequest.load());

    // Four ticks half a second apart cover both phases of the "filming..." blink; each must show
    // the failure and leave no film state set.
    for (int tick = 0; tick < 4; ++tick)
    {
        SCOPED_TRACE (tick);
        e.timerCallback();
        EXPECT_EQ (e.statusText, "film failed, try again");
        EXPECT_FALSE (e.showingFilm);
        EXPECT_FALSE (processor.filming.load());
        EXPECT_FALSE (processor.filmStartRequest.load());
        EXPECT_FALSE (processor.filmStopRequest.load());
        clockSeconds += 0.5;  // across the half seconds that show "filming..."
    }

    // A film asked for with the F key fails the same way.
    e.showStatus ({}, 0.0);
    ASSERT_TRUE (e.keyPressed (juce::KeyPress ('f', {}, 'f')));
    e.timerCallback();
    EXPECT_EQ (e.statusText, "film failed, try again");
    EXPECT_FALSE (processor.filming.load());
    EXPECT_FALSE (processor.filmStartRequest.load());
}

TEST_F (EditorTest, ResizeLimitsAndStoredSize)
{
    KavoEditor& e = openEditor();
    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The constrainer limits the window to 520..8192 in each direction, the same range used when
    // reading a stored size.
    EXPECT_EQ (constrainer->getMinimumWidth(), 520);
    EXPECT_EQ (constrainer->getMinimumHeight(), 320);
    EXPECT_EQ (constrainer->getMaximumWidth(), 8192);
    EXPECT_EQ (constrainer->getMaximumHeight(), 8192);
    EXPECT_TRUE (e.isResizable());

    // Each accepted resize is saved at once; a size below the minimum is not stored, so a later
    // session never opens smaller than the limits.
    e.setSize (600, 400);
    EXPECT_EQ ((int) stored ("w"), 600);
    EXPECT_EQ ((int) stored ("h"), 400);
    e.setSize (500, 400);  // below the limits: not stored
    EXPECT_EQ ((int) stored ("w"), 600);
    // The overlay covers the whole editor, so clicks anywhere reach it.
    EXPECT_EQ (e.overlay.getBounds(), e.getLocalBounds());
}

// ---------------------------------------------------------------------------
// Layout presets, shapes and palettes

TEST_F (EditorTest, PresetStepsWrapAroundTheBuiltInList)
{
    struct Case
    {
        const char* from;
        int direction;
        const char* to;
        const char* status;
    };
    // The built-in list has 46 presets and wraps both ways; a name not in the list ("custom", or
    // "Mixed" which differs only in case) steps to the first preset forwards and to the last
    // backwards. The status "n / 46" shows for 1.5 s.
    const Case cases[] = {
        { "mastering", 1, "control room", "1 / 46" },
        { "control room", -1, "mastering", "46 / 46" },
        { "mixed", 1, "session", "3 / 46" },
        { "custom", 1, "control room", "1 / 46" },
        { "custom", -1, "mastering", "46 / 46" },
        { "Mixed", 1, "control room", "1 / 46" },  // names compare case-sensitively
    };
    KavoEditor& e = openEditor();
    for (const auto& c : cases)
    {
        e.presetName = c.from;
        e.stepLayoutPreset (c.direction);
        EXPECT_EQ (e.presetName, c.to) << c.from;
        EXPECT_EQ (e.statusText, c.status) << c.from;
        EXPECT_EQ (e.statusUntil, clockSeconds + 1.5);
    }

    // The bar buttons step too.
    e.presetName = "control room";
    e.nextButton.mouseDown (mouseAt (e.nextButton, 1, 1));
    EXPECT_EQ (e.presetName, "mixed");
    e.prevButton.mouseDown (mouseAt (e.prevButton, 1, 1));
    EXPECT_EQ (e.presetName, "control room");
}

TEST_F (EditorTest, ApplyingAPresetSetsShapeTilesPaletteAndSaves)
{
    KavoEditor& e = openEditor();
    // Applying a preset sets its shape, its nine ids and its palette, and saves all of them with
    // its name.
    e.applyLayoutPreset (37);  // "mosaic": 3 x 3, starting with visual 0
    EXPECT_EQ (e.presetName, "mosaic");
    EXPECT_EQ (e.canvas.layoutShape.load(), 14);
    EXPECT_EQ (e.tiles, tileIds ({ 0, 3, 12, 6, 1, 9, 11, 35, 28 }));
    EXPECT_EQ (e.canvas.requestedTiles, e.tiles);
    EXPECT_EQ (e.canvas.paletteIndex.load(), 0);
    EXPECT_EQ ((int) stored ("layout"), 14);
    EXPECT_EQ (stored ("preset").toString(), "mosaic");
    EXPECT_EQ (stored ("tiles").toString(), "0,3,12,6,1,9,11,35,28");

    // Out-of-range indices are clamped: 99 picks the last preset and -5 the first.
    e.applyLayoutPreset (99);
    EXPECT_EQ (e.presetName, "mastering");
    e.applyLayoutPreset (-5);
    EXPECT_EQ (e.presetName, "control room");
}

TEST_F (EditorTest, LayoutShapePadsOrCutsTheTiles)
{
    struct Case
    {
        std::vector<int> before;
        int shape;
        int expectedShape;
        std::vector<int> expected;
    };
    // Padding fills each missing position from a fixed default row (1, 3, 6, 9, 30, 12, 10, 35, 28
    // by position), so {7} on shape 14 keeps 7 then takes positions 1..8; cutting drops trailing
    // ids; shapes are clamped to 0..19 (25 → 19, -2 → 0).
    const Case cases[] = {
        { { 7 }, 14, 14, { 7, 3, 6, 9, 30, 12, 10, 35, 28 } },
        { { 1, 2, 3, 4 }, 1, 1, { 1, 2 } },
        { { 5 }, 25, 19, { 5, 3, 6, 9 } },
        { { 5, 6 }, -2, 0, { 5 } },
        { {}, 9, 9, { 1, 3, 6, 9 } },
    };
    KavoEditor& e = openEditor();
    for (const auto& c : cases)
    {
        // Starting from a named preset shows that any shape change renames it "custom".
        e.presetName = "mixed";
        e.tiles = c.before;
        e.setLayoutShape (c.shape);
        EXPECT_EQ (e.canvas.layoutShape.load(), c.expectedShape);
        EXPECT_EQ (e.tiles, c.expected);
        EXPECT_EQ (e.canvas.requestedTiles, c.expected);
        EXPECT_EQ (e.presetName, "custom");
        EXPECT_EQ (stored ("tiles").toString(), kavo::formatTileList (c.expected));
        EXPECT_EQ (e.canvas.paletteIndex.load(), 2);  // the palette stays
    }
}

TEST_F (EditorTest, PaletteIsClampedColoursTheBarAndSaves)
{
    KavoEditor& e = openEditor();
    // Indices are clamped to 0..13 and the clamped index is what is stored.
    const std::pair<int, int> cases[] = { { 20, 13 }, { -1, 0 }, { 6, 6 } };
    for (const auto& [index, expected] : cases)
    {
        e.setPalette (index);
        EXPECT_EQ (e.canvas.paletteIndex.load(), expected);
        EXPECT_EQ ((int) stored ("palette"), expected);
        // Every bar button takes the palette's first stop as its accent.
        for (auto* b : { &e.prevButton, &e.presetButton, &e.autoButton, &e.filmButton, &e.aboutButton })
            EXPECT_EQ (b->accent, rgbColour (kavo::palettes[expected].stop1));
    }
    EXPECT_EQ (e.presetName, "control room");  // a palette change keeps the name
}

TEST_F (EditorTest, BarSnapshotShowsBarColourAndPaletteAccent)
{
    KavoEditor& e = openEditor();
    for (int palette : { 2, 9 })
    {
        e.setPalette (palette);
        // Snapshot of the bar at scale 1, so pixel positions match component coordinates.
        const juce::Image bar = e.createComponentSnapshot ({ 0, 0, e.getWidth(), KavoEditor::barHeight }, true, 1.0f);
        EXPECT_EQ (bar.getPixelAt (2, 2), barColour);
        EXPECT_EQ (bar.getPixelAt (e.getWidth() - 3, 31), barColour);
        const juce::Colour accent = rgbColour (kavo::palettes[palette].stop1);
        // The accent square covers pixels 70..73 by 15..18 in the palette colour, within one unit
        // per channel; the pixels just outside it are plain bar colour.
        for (const auto& p : { juce::Point<int> (70, 15), juce::Point<int> (73, 18) })
        {
            const juce::Colour c = bar.getPixelAt (p.x, p.y);
            EXPECT_NEAR (c.getRed(), accent.getRed(), 1) << palette;
            EXPECT_NEAR (c.getGreen(), accent.getGreen(), 1) << palette;
            EXPECT_NEAR (c.getBlue(), accent.getBlue(), 1) << palette;
        }
        EXPECT_EQ (bar.getPixelAt (69, 15), barColour);
        EXPECT_EQ (bar.getPixelAt (74, 19), barColour);
    }

    // The title is drawn in the text colour somewhere left of the accent square.
    const juce::Image bar = e.createComponentSnapshot ({ 0, 0, 70, KavoEditor::barHeight }, true, 1.0f);
    int bright = 0;
    for (int y = 0; y < bar.getHeight(); ++y)
        for (int x = 0; x < bar.getWidth(); ++x)
            bright += bar.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;
    EXPECT_GT (bright, 20);
}

// ---------------------------------------------------------------------------
// Tile overlay

class OverlayTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        openEditor();
        // At 1000 x 634 with a 34 px bar, shape 9 gives four tiles of 500 x 300: tile 0 at (0,
        // 34), tile 1 at (500, 34), tile 2 at (0, 334), tile 3 at (500, 334).
        editor->setSize (1000, 634);  // tiles 500 x 300 below the bar on shape 9
        editor->setLayoutShape (9);
    }

    void publish (std::vector<kavo::Hotspot> hotspots)
    {
        // The renderer publishes hotspots under the tile lock; the test writes them the same way.
        const juce::ScopedLock lock (editor->canvas.tileLock);
        editor->canvas.publishedHotspots = std::move (hotspots);
    }

    std::vector<kavo::TileEvent> takeEvents()
    {
        // Copies and clears the queued events so each click in a test is checked on its own.
        const juce::ScopedLock lock (editor->canvas.tileLock);
        auto events = editor->canvas.tileEvents;
        editor->canvas.tileEvents.clear();
        return events;
    }

    void click (float x, float y) { editor->overlay.mouseDown (mouseAt (editor->overlay, x, y)); }
};

TEST_F (OverlayTest, TileAtUsesInclusiveLeftTopEdges)
{
    struct Case
    {
        bool hidden;
        float x, y;
        int tile;
    };
    // Left and top tile edges belong to the tile and right and bottom ones do not: y 34 is tile 0
    // and 33.9 is in the bar (-1), x 500 is tile 1. With the chrome hidden the tiles span the full
    // 634 px height, so rows are 317 tall and y 317 starts tile 2.
    const Case cases[] = {
        { false, 0.0f, 34.0f, 0 },     { false, 0.0f, 33.9f, -1 },   { false, 499.9f, 100.0f, 0 },
        { false, 500.0f, 100.0f, 1 },  { false, 10.0f, 334.0f, 2 },  { false, 999.9f, 633.9f, 3 },
        { false, 1000.0f, 100.0f, -1 }, { false, 100.0f, 634.0f, -1 }, { true, 0.0f, 0.0f, 0 },
        { true, 10.0f, 317.0f, 2 },    { true, 10.0f, 316.9f, 0 },
    };
    for (const auto& c : cases)
    {
        editor->setChromeHidden (c.hidden);
        EXPECT_EQ (editor->overlay.tileAt ({ c.x, c.y }), c.tile) << c.x << ", " << c.y << (c.hidden ? " hidden" : "");
    }

    // tileAt can also fill in the rectangle of the tile it finds, here tile 3's 500 x 300 at (500,
    // 334).
    kavo::TileRect r;
    editor->setChromeHidden (false);
    EXPECT_EQ (editor->overlay.tileAt ({ 700.0f, 400.0f }, &r), 3);
    EXPECT_EQ (r.x, 500.0f);
    EXPECT_EQ (r.y, 334.0f);
    EXPECT_EQ (r.w, 500.0f);
    EXPECT_EQ (r.h, 300.0f);
}

TEST_F (OverlayTest, ClicksOnHotspotsPostTileEvents)
{
    // Each hotspot is given in display pixels, followed by an action and the index of the tile it
    // belongs to.
    publish ({
        { 90, 34, 20, 10, 7, 0 },     // on the bar's edge
        { 200, 100, 1, 1, 3, 0 },     // (100, 50) at display scale 2
        { 300, 200, 10, 10, 4, 0 },   // two overlapping hotspots: the first wins
        { 300, 200, 10, 10, 5, 0 },
        { 0, 0, 1000, 634, 9, 1 },    // another tile's hotspot never matches tile 0
        { 400, 700, 20, 10, 6, 2 },   // target pixels of (200, 350) to (210, 355) at scale 2
    });

    struct Case
    {
        float x, y;
        double scale;
        std::vector<std::pair<int, int>> events;
    };
    // Clicks are scaled by the canvas's display scale before matching, and all four hotspot edges
    // count as inside: at scale 2 the click (100, 50) becomes the pixel (200, 100). The first
    // matching hotspot wins, a hotspot only matches clicks on its own tile, and a click with no
    // match posts nothing.
    const Case cases[] = {
        { 100, 33, 1.0, {} },           // the bar strip
        { 100, 34, 1.0, { { 0, 7 } } },
        { 110, 44, 1.0, { { 0, 7 } } },  // right and bottom hotspot edges are inside
        { 111, 44, 1.0, {} },
        { 100, 50, 1.0, {} },
        { 100, 50, 2.0, { { 0, 3 } } },
        { 305, 205, 1.0, { { 0, 4 } } },
        { 400, 250, 1.0, {} },           // tile 0 without a hotspot: the tile menu
        { 600, 100, 1.0, { { 1, 9 } } },
        { 200, 350, 2.0, { { 2, 6 } } },  // all four edges of a hotspot at display scale 2
        { 210, 355, 2.0, { { 2, 6 } } },
        { 211, 355, 2.0, {} },
        { 210, 356, 2.0, {} },
        { 199, 350, 2.0, {} },
        { 200, 349, 2.0, {} },
        { 200, 350, 1.0, {} },           // nor at scale 1
    };
    for (const auto& c : cases)
    {
        editor->canvas.displayScale.store (c.scale);
        click (c.x, c.y);
        std::vector<std::pair<int, int>> events;
        for (const auto& ev : takeEvents())
            events.push_back ({ ev.tile, ev.action });
        EXPECT_EQ (events, c.events) << c.x << ", " << c.y << " scale " << c.scale;
    }
}

TEST_F (OverlayTest, HoverLabelNamesTheTileUnderTheMouse)
{
    // Four ids for shape 9's four tiles: one with a name, the empty id -1, another named one and
    // an id that names nothing.
    editor->tiles = { 6, -1, 100, 77 };
    struct Case
    {
        float moveX, moveY;    // where the last move was
        float mouseX, mouseY;  // where the mouse is while painting
        int hover;
        const char* label;
    };
    // The label is the upper-case tile name, "EMPTY" for -1 or an unnamed id; it is empty when the
    // mouse has moved to another tile since the last move or is over the bar.
    const Case cases[] = {
        { 100, 100, 100, 100, 0, "TERRAIN" },
        { 600, 100, 600, 100, 1, "EMPTY" },    // an empty tile
        { 100, 400, 100, 400, 2, "LEVEL" },
        { 600, 400, 600, 400, 3, "EMPTY" },    // an id that names nothing
        { 100, 100, 600, 100, 0, "" },         // the mouse has left the tile since
        { 100, 20, 100, 20, -1, "" },          // the bar strip
    };
    for (const auto& c : cases)
    {
        editor->overlay.mouseMove (mouseAt (editor->overlay, c.moveX, c.moveY));
        EXPECT_EQ (editor->overlay.hoverTile, c.hover) << c.moveX << ", " << c.moveY;
        EXPECT_EQ (editor->overlay.hoverLabel ({ c.mouseX, c.mouseY }), c.label) << c.mouseX << ", " << c.mouseY;
    }

    kavo::TileRect r;
    editor->overlay.mouseMove (mouseAt (editor->overlay, 700, 100));
    EXPECT_EQ (editor->overlay.hoverLabel ({ 700, 100 }, &r), "EMPTY");
    EXPECT_EQ (r.x, 500.0f);
    EXPECT_EQ (r.y, 34.0f);

    // A layout with more tiles than the list names none beyond it.
    editor->tiles = { 6 };
    EXPECT_EQ (editor->overlay.hoverLabel ({ 700, 100 }), "");

    // Leaving the overlay forgets the hovered tile.
    editor->overlay.mouseExit (mouseAt (editor->overlay, 700, 100));
    EXPECT_EQ (editor->overlay.hoverTile, -1);
}

TEST_F (OverlayTest, ShowBoxBringsBackTheChrome)
{
    // One hotspot over the whole area, so any click not taken by the show box posts exactly one
    // event.
    publish ({ { 0, 0, 1000, 634, 2, 1 } });
    struct Case
    {
        float x, y;
        bool shown;
    };
    // With the chrome hidden the show box spans x 904..987 and y 12..37, edges included; only
    // clicks inside it show the chrome, and they post no tile event.
    const Case cases[] = {
        { 904, 12, true },  { 987, 37, true },  { 988, 20, false }, { 950, 38, false },
        { 903, 20, false }, { 950, 11, false },
    };
    for (const auto& c : cases)
    {
        editor->setChromeHidden (true);
        takeEvents();
        click (c.x, c.y);
        EXPECT_EQ (editor->chromeHidden, ! c.shown) << c.x << ", " << c.y;
        // A click outside the box falls through to the tile below.
        EXPECT_EQ (takeEvents().size(), c.shown ? 0u : 1u) << c.x << ", " << c.y;
    }
}

TEST_F (OverlayTest, DoubleClicksToggleTheChrome)
{
    struct Case
    {
        bool hidden;
        float y;
        bool hiddenAfter;
    };
    // With the chrome shown, a double click on a tile (y 34 or more) hides it and one on the bar
    // does nothing; with the chrome hidden, a double click anywhere shows it.
    const Case cases[] = { { false, 10, false }, { false, 33, false }, { false, 34, true },
                           { true, 10, false }, { true, 400, false } };
    for (const auto& c : cases)
    {
        editor->setChromeHidden (c.hidden);
        editor->overlay.mouseDoubleClick (mouseAt (editor->overlay, 300, c.y, 2));
        EXPECT_EQ (editor->chromeHidden, c.hiddenAfter) << c.y;
        EXPECT_EQ (editor->canvas.chromeHidden.load(), c.hiddenAfter);
    }
}

TEST_F (OverlayTest, ShowBoxFadesAfterTheMouseStops)
{
    editor->setChromeHidden (true);
    // The mouse move at 50 s starts the show box's visible period.
    clockSeconds = 50.0;
    editor->overlay.mouseMove (mouseAt (editor->overlay, 500, 300));
    auto boxAlpha = [&]
    {
        const juce::Image image = editor->overlay.createComponentSnapshot (editor->overlay.getLocalBounds(), false);
        // Samples a pixel 4 px inside the box's top-left corner at (904, 12).
        return image.getPixelAt (1000 - 96 + 4, 12 + 4).getAlpha();
    };
    // The box is still fully drawn 2.59 s after the move and gone at 2.61 s; a new move brings it
    // back at once.
    clockSeconds = 52.59;
    EXPECT_EQ (boxAlpha(), 140);
    clockSeconds = 52.61;
    EXPECT_EQ (boxAlpha(), 0);
    editor->overlay.mouseMove (mouseAt (editor->overlay, 501, 300));
    EXPECT_EQ (boxAlpha(), 140);
}

TEST (TileNames, NamesAndEmptyTiles)
{
    // Ids 0..35 and 100..113 have names; -1, 36, 99 and 114 are outside both ranges and read as
    // "empty".
    const std::pair<int, const char*> cases[] = { { 0, "floor" },   { 35, "glyph" }, { 100, "level" },
                                                  { 113, "numbers" }, { -1, "empty" }, { 36, "empty" },
                                                  { 99, "empty" },   { 114, "empty" } };
    for (const auto& [id, name] : cases)
        EXPECT_EQ (tileName (id), name) << id;
}

// ---------------------------------------------------------------------------
// Look and feel, bar button, text

TEST (BarButton, LabelColourFollowsLitAlertAndHover)
{
    BarButton b ("auto");
    b.accent = juce::Colour (0xff123456);
    struct Case
    {
        bool lit, alert, hover;
        juce::Colour expected;
    };
    // Alert wins over everything, lit gives the accent, and otherwise hover brightens the label
    // from the dim colour to the text colour.
    const Case cases[] = {
        { false, false, false, dimColour }, { false, false, true, textColour },
        { true, false, false, b.accent },   { true, false, true, b.accent },
        { true, true, true, alertColour },  { false, true, false, alertColour },
    };
    for (const auto& c : cases)
    {
        b.lit = c.lit;
        b.alert = c.alert;
        b.hover = c.hover;
        EXPECT_EQ (b.labelColour(), c.expected) << c.lit << c.alert << c.hover;
    }
}

TEST (BarButton, LitAlertedUnderlineIsDrawnInAlertColour)
{
    BarButton b ("auto 4");
    b.setSize (80, 34);
    b.lit = true;
    b.alert = true;
    // Snapshot without the parent's background, so untouched pixels have alpha 0.
    const juce::Image image = b.createComponentSnapshot (b.getLocalBounds(), false);
    // The underline sits on row 26 only, at alpha 230 in the alert colour, and spans the label's
    // width rather than the whole button.
    const juce::Colour underline = image.getPixelAt (40, 26);
    EXPECT_EQ (underline.getAlpha(), 230);
    EXPECT_NEAR (underline.getRed(), alertColour.getRed(), 2);
    EXPECT_NEAR (underline.getGreen(), alertColour.getGreen(), 2);
    EXPECT_NEAR (underline.getBlue(), alertColour.getBlue(), 2);
    EXPECT_EQ (image.getPixelAt (40, 27).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (2, 26).getAlpha(), 0);  // only as wide as the label
}

TEST (BarButton, PressCallsOnClickAndAnEmptyOneDoesNothing)
{
    BarButton b ("x");
    // A press before onClick is set must do nothing.
    b.mouseDown (mouseAt (b, 0, 0));
    int calls = 0;
    b.onClick = [&] { ++calls; };
    b.mouseDown (mouseAt (b, 0, 0));
    EXPECT_EQ (calls, 1);
    b.mouseEnter (mouseAt (b, 0, 0));
    EXPECT_TRUE (b.hover);
    b.mouseExit (mouseAt (b, 0, 0));
    EXPECT_FALSE (b.hover);
}

TEST (BarButton, PreferredWidthIsTheTrackedUpperCaseLabel)
{
    // An empty label still takes 26 px of padding.
    EXPECT_EQ (BarButton ("").preferredWidth(), 26);
    const juce::Font font = makeFont (11.0f, 0);
    // Each upper-cased character adds its glyph width plus 1.2 px of tracking; for "ab" that is A
    // + 1.2 + B + 1.2, rounded up, plus the 26 px padding.
    const float w = glyphWidth (font, 'A') + 1.2f + glyphWidth (font, 'B') + 1.2f;
    EXPECT_EQ (BarButton ("ab").preferredWidth(), (int) std::ceil (w) + 26);
}

TEST (EditorText, DrawTrackedMeasures)
{
    juce::Image image (juce::Image::ARGB, 10, 10, true);
    juce::Graphics g (image);
    g.setFont (makeFont (12.0f, 0));
    // The width of n characters is their glyph widths plus the tracking n - 1 times, so no
    // characters give minus the tracking: -1.4.
    EXPECT_EQ (drawTracked (g, "", 0.0f, 0.0f, 1.4f, true), -1.4f);
    const float m = glyphWidth (g.getCurrentFont(), 'M');
    EXPECT_GT (m, 4.0f);
    EXPECT_FLOAT_EQ (drawTracked (g, "M", 5.0f, 0.0f, 3.0f, true), m);
    EXPECT_FLOAT_EQ (drawTracked (g, "MM", 5.0f, 0.0f, 3.0f, true), 2.0f * m + 3.0f);
    EXPECT_GT (glyphWidth (g.getCurrentFont(), ' '), 0.0f);  // white space counts

    // A width limit stops at the first character that takes the width past it.
    EXPECT_FLOAT_EQ (drawTracked (g, "MMMM", 0.0f, 0.0f, 3.0f, true, m + 1.0f), 2.0f * m + 3.0f);
    EXPECT_FLOAT_EQ (drawTracked (g, "MMMM", 0.0f, 0.0f, 3.0f, true, 4.0f * m + 9.0f), 4.0f * m + 9.0f);
}

TEST (BarButton, LabelTooWideEndsInAnEllipsisClearOfBothEdges)
{
    // Only what fits is measured and laid out: millions of characters would ask the
    // software renderer for glyphs millions of pixels away, which crashes it.
    struct Case
    {
        juce::String label;
        bool fits;
    };
    // A label that fits, one too wide, one of repeated non-ASCII characters and one of about two
    // million characters; all must render without crashing.
    const Case cases[] = { { "auto 4", true },
                           { juce::String (std::string (40, 'w')), false },
                           { juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe6\xbc\xa2"), 100), false },
                           { juce::String (std::string (1u << 21, 'w')), false } };
    for (const auto& c : cases)
    {
        BarButton b (c.label);
        b.setSize (156, 34);
        b.lit = true;
        const juce::Image image = b.createComponentSnapshot (b.getLocalBounds(), false);
        // Finds the leftmost and rightmost inked columns above the underline row.
        int firstInk = 156, lastInk = -1;
        for (int y = 0; y < 26; ++y)
            for (int x = 0; x < 156; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                {
                    firstInk = std::min (firstInk, x);
                    lastInk = std::max (lastInk, x);
                }
        // Centred either way; a cut label keeps clear of the buttons beside it.
        EXPECT_GE (firstInk, 6) << c.label.length();
        EXPECT_LE (lastInk, 149) << c.label.length();
        // The ink's centre must lie within about three pixels of the button's centre (77.5),
        // whether or not the label was cut.
        EXPECT_LE (std::abs ((firstInk + lastInk) - 155), 6) << c.label.length();
        EXPECT_GT (image.getPixelAt (78, 26).getAlpha(), 0) << c.label.length();  // the underline
    }
}

TEST (EditorText, ElideTrackedCutsOnACharacterAndEndsInAnEllipsis)
{
    const juce::Font font = makeFont (11.0f, 0);
    juce::Image scratch (juce::Image::ARGB, 1, 1, true);
    juce::Graphics g (scratch);
    g.setFont (font);
    const juce::String ellipsis = juce::String::charToString (0x2026);

    struct Case
    {
        juce::String text;
        float maxWidth;
        bool cut;
    };
    // A text that fits comes back unchanged; a cut one keeps a prefix, drops white space before
    // the ellipsis, stays within the width, and is as long as possible.
    const Case cases[] = {
        { "", 100.0f, false },
        { "CONTROL ROOM", 140.0f, false },
        { "CONTROL ROOM", 40.0f, true },
        { "A    B", 20.0f, true },  // white space before the ellipsis goes
        { juce::String::repeatedString (juce::CharPointer_UTF8 ("\xd0\x96"), 200), 140.0f, true },
        { juce::String (std::string (1u << 21, 'W')), 140.0f, true },
    };
    for (const auto& c : cases)
    {
        const juce::String shown = elideTracked (font, c.text, 1.2f, c.maxWidth);
        if (! c.cut)
        {
            EXPECT_EQ (shown, c.text);
            continue;
        }
        ASSERT_TRUE (shown.endsWith (ellipsis)) << c.text.length();
        const juce::String kept = shown.dropLastCharacters (1);
        EXPECT_TRUE (c.text.startsWith (kept)) << c.text.length();
        EXPECT_EQ (kept, kept.trimEnd());
        EXPECT_LE (drawTracked (g, shown, 0.0f, 0.0f, 1.2f, true), c.maxWidth) << c.text.length();
        // As much as fits: one character more would not.
        const juce::String oneMore = c.text.substring (0, kept.length() + 1).trimEnd() + ellipsis;
        if (oneMore.length() > shown.length())
        {
            EXPECT_GT (drawTracked (g, oneMore, 0.0f, 0.0f, 1.2f, true), c.maxWidth) << c.text.length();
        }
    }
}

TEST (KavoLookAndFeel, PopupMenuItemSizes)
{
    KavoLookAndFeel laf;
    const juce::String text = "control room";
    const int textWidth = (int) std::ceil (kavo::stringWidth (laf.getPopupMenuFont(), text));

    struct Case
    {
        bool separator;
        int standardHeight;
        int width, height;
    };
    // A text item is 58 px wider than its text with a standard height of 22 and 46 px wider with
    // none, 22 px tall either way; a separator is 50 wide and 2 or 10 tall.
    const Case cases[] = {
        { false, 22, textWidth + 58, 22 },
        { true, 22, 50, 2 },
        { false, 0, textWidth + 46, 22 },
        { true, 0, 50, 10 },
    };
    for (const auto& c : cases)
    {
        int w = -1, h = -1;
        laf.getIdealPopupMenuItemSize (text, c.separator, c.standardHeight, w, h);
        EXPECT_EQ (w, c.width) << c.separator << " " << c.standardHeight;
        EXPECT_EQ (h, c.height) << c.separator << " " << c.standardHeight;
    }
    EXPECT_EQ (laf.getPopupMenuBorderSize(), 6);
    EXPECT_EQ (laf.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff101016));
    EXPECT_EQ (laf.findColour (juce::Label::textColourId), dimColour);
}

TEST_F (EditorTest, DefaultLookAndFeelStaysWithAnOpenEditor)
{
    // The editor's look and feel should be the process-wide default while any editor is open, so
    // popups it does not own look the same.
    auto isDefault = [] (KavoEditor& e) { return &juce::LookAndFeel::getDefaultLookAndFeel() == &e.lookAndFeel; };

    KavoProcessor p1, p2, p3;
    auto first = std::make_unique<KavoEditor> (p1);
    EXPECT_TRUE (isDefault (*first));
    auto second = std::make_unique<KavoEditor> (p2);
    EXPECT_TRUE (isDefault (*second));

    // Closing the editor whose look is not the default leaves the default alone.
    first.reset();
    EXPECT_TRUE (isDefault (*second));

    // Closing the editor whose look is the default hands it to one still open.
    first = std::make_unique<KavoEditor> (p1);
    auto third = std::make_unique<KavoEditor> (p3);
    // When the editor holding the default closes it passes the default to one that is still open.
    third.reset();
    EXPECT_TRUE (isDefault (*first) || isDefault (*second));
    second.reset();
    EXPECT_TRUE (isDefault (*first));

    first.reset();
    // Once the last editor closes no KavoLookAndFeel remains the default, since it would be
    // destroyed with its editor.
    EXPECT_EQ (dynamic_cast<KavoLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST_F (EditorTest, ClosingWhileTheContextIsCreatedLeavesNothingBehind)
{
    // Opens the editor in a window, waits until its GL context exists (JUCE then runs,
    // or is about to run, the creation callback that builds the shaders) and closes it.
    const auto openAndCloseWhileCreating = [this]
    {
        KavoEditor& e = openEditor();
        // Without OpenGL there is no context to wait for, so the opening counts as failed.
        if (! e.openGL)
            return false;
        // Only an editor on the desktop and visible gets a GL context.
        e.addToDesktop (0);
        e.setVisible (true);
        const bool created = kavo::test::deliverMessagesUntil ([&e] { return e.glContext.getRawContext() != nullptr; },
                                                               std::chrono::seconds (60));
        // Keeps the GL driver libraries loaded so their one-time allocations are not counted as
        // kept by the editor.
        kavo::dev::keepGlDriversLoaded();
        editor = nullptr;
        return created;
    };

    // The first openings fill the caches of fonts, the X connection and the driver.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (openAndCloseWhileCreating()) << "no OpenGL context (is DISPLAY an Xvfb with GLX?)";

    // One colour buffer of the default window size at 4 bytes per pixel; if that size is 1100 x
    // 680 as the first test expects, it is 2,992,000 bytes.
    const double windowBytes = (double) KavoEditor::defaultWidth * KavoEditor::defaultHeight * 4.0;
    const double before = liveHeapBytes();
    // Twelve openings closed during context creation; anything a closed editor left behind would
    // add up past one window buffer.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE (openAndCloseWhileCreating());
    // A context left behind keeps at least one window-sized colour buffer: all the
    // openings together may not hold on to as much as one.
    EXPECT_LT (liveHeapBytes() - before, windowBytes);
}

// ---------------------------------------------------------------------------
// Value parsing

TEST (StateValues, DecimalPrefixSaturates)
{
    // Leading white space is skipped; a sign must be followed directly by digits ("- 5" is 0);
    // reading stops at the first non-digit ("1e5" is 1); values beyond int saturate at INT_MAX or
    // INT_MIN; text without digits gives 0.
    const std::pair<const char*, int> cases[] = {
        { "", 0 },           { "abc", 0 },          { "  42x", 42 },       { "-17", -17 },
        { "+5", 5 },         { "- 5", 0 },          { "\t\n7", 7 },        { "2147483647", INT_MAX },
        { "2147483648", INT_MAX }, { "-2147483648", INT_MIN }, { "-2147483649", INT_MIN },
        { "99999999999999999999999", INT_MAX }, { "-99999999999999999999999", INT_MIN }, { "1e5", 1 },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (kavo::parseDecimalPrefix (text), expected) << text;
}

TEST (StateValues, TileListsSplitAtEveryComma)
{
    EXPECT_EQ (kavo::parseTileList (""), tileIds ({}));
    // Every comma splits, so "," is two empty fields and both read as 0.
    EXPECT_EQ (kavo::parseTileList (","), tileIds ({ 0, 0 }));
    EXPECT_EQ (kavo::parseTileList ("3, 100 ,x5"), tileIds ({ 3, 100, 0 }));
    // No layout uses more than nine ids; reading stops there however long the text.
    EXPECT_EQ (kavo::parseTileList ("1,2,3,4,5,6,7,8,9,10,11"), tileIds ({ 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
    std::string longText;
    while (longText.size() < (1u << 21))
        longText += "4,";
    EXPECT_EQ (kavo::parseTileList (juce::String (longText)), tileIds ({ 4, 4, 4, 4, 4, 4, 4, 4, 4 }));
    // A trailing comma after eight ids makes an empty ninth field, read as 0.
    EXPECT_EQ (kavo::parseTileList ("1,2,3,4,5,6,7,8,"), tileIds ({ 1, 2, 3, 4, 5, 6, 7, 8, 0 }));
    EXPECT_EQ (kavo::formatTileList ({ 3, -1, 100 }), "3,-1,100");
    EXPECT_EQ (kavo::formatTileList ({}), "");
}

TEST (LayoutPresets, RowsFitTheirShapes)
{
    for (const auto& preset : kavo::layoutPresets)
    {
        // Each preset row holds nine slots: the first count of them must be valid tile ids and the
        // rest 0.
        const int count = kavo::layoutShapes[preset.shape].count;
        for (int i = 0; i < 9; ++i)
        {
            const int id = preset.tileIds[i];
            if (i < count)
                EXPECT_TRUE ((id >= 0 && id <= 35) || (id >= 100 && id <= 113)) << preset.name << " " << i;
            else
                EXPECT_EQ (id, 0) << preset.name << " " << i;
        }
        // Every category must be one of the three letters the code allows, and the palette must be
        // a valid index.
        EXPECT_TRUE (preset.category == 'm' || preset.category == 'v' || preset.category == 'x') << preset.name;
        EXPECT_LT (preset.palette, kavo::numPalettes);
    }
}

} // namespace
