// The visuals bands, bloom, weave, pulse, nebula and dune, drawn into a decoded
// batch: their geometry, index maps, triggers, bounded lists, recovery from NaN
// features and odd time steps, and steady frames that allocate nothing.

#include "render/Palette.h"
#include "support/AllocationCounter.h"
#include "support/ContentHarness.h"
#include "visuals/V_Bands.h"
#include "visuals/V_Bloom.h"
#include "visuals/V_Dune.h"
#include "visuals/V_Nebula.h"
#include "visuals/V_Pulse.h"
#include "visuals/V_Weave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <typeinfo>

using namespace kavo;
using namespace kavo::test;

namespace
{

// The box most tests draw into, 640 by 360 at (12, 40); it sits off the origin, so an expected
// position that leaves out the tile's x or y offset would not match.
constexpr TileBox tile { 12.0f, 40.0f, 640.0f, 360.0f };
// Inclusive range of ids handed to createVisual; the shared tests allow non-additive triangles
// only for id 23.
constexpr int firstId = 18, lastId = 23;
// Used both as feature values and as time steps, to check that visuals neither emit nor keep
// non-finite numbers.
const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

// Radius of a point about the tile's centre; rings, petal outlines and halos are checked through
// the radius of their decoded points.
float distanceFromCentre (Point p) { return std::hypot (p.x - tile.cx(), p.y - tile.cy()); }

// Every feature that a visual reads set to one value.
void setAllFeatures (FeatureAnalyser& f, float v)
{
    // begin and end cover each array whole, so this stays right whatever sizes FeatureAnalyser
    // gives the arrays.
    std::fill (std::begin (f.bandFast), std::end (f.bandFast), v);
    std::fill (std::begin (f.bandPeak), std::end (f.bandPeak), v);
    std::fill (std::begin (f.waveL), std::end (f.waveL), v);
    std::fill (std::begin (f.waveR), std::end (f.waveR), v);
    // Every scalar feature gets the same value; with NaN this poisons a whole frame at once.
    f.low = f.mid = f.high = f.level = f.kick = f.onset = f.bassEnv = v;
}

// A busy frame of features: bands and waves in motion, kicks and onsets rising
// and falling at different paces.
void setBusyFeatures (FeatureAnalyser& f, int frame)
{
    // 0.5 + 0.5 sin keeps each band in [0, 1]; the phase 0.3 (i + frame) shifts by one band per
    // frame, so band i at frame f equals band i - 1 at frame f + 1.
    for (int i = 0; i < FeatureAnalyser::numBands; ++i)
    {
        f.bandFast[i] = 0.5f + 0.5f * std::sin (0.3f * (float) (i + frame));
        // The peak is at least the fast value and capped at 1; band 0 at frame 0 has fast 0.5 and
        // peak 0.6.
        f.bandPeak[i] = std::min (1.0f, f.bandFast[i] + 0.1f);
    }
    for (int i = 0; i < FeatureAnalyser::waveSize; ++i)
    {
        // Left and right differ in amplitude (0.8 against 0.6), frequency and drift (7 against 5
        // samples per frame), so a mix-up between channels changes the picture.
        f.waveL[i] = 0.8f * std::sin (0.05f * (float) (i + 7 * frame));
        f.waveR[i] = 0.6f * std::cos (0.07f * (float) (i + 5 * frame));
    }
    // Reads bands 3, 40 and 80, so numBands must exceed 80.
    f.low = f.bandFast[3];
    f.mid = f.bandFast[40];
    f.high = f.bandFast[80];
    // Level swings between 0.1 and 0.9.
    f.level = 0.5f + 0.4f * std::sin (0.1f * (float) frame);
    f.bassEnv = f.low;
    // Kick is 1.0 when frame mod 9 is 0 or 1 and 0.3 otherwise, giving one rising edge every nine
    // frames; onset is 1 on every fourth frame and 0 between, a rising edge each time.
    f.kick = (frame % 9) < 2 ? 1.0f : 0.3f;
    f.onset = (frame % 4) == 0 ? 1.0f : 0.0f;
}

} // namespace

// --- Factory and shared behaviour ---------------------------------------------------------

TEST (Visuals18To23, TwoObjectsOfOneVisualDrawTheSamePicture)
{
    // Two independent objects of each id get identical features, times and tile, and must emit
    // identical vertex streams on each of 40 frames; any state shared between them would split the
    // streams.
    ContentHarness harness;
    for (int id = firstId; id <= lastId; ++id)
    {
        auto a = createVisual (id), b = createVisual (id);
        // Reset for each id, so both objects of every id see the same sequence of times.
        harness.time = 0.0f;
        for (int f = 0; f < 40; ++f)
        {
            setBusyFeatures (*harness.features, f);
            harness.time += 1.0f / 60.0f;
            // Copied into its own vector before the second draw, so the comparison does not depend
            // on the harness leaving the first frame's vertices untouched.
            const std::vector<float> first = harness.drawQueued (*a, tile.x, tile.y, tile.w, tile.h).vertices;
            const std::vector<float>& second = harness.drawQueued (*b, tile.x, tile.y, tile.w, tile.h).vertices;
            // Without this check, two empty frames would compare equal and pass.
            ASSERT_FALSE (second.empty());
            ASSERT_EQ (first, second) << "visual " << id << ", frame " << f;
        }
    }
}

TEST (Visuals18To23, BlendingFollowsEachVisualsRules)
{
    // Dune starts with an over-blended hiding fill per layer; the others draw
    // everything additively.
    ContentHarness harness;
    setBusyFeatures (*harness.features, 3);
    for (int id = firstId; id <= lastId; ++id)
    {
        auto visual = createVisual (id);
        const ContentFrame frame = harness.draw (*visual, tile.x, tile.y, tile.w, tile.h);
        ASSERT_FALSE (frame.batch.triangles.empty()) << id;
        for (const auto& t : frame.batch.triangles)
        {
            // For id 23 a non-additive triangle must use flatMode; every triangle of every other
            // id must be additive.
            if (id == 23 && ! t.additive)
            {
                ASSERT_EQ (t.mode, (int) flatMode);
            }
            else
            {
                ASSERT_TRUE (t.additive) << "visual " << id;
            }
        }
        // The very first triangle is additive for ids 18 to 22, while for 23 it must be the
        // non-additive fill, drawn before anything it hides.
        EXPECT_EQ (frame.batch.triangles.front().additive, id != 23) << id;
    }
}

TEST (Visuals18To23, SteadyFramesAllocateNothing)
{
    ContentHarness harness;
    for (int id = firstId; id <= lastId; ++id)
    {
        auto visual = createVisual (id);
        // Warm-up of 120 frames at dt 0.05, six seconds of simulated time, so rings, motes and
        // lines reach steady sizes before anything is counted.
        for (int f = 0; f < 120; ++f)
        {
            setBusyFeatures (*harness.features, f);
            harness.time += 0.05f;
            harness.dt = 0.05f;
            harness.drawQueued (*visual, tile.x, tile.y, tile.w, tile.h);
        }

        // Rings are born and die, motes wrap, lines are rebuilt: no list grows.
        const DrawContext ctx = harness.context (tile.x, tile.y, tile.w, tile.h);
        // The context is built once, before counting, so only the draw calls are measured;
        // allocations are summed over 120 frames and must total zero.
        int allocations = 0;
        for (int f = 120; f < 240; ++f)
        {
            setBusyFeatures (*harness.features, f);
            // The queue is reset before the counter is created, so the reset is outside what is
            // counted.
            harness.batch.resetQueue (700, 420);
            // The counter spans only this frame's draw, and its count is read before it goes out
            // of scope.
            AllocationCounter counter;
            visual->draw (ctx);
            allocations += counter.count();
        }
        EXPECT_EQ (allocations, 0) << "visual " << id;
    }
}

TEST (Visuals18To23, StateRecoversFromNaNFeaturesOnTheNextFiniteFrame)
{
    // Each id gets a fresh harness and visual: a finite frame, a frame with every feature NaN,
    // then a finite frame. Only the last frame is checked, and it must be finite and not empty, so
    // the NaN frame must leave nothing non-finite in what the visual carries forward.
    for (int id = firstId; id <= lastId; ++id)
    {
        ContentHarness harness;
        auto visual = createVisual (id);
        setBusyFeatures (*harness.features, 0);
        harness.drawStep (*visual, tile.x, tile.y, tile.w, tile.h, 1.0f / 60.0f);

        setAllFeatures (*harness.features, notANumber);
        harness.drawStep (*visual, tile.x, tile.y, tile.w, tile.h, 1.0f / 60.0f);

        setBusyFeatures (*harness.features, 1);
        const ContentFrame frame = harness.drawStep (*visual, tile.x, tile.y, tile.w, tile.h, 1.0f / 60.0f);
        EXPECT_TRUE (frame.batch.allFinite) << "visual " << id;
        EXPECT_GT (frame.batch.vertexCount, 0) << "visual " << id;
    }
}

TEST (Visuals18To23, OddTimeStepsAndTileSizesKeepGeometryFiniteAndListsBounded)
{
    // The odd steps are negative, negative infinity, huge but finite, infinity, NaN and zero.
    const float steps[] = { -0.5f, -infinity, 1e30f, infinity, notANumber, 0.0f };
    // A one-pixel tile, a large tile, and two strips that are one pixel tall or one pixel wide.
    const TileBox tiles[] = { { 3.0f, 5.0f, 1.0f, 1.0f }, { 0.0f, 0.0f, 3838.0f, 2158.0f }, { 0.0f, 0.0f, 3838.0f, 1.0f },
                              { 0.0f, 0.0f, 1.0f, 2158.0f } };
    // One harness serves all 144 combinations (6 ids x 4 tiles x 6 steps); time is reset and a
    // fresh visual is made for each.
    ContentHarness harness;
    for (int id = firstId; id <= lastId; ++id)
        for (const TileBox& box : tiles)
            for (float dt : steps)
            {
                harness.time = 0.0f;
                auto visual = createVisual (id);
                for (int f = 0; f < 40; ++f)
                {
                    setBusyFeatures (*harness.features, f);
                    // Normal frames around the odd one, so that rings and motes are moving.
                    const float step = f == 20 || f == 21 ? dt : 1.0f / 60.0f;
                    // The odd step lands on frames 20 and 21 only, two in a row. Time advances
                    // only for finite steps between 0 and 1, so a 1e30 or infinite step reaches
                    // the visual through dt but never through time.
                    harness.dt = step;
                    if (std::isfinite (step) && step > 0.0f && step < 1.0f)
                        harness.time += step;
                    const QueuedFrame frame = harness.drawQueued (*visual, box.x, box.y, box.w, box.h);
                    // Every float of the queued vertex stream must be finite on every frame, not
                    // only on the odd ones.
                    const bool finite = std::all_of (frame.vertices.begin(), frame.vertices.end(),
                                                     [] (float v) { return std::isfinite (v); });
                    ASSERT_TRUE (finite) << "visual " << id << ", tile " << box.w << " x " << box.h << ", dt " << dt
                                         << ", frame " << f;
                }
                // dynamic_cast picks out the pulse and nebula objects; for the other ids it gives
                // null and these list checks are skipped.
                if (auto* pulse = dynamic_cast<V_Pulse*> (visual.get()))
                {
                    EXPECT_LE (pulse->rings.size(), (size_t) V_Pulse::maxRings);
                }
                if (auto* nebula = dynamic_cast<V_Nebula*> (visual.get()))
                {
                    // The mote count never changes, and every mote stays in the closed unit square
                    // whatever step or tile came before.
                    ASSERT_EQ (nebula->particles.size(), (size_t) V_Nebula::numParticles);
                    for (const auto& p : nebula->particles)
                        ASSERT_TRUE (p.x >= 0.0f && p.x <= 1.0f && p.y >= 0.0f && p.y <= 1.0f)
                            << "tile " << box.w << " x " << box.h << ", dt " << dt;
                }
            }
}

// --- Bands -----------------------------------------------------------------------------------

TEST (Bands, BarEShowsBandFloorOfOneAndAHalfE)
{
    ContentHarness harness;
    auto& f = *harness.features;
    // Each band's value names it: band k reads (k + 1) / 100, its peak (k + 1) / 200.
    for (int k = 0; k < FeatureAnalyser::numBands; ++k)
    {
        f.bandFast[k] = (float) (k + 1) / 100.0f;
        f.bandPeak[k] = (float) (k + 1) / 200.0f;
    }
    V_Bands bands;
    const ContentFrame frame = harness.draw (bands, tile.x, tile.y, tile.w, tile.h);
    ASSERT_EQ (frame.batch.rects.size(), 128u);  // a bar and its tick, 64 times

    // The margin is 6 percent of tile.m() on each side; bars stand on base, the tile's foot less
    // one margin, and rise span x 0.94 at value 1.
    const float c = 0.06f * tile.m();
    const float span = tile.h - 2.0f * c;
    const float base = tile.y + tile.h - c;
    const float tick = 1.5f * tileUiScale (tile.w, tile.h);
    const auto bandOfBar = [&] (int e)
    {
        // Rects alternate: the bar of bar e is at index 2e and its tick at 2e + 1.
        const DecodedQuad& bar = frame.batch.rects[(size_t) (2 * e)];
        // Bar height is span x 0.94 x value, so dividing by span x 0.94 gives the value back, and
        // x 100 - 1 gives the band. For band 4: value 0.05, height 0.047 span, 0.047 / 0.94 =
        // 0.05, x 100 = 5, minus 1 = 4; lround absorbs float error.
        return (int) std::lround (bar.h / (span * 0.94f) * 100.0f) - 1;
    };
    const auto bandOfTick = [&] (int e)
    {
        const DecodedQuad& t = frame.batch.rects[(size_t) (2 * e + 1)];
        // The tick's lower edge (t.y + tick) sits at base - span x 0.94 x peak, and peaks are (k +
        // 1) / 200, hence the factor 200.
        return (int) std::lround ((base - (t.y + tick)) / (span * 0.94f) * 200.0f) - 1;
    };

    // Bar e shows band floor(1.5 e): bar 3 gives 4.5, so band 4; bar 31 gives 46.5, so band 46;
    // bar 63 gives 94.5, so band 94.
    const std::pair<int, int> barToBand[] = { { 0, 0 }, { 1, 1 }, { 2, 3 }, { 3, 4 }, { 4, 6 },
                                              { 31, 46 }, { 32, 48 }, { 62, 93 }, { 63, 94 } };
    for (const auto& [bar, band] : barToBand)
    {
        EXPECT_EQ (bandOfBar (bar), band) << "bar " << bar;
        EXPECT_EQ (bandOfTick (bar), band) << "tick of bar " << bar;
    }

    // Bands 2, 5, 8, ..., 95 are never shown; every other band is, once.
    std::set<int> shown;
    for (int e = 0; e < V_Bands::numBars; ++e)
        shown.insert (bandOfBar (e));
    // 64 distinct bands means no band is shown twice; floor(1.5 e) for e from 0 to 63 gives
    // multiples of 3 for even e and one more than a multiple of 3 for odd e, so it skips exactly
    // the bands with k mod 3 = 2, band 95 among them.
    ASSERT_EQ (shown.size(), 64u);
    for (int k = 0; k < FeatureAnalyser::numBands; ++k)
        EXPECT_EQ (shown.count (k), (k % 3 == 2) ? 0u : 1u) << "band " << k;
}

TEST (Bands, BarsFadeFromTopToFootAndTicksSitOnThePeak)
{
    struct Case
    {
        float value, peak;
    };
    // Silence gives zero-height bars with ticks on the base line.
    const Case cases[] = { { 0.0f, 0.0f }, { 0.5f, 0.75f }, { 1.0f, 1.0f } };
    // The cases are silence, a half-height bar with its peak above it, and full scale.
    const Palette& palette = palettes[0];
    for (const auto& c : cases)
    {
        ContentHarness harness;
        std::fill (std::begin (harness.features->bandFast), std::end (harness.features->bandFast), c.value);
        std::fill (std::begin (harness.features->bandPeak), std::end (harness.features->bandPeak), c.peak);
        V_Bands bands;
        const ContentFrame frame = harness.draw (bands, tile.x, tile.y, tile.w, tile.h);
        ASSERT_EQ (frame.batch.rects.size(), 128u);

        const float margin = 0.06f * tile.m();
        // Each of 64 bars owns a slot of width pitch; the bar starts 0.16 pitch into its slot and
        // is 0.68 pitch wide, leaving 0.16 pitch on either side.
        const float pitch = (tile.w - 2.0f * margin) / 64.0f;
        const float span = tile.h - 2.0f * margin;
        const float base = tile.y + tile.h - margin;
        const float tick = 1.5f * tileUiScale (tile.w, tile.h);
        // Checks bars 0, 21, 42 and 63, including the first and the last.
        for (int e = 0; e < 64; e += 21)
        {
            const DecodedQuad& bar = frame.batch.rects[(size_t) (2 * e)];
            const float left = tile.x + margin + (float) e * pitch + 0.16f * pitch;
            EXPECT_NEAR (bar.x, left, 1e-3f);
            EXPECT_NEAR (bar.w, 0.68f * pitch, 1e-3f);
            // The top of the bar sits at base - span x 0.94 x value: at value 0.5 that is 0.47
            // span above base, and at value 0 bar.y equals base, a zero-height bar.
            EXPECT_NEAR (bar.y, base - span * c.value * 0.94f, 1e-3f);
            EXPECT_NEAR (bar.y + bar.h, base, 1e-3f);
            // The bar shades from palette position 0.95 at its top to 0.05 at its foot, with third
            // colourIs arguments of 0.85 and 0.2.
            EXPECT_TRUE (colourIs (bar.colour, paletteColour (palette, 0.95f), 0.85f));
            EXPECT_TRUE (colourIs (bar.colourEnd, paletteColour (palette, 0.05f), 0.2f));

            const DecodedQuad& t = frame.batch.rects[(size_t) (2 * e + 1)];
            EXPECT_NEAR (t.x, left, 1e-3f);
            EXPECT_NEAR (t.w, 0.68f * pitch, 1e-3f);
            EXPECT_NEAR (t.h, tick, 1e-4f);
            // The tick's lower edge rests on the peak height, and its height is tick in every
            // case.
            EXPECT_NEAR (t.y + t.h, base - span * c.peak * 0.94f, 1e-3f);
            EXPECT_TRUE (colourIs (t.colour, paletteColour (palette, 1.0f), 0.8f));
        }
    }
}

// --- Bloom -----------------------------------------------------------------------------------

TEST (Bloom, EachEnergyDrivesItsOwnOutline)
{
    struct Case
    {
        // Each row names one outline layer's energy field by pointer to member, with its petal
        // count, spin rate and palette position.
        float FeatureAnalyser::*energy;
        int petals;
        float spin;
        float colourAt;
    };
    // In drawing order.
    const Case layers[] = {
        { &FeatureAnalyser::low, 3, 0.2f, 0.1f },
        { &FeatureAnalyser::mid, 5, -0.15f, 0.5f },
        { &FeatureAnalyser::high, 8, 0.1f, 0.9f },
    };
    const Palette& palette = palettes[0];
    constexpr float time = 2.0f;

    // Only the layer named by driven gets energy 0.5, and the other two stay at 0. The same bloom
    // is drawn at time 0 and then at time 2, giving a rest pose and a turned pose.
    for (size_t driven = 0; driven < 3; ++driven)
    {
        ContentHarness harness;
        (*harness.features).*layers[driven].energy = 0.5f;
        V_Bloom bloom;
        const auto outlinesAtRest = linesWithPoints (harness.draw (bloom, tile.x, tile.y, tile.w, tile.h), 256);
        harness.time = time;
        const auto outlinesTurned = linesWithPoints (harness.draw (bloom, tile.x, tile.y, tile.w, tile.h), 256);
        ASSERT_EQ (outlinesAtRest.size(), 3u);
        ASSERT_EQ (outlinesTurned.size(), 3u);

        for (size_t k = 0; k < 3; ++k)
        {
            const float v = k == driven ? 0.5f : 0.0f;
            // Radius scale is m x 0.34 x (0.6 v + 0.55): 0.289 m for the driven layer (v = 0.5)
            // and 0.187 m for the silent ones.
            const float scale = tile.m() * 0.34f * (0.6f * v + 0.55f);
            const DecodedLine& outline = outlinesAtRest[k];
            EXPECT_TRUE (outline.closed);
            EXPECT_NEAR (outline.width, 1.4f, 1e-3f);
            // The colour's third value grows with the layer's own energy: 0.5 when silent and 0.65
            // when driven.
            EXPECT_TRUE (colourIs (outline.colour, paletteColour (palette, layers[k].colourAt), 0.3f * v + 0.5f))
                << "layer " << k << " driven " << driven;

            // The first point lies on a petal tip at the full radius scale.
            EXPECT_NEAR (distanceFromCentre (outline.points[0]), scale, 1e-2f) << "layer " << k;

            // A tip is a point strictly farther from the centre than both its neighbours, with
            // indices wrapping around the closed 256-point outline; the count must equal the
            // layer's petal count.
            int tips = 0;
            for (size_t i = 0; i < 256; ++i)
            {
                const float r = distanceFromCentre (outline.points[i]);
                if (r > distanceFromCentre (outline.points[(i + 255) % 256])
                    && r > distanceFromCentre (outline.points[(i + 1) % 256]))
                    ++tips;
            }
            EXPECT_EQ (tips, layers[k].petals) << "layer " << k;

            // The outline turns by spin x time.
            const Point first = outlinesTurned[k].points[0];
            // At time 2 the first point's angle is spin x 2: 0.4 rad for low, -0.3 for mid and 0.2
            // for high.
            EXPECT_NEAR (std::atan2 (first.y - tile.cy(), first.x - tile.cx()), layers[k].spin * time, 1e-4f);
        }
    }
}

TEST (Bloom, BandsSwellTheOutlinesAndTheBassEnvelopeTheDisc)
{
    struct Case
    {
        float bands, bassEnv;
        float swell, discRadius;
    };
    // Silence: radius scale 0.187 m and a disc of radius 2.
    const Case cases[] = { { 0.0f, 0.0f, 1.0f, 2.0f }, { 1.0f, 0.6f, 1.18f, 5.0f } };
    // Low, mid and high stay at 0 here, so the 0.187 m scale holds and only the bands add swell:
    // all bands at 1 push each first point out by 18 percent. The single disc sits at the tile's
    // centre, with radius 2 at bass envelope 0 and 5 at 0.6.
    for (const auto& c : cases)
    {
        ContentHarness harness;
        std::fill (std::begin (harness.features->bandFast), std::end (harness.features->bandFast), c.bands);
        harness.features->bassEnv = c.bassEnv;
        V_Bloom bloom;
        const ContentFrame frame = harness.draw (bloom, tile.x, tile.y, tile.w, tile.h);
        for (const auto& outline : linesWithPoints (frame, 256))
            EXPECT_NEAR (distanceFromCentre (outline.points[0]), 0.187f * tile.m() * c.swell, 1e-2f);
        ASSERT_EQ (frame.batch.discs.size(), 1u);
        EXPECT_NEAR (frame.batch.discs[0].radius, c.discRadius, 1e-4f);
        EXPECT_NEAR (frame.batch.discs[0].centre.x, tile.cx(), 1e-4f);
        EXPECT_TRUE (colourIs (frame.batch.discs[0].colour, paletteColour (palettes[0], 0.5f), 0.8f));
    }
}

// --- Weave ------------------------------------------------------------------------------------

TEST (Weave, SilenceDrawsFourPureSineThreads)
{
    ContentHarness harness;
    V_Weave weave;
    // The harness's features are left untouched, so the threads are pure sines.
    const ContentFrame frame = harness.draw (weave, tile.x, tile.y, tile.w, tile.h);
    const auto threads = linesWithPoints (frame, 200);
    ASSERT_EQ (threads.size(), 4u);
    // 0.056 h is 20.16 pixels on this 360-pixel tile; the largest distance from the centre line
    // must match it within 1 percent.
    const float amplitude = 0.056f * tile.h;
    for (size_t c = 0; c < 4; ++c)
    {
        const DecodedLine& thread = threads[c];
        EXPECT_FALSE (thread.closed);
        EXPECT_NEAR (thread.width, 1.3f, 1e-3f);
        // The four threads are spread over the palette at 0, 1/3, 2/3 and 1.
        EXPECT_TRUE (colourIs (thread.colour, paletteColour (palettes[0], (float) c / 3.0f), 0.6f));
        // Open threads span the full width, with the first point on the tile's left edge and the
        // last on its right.
        EXPECT_NEAR (thread.points.front().x, tile.x, 1e-3f);
        EXPECT_NEAR (thread.points.back().x, tile.x + tile.w, 1e-3f);
        float highest = 0.0f;
        for (const Point& p : thread.points)
            highest = std::max (highest, std::fabs (p.y - tile.cy()));
        EXPECT_NEAR (highest, amplitude, 0.01f * amplitude) << "thread " << c;
        // A quarter turn of phase per thread.
        EXPECT_NEAR (thread.points[0].y, tile.cy() + std::sin (1.5708f * (float) c) * amplitude, 1e-3f);
    }
}

TEST (Weave, EvenThreadsCarryTheLeftChannelAndOddThreadsTheRight)
{
    struct Case
    {
        bool left;
        int sample;
        int point;  // the point of each carrying thread that moves, -1 for none
    };
    // Sample s moves point (s - 848) / 6 of the carrying threads when that is a whole number from
    // 0 to 199: 1448 moves point 100 and 2042 moves point 199. 849 falls between points, 2047 lies
    // beyond the last point and 847 before the first, so none of them moves anything.
    const Case cases[] = {
        { true, 848, 0 }, { true, 854, 1 }, { true, 2042, 199 }, { true, 849, -1 }, { true, 2047, -1 },
        { false, 848, 0 }, { false, 1448, 100 }, { false, 2042, 199 }, { false, 847, -1 },
    };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        V_Weave weave;
        const auto quiet = linesWithPoints (harness.draw (weave, tile.x, tile.y, tile.w, tile.h), 200);
        (c.left ? harness.features->waveL : harness.features->waveR)[c.sample] = 0.5f;
        // The same weave is drawn twice at one time, before and after the single sample is set, so
        // any difference comes from that sample.
        const auto moved = linesWithPoints (harness.draw (weave, tile.x, tile.y, tile.w, tile.h), 200);
        ASSERT_EQ (moved.size(), 4u);
        for (size_t thread = 0; thread < 4; ++thread)
        {
            // Even threads (0 and 2) follow the left channel and odd threads (1 and 3) the right;
            // threads that do not carry the channel must not move at all.
            const bool carries = (thread % 2 == 0) == c.left;
            for (int i = 0; i < 200; ++i)
            {
                const float shift = moved[thread].points[(size_t) i].y - quiet[thread].points[(size_t) i].y;
                // A sample of 0.5 shifts its point by h x 0.5 x 0.12, which is 21.6 pixels here.
                const float expected = carries && i == c.point ? tile.h * 0.5f * 0.12f : 0.0f;
                ASSERT_NEAR (shift, expected, 1e-3f) << (c.left ? "left " : "right ") << c.sample << ", thread "
                                                     << thread << ", point " << i;
            }
        }
    }
}

// --- Pulse -------------------------------------------------------------------------------------

TEST (Pulse, RingsAreBornOnRisingEdgesOnly)
{
    struct Case
    {
        const char* name;
        std::vector<float> kicks, onsets;  // one value per frame
        int kickRings, onsetRings;
    };
    // A kick fires only when it is strictly above 0.9 and the previous kick was below 0.9. A NaN
    // previous value does not block, a NaN kick does not fire, and a held value gives one ring.
    const Case cases[] = {
        { "held kick", { 1, 1, 1, 1, 1 }, {}, 1, 0 },
        { "kick, rest, kick", { 1, 0.5f, 1 }, {}, 2, 0 },
        { "exactly 0.9 does not fire", { 0.9f, 0.2f, 0.9f }, {}, 0, 0 },
        { "previous exactly 0.9 blocks", { 0.9f, 1, 0.89f, 1 }, {}, 1, 0 },
        { "NaN does not fire or block", { notANumber, 1, notANumber, 1 }, {}, 2, 0 },
        { "held onset", {}, { 1, 1, 1 }, 0, 1 },
        { "kick and onset together", { 1, 0, 1 }, { 1, 1, 0 }, 2, 1 },
    };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        // dt 0 keeps rings from growing or fading, so each life stays at its birth value and can
        // be compared exactly.
        harness.dt = 0.0f;
        V_Pulse pulse;
        const size_t frames = std::max (c.kicks.size(), c.onsets.size());
        for (size_t f = 0; f < frames; ++f)
        {
            // Frames past the end of a shorter list read 0.
            harness.features->kick = f < c.kicks.size() ? c.kicks[f] : 0.0f;
            harness.features->onset = f < c.onsets.size() ? c.onsets[f] : 0.0f;
            harness.drawQueued (pulse, tile.x, tile.y, tile.w, tile.h);
        }
        // Kick rings are born with life 1.0 and onset rings with 0.7, so counting exact lives
        // separates the two kinds.
        const auto count = [&] (float life)
        {
            return (int) std::count_if (pulse.rings.begin(), pulse.rings.end(),
                                        [life] (const PulseRing& r) { return r.life == life; });
        };
        EXPECT_EQ (count (1.0f), c.kickRings) << c.name;
        EXPECT_EQ (count (0.7f), c.onsetRings) << c.name;
        EXPECT_EQ ((int) pulse.rings.size(), c.kickRings + c.onsetRings) << c.name;
    }
}

TEST (Pulse, AtMostFourteenRingsAndADroppedKickStillCounts)
{
    ContentHarness harness;
    harness.dt = 0.0f;
    V_Pulse pulse;
    // Kick alternates between 1 and 0 for 40 frames, giving 20 rising edges; dt 0 keeps every ring
    // alive, and the list stops at 14.
    for (int f = 0; f < 40; ++f)
    {
        harness.features->kick = (f % 2) == 0 ? 1.0f : 0.0f;
        harness.drawQueued (pulse, tile.x, tile.y, tile.w, tile.h);
    }
    ASSERT_EQ (pulse.rings.size(), 14u);

    // A kick with no room is dropped, yet it is the previous value next frame.
    harness.features->kick = 0.0f;
    harness.drawQueued (pulse, tile.x, tile.y, tile.w, tile.h);
    harness.features->kick = 1.0f;
    // This rising edge finds no room and is dropped, yet the 1.0 is still recorded as the previous
    // kick.
    harness.drawQueued (pulse, tile.x, tile.y, tile.w, tile.h);
    EXPECT_EQ (pulse.rings.size(), 14u);
    pulse.rings.pop_back();
    // Now there is room, but the kick is still 1 after a previous 1, so there is no edge and no
    // new ring, leaving 13.
    harness.drawQueued (pulse, tile.x, tile.y, tile.w, tile.h);
    EXPECT_EQ (pulse.rings.size(), 13u);

    const ContentFrame frame = harness.draw (pulse, tile.x, tile.y, tile.w, tile.h);
    // Each remaining ring is drawn as one 128-point line.
    EXPECT_EQ (linesWithPoints (frame, 128).size(), 13u);
}

TEST (Pulse, RingsGrowAndFadeWithTheTimeStep)
{
    struct Case
    {
        float dt;
        int frames;
        size_t rings;
        float radius;  // in m
        float life;
    };
    // With kick held at 1, only the first frame gives birth. Each frame, the birth frame included,
    // adds 0.55 m x dt to the radius and takes 0.75 x dt from the life. At dt 0.1 that is 0.055 m
    // and 0.925 after one frame; at dt 0.25, five frames leave 1 - 5 x 0.1875 = 0.0625 and a sixth
    // takes the life below 0, removing the ring; dt 2 ends the ring in its birth frame.
    const Case cases[] = {
        { 0.0f, 30, 1, 0.04f, 1.0f },                 // dt 0: neither grows nor fades
        { 0.1f, 1, 1, 0.04f + 0.055f, 0.925f },       // the birth frame moves the ring too
        { 0.1f, 4, 1, 0.04f + 4 * 0.055f, 0.7f },
        { 0.25f, 5, 1, 0.04f + 5 * 0.1375f, 0.0625f },
        { 0.25f, 6, 0, 0.0f, 0.0f },                  // life below 0: removed
        { 2.0f, 1, 0, 0.0f, 0.0f },
        { -0.1f, 10, 1, 0.04f, 1.0f },                // motion never runs backwards
        { notANumber, 10, 1, 0.04f, 1.0f },           // a step that is not a number of seconds holds
        { infinity, 10, 1, 0.04f, 1.0f },
        { 1e30f, 1, 0, 0.0f, 0.0f },                  // a finite stall clears the ring
    };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.features->kick = 1.0f;
        harness.dt = c.dt;
        V_Pulse pulse;
        for (int f = 0; f < c.frames; ++f)
            harness.drawQueued (pulse, tile.x, tile.y, tile.w, tile.h);
        ASSERT_EQ (pulse.rings.size(), c.rings) << "dt " << c.dt << ", frames " << c.frames;
        if (c.rings == 1)
        {
            EXPECT_NEAR (pulse.rings[0].radius, c.radius * tile.m(), 1e-3f) << "dt " << c.dt;
            EXPECT_NEAR (pulse.rings[0].life, c.life, 1e-5f) << "dt " << c.dt;
        }
    }
}

TEST (Pulse, RingsAreDrawnOldestFirstAndSurvivorsKeepTheirOrder)
{
    ContentHarness harness;
    harness.dt = 0.25f;
    harness.lineWeight = 2.0f;
    V_Pulse pulse;
    // Onset ring at frame 0, kick rings at 1 and 3. The onset ring, oldest and
    // born with less life, dies in frame 3; the two kick rings keep their order.
    const float kicks[] = { 0, 1, 0, 1 };
    const float onsets[] = { 1, 0, 0, 0 };
    // At dt 0.25 life falls by 0.1875 a frame: the onset ring goes 0.5125, 0.325, 0.1375, then
    // -0.05 in frame 3 and is removed, while the kick rings end at 0.4375 and 0.8125.
    for (int f = 0; f < 4; ++f)
    {
        harness.features->kick = kicks[f];
        harness.features->onset = onsets[f];
        harness.drawQueued (pulse, tile.x, tile.y, tile.w, tile.h);
    }
    ASSERT_EQ (pulse.rings.size(), 2u);
    // The older ring, first in the list, has grown further.
    EXPECT_GT (pulse.rings[0].radius, pulse.rings[1].radius);
    EXPECT_NEAR (pulse.rings[0].life, 1.0f - 3 * 0.1875f, 1e-5f);
    EXPECT_NEAR (pulse.rings[1].life, 1.0f - 1 * 0.1875f, 1e-5f);

    // dt 0 for the drawing frame, so the rings drawn are the ones just asserted.
    harness.dt = 0.0f;
    harness.features->level = 0.5f;
    const ContentFrame frame = harness.draw (pulse, tile.x, tile.y, tile.w, tile.h);
    const auto rings = linesWithPoints (frame, 128);
    ASSERT_EQ (rings.size(), 2u);
    const Palette& palette = palettes[0];
    for (size_t i = 0; i < 2; ++i)
    {
        const PulseRing& ring = pulse.rings[i];
        EXPECT_TRUE (rings[i].closed);
        EXPECT_NEAR (distanceFromCentre (rings[i].points[0]), ring.radius, 1e-3f);
        // Width is (3 life + 0.8) scaled by lineWeight 2: the older ring at life 0.4375 is 4.225
        // wide and the younger at 0.8125 is 6.475.
        EXPECT_NEAR (rings[i].width, (ring.life * 3.0f + 0.8f) * 2.0f, 1e-3f);
        // The colour slides along the palette as life falls, and its third value, 0.8 life^1.5,
        // fades toward 0.
        EXPECT_TRUE (colourIs (rings[i].colour, paletteColour (palette, 1.0f - ring.life),
                               0.8f * std::pow (ring.life, 1.5f)));
    }

    // The hub and its halo follow the level.
    ASSERT_EQ (frame.batch.discs.size(), 1u);
    EXPECT_NEAR (frame.batch.discs[0].radius, 0.055f * tile.m(), 1e-3f);
    EXPECT_TRUE (colourIs (frame.batch.discs[0].colour, paletteColour (palette, 0.5f), 0.85f));
    const auto halo = linesWithPoints (frame, 96);
    ASSERT_EQ (halo.size(), 1u);
    EXPECT_NEAR (distanceFromCentre (halo[0].points[0]), 0.11f * tile.m(), 1e-3f);
    EXPECT_NEAR (halo[0].width, 2.0f, 1e-3f);
    EXPECT_TRUE (colourIs (halo[0].colour, paletteColour (palette, 0.3f), 0.3f));
}

// --- Nebula ------------------------------------------------------------------------------------

TEST (Nebula, FirstDrawSeedsTheMotesFromTheGeneratorAndDtZeroHoldsThem)
{
    ContentHarness harness;
    auto& f = *harness.features;
    // Setting band k to k / 95 makes band b's value b / 95, so each disc's size and colour reveal
    // its band.
    for (int k = 0; k < FeatureAnalyser::numBands; ++k)
        f.bandFast[k] = (float) k / 95.0f;
    // With dt 0, three draws must leave the motes where the first draw seeded them.
    harness.dt = 0.0f;
    V_Nebula nebula;
    ContentFrame frame;
    for (int i = 0; i < 3; ++i)
        frame = harness.draw (nebula, tile.x, tile.y, tile.w, tile.h);
    ASSERT_EQ (frame.batch.discs.size(), 1400u);

    // Particle i: x then y from the generator, band i mod 96.
    V_Nebula reference;
    struct Mote
    {
        float x, y;
    };
    std::vector<Mote> expected;
    // A second object that is never drawn replays the generator, x then y for each particle in
    // order; x gets its own statement, so its call comes before y's.
    for (int i = 0; i < 1400; ++i)
    {
        const float x = reference.random();
        expected.push_back ({ x, reference.random() });
    }
    // Particle i takes band i mod 96: 700 mod 96 = 28, 1399 mod 96 = 55, and particle 96 wraps to
    // band 0.
    const int particleToBand[][2] = { { 0, 0 }, { 1, 1 }, { 95, 95 }, { 96, 0 }, { 700, 28 }, { 1399, 55 } };
    const Palette& palette = palettes[0];
    for (const auto& [i, band] : particleToBand)
    {
        const DecodedDisc& d = frame.batch.discs[(size_t) i];
        const float b = (float) band / 95.0f;
        EXPECT_EQ (nebula.particles[(size_t) i].band, band);
        EXPECT_NEAR (d.centre.x, tile.x + expected[(size_t) i].x * tile.w, 1e-3f) << "mote " << i;
        EXPECT_NEAR (d.centre.y, tile.y + expected[(size_t) i].y * tile.h, 1e-3f) << "mote " << i;
        // Radius is 2.6 b + 1.1: 1.1 for band 0 and 3.7 for band 95.
        EXPECT_NEAR (d.radius, 2.6f * b + 1.1f, 1e-4f) << "mote " << i;
        EXPECT_TRUE (colourIs (d.colour, paletteColour (palette, b), 0.7f * b + 0.22f)) << "mote " << i;
        EXPECT_TRUE (d.additive);
    }
}

TEST (Nebula, WrapBringsAnyStepBackAcrossTheOppositeEdge)
{
    // 1.0 stays 1.0 rather than becoming 0, and -1e-9 gives 1.0, so results fill the closed range
    // [0, 1]; 5950.5 checks a large whole part.
    const std::pair<float, float> cases[] = {
        { 0.5f, 0.5f }, { 0.0f, 0.0f }, { 1.0f, 1.0f }, { -0.01f, 0.99f }, { 1.01f, 0.01f },
        { 2.25f, 0.25f }, { -3.25f, 0.75f }, { 5950.5f, 0.5f }, { -1e-9f, 1.0f },
    };
    for (const auto& [v, expected] : cases)
    {
        const float wrapped = V_Nebula::wrapUnit (v);
        EXPECT_NEAR (wrapped, expected, 1e-4f) << v;
        EXPECT_TRUE (wrapped >= 0.0f && wrapped <= 1.0f) << v;
    }
}

TEST (Nebula, MotesCrossingAnEdgeReappearOppositeAndStayInside)
{
    struct Case
    {
        float w, h, dt;
    };
    // A flat tile stretches each vertical step by w / h: 0.3 s there crosses the
    // tile many times over in one frame.
    const Case cases[] = { { 640.0f, 360.0f, 1.0f / 60.0f }, { 640.0f, 360.0f, 0.3f }, { 3838.0f, 1.0f, 0.3f },
                           { 1.0f, 1.0f, 0.1f } };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        std::fill (std::begin (harness.features->bandFast), std::end (harness.features->bandFast), 1.0f);
        V_Nebula nebula;
        int crossings = 0;
        for (int f = 0; f < 200; ++f)
        {
            // A copy of every mote before the frame; a jump of more than half the tile in x or y
            // counts as a crossing, and each case must show at least one.
            const std::vector<NebulaParticle> before = nebula.particles;
            const QueuedFrame frame = harness.drawQueued (nebula, tile.x, tile.y, c.w, c.h);
            // Six vertices per mote, with every mote drawn every frame.
            ASSERT_EQ (frame.vertices.size(), 1400u * 6u * GlBatch::floatsPerVertex);
            // dt and time are set after the draw, so frame f moves the motes by the step set at
            // frame f - 1, and the first frame by the harness's own dt.
            harness.time += c.dt;
            harness.dt = c.dt;
            for (size_t i = 0; i < before.size(); ++i)
            {
                const NebulaParticle& p = nebula.particles[i];
                // Motes stay inside the closed unit square after every frame, even on the 3838 by
                // 1 tile.
                ASSERT_TRUE (p.x >= 0.0f && p.x <= 1.0f && p.y >= 0.0f && p.y <= 1.0f)
                    << c.w << " x " << c.h << ", dt " << c.dt << ", frame " << f;
                if (std::fabs (p.x - before[i].x) > 0.5f || std::fabs (p.y - before[i].y) > 0.5f)
                    ++crossings;
            }
        }
        EXPECT_GT (crossings, 0) << c.w << " x " << c.h << ", dt " << c.dt;
    }
}

TEST (Nebula, MotesLeavingWhereTheFlowWouldTossThemBackStartAgainElsewhere)
{
    enum class Outcome
    {
        moves,       // inside the tile: one step of the flow
        wraps,       // reappears at the opposite edge, where the flow carries it inward
        startsAgain  // the flow there points back out: a fresh point from the generator
    };
    struct Case
    {
        float x, y;
        int band;
        float time;
        Outcome outcome;
    };
    // Every band at 1, 60 fps; the flow at the far edge was worked out for each.
    const Case cases[] = {
        { 0.5f, 0.5f, 0, 0.0f, Outcome::moves },
        { 0.3f, 0.7f, 40, 2.0f, Outcome::moves },
        { 0.8f, 0.2f, 95, 7.0f, Outcome::moves },
        { 0.5f, 0.9999f, 79, 0.0f, Outcome::wraps },        // out at the bottom, in at the top
        { 0.5f, 0.9999f, 0, 0.0f, Outcome::startsAgain },   // up and out at the top
        { 0.9999f, 0.5f, 43, 5.0f, Outcome::wraps },        // out at the right, in at the left
        { 0.9999f, 0.5f, 0, 5.0f, Outcome::startsAgain },   // left and out at the left
    };
    // The vertical step is scaled by w / h, 640 / 360 here.
    const float aspect = tile.w / tile.h;
    // The step the cases assume per frame at 60 fps: (0.14 + 0.015) / 60.
    const float step = (0.14f + 0.015f) / 60.0f;
    for (const auto& c : cases)
    {
        ContentHarness harness;
        std::fill (std::begin (harness.features->bandFast), std::end (harness.features->bandFast), 1.0f);
        harness.time = c.time;
        V_Nebula nebula;
        // A single mote replaces the list before any draw. The startsAgain check relies on this
        // draw taking nothing from the generator before the restart, since the fresh point must
        // equal a new generator's first two values.
        nebula.particles = { { c.x, c.y, c.band } };
        harness.drawQueued (nebula, tile.x, tile.y, tile.w, tile.h);
        const NebulaParticle& p = nebula.particles[0];

        // The flow angle g at the mote's place and time; the band adds 0.03 per band index.
        const float g = 2.2f * std::cos (2.7f * c.y - 0.15f * c.time) + 2.2f * std::sin (0.2f * c.time + 3.1f * c.x)
                        + 0.03f * (float) c.band;
        const float x = c.x + std::cos (g) * step, y = c.y + std::sin (g) * step * aspect;
        V_Nebula generator;  // a fresh generator, not drawn
        switch (c.outcome)
        {
            case Outcome::moves:
                EXPECT_NEAR (p.x, x, 1e-6f) << c.band;
                EXPECT_NEAR (p.y, y, 1e-6f) << c.band;
                break;
            case Outcome::wraps:
                // x - floor(x) brings a step past either edge back into [0, 1).
                EXPECT_NEAR (p.x, x - std::floor (x), 1e-6f) << c.band;
                EXPECT_NEAR (p.y, y - std::floor (y), 1e-6f) << c.band;
                EXPECT_TRUE (p.x < 0.01f || p.y < 0.01f) << c.band;
                // Wrapping must not touch the generator: its state equals that of one never used.
                EXPECT_EQ (nebula.rng, generator.rng) << c.band;
                break;
            case Outcome::startsAgain:
            {
                const float freshX = generator.random();
                EXPECT_EQ (p.x, freshX) << c.band;
                EXPECT_EQ (p.y, generator.random()) << c.band;
                break;
            }
        }
    }
}

TEST (Nebula, MotesDoNotPileUpAlongTheEdges)
{
    struct Case
    {
        float level;
        float w, h;
    };
    const Case cases[] = { { 0.0f, 640.0f, 360.0f }, { 0.5f, 640.0f, 360.0f }, { 1.0f, 640.0f, 360.0f },
                           { 1.0f, 360.0f, 640.0f }, { 0.5f, 400.0f, 400.0f } };
    // Evenly spread motes: 1 - 0.98^2 of them lie within 1 % of an edge.
    const float evenShare = 1.0f - 0.98f * 0.98f;
    for (const auto& c : cases)
    {
        ContentHarness harness;
        std::fill (std::begin (harness.features->bandFast), std::end (harness.features->bandFast), c.level);
        V_Nebula nebula;
        for (int f = 0; f < 300; ++f)  // five seconds
        {
            harness.drawQueued (nebula, tile.x, tile.y, c.w, c.h);
            // Time follows dt, so the flow field changes as the frames pass.
            harness.time += harness.dt;
        }
        int nearEdge = 0;
        for (const NebulaParticle& p : nebula.particles)
            if (std::min ({ p.x, 1.0f - p.x, p.y, 1.0f - p.y }) < 0.01f)
                ++nearEdge;
        const float share = (float) nearEdge / (float) nebula.particles.size();
        EXPECT_LT (share, 2.0f * evenShare) << "level " << c.level << ", " << c.w << " x " << c.h;
    }
}

// --- Dune ---------------------------------------------------------------------------------------

TEST (Dune, EachLayerAveragesItsOwnBandGroup)
{
    struct Case
    {
        int band;
        int layer;
        int groupSize;
    };
    // Layer 0 takes bands 76 to 95 (20 bands); the others 19 each, downwards.
    const Case cases[] = {
        { 95, 0, 20 }, { 76, 0, 20 }, { 75, 1, 19 }, { 57, 1, 19 }, { 56, 2, 19 },
        { 38, 2, 19 }, { 37, 3, 19 }, { 19, 3, 19 }, { 18, 4, 19 }, { 0, 4, 19 },
    };
    // With the tile at x = 0 and time 0, every layer's first crest is at a fixed
    // height above its base, scaled by the layer's amplitude.
    const TileBox box { 0.0f, 30.0f, 600.0f, 400.0f };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        V_Dune dune;
        const auto quiet = linesWithPoints (harness.draw (dune, box.x, box.y, box.w, box.h), 120);
        harness.features->bandFast[c.band] = 1.0f;
        const auto loud = linesWithPoints (harness.draw (dune, box.x, box.y, box.w, box.h), 120);
        ASSERT_EQ (quiet.size(), 5u);
        ASSERT_EQ (loud.size(), 5u);
        for (int k = 0; k < 5; ++k)
        {
            // Layer k's base lies (0.13 k + 0.4) h below the tile top: 0.4 h for layer 0, down to
            // 0.92 h for layer 4.
            const float base = box.y + (0.13f * (float) k + 0.4f) * box.h;
            const float mean = k == c.layer ? 1.0f / (float) c.groupSize : 0.0f;
            // A crest's offset from its base is shape x amplitude; at x = 0 and time 0 the shape
            // is the same in both draws, so the ratio of offsets is the ratio of amplitudes.
            const float ratio = (loud[(size_t) k].points[0].y - base) / (quiet[(size_t) k].points[0].y - base);
            // The amplitude factor is 1.6 x mean + 0.35. Band 95 alone at 1 gives layer 0 a mean
            // of 0.05, a factor of 0.43 and a ratio of 0.43 / 0.35, about 1.229; untouched layers
            // keep ratio 1.
            EXPECT_NEAR (ratio, (1.6f * mean + 0.35f) / 0.35f, 1e-4f) << "band " << c.band << ", layer " << k;
        }
    }
}

TEST (Dune, LayersHideWhatLiesBehindThemFromFarToNear)
{
    const TileBox box { 0.0f, 30.0f, 600.0f, 400.0f };
    ContentHarness harness;
    // Palette 3 and time 1.5 make the background, the layer colours and the scroll all
    // non-trivial.
    harness.paletteIndex = 3;
    harness.time = 1.5f;
    V_Dune dune;
    const ContentFrame frame = harness.draw (dune, box.x, box.y, box.w, box.h);
    const Palette& palette = palettes[3];
    const Rgb& bg = palette.background;

    // Each layer: an over-blended fill down to the tile's foot, then its crest line.
    const auto crests = linesWithPoints (frame, 120);
    ASSERT_EQ (crests.size(), 5u);
    std::vector<int> fillCommands;
    // Consecutive non-additive triangles with one command number form one fill; five distinct
    // commands means one fill per layer.
    for (const auto& t : frame.batch.triangles)
        if (! t.additive && (fillCommands.empty() || fillCommands.back() != t.command))
            fillCommands.push_back (t.command);
    ASSERT_EQ (fillCommands.size(), 5u);
    // 120 crest points make 119 segments per layer.
    ASSERT_EQ (frame.batch.segments.size(), 5u * 119u);

    for (int k = 0; k < 5; ++k)
    {
        const float kf = (float) k;
        const Rgb colour = paletteColour (palette, 0.25f * kf);
        // The fill is the background mixed toward the layer's colour by 0.06 k + 0.08: 0.08 for
        // layer 0, drawn first, up to 0.32 for layer 4.
        const float mix = 0.06f * kf + 0.08f;
        const Rgb fill { bg.r + (colour.r - bg.r) * mix, bg.g + (colour.g - bg.g) * mix, bg.b + (colour.b - bg.b) * mix };

        float lowest = 0.0f;
        int triangles = 0;
        for (const auto& t : frame.batch.triangles)
            if (t.command == fillCommands[(size_t) k])
            {
                ++triangles;
                for (int v = 0; v < 3; ++v)
                {
                    lowest = std::max (lowest, t.p[v].y);
                    ASSERT_TRUE (colourIs (t.colour[v], fill, 1.0f)) << "layer " << k;
                }
            }
        // Two triangles per crest segment, and the lowest vertex reaches the tile's foot, so each
        // fill covers everything below its crest.
        EXPECT_EQ (triangles, 2 * 119);
        EXPECT_NEAR (lowest, box.y + box.h, 1e-3f);

        const DecodedLine& crest = crests[(size_t) k];
        const int crestCommand = frame.batch.segments[(size_t) (119 * k)].command;
        // The command order is fill k, crest k, fill k + 1, so each fill is drawn after the crests
        // behind it and covers them.
        EXPECT_LT (fillCommands[(size_t) k], crestCommand);
        if (k < 4)
        {
            EXPECT_LT (crestCommand, fillCommands[(size_t) k + 1]);
        }
        EXPECT_TRUE (crest.additive);
        EXPECT_NEAR (crest.width, 1.2f, 1e-3f);
        EXPECT_TRUE (colourIs (crest.colour, colour, 0.1f * kf + 0.45f));
        EXPECT_NEAR (crest.points.front().x, box.x, 1e-3f);
        EXPECT_NEAR (crest.points.back().x, box.x + box.w, 1e-3f);

        // Silence: amplitude 0.035 h; the crest scrolls by (0.1 k + 0.1) x time x 0.4 w.
        const float s = (0.1f * kf + 0.1f) * harness.time * box.w * 0.4f;
        // Layer 0 scrolls by s = 0.1 x 1.5 x 600 x 0.4 = 36 pixels, and layer 4 by 180.
        const float shape = 0.35f * std::sin (0.0137f * s + 1.7f * kf) + 0.55f * std::sin (0.0055f * s * (0.2f * kf + 1.0f))
                            + 0.2f * std::sin (0.031f * s + 2.0f * kf) + 0.7f;
        const float base = box.y + (0.13f * kf + 0.4f) * box.h;
        EXPECT_NEAR (crest.points[0].y, base - shape * 0.035f * box.h, 1e-2f) << "layer " << k;
    }
}
