// The visual base (strokes, band reading, generator, factory) and the visuals
// floor, burst, ridges, ring, scope and stereo, drawn into a decoded batch.

#include "render/Palette.h"
#include "support/ContentHarness.h"
#include "visuals/V_Bands.h"
#include "visuals/V_Bloom.h"
#include "visuals/V_Burst.h"
#include "visuals/V_Cardio.h"
#include "visuals/V_Comet.h"
#include "visuals/V_Constellation.h"
#include "visuals/V_Contour.h"
#include "visuals/V_Dune.h"
#include "visuals/V_Eclipse.h"
#include "visuals/V_Floor.h"
#include "visuals/V_Glyph.h"
#include "visuals/V_Halo.h"
#include "visuals/V_Harmonograph.h"
#include "visuals/V_Helix.h"
#include "visuals/V_Lattice.h"
#include "visuals/V_Loom.h"
#include "visuals/V_Mirror.h"
#include "visuals/V_Moire.h"
#include "visuals/V_Nebula.h"
#include "visuals/V_Orbit.h"
#include "visuals/V_Prism.h"
#include "visuals/V_Pulse.h"
#include "visuals/V_Rain.h"
#include "visuals/V_Ribbon.h"
#include "visuals/V_Ridges.h"
#include "visuals/V_Ring.h"
#include "visuals/V_Rose.h"
#include "visuals/V_Scope.h"
#include "visuals/V_Spiral.h"
#include "visuals/V_Static.h"
#include "visuals/V_Stereo.h"
#include "visuals/V_Strata.h"
#include "visuals/V_Terrain.h"
#include "visuals/V_Tide.h"
#include "visuals/V_Tunnel.h"
#include "visuals/V_Weave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <typeinfo>

using namespace kavo;
using namespace kavo::test;

namespace
{

// A tile with a non-zero origin, so every expected position below must include its x and y offset.
constexpr TileBox tile { 12.0f, 40.0f, 640.0f, 360.0f };

// Euclidean distance from the tile centre; the ring, ray and disc tests compare it with multiples
// of the radius.
float distanceFromCentre (Point p) { return std::hypot (p.x - tile.cx(), p.y - tile.cy()); }

// A visual with an empty draw, to reach the base's operations.
class PlainVisual : public VBase
{
public:
    // Empty draw: any geometry in the batch can only come from the base helpers that the tests
    // call directly.
    void draw (const DrawContext&) override {}
};

} // namespace

// --- Base ----------------------------------------------------------------------------

TEST (VisualBase, StrokePointsNeedsTwoPoints)
{
    // Each case adds the given number of points and strokes them open or closed; segments is the
    // count expected in the decoded batch.
    struct Case
    {
        int points;
        bool closed;
        int segments;
    };
    // Fewer than two points draw nothing, even when closed; n points give n - 1 segments open and
    // n closed, so closing adds one segment (2 closed gives 2, 5 closed gives 5).
    const Case cases[] = { { 0, false, 0 }, { 1, false, 0 }, { 1, true, 0 }, { 2, false, 1 }, { 2, true, 2 }, { 5, true, 5 } };

    ContentHarness harness;
    // Line weight 1.5 scales every stroke width, so the width 2.0 passed below should decode as
    // 3.0.
    harness.lineWeight = 1.5f;
    const DrawContext ctx = harness.context (0.0f, 0.0f, 200.0f, 200.0f);
    PlainVisual visual;
    for (const auto& c : cases)
    {
        // The batch is reset for each case so each decode counts only this case's segments.
        harness.batch.resetQueue (200, 200);
        // Cleared so that points added for the previous case are not stroked again.
        visual.clearPoints();
        for (int i = 0; i < c.points; ++i)
            visual.addPoint (10.0f + 20.0f * (float) i, 50.0f + (float) (i % 2) * 30.0f);
        visual.strokePoints (ctx, 2.0f, { 0.5f, 0.25f, 1.0f }, 0.7f, c.closed);
        const DecodedBatch batch = decodeBatch (harness.batch);
        EXPECT_EQ ((int) batch.segments.size(), c.segments) << c.points << (c.closed ? " closed" : " open");
        // Each segment is expected to emit six vertices.
        EXPECT_EQ (batch.vertexCount, 6 * c.segments);
        for (const auto& s : batch.segments)
            EXPECT_TRUE (colourIs (s.colourA, { 0.5f, 0.25f, 1.0f }, 0.7f));
        if (c.points == 2)
        {
            EXPECT_NEAR (batch.segments.front().width, 3.0f, 1e-3f);  // width times line weight
        }
    }
}

TEST (VisualBase, BandReadsBetweenBandsAndClampsItsPosition)
{
    ContentHarness harness;
    // bandFast[i] = i / 100, so the value read at band position p is p / 100 wherever p falls
    // between two bands.
    for (int i = 0; i < 96; ++i)
        harness.features->bandFast[i] = (float) i / 100.0f;

    // u maps to band position u × 95 with linear interpolation: 0.5 gives 47.5, halfway between
    // 0.47 and 0.48, so 0.475; 10/95 lands exactly on band 10. Negative and NaN positions read
    // band 0, and anything above 1 reads band 95.
    const std::pair<float, float> cases[] = {
        { 0.0f, 0.0f }, { -1.0f, 0.0f }, { std::nanf (""), 0.0f }, { 0.5f, 0.475f },
        { 10.0f / 95.0f, 0.10f }, { 1.0f, 0.95f }, { 3.0f, 0.95f },
    };
    for (const auto& [u, expected] : cases)
        EXPECT_NEAR (VBase::band (*harness.features, u), expected, 1e-5f) << u;
}

TEST (VisualBase, GeneratorRepeatsItsSequenceForEveryNewVisual)
{
    // Two fresh visuals must return the same values call for call, so the generator state lives in
    // each object and is not shared.
    PlainVisual a, b;
    for (int i = 0; i < 1000; ++i)
    {
        const float va = a.random();
        ASSERT_EQ (va, b.random());
        ASSERT_GE (va, 0.0f);
        ASSERT_LT (va, 1.0f);
        // Scaling by 2^24 must give a whole number, so each value is a multiple of 2^-24 in [0,
        // 1).
        const float scaled = va * 16777216.0f;
        ASSERT_EQ (scaled, std::floor (scaled));  // 24 bits
    }
    // Drawing values moves rng off the seed, while a newly made object starts at rngSeed again.
    EXPECT_NE (a.rng, VBase::rngSeed);
    PlainVisual fresh;
    EXPECT_EQ (fresh.rng, VBase::rngSeed);
}

TEST (VisualFactory, MakesEveryVisualByIdWithItsNameAndTheBurstForEveryOtherId)
{
    // By id: the class and the name that the tile menu and the overlay show.
    struct Case
    {
        const std::type_info& type;
        const char* name;
    };
    // Indexed by id: the order here must match both createVisual and visualNames, with 36 entries,
    // one per id.
    const Case visuals[numVisuals] = {
        { typeid (V_Floor), "floor" }, { typeid (V_Burst), "burst" }, { typeid (V_Ridges), "ridges" },
        { typeid (V_Ring), "ring" }, { typeid (V_Scope), "scope" }, { typeid (V_Stereo), "stereo" },
        { typeid (V_Terrain), "terrain" }, { typeid (V_Tunnel), "tunnel" }, { typeid (V_Mirror), "mirror" },
        { typeid (V_Helix), "helix" }, { typeid (V_Orbit), "orbit" }, { typeid (V_Rain), "rain" },
        { typeid (V_Moire), "moire" }, { typeid (V_Harmonograph), "harmonograph" }, { typeid (V_Lattice), "lattice" },
        { typeid (V_Contour), "contour" }, { typeid (V_Strata), "strata" }, { typeid (V_Comet), "comet" },
        { typeid (V_Bands), "bands" }, { typeid (V_Bloom), "bloom" }, { typeid (V_Weave), "weave" },
        { typeid (V_Pulse), "pulse" }, { typeid (V_Nebula), "nebula" }, { typeid (V_Dune), "dune" },
        { typeid (V_Constellation), "constellation" }, { typeid (V_Spiral), "spiral" }, { typeid (V_Ribbon), "ribbon" },
        { typeid (V_Cardio), "cardio" }, { typeid (V_Halo), "halo" }, { typeid (V_Rose), "rose" },
        { typeid (V_Tide), "tide" }, { typeid (V_Prism), "prism" }, { typeid (V_Static), "static" },
        { typeid (V_Eclipse), "eclipse" }, { typeid (V_Loom), "loom" }, { typeid (V_Glyph), "glyph" },
    };
    for (int id = 0; id < numVisuals; ++id)
    {
        const auto content = createVisual (id);
        ASSERT_NE (content, nullptr) << id;
        // typeid on the dereferenced pointer gives the dynamic type, so this checks the concrete
        // class that was built, not the base.
        EXPECT_EQ (typeid (*content), visuals[id].type) << id;
        EXPECT_STREQ (visualNames[id], visuals[id].name) << id;
    }

    // Ids just past the last valid one (36 onwards), negatives and the int extremes all fall back
    // to a burst and never return null.
    const int others[] = { -2, -1, 36, 37, 38, 39, 40, 99, 114, INT_MIN, INT_MAX };
    for (int id : others)
    {
        const auto content = createVisual (id);
        ASSERT_NE (content, nullptr) << id;
        EXPECT_EQ (typeid (*content), typeid (V_Burst)) << id;
    }
}

// --- Histories -------------------------------------------------------------------------

TEST (VisualHistories, RowsAreCapturedFromTheFirstFrameOnEverySecondFrameUpToTheirBound)
{
    struct Case
    {
        // pointsPerRow picks out history rows among the drawn lines; maxRows is how many rows the
        // visual keeps.
        int id, pointsPerRow, maxRows;
    };
    // Floor (id 0) keeps 16 rows of 128 points and ridges (id 2) keeps 26 rows of 56 points.
    const Case cases[] = { { 0, 128, 16 }, { 2, 56, 26 } };

    for (const auto& c : cases)
    {
        ContentHarness harness;
        auto visual = createVisual (c.id);
        // Runs six frames past the point where the history is full, to check that it stays at its
        // bound.
        for (int frame = 0; frame < 2 * c.maxRows + 6; ++frame)
        {
            const ContentFrame drawn = harness.drawStep (*visual, tile.x, tile.y, tile.w, tile.h, 1.0f / 60.0f);
            // A row is captured on frame 0 and on every even frame after it, so frame f shows f /
            // 2 + 1 rows until the bound: frame 3 shows 2, and for the floor frame 30 reaches 16
            // and stays there.
            const int expected = std::min (frame / 2 + 1, c.maxRows);
            ASSERT_EQ ((int) linesWithPoints (drawn, c.pointsPerRow).size(), expected) << "visual " << c.id << ", frame " << frame;
        }

        // A new object of the same visual starts again from one row.
        auto again = createVisual (c.id);
        // Histories live in the object, so a new visual's first draw shows one row.
        EXPECT_EQ (linesWithPoints (harness.draw (*again, tile.x, tile.y, tile.w, tile.h), c.pointsPerRow).size(), 1u);
    }
}

TEST (VisualHistories, FrameCountKeepsAlternatingWhenItWraps)
{
    V_Floor floor;
    // Starts two frames before the counter would pass INT_MAX.
    floor.frameCount = INT_MAX - 1;
    ContentHarness harness;
    // INT_MAX - 1 is even (captures), INT_MAX odd (skips), then 0 captures again.
    const size_t expectedRows[] = { 1, 1, 2, 2, 3 };
    for (size_t rows : expectedRows)
        EXPECT_EQ (linesWithPoints (harness.draw (floor, tile.x, tile.y, tile.w, tile.h), 128).size(), rows);
    // After wrapping, the counter is back in the non-negative range.
    EXPECT_GE (floor.frameCount, 0);
}

TEST (Floor, RowsNarrowRiseAndDimWithAge)
{
    ContentHarness harness;
    V_Floor floor;
    ContentFrame frame;
    // 32 frames fill the 16-row history, since a row is captured only on every second frame.
    for (int f = 0; f < 32; ++f)
        frame = harness.draw (floor, tile.x, tile.y, tile.w, tile.h);
    const auto rows = linesWithPoints (frame, 128);
    ASSERT_EQ (rows.size(), 16u);

    // Silence: flat rows. Oldest (d = 0) first, newest (d = 1) last.
    const Palette& palette = palettes[0];
    struct Expected
    {
        const DecodedLine& row;
        float d;
    };
    for (const Expected e : { Expected { rows.front(), 0.0f }, Expected { rows.back(), 1.0f } })
    {
        // Row width grows with d: the oldest row spans 0.42 of the tile width (half-width 134.4)
        // and the newest 0.98 (half-width 313.6).
        const float halfWidth = (0.42f + 0.56f * e.d) * tile.w / 2.0f;
        // Newer rows sit lower: d = 0 lies 0.2 H below the top (y 112) and d = 1 lies 0.84 H below
        // it (y 342.4), spaced along a 1.35 power curve.
        const float base = tile.y + tile.h * (0.2f + 0.64f * std::pow (e.d, 1.35f));
        EXPECT_NEAR (e.row.points.front().x, tile.cx() - halfWidth, 1e-2f);
        EXPECT_NEAR (e.row.points.back().x, tile.cx() + halfWidth, 1e-2f);
        for (const Point& p : e.row.points)
            ASSERT_NEAR (p.y, base, 1e-3f);
        // Line width runs from 0.9 for the oldest row to 1.8 for the newest; the alpha runs from
        // 0.16 to 0.86 and the palette position from 0.15 to 0.95.
        EXPECT_NEAR (e.row.width, 0.9f + 0.9f * e.d, 1e-3f);
        EXPECT_TRUE (colourIs (e.row.colour, paletteColour (palette, 0.15f + 0.8f * e.d), 0.16f + 0.7f * e.d));
        EXPECT_TRUE (e.row.additive);
    }
}

TEST (Floor, RowsAreMeansOf16SamplesScaledByTheLevel)
{
    ContentHarness harness;
    // A constant waveform survives both means and smoothing unchanged.
    std::fill (std::begin (harness.features->waveMono), std::end (harness.features->waveMono), 0.25f);
    // The level 0.4 appears as the 0.4 term of the amplitude below.
    harness.features->level = 0.4f;
    V_Floor floor;
    const auto rows = linesWithPoints (harness.draw (floor, tile.x, tile.y, tile.w, tile.h), 128);
    ASSERT_EQ (rows.size(), 1u);
    const float base = tile.y + 0.84f * tile.h;
    // 0.16 H × (0.4 + 0.6) = 57.6, so each point sits 2.5 × 57.6 × 0.25 = 36 above the base at y
    // 342.4, that is at y 306.4.
    const float amplitude = 0.16f * tile.h * (0.4f + 0.6f);
    for (const Point& p : rows[0].points)
        ASSERT_NEAR (p.y, base - 2.5f * amplitude * 0.25f, 1e-3f);
}

TEST (Ridges, RowsStackUpwardsFromTheBottomWithHidingFills)
{
    ContentHarness harness;
    V_Ridges ridges;
    // e is the inner margin on each side; height is the vertical span left between the top and
    // bottom margins.
    const float e = 0.08f * tile.m();
    const float height = tile.h - 2.0f * e;
    const Palette& palette = palettes[0];

    // One row: at the bottom, t = 0.
    ContentFrame frame = harness.draw (ridges, tile.x, tile.y, tile.w, tile.h);
    auto rows = linesWithPoints (frame, 56);
    ASSERT_EQ (rows.size(), 1u);
    // A lone row takes t = 0 and sits 0.96 of the inner height down, at the bottom of the stack.
    EXPECT_NEAR (rows[0].points.front().y, tile.y + e + 0.96f * height, 1e-3f);
    EXPECT_NEAR (rows[0].points.front().x, tile.x + e, 1e-3f);
    EXPECT_NEAR (rows[0].points.back().x, tile.x + tile.w - e, 1e-3f);
    // At t = 0 the row uses palette position 0.1 and alpha 0.35.
    EXPECT_TRUE (colourIs (rows[0].colour, paletteColour (palette, 0.1f), 0.35f));

    // The fill comes first, over-blended in the background colour, down to 1.4 row steps below.
    ASSERT_FALSE (frame.batch.triangles.empty());
    const DecodedTriangle& first = frame.batch.triangles.front();
    EXPECT_EQ (first.mode, (int) flatMode);
    EXPECT_FALSE (first.additive);
    // The fill is opaque background colour drawn without additive blending, so it covers any older
    // rows behind the new line.
    EXPECT_TRUE (colourIs (first.colour[0], palette.background, 1.0f));
    float lowest = 0.0f;
    for (const auto& t : frame.batch.triangles)
        if (t.mode == flatMode)
            for (const Point& p : t.p)
                lowest = std::max (lowest, p.y);
    // The row step is 0.8 × height / 25 = 0.032 height, and the fill reaches 1.4 steps below the
    // row's base.
    EXPECT_NEAR (lowest, tile.y + e + 0.96f * height + 1.4f * 0.8f * height / 25.0f, 1e-3f);

    // Full history: oldest at the top, rows 0.032 H apart, newest at t = 1.
    for (int f = 0; f < 60; ++f)
        frame = harness.draw (ridges, tile.x, tile.y, tile.w, tile.h);
    rows = linesWithPoints (frame, 56);
    ASSERT_EQ (rows.size(), 26u);
    // The oldest row lies at 0.96 - 25 × 0.032 = 0.16 of the height.
    EXPECT_NEAR (rows.front().points.front().y, tile.y + e + 0.16f * height, 1e-3f);
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_NEAR (rows[i].points.front().y - rows[i - 1].points.front().y, 0.032f * height, 1e-3f);
    // The newest row, at t = 1, uses palette position 0.9 and alpha 0.95.
    EXPECT_TRUE (colourIs (rows.back().colour, paletteColour (palette, 0.9f), 0.95f));
}

TEST (Ridges, RowsFollowTheBandProfileTaperedAtTheEnds)
{
    ContentHarness harness;
    std::fill (std::begin (harness.features->bandFast), std::end (harness.features->bandFast), 0.5f);
    V_Ridges ridges;
    const auto rows = linesWithPoints (harness.draw (ridges, tile.x, tile.y, tile.w, tile.h), 56);
    ASSERT_EQ (rows.size(), 1u);
    const float e = 0.08f * tile.m();
    const float height = tile.h - 2.0f * e;
    const float base = tile.y + e + 0.96f * height;
    EXPECT_NEAR (rows[0].points.front().y, base, 1e-3f);  // sin 0 at the ends
    // Point 28 of 56 sits at u = 28 / 55 along the row; the taper is sin(pi u) raised to 0.6,
    // which is zero at both ends.
    const float middle = std::pow (std::sin (3.14159f * 28.0f / 55.0f), 0.6f);
    // The lift is taper × 0.45 height × the band value 0.5, measured upwards from the base.
    EXPECT_NEAR (rows[0].points[28].y, base - middle * 0.45f * height * 0.5f, 1e-3f);
}

// --- Silence ---------------------------------------------------------------------------

TEST (Silence, RingDrawsTwoCirclesAndScopeAndStereoRestAtTheCentre)
{
    ContentHarness harness;
    SignalFeed feed (harness);
    // Feeds thirty frames of silence before any visual is drawn.
    feed.playSilence (30);

    // Ring: two closed rings of radius R and the faint circle at 0.55 R.
    V_Ring ring;
    ContentFrame frame = harness.draw (ring, tile.x, tile.y, tile.w, tile.h);
    const float radius = 0.3f * tile.m();
    // Only the two waveform rings have 720 points, so the faint circle is left out of this count.
    const auto rings = linesWithPoints (frame, 720);
    ASSERT_EQ (rings.size(), 2u);
    for (const auto& r : rings)
    {
        EXPECT_TRUE (r.closed);
        for (const Point& p : r.points)
            ASSERT_NEAR (distanceFromCentre (p), radius, 1e-2f);
    }

    // Scope: two flat traces on the centre line.
    V_Scope scope;
    frame = harness.draw (scope, tile.x, tile.y, tile.w, tile.h);
    const auto traces = linesWithPoints (frame, 512);
    EXPECT_EQ (traces.size(), 2u);
    for (const auto& l : traces)
        for (const Point& p : l.points)
            ASSERT_NEAR (p.y, tile.cy(), 1e-3f);

    // Stereo: every disc at the centre with radius 1; the gain heads for 8.
    V_Stereo stereo;
    // 300 queued draws let the gain settle before the frame that is checked.
    for (int f = 0; f < 300; ++f)
        harness.drawQueued (stereo, tile.x, tile.y, tile.w, tile.h);
    frame = harness.draw (stereo, tile.x, tile.y, tile.w, tile.h);
    // One disc for each of the last 3000 long samples.
    ASSERT_EQ (frame.batch.discs.size(), 3000u);
    for (const auto& d : frame.batch.discs)
    {
        ASSERT_NEAR (d.centre.x, tile.cx(), 1e-3f);
        ASSERT_NEAR (d.centre.y, tile.cy(), 1e-3f);
        ASSERT_NEAR (d.radius, 1.0f, 1e-3f);
    }
    // With no peak, the target gain is clamped at its ceiling of 8.
    EXPECT_NEAR (stereo.gain, 8.0f, 1e-3f);
}

TEST (Stereo, GainFollowsThePeakAndIgnoresOddTimeSteps)
{
    // Each case sets a peak, a time step and a frame count, and gives the gain expected
    // afterwards; the dt 0 cases show that the gain starts at 2.0.
    struct Case
    {
        float peak, dt;
        int frames;
        float expectedGain;
    };
    // A step moves the gain dt / 0.5 of the way to its target, at most all of it: 0.3 s gives 2.0
    // + 0.6 × (1.6 - 2.0) = 1.76.
    const Case cases[] = {
        { 0.5f, 1.0f / 60.0f, 600, 1.6f },     // 0.8 / peak
        { 1.0f, 1.0f / 60.0f, 600, 0.8f },     // at least 0.8
        { 0.01f, 1.0f / 60.0f, 600, 8.0f },    // at most 8
        { 0.5f, 0.0f, 50, 2.0f },              // dt 0 holds the gain
        { 0.5f, 0.3f, 1, 1.76f },              // 60 % of the way in one step of 0.3 s
        { 0.5f, 0.5f, 1, 1.6f },               // from 0.5 s on a step lands on the target
        { 0.5f, -0.5f, 50, 2.0f },             // a negative step does not move it
        { 0.5f, std::numeric_limits<float>::quiet_NaN(), 50, 2.0f },  // nor does a step that is no number
    };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        // The peak is the last long sample on the left; the smaller negative sample on the right
        // (-peak / 2) does not set it, as 0.8 / 0.5 = 1.6 shows.
        harness.features->longL[FeatureAnalyser::longSize - 1] = c.peak;
        harness.features->longR[2000] = -c.peak * 0.5f;
        V_Stereo stereo;
        harness.dt = c.dt;
        for (int f = 0; f < c.frames; ++f)
            harness.drawQueued (stereo, tile.x, tile.y, tile.w, tile.h);
        EXPECT_NEAR (stereo.gain, c.expectedGain, 1e-3f) << c.peak << " at dt " << c.dt;
    }
}

TEST (Stereo, MidRisesAndSideRunsAcrossWithOlderSamplesFainter)
{
    ContentHarness harness;
    auto& f = *harness.features;
    // The discs cover the last 3000 long samples, and first is the index of the oldest of them.
    const int first = FeatureAnalyser::longSize - 3000;
    f.longL[first + 2999] = 0.1f;  // left only: up and to the right
    f.longR[first + 2999] = 0.0f;
    V_Stereo stereo;
    // The gain is fixed at 4 and kept there by dt 0, so positions can be computed directly.
    stereo.gain = 4.0f;
    harness.dt = 0.0f;  // keep the gain
    const ContentFrame frame = harness.draw (stereo, tile.x, tile.y, tile.w, tile.h);
    ASSERT_EQ (frame.batch.discs.size(), 3000u);

    const auto& newest = frame.batch.discs.back();
    const float scale = 0.46f * tile.m();
    // Mid is (L + R) / sqrt 2 and side is (L - R) / sqrt 2, each times the gain: with L = 0.1 and
    // R = 0, both are 0.2828.
    const float mid = 0.7071f * 0.1f * 4.0f, side = 0.7071f * 0.1f * 4.0f;
    EXPECT_NEAR (newest.centre.x, tile.cx() + side * scale, 1e-3f);
    // Mid is drawn upwards, hence the minus on y.
    EXPECT_NEAR (newest.centre.y, tile.cy() - mid * scale, 1e-3f);
    // The radius grows with the distance from the centre: 1 + 0.6 × 0.4 = 1.24.
    EXPECT_NEAR (newest.radius, 1.0f + 0.6f * std::hypot (mid, side), 1e-3f);
    // Alpha falls with the square of the sample's place in the window, 0.8 × (i / 3000)^2, so the
    // oldest sample (i = 0) is invisible.
    EXPECT_NEAR (newest.colour.a, 0.8f * (2999.0f / 3000.0f) * (2999.0f / 3000.0f), 1e-5f);
    EXPECT_NEAR (frame.batch.discs.front().colour.a, 0.0f, 1e-6f);
}

// --- Ring --------------------------------------------------------------------------------

TEST (Ring, RadiusFollowsTheWaveformWithinAThirdOfR)
{
    // Constant left and right waveforms at a given sensitivity, with each ring's expected radius
    // in units of R.
    struct Case
    {
        float left, right, sensitivity;
        float leftRadius, rightRadius;  // in R
    };
    // Radius is R × (1 + 0.55 v), where v is the sample times 1.2 + 0.8 × sensitivity, clamped to
    // ±0.6: 0.1 at sensitivity 1 gives v = 0.2 and so 1.11 R.
    const Case cases[] = {
        { 1.0f, -1.0f, 1.0f, 1.33f, 0.67f },     // full scale clamps at +-0.6
        { 0.1f, -0.1f, 1.0f, 1.11f, 0.89f },     // 0.1 x (1.2 + 0.8)
        { 0.1f, 0.0f, 0.5f, 1.088f, 1.0f },      // 0.1 x (1.2 + 0.4)
        { 0.25f, -0.25f, 1.8f, 1.33f, 0.67f },   // 0.25 x 2.64 clamps
    };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.sensitivity = c.sensitivity;
        std::fill (std::begin (harness.features->waveL), std::end (harness.features->waveL), c.left);
        std::fill (std::begin (harness.features->waveR), std::end (harness.features->waveR), c.right);
        V_Ring ring;
        const ContentFrame frame = harness.draw (ring, tile.x, tile.y, tile.w, tile.h);
        const auto rings = linesWithPoints (frame, 720);
        ASSERT_EQ (rings.size(), 2u);
        const float radius = 0.3f * tile.m();
        // Point 100 is arbitrary, since with a constant wave every point has the same radius.
        EXPECT_NEAR (distanceFromCentre (rings[0].points[100]), c.leftRadius * radius, 1e-2f) << c.left;
        EXPECT_NEAR (distanceFromCentre (rings[1].points[100]), c.rightRadius * radius, 1e-2f) << c.right;
    }
}

TEST (Ring, UsesEverySecondSampleFrom608)
{
    ContentHarness harness;
    // The left ring reads samples 608, 610, ..., 2046, which gives 720 points at every second
    // index.
    harness.features->waveL[608] = 0.2f;   // first point of the left ring
    harness.features->waveL[2046] = -0.2f; // last point
    harness.features->waveL[609] = 0.5f;   // skipped
    harness.features->waveL[2047] = 0.5f;  // skipped
    V_Ring ring;
    const ContentFrame frame = harness.draw (ring, tile.x, tile.y, tile.w, tile.h);
    ASSERT_FALSE (frame.lines.empty());
    const DecodedLine& left = frame.lines.front();
    ASSERT_EQ (left.points.size(), 720u);
    const float radius = 0.3f * tile.m();
    // 0.4 is 0.2 times a gain of 2, so point 0 lies at 1.22 R and the last point at 0.78 R.
    EXPECT_NEAR (distanceFromCentre (left.points[0]), (1.0f + 0.55f * 0.4f) * radius, 1e-2f);
    EXPECT_NEAR (distanceFromCentre (left.points[719]), (1.0f - 0.55f * 0.4f) * radius, 1e-2f);
    // Point 1 reads index 610, which is still zero, so the odd sample 609 has no effect.
    EXPECT_NEAR (distanceFromCentre (left.points[1]), radius, 1e-2f);
}

// --- Scope -------------------------------------------------------------------------------

TEST (Scope, TriggersOnTheLatestRisingZeroCrossingUpTo992)
{
    struct Case
    {
        std::vector<int> crossings;  // indices i with mono[i - 1] <= 0 < mono[i]
        int expectedStart;
    };
    // The trigger is the latest rising crossing in 93..992; crossings past 992 are ignored, and a
    // crossing below 93 or none at all falls back to 992.
    const Case cases[] = {
        { { 500 }, 500 }, { { 300, 700 }, 700 }, { { 1500 }, 992 }, { { 992 }, 992 }, { { 993 }, 992 },
        { { 93 }, 93 }, { { 92 }, 992 }, { {}, 992 },
    };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        auto& f = *harness.features;
        // The wave is negative everywhere, so each index set to 0.5 is the only rising crossing in
        // its neighbourhood.
        std::fill (std::begin (f.waveMono), std::end (f.waveMono), -0.5f);
        for (int i : c.crossings)
            f.waveMono[i] = 0.5f;
        // The left trace shows which sample it starts at.
        for (int i = 0; i < FeatureAnalyser::waveSize; ++i)
            f.waveL[i] = (float) i / 4096.0f;
        V_Scope scope;
        const ContentFrame frame = harness.draw (scope, tile.x, tile.y, tile.w, tile.h);
        const auto traces = linesWithPoints (frame, 512);
        ASSERT_EQ (traces.size(), 2u);
        // The trace height is 0.42 H scaled by 0.6 + 0.4 × sensitivity; dividing it out and
        // multiplying by 4096 recovers the sample index from the left trace.
        const float gain = tile.h * 0.42f * (0.6f + 0.4f * harness.sensitivity);
        const float start = (tile.cy() - traces[0].points[0].y) / gain * 4096.0f;
        EXPECT_NEAR (start, (float) c.expectedStart, 0.05f);
        const float end = (tile.cy() - traces[0].points[511].y) / gain * 4096.0f;
        // The last of 512 points is 1022 samples on, so the trace steps two samples per point.
        EXPECT_NEAR (end, (float) (c.expectedStart + 1022), 0.1f);
    }
}

// --- Burst -------------------------------------------------------------------------------

TEST (Burst, TipDiscsOnlyAboveBandLevel0p55)
{
    struct Case
    {
        float v;
        size_t discs;
    };
    // Discs appear only strictly above 0.55: 0.55 gives none and 0.56 gives one disc per ray.
    const Case cases[] = { { 0.3f, 0 }, { 0.55f, 0 }, { 0.56f, 128 }, { 1.0f, 128 } };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        std::fill (std::begin (harness.features->bandFast), std::end (harness.features->bandFast), c.v);
        V_Burst burst;
        const ContentFrame frame = harness.draw (burst, tile.x, tile.y, tile.w, tile.h);
        ASSERT_EQ (frame.batch.discs.size(), c.discs) << c.v;
        // Each disc sits at the ray's tip: the inner radius plus a length that grows as v^1.25.
        const float tip = 0.15f * tile.m() + 0.31f * tile.m() * std::pow (c.v, 1.25f);
        for (const auto& d : frame.batch.discs)
        {
            EXPECT_NEAR (d.radius, 1.5f + 2.5f * c.v, 1e-3f);
            // Alpha is 1.6 × (v - 0.5): 0.096 at 0.56 and 0.8 at 1.
            EXPECT_NEAR (d.colour.a, 1.6f * (c.v - 0.5f), 1e-5f);
            EXPECT_NEAR (distanceFromCentre (d.centre), tip, 1e-2f);
            EXPECT_TRUE (d.additive);
        }
    }
}

TEST (Burst, RaysSweepTheBandsUpAndDownOverTheQuarters)
{
    ContentHarness harness;
    // Only band 95 is lit, so only the rays that map to the top band have any length.
    harness.features->bandFast[95] = 1.0f;  // only the top band
    V_Burst burst;
    const ContentFrame frame = harness.draw (burst, tile.x, tile.y, tile.w, tile.h);

    // The circle first (96 segments), then one 2-point ray per index.
    std::vector<DecodedLine> rays;
    for (const auto& l : frame.lines)
        if (l.points.size() == 2 && ! l.closed)
            rays.push_back (l);
    ASSERT_EQ (rays.size(), 128u);
    const float inner = 0.15f * tile.m();
    for (int i = 0; i < 128; ++i)
    {
        // The 128 rays form four quarters of 32: the first rises through the bands to 95 at ray
        // 31, the second falls from 95 at ray 32, and the second half repeats this at rays 95 and
        // 96.
        const bool top = i == 31 || i == 32 || i == 95 || i == 96;
        const float length = distanceFromCentre (rays[(size_t) i].points[1]) - inner;
        // A lit ray has the full length for band value 1 beyond the inner circle; every other ray
        // stays at the inner circle.
        EXPECT_NEAR (length, top ? 0.31f * tile.m() : 0.0f, 1e-2f) << "ray " << i;
    }
}

TEST (SameVisualTwice, TwoObjectsKeepSeparateStatesAndDrawTheSameSequence)
{
    ContentHarness harness;
    SignalFeed feed (harness);
    // A random stereo signal from seed 99, played to both objects frame by frame.
    const auto signal = randomSignal (48000 * 4, 99u);
    // The first six visuals, ids 0 to 5.
    for (int id = 0; id <= 5; ++id)
    {
        auto a = createVisual (id), b = createVisual (id);
        for (int f = 0; f < 40; ++f)
        {
            feed.playFrame (signal.left, signal.right);
            harness.time += 1.0f / 60.0f;
            // The first vertex list is copied before the second draw, so the comparison does not
            // depend on whether the harness reuses its buffer.
            const std::vector<float> first = harness.drawQueued (*a, tile.x, tile.y, tile.w, tile.h).vertices;
            const std::vector<float>& second = harness.drawQueued (*b, tile.x, tile.y, tile.w, tile.h).vertices;
            ASSERT_FALSE (second.empty());
            // Equal vertices on every frame show that neither object's state, including its
            // generator, leaks into the other.
            ASSERT_EQ (first, second) << "visual " << id << ", frame " << f;
        }
    }

    // A floor drawn three times holds two rows; a second one drawn once holds one.
    V_Floor first, second;
    // Frames 0 and 2 capture and frame 1 skips, so three draws leave two rows.
    harness.draw (first, tile.x, tile.y, tile.w, tile.h);
    harness.draw (first, tile.x, tile.y, tile.w, tile.h);
    const auto rowsFirst = linesWithPoints (harness.draw (first, tile.x, tile.y, tile.w, tile.h), 128);
    const auto rowsSecond = linesWithPoints (harness.draw (second, tile.x, tile.y, tile.w, tile.h), 128);
    EXPECT_EQ (rowsFirst.size(), 2u);
    EXPECT_EQ (rowsSecond.size(), 1u);
}
