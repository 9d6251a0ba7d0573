// The visuals tide, prism, static, eclipse, loom and glyph, drawn into a decoded
// batch: their geometry, generator draws, index maps, smoothing and bounds.

#include "render/Palette.h"
#include "support/AllocationCounter.h"
#include "support/ContentHarness.h"
#include "visuals/V_Burst.h"
#include "visuals/V_Eclipse.h"
#include "visuals/V_Glyph.h"
#include "visuals/V_Loom.h"
#include "visuals/V_Prism.h"
#include "visuals/V_Static.h"
#include "visuals/V_Tide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <typeinfo>

using namespace kavo;
using namespace kavo::test;

namespace
{

// The tile most tests draw into: x, y, w, h in target pixels.
constexpr float tx = 20.0f, ty = 30.0f, tw = 640.0f, th = 360.0f;
// The tile's centre lands at (340, 210), and tileMin is the height because 360 is the shorter side
// of the 640 x 360 tile. Radii and offsets in the tests are fractions of it, for example 0.26 x
// 360 = 93.6 pixels.
constexpr float tcx = tx + tw / 2.0f, tcy = ty + th / 2.0f, tileMin = th;
constexpr float twoPi = 6.2831855f;

// Draws the visual once into the standard tile and returns the decoded frame, so tests can inspect
// the geometry of that one draw.
ContentFrame drawTile (ContentHarness& harness, Content& visual) { return harness.draw (visual, tx, ty, tw, th); }

// Radius of a point from the tile centre. The tests use it to check circles, rays and collapsed
// points without caring about direction.
float distanceFromCentre (Point p) { return std::hypot (p.x - tcx, p.y - tcy); }

// Angle of p around the tile centre, in 0..2 pi.
float angleAround (Point p)
{
    // atan2 returns -pi..pi measured from the +x axis, and y grows downward in target pixels.
    const float a = std::atan2 (p.y - tcy, p.x - tcx);
    // Negative angles are wrapped up by one turn, so -pi/2 becomes 3pi/2 and every result lies in
    // 0..2pi.
    return a < 0.0f ? a + twoPi : a;
}

// Difference of two angles folded into -pi..pi.
float angleBetween (float a, float b) { return std::remainder (a - b, twoPi); }

// A visual with an empty draw, used as the reference generator.
class ReferenceGenerator : public VBase
{
public:
    // Nothing is drawn. Tests call random() on this object in the same order a visual should, then
    // compare its rng with the visual's to prove the exact number of draws.
    void draw (const DrawContext&) override {}
};

bool allFinite (const std::vector<float>& vertices)
{
    // An empty vector counts as finite, because all_of over an empty range is true.
    return std::all_of (vertices.begin(), vertices.end(), [] (float v) { return std::isfinite (v); });
}

// Sets every feature the six visuals read to finite values of a loud, busy frame.
void setBusyFeatures (FeatureAnalyser& f)
{
    // With k = 0..95 (as the band tables below show), 0.5 + 0.4 sin(0.3k) stays within 0.1..0.9,
    // so every band is busy but never saturated.
    for (int k = 0; k < FeatureAnalyser::numBands; ++k)
    {
        f.bandFast[k] = 0.5f + 0.4f * std::sin ((float) k * 0.3f);
        // Fast and slow envelopes are made equal, so visuals reading either see the same spectrum.
        f.bandSlow[k] = f.bandFast[k];
    }
    for (int i = 0; i < FeatureAnalyser::waveSize; ++i)
        f.waveMono[i] = 0.6f * std::sin ((float) i * 0.05f);
    // Scalar features are chosen non-zero, so every code path that scales by them runs.
    f.low = 0.7f;
    f.mid = 0.4f;
    f.high = 0.2f;
    f.level = 0.6f;
    f.kick = 0.8f;
    f.newMin = -0.5f;
    f.newMax = 0.6f;
    f.newRms = 0.3f;
    f.beatPhase = 0.25f;
}

// Sets the same features to NaN, as a faulty upstream value would.
void setNanFeatures (FeatureAnalyser& f)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // bandFreq and sampleRate are poisoned too. setBusyFeatures never sets them, so the recovery
    // test has to restore them by hand.
    std::fill (std::begin (f.bandFast), std::end (f.bandFast), nan);
    std::fill (std::begin (f.bandSlow), std::end (f.bandSlow), nan);
    std::fill (std::begin (f.bandFreq), std::end (f.bandFreq), nan);
    std::fill (std::begin (f.waveMono), std::end (f.waveMono), nan);
    f.low = f.mid = f.high = f.level = f.kick = nan;
    f.newMin = f.newMax = f.newRms = f.beatPhase = nan;
    f.sampleRate = std::numeric_limits<double>::quiet_NaN();
}

} // namespace

// --- Factory -------------------------------------------------------------------------

// --- All six ---------------------------------------------------------------------------

TEST (Visuals30To35, AllFeaturesZero)
{
    // Each case pairs a visual id for createVisual with a check that gets the final decoded frame
    // and the visual, so it can cast to the concrete type and read its state.
    struct Case
    {
        int id;
        std::function<void (const ContentFrame&, const Content&)> check;
    };
    // Eclipse disc radius: 0.26 x 360 = 93.6 pixels.
    const float radius = 0.26f * tileMin;
    const Case cases[] = {
        { 30, [] (const ContentFrame& frame, const Content& v)
          {
              // Zero-height columns; the gain rose to its cap (0.9 / 0.05 = 18 is capped at 8).
              EXPECT_NEAR (static_cast<const V_Tide&> (v).gain, 8.0f, 1e-3f);
              // Guards against an empty batch, which would let the per-rect loop pass without
              // checking anything.
              ASSERT_FALSE (frame.batch.rects.empty());
              for (const auto& r : frame.batch.rects)
                  ASSERT_EQ (r.h, 0.0f);
          } },
        { 31, [] (const ContentFrame& frame, const Content&)
          {
              // Outer triangles of 0.14 m, inner ones of half that.
              ASSERT_EQ (frame.lines.size(), 6u);
              // Lines alternate outer and inner per layer, so even indices expect 0.14 x 360 =
              // 50.4 pixels and odd ones 25.2.
              for (size_t i = 0; i < 6; ++i)
                  for (const Point& p : frame.lines[i].points)
                      ASSERT_NEAR (distanceFromCentre (p), (i % 2 == 0 ? 0.14f : 0.07f) * tileMin, 1e-2f);
          } },
        { 32, [] (const ContentFrame& frame, const Content&)
          {
              // Short dashes, faint: alpha (0.35 .. 1) x 0.1 x 0.7.
              const float cellWidth = tw / 31.0f;
              // A 640 x 360 tile gives a grid of 31 columns by 17 rows, as in the Static table
              // below.
              ASSERT_EQ (frame.batch.rects.size(), 31u * 17u);
              for (const auto& r : frame.batch.rects)
              {
                  // 0.12 x 640 / 31 ≈ 2.48 pixels, the shortest length from the Static formula;
                  // with silent bands the random length term is expected to vanish.
                  ASSERT_NEAR (r.w, 0.12f * cellWidth, 1e-4f);
                  // Alpha bounds: 0.35 x 0.1 x 0.7 = 0.0245 and 1 x 0.1 x 0.7 = 0.07.
                  ASSERT_GE (r.colour.a, 0.0245f - 1e-6f);
                  ASSERT_LE (r.colour.a, 0.07f + 1e-6f);
              }
          } },
        { 33, [radius] (const ContentFrame& frame, const Content&)
          {
              // Rays of R + (0.7 + 0.3 u) x 0.25 x 0.95 R x 0.4.
              ASSERT_GE (frame.lines.size(), 96u);
              // The first 96 lines are the rays, and their outer end is the last point.
              for (size_t i = 0; i < 96; ++i)
              {
                  const float length = distanceFromCentre (frame.lines[i].points.back());
                  // Lower bound 93.6 + 0.7 x 0.25 x 0.95 x 93.6 x 0.4 ≈ 99.8 pixels and upper
                  // bound ≈ 102.5. This is the Eclipse length formula with every band and the
                  // level at 0.
                  ASSERT_GE (length, radius + 0.7f * 0.25f * 0.95f * radius * 0.4f - 1e-2f);
                  ASSERT_LE (length, radius + 1.0f * 0.25f * 0.95f * radius * 0.4f + 1e-2f);
              }
          } },
        { 34, [] (const ContentFrame& frame, const Content& v)
          {
              // The drive is -0.25 x sign x m x 2.4: even threads settle at +0.015 m,
              // odd ones at -0.015 m. The shuttle rests at the top at alpha 0.5.
              const auto& loom = static_cast<const V_Loom&> (v);
              // Rest is drive / 40 from the spring constant. For band 0 that is -0.25 x sign x 360
              // x 2.4 / 40 = 5.4 pixels, with the sign flipping between even and odd threads.
              for (int k = 0; k < V_Loom::numThreads; ++k)
                  ASSERT_NEAR (loom.offset[k], (k % 2 == 0 ? 0.015f : -0.015f) * tileMin, 1e-3f) << k;
              // Only the shuttle is a rect. With beatPhase 0 it sits at the tile top and keeps the
              // phase-0 alpha of the shuttle test.
              ASSERT_EQ (frame.batch.rects.size(), 1u);
              EXPECT_EQ (frame.batch.rects[0].y, ty);
              EXPECT_NEAR (frame.batch.rects[0].colour.a, 0.5f, 1e-6f);
          } },
        { 35, [] (const ContentFrame& frame, const Content& v)
          {
              // Collapsed to the centre while the gain rose to its cap (0.6 / 0.02 = 30 is capped at 8).
              EXPECT_NEAR (static_cast<const V_Glyph&> (v).gain, 8.0f, 1e-3f);
              // 1500 points joined by 1499 segments. With a silent wave every start point sits on
              // the centre.
              ASSERT_EQ (frame.batch.segments.size(), 1499u);
              for (const auto& s : frame.batch.segments)
                  ASSERT_NEAR (distanceFromCentre (s.a), 0.0f, 1e-3f);
          } },
    };

    // Each visual gets a fresh harness, so no state carries over between cases. The 600 queued
    // frames let gains and springs reach their limits before the decoded frame is checked.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        ContentHarness harness;
        auto visual = createVisual (c.id);
        for (int f = 0; f < 600; ++f)
            harness.drawQueued (*visual, tx, ty, tw, th);
        c.check (drawTile (harness, *visual), *visual);
    }
}

TEST (Visuals30To35, SteadyFramesAllocateNothing)
{
    ContentHarness harness;
    SignalFeed feed (harness);
    // Four seconds of random stereo at 48 kHz with a fixed seed, so failures repeat.
    const auto signal = randomSignal (48000 * 4, 3u);
    for (int id = 30; id <= 35; ++id)
    {
        auto visual = createVisual (id);
        // Long enough for the tide to fill its window of 253 columns.
        for (int f = 0; f < 300; ++f)
        {
            feed.playFrame (signal.left, signal.right);
            harness.drawQueued (*visual, tx, ty, tw, th);
        }
        int allocations = 0;
        for (int f = 0; f < 120; ++f)
        {
            feed.playFrame (signal.left, signal.right);
            // Time advances during counting, so paths that depend on time (rotation, flicker) are
            // exercised.
            harness.time += 1.0f / 60.0f;
            // The counter is created after playFrame, so only the visual's draw is counted. It
            // goes out of scope at the end of each iteration.
            AllocationCounter counter;
            harness.drawQueued (*visual, tx, ty, tw, th);
            allocations += counter.count();
        }
        EXPECT_EQ (allocations, 0) << "visual " << id;
    }
}

TEST (Visuals30To35, TwoObjectsOfOneVisualDrawTheSamePicture)
{
    ContentHarness harness;
    SignalFeed feed (harness);
    // The two instances get the same feed and the same clock. Any state shared between objects,
    // such as a common generator, would make b's picture differ from a's.
    const auto signal = randomSignal (48000 * 2, 41u);
    for (int id = 30; id <= 35; ++id)
    {
        auto a = createVisual (id), b = createVisual (id);
        for (int f = 0; f < 30; ++f)
        {
            feed.playFrame (signal.left, signal.right);
            harness.time += 1.0f / 60.0f;
            // a's vertices are held by value before b draws, so the comparison sees a's output as
            // it was.
            const std::vector<float> first = harness.drawQueued (*a, tx, ty, tw, th).vertices;
            const std::vector<float>& second = harness.drawQueued (*b, tx, ty, tw, th).vertices;
            // Guards against both outputs being empty, which would make the equality trivial.
            ASSERT_FALSE (second.empty());
            ASSERT_EQ (first, second) << "visual " << id << ", frame " << f;
        }
    }
}

TEST (Visuals30To35, StateFedNanRecoversOnTheNextFiniteFrame)
{
    for (int id = 30; id <= 35; ++id)
    {
        ContentHarness harness;
        FeatureAnalyser& f = *harness.features;
        // Saves the frequencies the harness prepared, because setNanFeatures overwrites them and
        // setBusyFeatures does not restore them.
        float preparedFreq[FeatureAnalyser::numBands];
        std::copy (std::begin (f.bandFreq), std::end (f.bandFreq), preparedFreq);
        auto visual = createVisual (id);

        // One busy frame gives the visual some state before NaN arrives, so the test checks that
        // NaN entering existing state is washed out, not just a cold start.
        setBusyFeatures (f);
        harness.drawQueued (*visual, tx, ty, tw, th);
        setNanFeatures (f);
        harness.drawQueued (*visual, tx, ty, tw, th);

        setBusyFeatures (f);
        // Band frequencies and sample rate come back to their prepared values. Together with the
        // busy features this makes the next frames fully finite input.
        std::copy (std::begin (preparedFreq), std::end (preparedFreq), f.bandFreq);
        f.sampleRate = 48000.0;
        // Every one of the five frames after the NaN frame must give finite vertices, so the
        // visual cannot need several frames to recover.
        for (int frame = 0; frame < 5; ++frame)
        {
            harness.time += 1.0f / 60.0f;
            ASSERT_TRUE (allFinite (harness.drawQueued (*visual, tx, ty, tw, th).vertices))
                << "visual " << id << ", frame " << frame << " after the NaN frame";
        }
    }
}

// --- Tide ------------------------------------------------------------------------------

TEST (Tide, ColumnCountsAndBarWidths)
{
    struct Case
    {
        float w, h;
        int frames;
        // For example 1900 / (2 x 3.4) = 279.4, which truncates to 279. A 50-pixel tile fits fewer
        // than 60 columns and is raised to 60.
        int visible;     // columns that fit: trunc (w / (2 uiScale)), 60 to 900
        // 0.8 x 50 / 60 ≈ 0.67 is lifted to 1 pixel, so bars wider than their column overlap.
        float barWidth;  // max (0.8 w / visible, 1)
    };
    const Case cases[] = {
        { 320.0f, 180.0f, 1000, 228, 0.8f * 320.0f / 228.0f },
        { 320.0f, 180.0f, 10, 228, 0.8f * 320.0f / 228.0f },    // fills from the right
        { 1900.0f, 1000.0f, 400, 279, 0.8f * 1900.0f / 279.0f }, // uiScale capped at 3.4
        { 50.0f, 50.0f, 200, 60, 1.0f },                         // at least 60, bars overlap
        { 1.0f, 1.0f, 100, 60, 1.0f },
        { 3838.0f, 1.0f, 1000, 900, 0.8f * 3838.0f / 900.0f },  // at most 900, history bound
    };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        auto& f = *harness.features;
        // A non-zero range and RMS give every column height, so the rects are not degenerate.
        f.newMin = -0.2f;
        f.newMax = 0.3f;
        f.newRms = 0.1f;
        V_Tide tide;
        // frames - 1 queued draws plus the decoded draw make c.frames draws, each adding one
        // column.
        for (int frame = 1; frame < c.frames; ++frame)
            harness.drawQueued (tide, tx, ty, c.w, c.h);
        const ContentFrame frame = harness.draw (tide, tx, ty, c.w, c.h);

        // Shown columns are limited by the tile's visible count and the history length. With 10
        // frames on a 228-column tile, 10 columns show as 20 rects.
        const int shown = std::min (c.visible, std::min (c.frames, V_Tide::maxColumns));
        // columnCount reports stored history, which can exceed what the tile shows.
        EXPECT_EQ (tide.columnCount(), std::min (c.frames, V_Tide::maxColumns));
        // Each column gives two rects, the min..max range and the ±RMS band.
        ASSERT_EQ ((int) frame.batch.rects.size(), 2 * shown) << c.w << " x " << c.h;
        // Columns are spaced by w / visible, while bars are only 0.8 of that wide. Positions come
        // from the spacing, widths from barWidth.
        const float columnWidth = c.w / (float) c.visible;
        const auto& newest = frame.batch.rects.front();
        const auto& oldest = frame.batch.rects.back();
        EXPECT_NEAR (newest.x, tx + c.w - columnWidth, 1e-3f);
        EXPECT_NEAR (newest.w, c.barWidth, 1e-4f);
        // For 320 pixels and 228 columns the spacing is 1.4035, so 10 shown columns put the oldest
        // at 20 + 320 - 14.035.
        EXPECT_NEAR (oldest.x, tx + c.w - (float) shown * columnWidth, 2e-3f);
    }
}

TEST (Tide, ColumnsShowRangeAndRmsNewestAtTheRight)
{
    ContentHarness harness;
    harness.dt = 0.0f;  // holds the gain at 1
    auto& f = *harness.features;
    V_Tide tide;
    // Frame n records max 0.1n, min -0.05n and RMS 0.02n, so every column can be identified by its
    // values.
    for (int frame = 1; frame <= 4; ++frame)
    {
        f.newMax = 0.1f * (float) frame;
        f.newMin = -0.05f * (float) frame;
        f.newRms = 0.02f * (float) frame;
        harness.drawQueued (tide, tx, ty, tw, th);
    }
    f.newMax = 0.5f;
    f.newMin = -0.25f;
    f.newRms = 0.1f;
    const ContentFrame frame = drawTile (harness, tide);
    // Five draws give five columns of two rects each.
    ASSERT_EQ (frame.batch.rects.size(), 10u);

    const Palette& palette = palettes[0];
    // Vertical scale 0.46 x 360 = 165.6 pixels per unit at gain 1. 640 pixels show 253 columns.
    const float scale = 0.46f * th;
    const float columnWidth = tw / 253.0f;
    for (int i = 0; i < 5; ++i)
    {
        const float n = (float) (5 - i);  // the frame that made the i-th newest column
        const float max = 0.1f * n, min = -0.05f * n, rms = 0.02f * n;
        // Rects run newest first in range/band pairs. For i = 0 (n = 5) the range top is 210 - 0.5
        // x 165.6 = 127.2 and its height 0.75 x 165.6 = 124.2.
        const auto& range = frame.batch.rects[(size_t) (2 * i)];
        const auto& band = frame.batch.rects[(size_t) (2 * i + 1)];
        EXPECT_NEAR (range.x, tx + tw - (float) (i + 1) * columnWidth, 1e-3f);
        EXPECT_NEAR (range.y, tcy - max * scale, 1e-3f);
        EXPECT_NEAR (range.h, (max - min) * scale, 1e-3f);
        // The RMS band is centred on the tile centre. For n = 5 it spans 193.44 with height 33.12.
        EXPECT_NEAR (band.y, tcy - rms * scale, 1e-3f);
        EXPECT_NEAR (band.h, 2.0f * rms * scale, 1e-3f);
        // Colour is taken at the column's max, clamped to 1. Range and band share the colour but
        // not the alpha.
        const Rgb colour = paletteColour (palette, std::min (max, 1.0f));
        EXPECT_TRUE (colourIs (range.colour, colour, 0.45f)) << i;
        EXPECT_TRUE (colourIs (band.colour, colour, 0.7f)) << i;
        EXPECT_TRUE (range.additive);
    }
}

TEST (Tide, GainFollowsTheVisibleWindowsPeak)
{
    struct Case
    {
        float max, min, dt;
        int frames;
        bool loudFirstColumn;  // a full-scale column that later leaves the 253-column window
        float expectedGain;
    };
    // The peak is the larger magnitude of max and min, and the target is 0.9 / peak. The peak has
    // a floor of 0.05, so the gain has a cap of 8.
    const Case cases[] = {
        { 0.3f, -0.45f, 1.0f / 60.0f, 600, false, 2.0f },  // 0.9 / 0.45
        { 0.0f, 0.0f, 1.0f / 60.0f, 600, false, 8.0f },    // peak at least 0.05, gain at most 8
        { 1.8f, -0.1f, 1.0f / 60.0f, 600, false, 0.5f },   // no lower limit
        { 0.3f, -0.1f, 1.0f / 60.0f, 600, true, 3.0f },    // the loud column has scrolled out
        { 0.3f, -0.1f, 1.0f / 60.0f, 250, true, 0.9f },    // still inside the window
        { 0.3f, -0.45f, 0.0f, 50, false, 1.0f },           // dt 0 holds the gain
        { 0.3f, -0.45f, -0.5f, 50, false, 1.0f },          // so does a negative step
        { 0.3f, -0.45f, 0.3f, 1, false, 1.45f },           // 45 % of the way in one step of 0.3 s
        { 0.3f, -0.45f, 1.0f, 1, false, 2.0f },            // a step of 2/3 s or more lands on the target
    };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.dt = c.dt;
        auto& f = *harness.features;
        V_Tide tide;
        for (int frame = 0; frame < c.frames; ++frame)
        {
            // Only the very first column is full-scale. After 600 frames it has left the
            // 253-column window, while at 250 frames it still sets the peak of 1 (0.9 / 1 = 0.9).
            const bool loud = c.loudFirstColumn && frame == 0;
            f.newMax = loud ? 1.0f : c.max;
            f.newMin = loud ? -1.0f : c.min;
            harness.drawQueued (tide, tx, ty, tw, th);
        }
        EXPECT_NEAR (tide.gain, c.expectedGain, 1e-3f) << c.max << ", " << c.min << " at dt " << c.dt;
    }
}

// --- Prism -----------------------------------------------------------------------------

TEST (Prism, EachLayerTakesItsEnergySpinAndColour)
{
    struct Layer
    {
        float energy, spin, colourAt;
    };
    // Layers map to low, mid and high, with palette positions 0, 0.5 and 1.
    const Layer layers[] = { { 1.0f, 0.3f, 0.0f }, { 0.5f, -0.22f, 0.5f }, { 0.25f, 0.17f, 1.0f } };

    ContentHarness harness;
    harness.paletteIndex = 3;
    harness.lineWeight = 2.0f;
    // At time 3 the rotation is spin x 3 + 0.7 i: layer 0 gives 0.9, layer 1 gives -0.66 + 0.7 =
    // 0.04 and layer 2 gives 0.51 + 1.4 = 1.91 radians.
    harness.time = 3.0f;
    auto& f = *harness.features;
    f.low = layers[0].energy;
    f.mid = layers[1].energy;
    f.high = layers[2].energy;
    f.kick = 0.5f;
    V_Prism prism;
    const ContentFrame frame = drawTile (harness, prism);
    ASSERT_EQ (frame.lines.size(), 6u);

    for (int i = 0; i < 3; ++i)
    {
        const Layer& layer = layers[i];
        // Layer 0 expects (0.28 + 0.14) x 360 x 1.05 = 158.76 pixels. With energy 0 and no factor
        // this falls back to the 50.4 of the all-zero case.
        const float size = (0.28f * layer.energy + 0.14f) * tileMin * 1.05f;
        const float rotation = layer.spin * 3.0f + 0.7f * (float) i;
        const Rgb colour = paletteColour (palettes[3], layer.colourAt);
        struct Expected
        {
            float radius, turn, width, alpha;
        };
        // The inner triangle is half the size and turned by pi/3 (1.0472), so its corners point
        // between the outer ones. Widths are then scaled by the line weight of 2.
        const Expected outerInner[2] = { { size, 0.0f, 1.8f, 0.75f }, { 0.5f * size, 1.0472f, 1.0f, 0.35f } };
        for (int j = 0; j < 2; ++j)
        {
            const DecodedLine& line = frame.lines[(size_t) (2 * i + j)];
            const Expected& e = outerInner[j];
            ASSERT_TRUE (line.closed);
            ASSERT_EQ (line.points.size(), 3u);
            for (size_t k = 0; k < 3; ++k)
            {
                EXPECT_NEAR (distanceFromCentre (line.points[k]), e.radius, 1e-2f);
                // Corners are spaced by 2pi/3 (2.0944) from the layer's rotation.
                EXPECT_NEAR (angleBetween (angleAround (line.points[k]), 2.0944f * (float) k + rotation + e.turn), 0.0f, 1e-4f);
            }
            EXPECT_NEAR (line.width, e.width * 2.0f, 1e-3f);
            EXPECT_TRUE (colourIs (line.colour, colour, e.alpha)) << "layer " << i;
            EXPECT_TRUE (line.additive);
        }
    }
}

// --- Static ----------------------------------------------------------------------------

TEST (Static, DashesTakeTwoDrawsEachRowByRow)
{
    struct Case
    {
        float w, h;
        int cols, rows;
    };
    // Columns are limited to 12..64 and rows to 6..40. Each case notes which limit it meets.
    const Case cases[] = {
        { 100.0f, 100.0f, 12, 8 },       // 8 columns fit, raised to 12
        { 1.0f, 1.0f, 12, 6 },           // both raised
        { 640.0f, 360.0f, 31, 17 },
        { 3838.0f, 2158.0f, 64, 39 },    // 70 columns fit, cut to 64
        { 1000.0f, 3000.0f, 18, 40 },    // 55 rows fit, cut to 40
    };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        // With every band at 1, both draws per dash show their full effect on length and alpha.
        std::fill (std::begin (harness.features->bandFast), std::end (harness.features->bandFast), 1.0f);
        V_Static visual;
        ReferenceGenerator reference;
        // The visual is reused while the reference is not reset, so the second frame must continue
        // the same sequence rather than restart it.
        for (int repeat = 0; repeat < 2; ++repeat)  // the sequence continues on the next frame
        {
            const ContentFrame frame = harness.draw (visual, tx, ty, c.w, c.h);
            ASSERT_EQ ((int) frame.batch.rects.size(), c.rows * c.cols) << c.w << " x " << c.h;
            const float uiScale = tileUiScale (c.w, c.h);
            const float cellWidth = c.w / (float) c.cols, cellHeight = c.h / (float) c.rows;
            for (int r = 0; r < c.rows; ++r)
                for (int col = 0; col < c.cols; ++col)
                {
                    // Rects are row-major, so the reference draws are consumed in that order, two
                    // per dash: u1 first for length, u2 second for alpha.
                    const auto& dash = frame.batch.rects[(size_t) (r * c.cols + col)];
                    const float u1 = reference.random();
                    const float u2 = reference.random();
                    const float length = (0.12f + 0.8f * u1) * cellWidth;
                    ASSERT_NEAR (dash.w, length, 1e-3f * cellWidth);
                    // Dashes are centred in their cell horizontally. Vertically they are centred
                    // on the row, being 1.2 uiScale tall starting 0.6 uiScale above the middle.
                    ASSERT_NEAR (dash.x + dash.w / 2.0f, tx + ((float) col + 0.5f) * cellWidth, 1e-3f);
                    ASSERT_NEAR (dash.y, ty + ((float) r + 0.5f) * cellHeight - 0.6f * uiScale, 1e-3f);
                    ASSERT_NEAR (dash.h, 1.2f * uiScale, 1e-4f);
                    // Rows walk the palette from 0 to 1. rows is at least 6, so rows - 1 is never
                    // zero.
                    ASSERT_TRUE (colourIs (dash.colour, paletteColour (palettes[0], (float) r / (float) (c.rows - 1)),
                                           (0.35f + 0.65f * u2) * 0.7f))
                        << "row " << r << ", column " << col;
                }
            // Matching generator state after every frame proves exactly two draws per dash, no
            // more and no fewer.
            EXPECT_EQ (visual.rng, reference.rng);
        }
    }
}

TEST (Static, ColumnsReadTheirBandsWithTwelveColumns)
{
    // The table matches band = trunc(95 x column / 11). For example column 3 gives 25.9, which
    // truncates to 25.
    const std::pair<int, int> columnBand[] = {
        { 0, 0 }, { 1, 8 }, { 2, 17 }, { 3, 25 }, { 4, 34 }, { 5, 43 },
        { 6, 51 }, { 7, 60 }, { 8, 69 }, { 9, 77 }, { 10, 86 }, { 11, 95 },
    };
    constexpr float w = 100.0f, h = 100.0f;  // 12 columns of 8.33 pixels
    for (const auto& [column, band] : columnBand)
    {
        ContentHarness harness;
        // Only one band is lit, so exactly one column should be bright.
        harness.features->bandFast[band] = 1.0f;
        V_Static visual;
        const ContentFrame frame = harness.draw (visual, tx, ty, w, h);
        ASSERT_EQ (frame.batch.rects.size(), 12u * 8u);
        for (const auto& dash : frame.batch.rects)
        {
            // Recovers the column from the dash centre, since dash widths vary randomly within the
            // cell.
            const int c = (int) ((dash.x + dash.w / 2.0f - tx) / (w / 12.0f));
            // A band of 1 gives alpha 0.245 and more; a band of 0 at most 0.07.
            if (c == column)
                ASSERT_GE (dash.colour.a, 0.245f - 1e-6f) << "band " << band;
            else
                ASSERT_LE (dash.colour.a, 0.07f + 1e-6f) << "band " << band << " lit column " << c;
        }
    }
}

// --- Eclipse ---------------------------------------------------------------------------

TEST (Eclipse, RaysMirrorTheEvenBandsAndFlickerWithOneDrawEach)
{
    ContentHarness harness;
    harness.paletteIndex = 2;
    auto& f = *harness.features;
    for (int k = 0; k < FeatureAnalyser::numBands; ++k)
        f.bandFast[k] = (float) k / 95.0f;
    f.level = 0.5f;
    V_Eclipse eclipse;
    const ContentFrame frame = drawTile (harness, eclipse);
    ASSERT_GE (frame.lines.size(), 96u);

    ReferenceGenerator reference;
    // 96 reference draws, one per ray. Equal generator state afterwards proves each ray drew
    // exactly once.
    float u[96];
    for (float& value : u)
        value = reference.random();
    EXPECT_EQ (eclipse.rng, reference.rng);  // one draw per ray

    // Rays mirror around the bottom: ray r < 48 reads band 2r and ray r ≥ 48 reads band 2(95 - r).
    // So rays 47 and 48 both read band 94, and rays 0 and 95 both read band 0.
    const std::pair<int, int> rayBand[] = { { 0, 0 }, { 1, 2 }, { 20, 40 }, { 47, 94 }, { 48, 94 }, { 60, 70 }, { 94, 2 }, { 95, 0 } };
    const float radius = 0.26f * tileMin;
    for (const auto& [ray, band] : rayBand)
    {
        const DecodedLine& line = frame.lines[(size_t) ray];
        ASSERT_EQ (line.points.size(), 2u);
        const float b = f.bandFast[band];
        // The level of 0.5 enters as 0.4 + 0.6 x 0.5 = 0.7, and the random u scales length between
        // 0.7 and 1.
        const float length = radius + (0.7f + 0.3f * u[ray]) * (0.25f + 0.75f * b) * 0.95f * radius * (0.4f + 0.6f * 0.5f);
        // Rays start inside the rim, at 0.9 x 93.6 ≈ 84.2 pixels.
        EXPECT_NEAR (distanceFromCentre (line.points[0]), 0.9f * radius, 1e-2f);
        EXPECT_NEAR (distanceFromCentre (line.points[1]), length, 1e-2f) << "ray " << ray;
        EXPECT_NEAR (angleBetween (angleAround (line.points[1]), twoPi * (float) ray / 96.0f), 0.0f, 1e-4f);
        EXPECT_TRUE (colourIs (line.colour, paletteColour (palettes[2], 0.2f + 0.6f * b), 0.55f)) << "ray " << ray;
    }
    // The tip fades out.
    EXPECT_NEAR (frame.batch.segments[0].colourB.a, 0.0f, 1e-6f);
}

TEST (Eclipse, DarkDiscOverBetweenTheGlowRingAndTheRim)
{
    ContentHarness harness;
    harness.lineWeight = 2.0f;
    harness.paletteIndex = 5;
    V_Eclipse eclipse;
    const ContentFrame frame = drawTile (harness, eclipse);
    const Palette& palette = palettes[5];
    const float radius = 0.26f * tileMin;

    // 96 rays, then the glow ring, then the rim.
    ASSERT_EQ (frame.lines.size(), 98u);
    const DecodedLine& glow = frame.lines[96];
    const DecodedLine& rim = frame.lines[97];
    EXPECT_TRUE (glow.closed);
    EXPECT_EQ (glow.points.size(), 128u);
    // The glow ring is at 1.06 x 93.6 ≈ 99.2 pixels with width 5 x line weight. Point 7 is just a
    // sample of the 128.
    EXPECT_NEAR (distanceFromCentre (glow.points[7]), 1.06f * radius, 1e-2f);
    EXPECT_NEAR (glow.width, 5.0f * 2.0f, 1e-3f);
    EXPECT_TRUE (colourIs (glow.colour, paletteColour (palette, 0.5f), 0.12f));
    EXPECT_TRUE (rim.closed);
    EXPECT_EQ (rim.points.size(), 128u);
    EXPECT_NEAR (distanceFromCentre (rim.points[7]), radius, 1e-2f);
    EXPECT_NEAR (rim.width, 1.5f * 2.0f, 1e-3f);
    EXPECT_TRUE (colourIs (rim.colour, paletteColour (palette, 0.9f), 0.9f));
    EXPECT_TRUE (glow.additive && rim.additive);

    // 128 over-blended triangles in the background colour, drawn after the ring and before the rim.
    std::vector<DecodedTriangle> disc;
    for (const auto& t : frame.batch.triangles)
        if (t.mode == flatMode)
            disc.push_back (t);
    // The disc is a fan of 128 flat triangles, each with a corner at the centre and two on the
    // rim.
    ASSERT_EQ (disc.size(), 128u);
    for (size_t k = 0; k < disc.size(); ++k)
    {
        const DecodedTriangle& t = disc[k];
        ASSERT_FALSE (t.additive);
        EXPECT_NEAR (distanceFromCentre (t.p[0]), 0.0f, 1e-3f);
        EXPECT_NEAR (distanceFromCentre (t.p[1]), radius, 1e-2f);
        // The third corner of triangle k sits at angle 2pi(k + 1)/128, so the fan closes the full
        // circle.
        EXPECT_NEAR (angleBetween (angleAround (t.p[2]), twoPi * (float) (k + 1) / 128.0f), 0.0f, 1e-4f);
        // Opaque background colour with no feather and no additive blend, so the disc covers
        // whatever was drawn before it.
        for (const Rgba& c : t.colour)
            ASSERT_TRUE (colourIs (c, palette.background, 1.0f));
        ASSERT_EQ (t.feather[0], 0.0f);
    }
    // Segments 0..95 are the rays, so segment 96 is the first of the glow's. The last segment
    // belongs to the rim.
    const int glowCommand = frame.batch.segments[96].command;
    const int rimCommand = frame.batch.segments.back().command;
    // The order glow, then disc, then rim lets the disc hide the inner half of the glow ring while
    // the rim stays on top.
    EXPECT_GT (disc.front().command, glowCommand);
    EXPECT_LT (disc.back().command, rimCommand);
}

// --- Loom ------------------------------------------------------------------------------

TEST (Loom, ThreadsReadTheirBandsAndAlternateSides)
{
    // The table matches band = trunc(95 x thread / 63). For example thread 31 gives 46.7, which
    // truncates to 46.
    const std::pair<int, int> threadBand[] = { { 0, 0 }, { 1, 1 }, { 2, 3 }, { 31, 46 }, { 32, 48 }, { 62, 93 }, { 63, 95 } };
    for (const auto& [thread, band] : threadBand)
    {
        ContentHarness harness;
        harness.features->bandFast[band] = 1.0f;
        V_Loom loom;
        const ContentFrame frame = drawTile (harness, loom);
        ASSERT_EQ (frame.lines.size(), 64u);
        for (int k = 0; k < 64; ++k)
        {
            const float b = k == thread ? 1.0f : 0.0f;
            // Threads take palette position k/63. Alpha is 0.3 at rest and 0.85 when the thread's
            // band is 1.
            ASSERT_TRUE (colourIs (frame.lines[(size_t) k].colour, paletteColour (palettes[0], (float) k / 63.0f), 0.55f * b + 0.3f))
                << "band " << band << ", thread " << k;
            // One step from rest moves the thread by drive x dt^2 (even threads the other way).
            const float sign = k % 2 == 1 ? 1.0f : -1.0f;
            const float drive = (b - 0.25f) * sign * tileMin * 2.4f;
            // From rest one sub-step gives velocity dt x drive and then offset velocity x dt. With
            // dt = 1/60 that is drive / 3600: thread 0 at band 1 gives 0.75 x -1 x 864 / 3600 =
            // -0.18 pixels.
            ASSERT_NEAR (loom.offset[k], drive / 3600.0f, 1e-4f) << "thread " << k;
        }
    }
}

TEST (Loom, ThreadsBowBetweenFixedEnds)
{
    ContentHarness harness;
    // dt 0 leaves the hand-set offset unchanged by the spring step.
    harness.dt = 0.0f;  // keeps the offsets as set
    V_Loom loom;
    loom.offset[5] = 12.0f;
    const ContentFrame frame = drawTile (harness, loom);
    const DecodedLine& thread = frame.lines[5];
    ASSERT_EQ (thread.points.size(), 24u);
    // Thread 5 is centred in the sixth of 64 slots: 20 + 5.5 x 10 = 75 pixels.
    const float column = tx + 5.5f * tw / 64.0f;
    for (int i = 0; i < 24; ++i)
    {
        // A half sine over 24 points pins both ends (i = 0 and 23) to the column and bows the
        // middle by the full offset.
        EXPECT_NEAR (thread.points[(size_t) i].x, column + std::sin (3.14159f * (float) i / 23.0f) * 12.0f, 1e-3f);
        EXPECT_NEAR (thread.points[(size_t) i].y, ty + th * (float) i / 23.0f, 1e-3f);
    }
    EXPECT_FALSE (thread.closed);
    EXPECT_NEAR (thread.width, 1.0f, 1e-3f);
}

TEST (Loom, FramesUpToAFifthOfASecondAreOneStepAndLongerOnesAreSplit)
{
    struct Case
    {
        float dt;
        int steps;      // equal sub-steps the frame is integrated in
        float subStep;  // their length
    };
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    // Frames are split into ceil(dt / 0.2) equal sub-steps, at most five. So 3 s runs five steps
    // of 0.2 and advances like one second. Zero, negative and NaN steps run none.
    const Case cases[] = {
        { 1.0f / 60.0f, 1, 1.0f / 60.0f },
        { 1.0f / 30.0f, 1, 1.0f / 30.0f },  // 30 fps
        { 1.0f / 20.0f, 1, 1.0f / 20.0f },  // 30 fps at speed 1.5
        { 1.0f / 15.0f, 1, 1.0f / 15.0f },  // 15 fps, or 30 fps at speed 2
        { 0.2f, 1, 0.2f },
        { 0.3f, 2, 0.15f },
        { 0.5f, 3, 0.5f / 3.0f },
        { 3.0f, 5, 0.2f },                   // a stall moves the threads as one second does
        { 0.0f, 0, 0.0f },
        { -0.1f, 0, 0.0f },                  // a negative step holds the threads
        { notANumber, 0, 0.0f },
    };
    // Two threads in motion, driven by their bands to opposite sides.
    float bands[FeatureAnalyser::numBands] = {};
    // Thread 0 is even (sign -1) with band 0.7, giving drive 0.45 x -1 x 100 x 2.4 = -108. Thread
    // 1 is odd with band 0.2, giving -0.05 x 240 = -12.
    bands[0] = 0.7f;
    bands[1] = 0.2f;
    constexpr float m = 100.0f;
    const float drive[2] = { (0.7f - 0.25f) * -1.0f * m * 2.4f, (0.2f - 0.25f) * m * 2.4f };
    for (const auto& c : cases)
    {
        V_Loom loom;
        // A starting offset and velocity make damping and the spring terms visible in the result.
        float offset[2] = { 3.0f, -1.0f }, velocity[2] = { -20.0f, 8.0f };
        for (int k = 0; k < 2; ++k)
        {
            loom.offset[k] = offset[k];
            loom.velocity[k] = velocity[k];
        }
        // Called directly with m = 100, without the harness, so only the integration step is
        // tested.
        loom.advanceSprings (bands, m, c.dt);
        for (int k = 0; k < 2; ++k)
        {
            // The spring's step: the velocity first, then the offset with the new velocity.
            for (int s = 0; s < c.steps; ++s)
            {
                // Semi-implicit step. For dt 1/60 on thread 0 the acceleration is -120 + 90 - 108
                // = -138, so v = -20 - 2.3 = -22.3 and x = 3 - 0.372 = 2.628.
                velocity[k] += c.subStep * (-40.0f * offset[k] - 4.5f * velocity[k] + drive[k]);
                offset[k] += velocity[k] * c.subStep;
            }
            EXPECT_NEAR (loom.offset[k], offset[k], 1e-4f) << "dt " << c.dt << ", thread " << k;
            EXPECT_NEAR (loom.velocity[k], velocity[k], 1e-3f) << "dt " << c.dt << ", thread " << k;
        }
    }
}

TEST (Loom, StaysBoundedAndSettlesAtLongSteps)
{
    // Bands switching between 0 and 1 every frame; the largest rest offset is 0.045 m.
    const float steps[] = { 0.2f, 0.21f, 0.3f, 0.5f, 2.0f, 1e6f, std::numeric_limits<float>::infinity() };
    for (float dt : steps)
    {
        ContentHarness harness;
        harness.dt = dt;
        auto& f = *harness.features;
        V_Loom loom;
        for (int frame = 0; frame < 200; ++frame)
        {
            // Bands alternate between all 0 and all 1 every frame, forcing the springs hard at
            // every long step.
            std::fill (std::begin (f.bandFast), std::end (f.bandFast), (float) (frame % 2));
            harness.drawQueued (loom, tx, ty, tw, th);
            for (int k = 0; k < V_Loom::numThreads; ++k)
                ASSERT_LE (std::abs (loom.offset[k]), 0.1f * tileMin) << "dt " << dt << ", frame " << frame << ", thread " << k;
        }

        // With all bands 0 it comes to the same rest as at normal frame rates.
        std::fill (std::begin (f.bandFast), std::end (f.bandFast), 0.0f);
        for (int frame = 0; frame < 60; ++frame)
            harness.drawQueued (loom, tx, ty, tw, th);
        // Rest at band 0 is 0.25 x 2.4 / 40 = 0.015 m = 5.4 pixels, with opposite signs on even
        // and odd threads.
        EXPECT_NEAR (loom.offset[0], 0.015f * tileMin, 1e-3f) << dt;
        EXPECT_NEAR (loom.offset[1], -0.015f * tileMin, 1e-3f) << dt;
    }
}

TEST (Loom, ShuttleFallsWithTheBeatAndFades)
{
    // Alpha falls linearly as 0.5 - 0.4 x phase: 0.5 - 0.2 = 0.3, and 0.5 - 0.396 = 0.104.
    const std::pair<float, float> phaseAlpha[] = { { 0.0f, 0.5f }, { 0.5f, 0.3f }, { 0.99f, 0.104f } };
    for (const auto& [phase, alpha] : phaseAlpha)
    {
        ContentHarness harness;
        harness.features->beatPhase = phase;
        V_Loom loom;
        const ContentFrame frame = drawTile (harness, loom);
        ASSERT_EQ (frame.batch.rects.size(), 1u);
        const auto& bar = frame.batch.rects[0];
        EXPECT_NEAR (bar.x, tx, 1e-4f);
        // The bar moves down the tile with the beat, from the top at phase 0 to near the bottom at
        // phase 0.99.
        EXPECT_NEAR (bar.y, ty + phase * th, 1e-3f);
        EXPECT_NEAR (bar.w, tw, 1e-3f);
        EXPECT_NEAR (bar.h, tileUiScale (tw, th), 1e-4f);
        EXPECT_TRUE (colourIs (bar.colour, paletteColour (palettes[0], 0.5f), alpha)) << phase;
        EXPECT_TRUE (bar.additive);
    }
}

// --- Glyph -----------------------------------------------------------------------------

TEST (Glyph, DelayIsAQuarterPeriodOfTheDominantBandWithinTwoTo400)
{
    struct Case
    {
        double rate;
        std::vector<int> loudest;  // bands with the largest slow envelope
        int expected;
    };
    // The delay is rate / (4 x frequency), truncated and clamped to 2..400. Band 40 at 48 kHz
    // gives 48000 / 1474.8 = 32.5, which becomes 32. Band 95 gives 0.62, which is raised to 2.
    const Case cases[] = {
        { 48000.0, { 0 }, 400 },       // band 0 (20.7 Hz) gives 578
        { 96000.0, { 0 }, 400 },       // 1157
        { 48000.0, { 95 }, 2 },        // band 95 (19.3 kHz) gives 0
        { 96000.0, { 95 }, 2 },        // 1
        { 48000.0, { 40 }, 32 },       // 368.7 Hz
        { 96000.0, { 40 }, 65 },
        { 48000.0, { 50, 10 }, 281 },  // a tie goes to the lower band (42.6 Hz)
        { 48000.0, {}, 400 },          // all equal: band 0
    };
    for (const auto& c : cases)
    {
        FeatureAnalyser features;
        // prepare fills the band frequencies for this rate, and only the loudest slow envelopes
        // are raised above the rest.
        features.prepare (c.rate);
        for (int band : c.loudest)
            features.bandSlow[band] = 0.7f;
        EXPECT_EQ (V_Glyph::delayFor (features), c.expected) << c.rate << " Hz";
    }

    // Before the analyser is prepared every band frequency is 0: an infinitely long
    // period, limited to the longest delay.
    FeatureAnalyser unprepared;
    unprepared.bandSlow[20] = 1.0f;
    EXPECT_EQ (V_Glyph::delayFor (unprepared), 400);
}

TEST (Glyph, PlotsEachSampleAgainstTheDelayedOneAndTurns)
{
    struct Case
    {
        float time;
        float dx, dy;  // offset of point 10 from the centre, in gain x R
    };
    // Point 10 pairs the delayed sample d = 0.25 with the current sample c = -0.125.
    const Case cases[] = {
        { 0.0f, 0.25f, -0.125f },                   // (d, c)
        { 5.0f * 3.1415927f, 0.125f, 0.25f },       // turned by pi / 2: (-c, d)
    };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.dt = 0.0f;  // holds the gain at 2
        harness.time = c.time;
        auto& f = *harness.features;
        f.bandSlow[0] = 1.0f;
        // The glyph reads the delay from the dominant slow band: 48000 / (4 x 100) = 120 samples.
        f.bandFreq[0] = 100.0f;  // 48000 / 400: a delay of 120 samples
        // Point i pairs sample 548 + i - delay with sample 548 + i, so point 10 reads indices 438
        // and 558.
        f.waveMono[548 + 10 - 120] = 0.25f;
        f.waveMono[548 + 10] = -0.125f;
        V_Glyph glyph;
        const ContentFrame frame = drawTile (harness, glyph);
        ASSERT_EQ (frame.batch.segments.size(), 1499u);

        // Pixel scale is gain 2 x 0.42 x 360 = 302.4.
        const float scale = 2.0f * 0.42f * tileMin;
        // A segment's start point is the plotted point of the same index.
        const Point p = frame.batch.segments[10].a;
        EXPECT_NEAR (p.x, tcx + c.dx * scale, 1e-2f) << c.time;
        EXPECT_NEAR (p.y, tcy + c.dy * scale, 1e-2f) << c.time;

        // Colours run along the palette; the newest samples are the brightest.
        const Palette& palette = palettes[0];
        EXPECT_TRUE (colourIs (frame.batch.segments.front().colourA, paletteColour (palette, 0.0f), 0.05f));
        // The last segment ends at point 1499 of 1500, position 1499/1500. Alpha grows as 0.5 t² +
        // 0.05, so the start has only 0.05.
        const float last = 1499.0f / 1500.0f;
        EXPECT_TRUE (colourIs (frame.batch.segments.back().colourB, paletteColour (palette, last), 0.5f * last * last + 0.05f));
    }
}

TEST (Glyph, GainFollowsThePeakOfTheDelayedWindow)
{
    struct Case
    {
        int index;  // where the peak sample lies; with band 0 the window is samples 148 to 1647
        float peak, dt;
        int frames;
        float expectedGain;
    };
    // With band 0 the delay is 400, so the delayed samples run from 548 - 400 = 148 over 1500
    // points to 1647. The target is 0.6 / peak, limited to 0.8..8, starting from a gain of 2.
    const Case cases[] = {
        { 1000, 0.5f, 1.0f / 60.0f, 600, 1.2f },   // 0.6 / peak
        { 1000, 1.0f, 1.0f / 60.0f, 600, 0.8f },   // at least 0.8
        { 1000, 0.01f, 1.0f / 60.0f, 600, 8.0f },  // peak at least 0.02, gain at most 8
        { 148, 0.5f, 1.0f / 60.0f, 600, 1.2f },    // first sample of the window
        { 1647, 0.5f, 1.0f / 60.0f, 600, 1.2f },   // last sample of the window
        { 2000, 1.0f, 1.0f / 60.0f, 600, 8.0f },   // outside the window
        { 1000, 0.5f, 0.0f, 50, 2.0f },            // dt 0 holds the gain
        { 1000, 0.5f, -0.5f, 50, 2.0f },           // so does a negative step
        { 1000, 0.5f, 0.3f, 1, 1.52f },            // 60 % of the way in one step of 0.3 s
    };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.dt = c.dt;
        // The peak is written negative, so the test expects its magnitude to count.
        harness.features->waveMono[c.index] = -c.peak;
        V_Glyph glyph;
        for (int f = 0; f < c.frames; ++f)
            harness.drawQueued (glyph, tx, ty, tw, th);
        EXPECT_NEAR (glyph.gain, c.expectedGain, 1e-3f) << "peak " << c.peak << " at " << c.index << ", dt " << c.dt;
    }
}
