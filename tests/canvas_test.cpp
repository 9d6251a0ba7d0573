/*
 * Drives a Canvas with fake tile contents that log their creation, release, deletion and actions
 * to a shared Journal, so that each test can read what the canvas did and in what order. Lists and
 * events are published with setTiles and postTileEvent and take effect only when applyTileChanges
 * runs, either directly or inside a rendered frame; the tests check this ordering. The first group
 * needs no OpenGL: it covers slot rebuilding, event routing, auto-cycling, the frame clock and
 * DrawContext. The GL group renders real frames through GlTestHarness and reads the red channel of
 * the pixels back.
 */
#include "engine/KavoProcessor.h"
#include "render/Canvas.h"
#include "render/Palette.h"
#include "support/GlTestHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using kavo::Canvas;
using kavo::Content;
using kavo::DrawContext;
using kavo::TileEvent;

namespace
{

// What the canvas did to the contents it owns, in order.
struct Journal
{
    // One entry per event, formatted as "what id", for example "release 4".
    std::vector<std::string> lines;
    // Starts at 1, so a serial of 0 can mark an empty slot without matching any FakeContent.
    int nextSerial = 1;

    // add ("delete", 5) appends "delete 5", which is the form the expected journals in the cases
    // use.
    void add (const std::string& what, int id) { lines.push_back (what + " " + std::to_string (id)); }
};

// A tile content that records its life and remembers the last DrawContext.
class FakeContent : public Content
{
public:
    // Each object takes the next serial. A test can then tell a rebuilt object from a kept one
    // even when the allocator reuses the old address.
    FakeContent (Journal& j, int tileId) : journal (j), id (tileId), serial (j.nextSerial++) {}
    // Logged on destruction, so the journal shows whether release comes before delete and in which
    // slot order each runs.
    ~FakeContent() override { journal.add ("delete", id); }

    // Keeps a copy of the context so tests can inspect it after the frame. onDraw lets the GL
    // tests paint through the content.
    void draw (const DrawContext& ctx) override
    {
        lastContext = ctx;
        ++draws;
        if (onDraw)
            onDraw (ctx);
    }
    // Tile 102 given action 2 logs "action2 102".
    void action (int code) override { journal.add ("action" + std::to_string (code), id); }
    // The batch is ignored; only the call and its position in the journal matter.
    void releaseGL (kavo::GlBatch&) override { journal.add ("release", id); }

    Journal& journal;
    const int id;
    const int serial;
    int draws = 0;
    DrawContext lastContext;
    std::function<void (const DrawContext&)> onDraw;
};

// The fake content of slot i, or nullptr for an empty slot or one past the end.
FakeContent* fakeAt (const Canvas& canvas, size_t i)
{
    // The bounds check makes indices past the slots give nullptr. dynamic_cast also gives nullptr
    // for an empty slot or for content of another type.
    return i < canvas.tileSlots.size() ? dynamic_cast<FakeContent*> (canvas.tileSlots[i].content.get()) : nullptr;
}

std::vector<int> slotIds (const Canvas& canvas)
{
    std::vector<int> ids;
    for (const auto& slot : canvas.tileSlots)
        ids.push_back (slot.id);
    return ids;
}
// The members are declared in the order processor, journal, canvas and are destroyed in reverse.
// The canvas therefore goes first, while the journal its contents write to on deletion still
// exists, and the processor it points at outlives it.
struct CanvasFixture : ::testing::Test
{
    CanvasFixture()
    {
        // Every id, duplicates included, gets a fresh FakeContent that logs to the fixture's
        // journal.
        canvas.contentFactory = [this] (int id) { return std::make_unique<FakeContent> (journal, id); };
    }

    // Publishes the list and then applies it, as one frame would.
    void apply (const std::vector<int>& ids)
    {
        canvas.setTiles (ids);
        canvas.applyTileChanges();
    }

    // Reads the request under tileLock, the same lock that guards requestedTiles and tilesChanged.
    std::vector<int> requested() const
    {
        const juce::ScopedLock lock (canvas.tileLock);
        return canvas.requestedTiles;
    }

    // Reports whether a published list is still waiting for applyTileChanges.
    bool pendingRequest() const
    {
        const juce::ScopedLock lock (canvas.tileLock);
        return canvas.tilesChanged;
    }

    KavoProcessor processor;
    Journal journal;
    Canvas canvas { &processor };
};

// --- Tile list --------------------------------------------------------------

struct TileChangeCase
{
    const char* name;
    std::vector<int> before, after;
    // The count never drops below the earlier slot count; shrinking leaves -1 in the tail.
    std::vector<int> expectedIds;          // slot ids after the change
    // Indices of slots whose content has the same serial before and after the change.
    std::vector<size_t> keptObjects;       // slots whose content object survived
    // Only what the second change logged, because the journal is cleared between the two changes.
    std::vector<std::string> expectedJournal;  // what happened during the change
};

// Each case starts on a fresh canvas, applies before, records each slot's serial, then applies
// after. It checks which objects survived by comparing serials.
TEST_F (CanvasFixture, TileListChangesRebuildOnlyChangedSlots)
{
    const TileChangeCase cases[] = {
        { "first list", {}, { 3, 101 }, { 3, 101 }, {}, {} },
        { "same id twice gives two objects", {}, { 5, 5 }, { 5, 5 }, {}, {} },
        { "one id changed", { 3, 4, 5, 6 }, { 3, 9, 5, 6 }, { 3, 9, 5, 6 }, { 0, 2, 3 }, { "release 4", "delete 4" } },
        { "shrinking empties the tail", { 3, 4, 5, 6 }, { 3, 4 }, { 3, 4, -1, -1 }, { 0, 1 },
          { "release 5", "delete 5", "release 6", "delete 6" } },
        { "growth keeps existing slots", { 7 }, { 7, 8, 9 }, { 7, 8, 9 }, { 0 }, {} },
        { "negative ids are empty tiles", { 1, 2 }, { -1, 2, -7 }, { -1, 2, -7 }, { 1 }, { "release 1", "delete 1" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Journal j;  // outlives the canvas, whose contents write to it
        KavoProcessor p;
        Canvas local { &p };
        local.contentFactory = [&j] (int id) { return std::make_unique<FakeContent> (j, id); };

        local.setTiles (c.before);
        local.applyTileChanges();
        std::vector<int> serialsBefore;
        for (const auto& slot : local.tileSlots)
            serialsBefore.push_back (slot.content ? static_cast<FakeContent*> (slot.content.get())->serial : 0);
        j.lines.clear();

        local.setTiles (c.after);
        local.applyTileChanges();

        EXPECT_EQ (slotIds (local), c.expectedIds);
        EXPECT_EQ (j.lines, c.expectedJournal);
        // pullLiveTiles returns the applied list as given, without the -1 padding that slotIds
        // shows for a shrunk list.
        EXPECT_EQ (local.pullLiveTiles(), c.after);

        for (size_t i = 0; i < local.tileSlots.size(); ++i)
        {
            const auto* fake = static_cast<FakeContent*> (local.tileSlots[i].content.get());
            // A slot has content exactly when its id is non-negative.
            EXPECT_EQ (fake != nullptr, local.tileSlots[i].id >= 0) << "slot " << i;
            const bool kept = std::find (c.keptObjects.begin(), c.keptObjects.end(), i) != c.keptObjects.end();
            // Slots added by growth have no earlier serial to compare against, so only the first
            // serialsBefore.size() slots are checked.
            if (fake != nullptr && i < serialsBefore.size())
            {
                EXPECT_EQ (fake->serial == serialsBefore[i], kept) << "slot " << i;
            }
        }
    }
}

// Going from five tiles to { 5, 5 } keeps five slots with three empty ones at the end. The two
// fives must be distinct objects.
TEST_F (CanvasFixture, SlotsNeverShrinkAndDuplicatesAreSeparateObjects)
{
    apply ({ 1, 2, 3, 4, 5 });
    apply ({ 5, 5 });
    EXPECT_EQ (slotIds (canvas), (std::vector<int> { 5, 5, -1, -1, -1 }));
    ASSERT_NE (fakeAt (canvas, 0), nullptr);
    ASSERT_NE (fakeAt (canvas, 1), nullptr);
    EXPECT_NE (fakeAt (canvas, 0), fakeAt (canvas, 1));

    // Nothing requested: the next frame keeps every object.
    const auto* first = fakeAt (canvas, 0);
    journal.lines.clear();
    // With no pending request, applyTileChanges must neither rebuild nor log anything.
    canvas.applyTileChanges();
    EXPECT_EQ (fakeAt (canvas, 0), first);
    EXPECT_TRUE (journal.lines.empty());
}

// --- Tile events ------------------------------------------------------------

struct EventCase
{
    const char* name;
    // Tile index and action code, in that order; { 0, 1 } is action 1 on tile 0.
    TileEvent event;
    // Stored into loudnessTarget before the event is posted.
    int targetBefore;
    int expectedTarget;
    // Whether the event must set resetMetersRequested.
    bool expectedReset;
    std::vector<std::string> expectedJournal;
};

// Primary action 1 on any meter requests a reset of all meters, and action 2 on the loudness meter
// steps loudnessTarget. Every event that hits a filled slot also reaches its content. The expected
// targets fit nine rows, 0 to 8: 3 steps to 4, 8 wraps to 0, INT_MAX leaves remainder 1 and steps
// to 2, and INT_MIN leaves the non-negative remainder 7 and steps to 8.
TEST_F (CanvasFixture, TileEventsReachTheirContentAfterTheCanvasEffects)
{
    // Tiles: spectrum meter, loudness meter, a visual, an empty tile, a level meter.
    const std::vector<int> tiles { 104, 102, 5, -1, 100 };
    const EventCase cases[] = {
        { "primary on a meter resets all meters", { 0, 1 }, 3, 3, true, { "action1 104" } },
        { "primary on another meter too", { 4, 1 }, 3, 3, true, { "action1 100" } },
        { "next target steps the loudness meter", { 1, 2 }, 3, 4, false, { "action2 102" } },
        { "next target wraps after the last", { 1, 2 }, 8, 0, false, { "action2 102" } },
        // Any int steps to the row after its remainder, without overflowing.
        { "next target after the largest int", { 1, 2 }, INT_MAX, 2, false, { "action2 102" } },
        { "next target after the smallest int", { 1, 2 }, INT_MIN, 8, false, { "action2 102" } },
        { "primary on the loudness meter", { 1, 1 }, 8, 8, true, { "action1 102" } },
        { "next target elsewhere only reaches the content", { 0, 2 }, 3, 3, false, { "action2 104" } },
        { "primary on a visual resets nothing", { 2, 1 }, 3, 3, false, { "action1 5" } },
        { "unknown action reaches the content", { 2, 7 }, 3, 3, false, { "action7 5" } },
        { "empty tile drops the event", { 3, 1 }, 3, 3, false, {} },
        { "negative index dropped", { -1, 1 }, 3, 3, false, {} },
        { "index past the slots dropped", { 5, 1 }, 3, 3, false, {} },
        { "far index dropped", { 1000, 2 }, 3, 3, false, {} },
    };

    apply (tiles);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        journal.lines.clear();
        // The fixture canvas is shared by all cases, so both values are reset before each event.
        canvas.loudnessTarget.store (c.targetBefore);
        canvas.resetMetersRequested.store (false);

        canvas.postTileEvent (c.event);
        // Events take effect only here; postTileEvent alone only queues them.
        canvas.applyTileChanges();

        EXPECT_EQ (canvas.loudnessTarget.load(), c.expectedTarget);
        EXPECT_EQ (canvas.resetMetersRequested.load(), c.expectedReset);
        EXPECT_EQ (journal.lines, c.expectedJournal);
    }
}

// Three events are queued together with a new list. They run in posting order against the contents
// of the new list, so the canvas must build the tiles before it dispatches the events.
TEST_F (CanvasFixture, EventsRunInOrderOnceAndAfterTheNewTilesExist)
{
    // Posted together with a new list: the contents exist before the events run.
    canvas.setTiles ({ 7, 102 });
    canvas.postTileEvent ({ 1, 2 });
    canvas.postTileEvent ({ 0, 1 });
    canvas.postTileEvent ({ 1, 2 });
    canvas.applyTileChanges();

    EXPECT_EQ (journal.lines, (std::vector<std::string> { "action2 102", "action1 7", "action2 102" }));
    EXPECT_EQ (canvas.loudnessTarget.load(), 2);

    journal.lines.clear();
    // The queue was emptied by the first apply, so a second apply runs no event again.
    canvas.applyTileChanges();
    EXPECT_TRUE (journal.lines.empty());
}

// A reset requested by a tile event is carried to the processor's analyser by updateMeterState,
// which also clears the canvas's own flag.
TEST_F (CanvasFixture, MeterResetRequestIsConsumedByTheMeterUpdate)
{
    processor.prepareToPlay (48000.0, 512);
    apply ({ 104 });
    canvas.postTileEvent ({ 0, kavo::primaryAction });
    canvas.applyTileChanges();
    ASSERT_TRUE (canvas.resetMetersRequested.load());

    canvas.updateMeterState (1.0 / 60.0);
    EXPECT_FALSE (canvas.resetMetersRequested.load());
    EXPECT_TRUE (processor.analyser.resetRequest.load());
}

// --- Auto-cycling -----------------------------------------------------------

// The documented candidate generator of auto-cycling, to build lists that
// reject a known number of candidates.
struct CandidateStream
{
    // Must step exactly like the canvas's generator, or the predicted candidates in the rejection
    // test diverge.
    uint32_t seed;
    int next()
    {
        // Linear congruential step; uint32 arithmetic wraps modulo 2^32.
        seed = seed * 1664525u + 1013904223u;
        // Drops the low eight bits and maps what remains onto visual ids 0..35.
        return (int) ((seed >> 8) % 36u);
    }
};

struct CycleStep
{
    int period;
    // Whether this frame's features report a bar tick.
    bool barTick;
    // Whether the live list must differ after this step.
    bool expectChange;
};

// Only bar ticks under a non-zero period count. In the third case, three ticks counted under
// period 4 make the fourth tick, now under period 2, change the visuals, so changing the period
// does not reset the count.
TEST_F (CanvasFixture, AutoCyclingChangesVisualsOnCountedBarTicks)
{
    struct Case
    {
        const char* name;
        std::vector<CycleStep> steps;
    };
    const Case cases[] = {
        { "every fourth tick", { { 4, true, false }, { 4, true, false }, { 4, true, false }, { 4, true, true },
                                 { 4, false, false }, { 4, true, false }, { 4, true, false }, { 4, true, false },
                                 { 4, true, true } } },
        { "off counts nothing", { { 0, true, false }, { 0, true, false }, { 2, true, false }, { 2, true, true } } },
        { "the count carries over a period change", { { 4, true, false }, { 4, true, false }, { 4, true, false },
                                                      { 2, true, true }, { 8, true, false } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Journal j;  // outlives the canvas, whose contents write to it
        KavoProcessor p;
        Canvas local { &p };
        local.contentFactory = [&j] (int id) { return std::make_unique<FakeContent> (j, id); };
        // Two visuals (slots 0 and 3), a meter and an empty tile. Only the visuals may change.
        local.setTiles ({ 3, 104, -1, 20 });
        local.applyTileChanges();

        for (size_t s = 0; s < c.steps.size(); ++s)
        {
            const auto& step = c.steps[s];
            const auto before = local.pullLiveTiles();
            local.autoCycleBars.store (step.period);
            local.features.barTick = step.barTick;
            local.autoCycleVisuals();
            local.applyTileChanges();
            const auto after = local.pullLiveTiles();

            EXPECT_EQ (after != before, step.expectChange) << "step " << s;
            // Meters and empty tiles never change; visuals stay unique.
            EXPECT_EQ (after[1], 104);
            EXPECT_EQ (after[2], -1);
            EXPECT_NE (after[0], after[3]);
            // Cycled visuals stay within the generator's range 0..35.
            EXPECT_TRUE (after[0] >= 0 && after[0] < 36 && after[3] >= 0 && after[3] < 36);
        }
    }
}

// Each visual entry draws up to eight candidates and rejects any that is its own id or already in
// the list. The seed stream continues from one entry to the next.
TEST_F (CanvasFixture, RejectedCandidatesKeepTheVisualAndTheSeedCarriesOn)
{
    // The first entry's eight candidates all occur in the list, so it keeps its
    // visual; the second entry continues with the ninth number of the stream.
    CandidateStream stream { canvas.cycleSeed };
    std::vector<int> candidates;
    for (int i = 0; i < 8; ++i)
        candidates.push_back (stream.next());

    int keeper = 0;
    // The smallest id that is not among the candidates becomes the first entry, so none of its
    // candidates equals its own id by chance.
    while (std::find (candidates.begin(), candidates.end(), keeper) != candidates.end())
        ++keeper;

    std::vector<int> list { keeper };
    // Every candidate now occurs in the list, so the first entry rejects all eight.
    for (int c : candidates)
        if (std::find (list.begin(), list.end(), c) == list.end())
            list.push_back (c);
    // A non-visual id and an empty tile, which must come through cycling unchanged.
    list.push_back (110);
    list.push_back (-1);

    // What the second entry becomes: the first later number that is neither its
    // own id nor anywhere in the list.
    int expectedSecond = list[1];
    // Draws the ninth to sixteenth numbers. If all are rejected, the second entry keeps its id.
    for (int i = 0; i < 8; ++i)
    {
        const int c = stream.next();
        if (c != list[1] && std::find (list.begin(), list.end(), c) == list.end())
        {
            expectedSecond = c;
            break;
        }
    }

    apply (list);
    canvas.autoCycleBars.store (1);
    canvas.features.barTick = true;
    canvas.autoCycleVisuals();

    // autoCycleVisuals only publishes a request; nothing is applied, so the result is read from
    // requestedTiles.
    const auto cycled = requested();
    ASSERT_EQ (cycled.size(), list.size());
    EXPECT_EQ (cycled[0], keeper);
    EXPECT_EQ (cycled[1], expectedSecond);
    EXPECT_EQ (cycled[cycled.size() - 2], 110);
    EXPECT_EQ (cycled.back(), -1);
}

// A list the editor has published but not yet applied must not be overwritten by auto-cycling.
TEST_F (CanvasFixture, AutoCyclingLeavesAnUnappliedEditorListAlone)
{
    apply ({ 0, 1, 2 });
    canvas.autoCycleBars.store (1);
    canvas.features.barTick = true;

    // The editor publishes a new list; auto-cycling runs before it is applied.
    canvas.setTiles ({ 30, 31 });
    canvas.autoCycleVisuals();
    EXPECT_EQ (requested(), (std::vector<int> { 30, 31 }));
    EXPECT_TRUE (pendingRequest());

    canvas.applyTileChanges();
    // Three slots remain from the first list, because slots never shrink.
    EXPECT_EQ (slotIds (canvas), (std::vector<int> { 30, 31, -1 }));

    // With nothing pending, the cycled list is published.
    canvas.autoCycleVisuals();
    EXPECT_TRUE (pendingRequest());
    EXPECT_NE (requested(), (std::vector<int> { 30, 31 }));
}

// --- Frame timing and DrawContext -----------------------------------------

TEST_F (CanvasFixture, FrameClockClampsStallsAndSpeedScalesAnimationOnly)
{
    // One frame: the clock reading, the speed setting, and the expected frameDelta and
    // animationTime.
    struct Frame
    {
        double clockSeconds;
        float speed;
        double expectedDelta;
        double expectedAnimation;
    };
    // Worked through: the first frame uses 1/60. A 3 s stall is clamped to 0.1, giving 1/60 + 0.02
    // + 0.1. Speed 0 still advances frameDelta by 0.02 but adds nothing to the animation. Speed 2
    // adds 2 × 0.02, reaching 1/60 + 0.16.
    const Frame frames[] = {
        { 10.0, 1.0f, 1.0 / 60.0, 1.0 / 60.0 },          // first frame
        { 10.02, 1.0f, 0.02, 1.0 / 60.0 + 0.02 },
        { 13.02, 1.0f, 0.1, 1.0 / 60.0 + 0.12 },          // three-second stall
        { 13.04, 0.0f, 0.02, 1.0 / 60.0 + 0.12 },         // speed 0 freezes the animation
        { 13.06, 2.0f, 0.02, 1.0 / 60.0 + 0.16 },
    };

    double reading = 0.0;
    // An injected clock makes each frame's reading exact.
    canvas.clock = [&reading] { return reading; };
    apply ({ 5 });
    for (const auto& f : frames)
    {
        SCOPED_TRACE (f.clockSeconds);
        reading = f.clockSeconds;
        canvas.speed.store (f.speed);
        EXPECT_DOUBLE_EQ (canvas.advanceClock(), f.clockSeconds);
        EXPECT_NEAR (canvas.frameDelta, f.expectedDelta, 1e-9);
        EXPECT_NEAR (canvas.animationTime, f.expectedAnimation, 1e-9);

        const auto ctx = canvas.makeDrawContext (0, { 0, 0, 100, 100 }, false, 100);
        // The content's dt is the frame delta scaled by speed; frameDelta itself is not scaled.
        EXPECT_NEAR (ctx.dt, f.expectedDelta * f.speed, 1e-6);
        EXPECT_NEAR (ctx.time, f.expectedAnimation, 1e-5);
    }
}

// The rectangle loses one pixel on each side and keeps at least one pixel of width and height.
// uiScale is sqrt(w × h) / 380, clamped to 0.7..3.4: 760 × 380 gives sqrt(2) ≈ 1.41, 98 × 78 gives
// about 0.23 and is raised to 0.7, and 7678 × 4318 gives about 15.2 and is lowered to 3.4.
TEST_F (CanvasFixture, DrawContextInsetsTheTileAndScalesText)
{
    struct Case
    {
        const char* name;
        kavo::TileRect rect;
        float x, y, w, h;
        float uiScale;
    };
    const Case cases[] = {
        { "medium tile", { 10, 34, 762, 382 }, 11, 35, 760, 380, std::sqrt (760.0f * 380.0f) / 380.0f },
        { "small tile clamps to 0.7", { 0, 0, 100, 80 }, 1, 1, 98, 78, 0.7f },
        { "huge tile clamps to 3.4", { 0, 0, 7680, 4320 }, 1, 1, 7678, 4318, 3.4f },
        { "zero-sized tile keeps one pixel", { 50, 60, 0, 0 }, 51, 61, 1, 1, 0.7f },
        { "negative height keeps one pixel", { 0, 40, 300, -26 }, 1, 41, 298, 1, 0.7f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A window frame 1920 wide, for tile index 3.
        const auto ctx = canvas.makeDrawContext (3, c.rect, false, 1920);
        EXPECT_FLOAT_EQ (ctx.x, c.x);
        EXPECT_FLOAT_EQ (ctx.y, c.y);
        EXPECT_FLOAT_EQ (ctx.w, c.w);
        EXPECT_FLOAT_EQ (ctx.h, c.h);
        EXPECT_FLOAT_EQ (ctx.uiScale, c.uiScale);
        EXPECT_EQ (ctx.hotspotTile, 3);
        EXPECT_EQ (ctx.batch, &canvas.batch);
        EXPECT_EQ (ctx.features, &canvas.features);
        EXPECT_EQ (ctx.meters, &canvas.meters);
        EXPECT_EQ (ctx.hotspots, &canvas.frameHotspots);
    }
}

// In film frames the line weight is 1.2 × targetWidth / 1080: 1.2 at 1080 wide and about 2.13 at
// 1920. The palette index wraps into the table; 15 → 1 and -1 → 13 fit a table of fourteen
// palettes.
TEST_F (CanvasFixture, DrawContextCarriesSettings)
{
    struct Case
    {
        const char* name;
        int paletteIndex;
        float lineWeight;
        bool filmFrame;
        int targetWidth;
        int expectedPalette;
        float expectedLineWeight;
    };
    const Case cases[] = {
        { "window frame", 3, 1.5f, false, 1920, 3, 1.5f },
        { "film frame 1080 wide", 0, 1.0f, true, 1080, 0, 1.2f },
        { "film frame 1920 wide", 0, 1.0f, true, 1920, 0, 1920.0f / 1080.0f * 1.2f },
        { "palette past the table wraps", 15, 1.0f, false, 800, 1, 1.0f },
        { "negative palette wraps", -1, 1.0f, false, 800, 13, 1.0f },
    };

    // Set once before the loop; each case expects it passed through unchanged.
    canvas.sensitivity.store (1.7f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        canvas.paletteIndex.store (c.paletteIndex);
        canvas.lineWeight.store (c.lineWeight);
        const auto ctx = canvas.makeDrawContext (0, { 0, 0, 400, 300 }, c.filmFrame, c.targetWidth);
        EXPECT_EQ (ctx.palette, &kavo::palettes[c.expectedPalette]);
        EXPECT_FLOAT_EQ (ctx.lineWeight, c.expectedLineWeight);
        EXPECT_FLOAT_EQ (ctx.sensitivity, 1.7f);
    }
}

// Without a hotspot list addHotspot does nothing. With one it appends the rectangle and action,
// tagged with the context's hotspotTile.
TEST (DrawContextHotspots, AddHotspotRecordsTheTileOrNothing)
{
    std::vector<kavo::Hotspot> spots;
    DrawContext ctx;
    ctx.hotspotTile = 4;
    ctx.addHotspot (1, 2, 3, 4, 2);  // no list: ignored
    ctx.hotspots = &spots;
    ctx.addHotspot (10, 20, 30, 40, 1);

    ASSERT_EQ (spots.size(), 1u);
    EXPECT_FLOAT_EQ (spots[0].x, 10.0f);
    EXPECT_FLOAT_EQ (spots[0].h, 40.0f);
    EXPECT_EQ (spots[0].action, 1);
    EXPECT_EQ (spots[0].tile, 4);
}

// Each value is the JUCE-scaled size raised to at least 8, so the 0 × 0 case expects 8 × 8.
TEST (CanvasTarget, CoversWhatJuceSizesTheFrameBufferTo)
{
    // JUCE scales the editor's bounds and takes the smallest integer rectangle that
    // contains them; the canvas target must cover exactly that, or a column or row
    // at the edge stays unpainted.
    struct Case { int width, height; double scale; };
    const Case cases[] = { { 1100, 680, 1.0 }, { 1101, 681, 1.25 }, { 1101, 681, 1.5 }, { 1103, 683, 1.75 },
                           { 520, 320, 2.0 },  { 999, 777, 1.1 },   { 3, 5, 1.5 },      { 0, 0, 1.25 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.width << " x " << c.height << " at " << c.scale);
        const auto juceArea = juce::Rectangle<int> (0, 0, c.width, c.height) * c.scale;
        EXPECT_EQ (kavo::targetPixels (c.width, c.scale), std::max (8, juceArea.getWidth()));
        EXPECT_EQ (kavo::targetPixels (c.height, c.scale), std::max (8, juceArea.getHeight()));
    }
}

// --- GL frames --------------------------------------------------------------

using kavo::test::GlTestHarness;
using kavo::test::PixelImage;
using namespace juce::gl;

// A 300 x 234 window: below the 34-pixel bar a 2 x 2 layout of 150 x 100 tiles.
// Glow and stars are off so every pixel follows from the background, the
// vignette and what was drawn.
struct GlCanvasFixture : ::testing::Test
{
    // The 34-pixel bar leaves 200 rows, so two rows of 100 and two columns of 150.
    static constexpr int width = 300, height = 234;

    // glow and stars are zeroed so that each pixel can be predicted from background(). Palette 7
    // is the one background() reads.
    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 512);
        // Each content forwards its draws to drawAction with its own tile id, so a test can decide
        // per tile what gets painted.
        canvas.contentFactory = [this] (int id)
        {
            auto fake = std::make_unique<FakeContent> (journal, id);
            fake->onDraw = [this, id] (const DrawContext& ctx)
            {
                if (drawAction)
                    drawAction (id, ctx);
            };
            return fake;
        };
        // The fixture's clock reading, advanced by frame().
        canvas.clock = [this] { return clockReading; };
        canvas.glow.store (0.0f);
        canvas.stars.store (0.0f);
        canvas.paletteIndex.store (7);
        canvas.layoutShape.store (9);

        // The harness's context lifecycle is forwarded to the canvas, as the real window would
        // forward it.
        harness.onContextCreated = [this] { canvas.newOpenGLContextCreated(); };
        harness.onContextClosing = [this] { canvas.openGLContextClosing(); };
        ASSERT_TRUE (harness.open()) << "no OpenGL context: run under an X server with GLX";
        // glReady is read inside harness.run, on the harness's GL side.
        ASSERT_TRUE (harness.run ([this] { ready = canvas.glReady; }));
        ASSERT_TRUE (ready) << "the shader programs did not build";
    }

    // One window frame; returns what the frame left in the target framebuffer.
    PixelImage frame()
    {
        // Advanced before rendering so that each frame sees a 1/60 step.
        clockReading += 1.0 / 60.0;
        const PixelImage image = harness.renderFrame ([this] { canvas.renderOpenGL(); });
        EXPECT_FALSE (image.isEmpty());
        return image;
    }

    // The composite's background at a pixel: the palette background under the vignette.
    static float background (int x, int y)
    {
        // Only the red channel is modelled. At the centre q is near 0 and the value is the full
        // background; at a corner q is about ±0.5 each way and the value is bg × (1 − 0.55 × 0.5)
        // ≈ 0.725 bg.
        const float bg = kavo::palettes[7].background.r;
        const float qx = (x + 0.5f) / (float) width - 0.5f;
        const float qy = (y + 0.5f) / (float) height - 0.5f;
        return bg * (1.0f - 0.55f * (qx * qx + qy * qy));
    }

    // White at the given alpha over the background: bg × (1 − alpha) + alpha.
    static float overBackground (int x, int y, float alpha) { return background (x, y) * (1.0f - alpha) + alpha; }

    Journal journal;
    KavoProcessor processor;
    Canvas canvas { &processor };
    double clockReading = 100.0;
    bool ready = false;
    std::function<void (int id, const DrawContext&)> drawAction;
    GlTestHarness harness { { width, height } };
};

// Allows about two and a half 8-bit steps of rounding.
constexpr float pixelTolerance = 2.5f / 255.0f;

// Exactly one of two neighbouring pixels carries a hairline of this alpha, the
// other shows the plain background.
void expectHairline (const PixelImage& image, int x0, int y0, int x1, int y1, float alpha)
{
    // Whichever pixel is brighter is taken as the line, so the check holds whichever side of the
    // boundary the hairline lands on.
    const float a = image.at (x0, y0, 0), b = image.at (x1, y1, 0);
    const int lineX = a > b ? x0 : x1, lineY = a > b ? y0 : y1;
    const int otherX = a > b ? x1 : x0, otherY = a > b ? y1 : y0;
    EXPECT_NEAR (std::max (a, b), GlCanvasFixture::overBackground (lineX, lineY, alpha), pixelTolerance)
        << "line between (" << x0 << ", " << y0 << ") and (" << x1 << ", " << y1 << ")";
    EXPECT_NEAR (std::min (a, b), GlCanvasFixture::background (otherX, otherY), pixelTolerance)
        << "beside the line at (" << otherX << ", " << otherY << ")";
}

void expectBackground (const PixelImage& image, int x, int y)
{
    EXPECT_NEAR (image.at (x, y, 0), GlCanvasFixture::background (x, y), pixelTolerance) << "(" << x << ", " << y << ")";
}

// middleRow is the top of the tiles plus half their height: 34 + 100 = 134 with the bar, and 234 /
// 2 = 117 without it. Separators have alpha 0.07; the line under the bar sits in row 33 at alpha
// 0.08.
TEST_F (GlCanvasFixture, SeparatorsBetweenTilesAndALineUnderTheBar)
{
    struct Case
    {
        const char* name;
        bool chromeHidden;
        int tileTop, middleRow;  // first row of the tiles; the row where the lower tiles start
    };
    const Case cases[] = {
        { "bar shown", false, 34, 134 },
        { "chrome hidden", true, 0, 117 },
    };

    // Not applied here; the frame's renderOpenGL applies the pending list.
    canvas.setTiles ({ 1, 2, 3, 4 });  // contents that draw nothing
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        canvas.chromeHidden.store (c.chromeHidden);
        const auto image = frame();
        GlTestHarness::savePng (image, kavo::test::glSnapshotFolder().getChildFile (
                                           juce::String ("canvas-separators-") + (c.chromeHidden ? "hidden" : "bar") + ".png"));

        // Vertical separator between the columns, in the upper and the lower row.
        expectHairline (image, 149, c.tileTop + 40, 150, c.tileTop + 40, 0.07f);
        expectHairline (image, 149, c.middleRow + 40, 150, c.middleRow + 40, 0.07f);
        // Horizontal separator above the lower tiles, in both columns.
        expectHairline (image, 60, c.middleRow - 1, 60, c.middleRow, 0.07f);
        expectHairline (image, 240, c.middleRow - 1, 240, c.middleRow, 0.07f);
        // Nothing along the outer edges of the tiles.
        expectBackground (image, 0, c.tileTop + 40);
        expectBackground (image, 60, c.tileTop + 1);
        expectBackground (image, 60, height - 1);

        if (c.chromeHidden)
        {
            expectBackground (image, 60, 33);
            expectBackground (image, 60, 0);
        }
        else
        {
            EXPECT_NEAR (image.at (60, 33, 0), overBackground (60, 33, 0.08f), pixelTolerance);
            EXPECT_NEAR (image.at (200, 33, 0), overBackground (200, 33, 0.08f), pixelTolerance);
            expectBackground (image, 60, 32);
            expectBackground (image, 60, 34);
        }
    }
}

// Tile index 1 (id 2) fills far beyond its bounds. Only its inset rectangle may change, so painted
// pixels lie in x 151..298 and y 35..132.
TEST_F (GlCanvasFixture, TileDrawingIsClippedToItsInsetRectangle)
{
    // The second tile paints far beyond its borders.
    drawAction = [] (int id, const DrawContext& ctx)
    {
        if (id == 2)
            ctx.batch->fillRect (-50.0f, -50.0f, 1000.0f, 1000.0f, { 1.0f, 1.0f, 1.0f }, 1.0f);
    };
    canvas.setTiles ({ 1, 2, 3, 4 });
    const auto image = frame();
    GlTestHarness::savePng (image, kavo::test::glSnapshotFolder().getChildFile ("canvas-scissor.png"));

    // Tile 1 spans x 150..300, y 34..134; its inset rectangle x 151..299, y 35..133.
    const struct
    {
        int x, y;
        bool painted;
    } probes[] = {
        { 151, 35, true }, { 298, 35, true }, { 151, 132, true }, { 298, 132, true }, { 220, 80, true },
        { 150, 80, false }, { 299, 80, false }, { 220, 34, false }, { 220, 133, false },
        { 60, 80, false }, { 220, 180, false }, { 220, 10, false },
    };
    for (const auto& p : probes)
    {
        const float red = image.at (p.x, p.y, 0);
        EXPECT_EQ (red > 0.98f, p.painted) << "(" << p.x << ", " << p.y << "): " << red;
        // Pixels must be either fully painted or clearly background; partial coverage at the
        // scissor edge would fail this check.
        EXPECT_TRUE (red > 0.98f || red < 0.2f) << "(" << p.x << ", " << p.y << "): " << red;
    }
}

// The empty tile draws nothing, so three hotspots are published, each at its tile's inset corner,
// with action 2 for id 5.
TEST_F (GlCanvasFixture, HotspotsArePublishedFromWindowFramesOnly)
{
    drawAction = [] (int id, const DrawContext& ctx) { ctx.addHotspot (ctx.x, ctx.y, 20.0f, 10.0f, id == 5 ? 2 : 1); };
    canvas.setTiles ({ 100, -1, 5, 101 });
    frame();

    const auto published = canvas.copyHotspots();
    ASSERT_EQ (published.size(), 3u);
    const struct
    {
        int tile;
        float x, y;
        int action;
    } expected[] = { { 0, 1, 35, 1 }, { 2, 1, 135, 2 }, { 3, 151, 135, 1 } };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (published[i].tile, expected[i].tile);
        EXPECT_FLOAT_EQ (published[i].x, expected[i].x);
        EXPECT_FLOAT_EQ (published[i].y, expected[i].y);
        EXPECT_FLOAT_EQ (published[i].w, 20.0f);
        EXPECT_EQ (published[i].action, expected[i].action);
    }

    // A film frame draws the tiles at another size; the overlay keeps the window's set.
    ASSERT_TRUE (harness.run ([this]
    {
        // A film frame 1080 square. It fills frameHotspots, but the published set must still hold
        // the window frame's positions.
        canvas.drawTiles (1080, 1080, 0, 0, width, height, true);
    }));
    EXPECT_FALSE (canvas.frameHotspots.empty());
    const auto afterFilm = canvas.copyHotspots();
    ASSERT_EQ (afterFilm.size(), 3u);
    EXPECT_FLOAT_EQ (afterFilm[2].x, 151.0f);
    EXPECT_FLOAT_EQ (afterFilm[2].y, 135.0f);
}

// Closing the context releases and deletes every content in slot order and empties the slots, but
// keeps the live list. Reopening builds new objects, whose serials differ from the old ones.
TEST_F (GlCanvasFixture, ReopenedContextRebuildsTheLiveTiles)
{
    canvas.setTiles ({ 5, 104 });
    frame();
    ASSERT_NE (fakeAt (canvas, 0), nullptr);
    const int firstSerial = fakeAt (canvas, 0)->serial;
    EXPECT_EQ (fakeAt (canvas, 0)->draws, 1);

    journal.lines.clear();
    harness.close();
    EXPECT_EQ (journal.lines, (std::vector<std::string> { "release 5", "delete 5", "release 104", "delete 104" }));
    EXPECT_EQ (slotIds (canvas), (std::vector<int> { -1, -1 }));
    EXPECT_FALSE (canvas.glReady);
    EXPECT_EQ (canvas.pullLiveTiles(), (std::vector<int> { 5, 104 }));

    // The clock jumped while the window was away: the first frame still uses 1/60.
    clockReading += 10.0;
    ASSERT_TRUE (harness.open());
    frame();
    EXPECT_EQ (slotIds (canvas), (std::vector<int> { 5, 104 }));
    ASSERT_NE (fakeAt (canvas, 0), nullptr);
    EXPECT_NE (fakeAt (canvas, 0)->serial, firstSerial);
    EXPECT_EQ (fakeAt (canvas, 0)->draws, 1);
    // The 10 s jump is ignored; the first frame after reopening uses 1/60.
    EXPECT_NEAR (canvas.frameDelta, 1.0 / 60.0, 1e-12);

    // A list the editor published while no context existed wins over the live one.
    harness.close();
    canvas.setTiles ({ 9 });
    ASSERT_TRUE (harness.open());
    frame();
    // The list set while no context existed replaces { 5, 104 }. The second slot stays as -1
    // because slots never shrink.
    EXPECT_EQ (slotIds (canvas), (std::vector<int> { 9, -1 }));
}

// Zero and one-pixel targets, with and without the bar inset, must draw without GL errors. They
// must still give framebuffers of at least 1 × 1 and finite, non-empty tile contexts.
TEST_F (GlCanvasFixture, DegenerateTargetsStillMakeUsableFramebuffers)
{
    struct Case
    {
        int w, h, topInset;
    };
    const Case cases[] = { { 0, 0, 0 }, { 0, 0, 34 }, { 8, 8, 34 }, { 300, 1, 0 }, { 1, 300, 34 } };

    canvas.setTiles ({ 1, 2, 3, 4 });
    frame();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.w << " x " << c.h << ", inset " << c.topInset);
        GLenum error = GL_NO_ERROR;
        ASSERT_TRUE (harness.run ([this, &c, &error]
        {
            // Clears errors left from earlier calls so that only drawTiles' own errors are caught.
            while (glGetError() != GL_NO_ERROR) {}
            canvas.drawTiles (c.w, c.h, c.topInset, 0, c.w, c.h, false);
            error = glGetError();
        }));
        EXPECT_EQ (error, (GLenum) GL_NO_ERROR);
        EXPECT_GE (canvas.batch.fbWidth, 1);
        EXPECT_GE (canvas.batch.fbHeight, 1);
        for (size_t i = 0; i < 4; ++i)
        {
            ASSERT_NE (fakeAt (canvas, i), nullptr);
            const auto& ctx = fakeAt (canvas, i)->lastContext;
            EXPECT_GE (ctx.w, 1.0f);
            EXPECT_GE (ctx.h, 1.0f);
            EXPECT_TRUE (std::isfinite (ctx.uiScale));
        }
    }
}

} // namespace
