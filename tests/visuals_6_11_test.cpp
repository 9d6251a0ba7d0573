// The visuals terrain, tunnel, mirror, helix, orbit and rain, drawn into a decoded
// batch: their histories and lists, index maps, generator draws, bounds, odd time
// steps and NaN features, and steady frames that allocate nothing.

#include "render/Palette.h"
#include "support/AllocationCounter.h"
#include "support/ContentHarness.h"
#include "visuals/V_Helix.h"
#include "visuals/V_Mirror.h"
#include "visuals/V_Orbit.h"
#include "visuals/V_Rain.h"
#include "visuals/V_Terrain.h"
#include "visuals/V_Tunnel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <typeinfo>

using namespace kavo;
using namespace kavo::test;

namespace
{

// Every drawing test uses this one box, x 12, y 40, 640 by 360. The expected positions below are
// built from its fields, so changing it moves every expectation with it.
constexpr TileBox tile { 12.0f, 40.0f, 640.0f, 360.0f };
constexpr float twoPi = 6.2831853f;
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinite = std::numeric_limits<float>::infinity();

// drawTile keeps the decoded frame. stepTile calls drawQueued and drops its result, for tests that
// only read the visual's own state afterwards.
ContentFrame drawTile (ContentHarness& harness, Content& visual) { return harness.draw (visual, tile.x, tile.y, tile.w, tile.h); }
void stepTile (ContentHarness& harness, Content& visual) { harness.drawQueued (visual, tile.x, tile.y, tile.w, tile.h); }

// Both band arrays are filled. Terrain, mirror, helix and orbit are driven through bandFast, while
// rain's tests drive bandRaw, so one helper can feed either kind.
void fillBands (ContentHarness& harness, float v)
{
    std::fill (std::begin (harness.features->bandFast), std::end (harness.features->bandFast), v);
    std::fill (std::begin (harness.features->bandRaw), std::end (harness.features->bandRaw), v);
}

// bandFast[k] = k / 95, so that band (u) = u.
void rampBands (ContentHarness& harness)
{
    // Band 0 reads 0 and band 95 reads 1. The visuals that sample a position along the profile
    // then get that position back as the value.
    for (int k = 0; k < 96; ++k)
        harness.features->bandFast[k] = (float) k / 95.0f;
}

// std::all_of is true for an empty vector, so a frame that queued no vertices passes. Only NaN or
// infinite coordinates or colours fail.
bool allFinite (const std::vector<float>& vertices)
{
    return std::all_of (vertices.begin(), vertices.end(), [] (float f) { return std::isfinite (f); });
}

// std::remainder folds the difference into [-pi, pi], so a turn across the wrap counts as a small
// step. From 6.2 to 0.1 gives -6.1, which folds to 0.1832.
float angleBetween (float from, float to) { return std::remainder (to - from, twoPi); }

} // namespace

// --- Terrain -------------------------------------------------------------------------

TEST (Terrain, OneRowFirstWithoutColumnsThenOneMorePerFrameUpTo36)
{
    // Each row is a 48-point line (47 segments). Each of the 12 columns has one point per row, so
    // it contributes rows - 1 segments.
    ContentHarness harness;
    V_Terrain terrain;
    for (int frame = 0; frame < 40; ++frame)
    {
        const ContentFrame drawn = drawTile (harness, terrain);
        // The history caps at 36 rows from frame 35 on. Frames 36 to 39 check that the cap holds
        // rather than the rows growing.
        const size_t rows = (size_t) std::min (frame + 1, 36);
        ASSERT_EQ (linesWithPoints (drawn, 48).size(), rows) << "frame " << frame;
        // A column of one point draws nothing; from two rows on there are 12.
        ASSERT_EQ (linesWithPoints (drawn, rows).size(), rows == 1 ? 0u : 12u) << "frame " << frame;
        // One row gives 47 segments. A full history gives 36 * 47 + 12 * 35 = 1692 + 420 = 2112.
        ASSERT_EQ (drawn.batch.segments.size(), rows * 47 + 12 * (rows - 1)) << "frame " << frame;
    }
}

TEST (Terrain, ARowEntersInFrontAndAgesBackwardsDimmerAndThinner)
{
    // One loud frame followed by silence makes a single bright row that can be followed by its
    // index as it ages.
    ContentHarness harness;
    V_Terrain terrain;
    fillBands (harness, 1.0f);
    drawTile (harness, terrain);  // the loud row
    fillBands (harness, 0.0f);

    const Palette& palette = palettes[0];
    for (int age = 1; age <= 36; ++age)
    {
        const ContentFrame frame = drawTile (harness, terrain);
        const auto rows = linesWithPoints (frame, 48);
        ASSERT_EQ (rows.size(), (size_t) std::min (age + 1, 36));
        for (size_t n = 0; n < rows.size(); ++n)
        {
            // Row n is n frames old, so the loud row sits at index age. At age 36 it has aged out
            // and every remaining row is silent.
            const float v = (int) n == age ? 1.0f : 0.0f;
            // The fade falls linearly from 0.9 on the newest row to 0.9 - 0.75 = 0.15 on row 35.
            // The loud row's alpha is therefore the fade alone, since 0.35 + 0.65 * 1 = 1.
            const float fade = 0.9f - 0.75f * (float) n / 35.0f;
            ASSERT_TRUE (colourIs (rows[n].colour, paletteColour (palette, v), (0.35f + 0.65f * v) * fade))
                << "row " << n << " at age " << age;
        }
        // At age 35 the history is full and the loud row is the oldest, which allows checks on
        // both ends of the width and column ramps.
        if (age == 35)
        {
            // Row width runs from 1.6 on the newest row down to 1.0 on the oldest.
            EXPECT_NEAR (rows.front().width, 1.6f, 1e-3f);
            EXPECT_NEAR (rows.back().width, 1.0f, 1e-3f);
            // Columns run from the newest row back, fading to nothing.
            const auto columns = linesWithPoints (frame, 36);
            ASSERT_EQ (columns.size(), 12u);
            // Columns carry the silent colour at alpha 0.25 on the newest row, and a width of 0.8
            // rather than a row's width.
            EXPECT_TRUE (colourIs (columns.front().colour, paletteColour (palette, 0.0f), 0.25f));
            EXPECT_NEAR (columns.front().width, 0.8f, 1e-3f);
            const auto& segments = frame.batch.segments;
            ASSERT_EQ (segments.size(), 36u * 47u + 12u * 35u);
            // The column segments follow the 1692 row segments, and the first column's 35 segments
            // come first. The segment ending at row n has alpha 0.25 * (1 - n / 35), which reaches
            // 0 at n = 35.
            for (int n = 1; n < 36; ++n)
                EXPECT_NEAR (segments[(size_t) (36 * 47 + n - 1)].colourB.a, 0.25f * (1.0f - (float) n / 35.0f), 1e-6f);
        }
    }
}

TEST (Terrain, NewestRowIsNearestAndWidest)
{
    // A fresh harness leaves the time at 0, so rows are not swayed. The loop runs 36 frames to
    // fill the whole history before the frame is read.
    ContentHarness harness;  // time 0: no sway
    V_Terrain terrain;
    ContentFrame frame;
    for (int f = 0; f < 36; ++f)
        frame = drawTile (harness, terrain);
    const auto rows = linesWithPoints (frame, 48);
    ASSERT_EQ (rows.size(), 36u);
    // A row's span is the x distance between its end points. The loop requires each older row to
    // be strictly narrower than the one before it.
    const auto span = [] (const DecodedLine& l) { return l.points.back().x - l.points.front().x; };
    for (size_t n = 1; n < rows.size(); ++n)
        ASSERT_LT (span (rows[n]), span (rows[n - 1])) << "row " << n;

    // Without sway the flat grid is symmetric about the tile's centre.
    EXPECT_NEAR (rows[0].points.front().x + rows[0].points.back().x, 2.0f * tile.cx(), 1e-2f);
}

TEST (Terrain, ColumnJReadsTheBandProfileAtJOver47)
{
    // Only one band is set to 1. Each case lists the columns that must read a nonzero value, and
    // every other column must read 0.
    struct Case
    {
        int band;
        std::map<int, float> raised;  // column -> value on the newest row
    };
    // Column j samples band position j * 95 / 47 and blends the two neighbouring bands. Column 1
    // reads 2.0213, so band 2 weighs 1 - 0.0213 = 0.978723. Column 23 reads 46.489, so band 47
    // weighs 0.489362.
    const Case cases[] = {
        { 0, { { 0, 1.0f } } },
        { 2, { { 1, 0.978723f } } },    // column 1 reads band 2.0213
        { 47, { { 23, 0.489362f } } },  // column 23 reads band 46.489
        { 95, { { 47, 1.0f } } },
    };
    const Palette& palette = palettes[0];
    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.features->bandFast[c.band] = 1.0f;
        V_Terrain terrain;
        const ContentFrame frame = drawTile (harness, terrain);
        // The only row: 47 segments, segment j starting at column j.
        ASSERT_EQ (frame.batch.segments.size(), 47u);
        for (int j = 0; j < 48; ++j)
        {
            const auto found = c.raised.find (j);
            const float v = found == c.raised.end() ? 0.0f : found->second;
            // 48 points make 47 segments, so column 47 is read from the end colour of segment 46.
            const Rgba& colour = j < 47 ? frame.batch.segments[(size_t) j].colourA : frame.batch.segments[46].colourB;
            // On the newest row the fade is 0.9, so the expected alpha is (0.35 + 0.65 v) * 0.9.
            EXPECT_TRUE (colourIs (colour, paletteColour (palette, v), (0.35f + 0.65f * v) * 0.9f))
                << "band " << c.band << ", column " << j;
        }
    }
}

// --- Tunnel --------------------------------------------------------------------------

TEST (Tunnel, SilenceGivesBirthTo2p2RingsASecondOfRadius1ThatLive2p3Seconds)
{
    ContentHarness harness;
    // Playing silence through the feed brings the energy feature to exactly 0, which is asserted
    // before the rings are counted. The expected birth rate is for silence.
    SignalFeed feed (harness);
    feed.playSilence (20);
    ASSERT_EQ (harness.features->energy, 0.0f);

    V_Tunnel tunnel;
    harness.dt = 0.1f;  // a ring flies 0.042 a frame and lives 23 frames
    std::vector<int> birthFrames;
    ContentFrame frame;
    const int frames = 98;
    for (int f = 0; f < frames; ++f)
    {
        frame = drawTile (harness, tunnel);
        // The count relies on a newborn ring's depth exceeding 0.95 only in the frame of its
        // birth, so each ring is pushed once.
        for (const TunnelRing& r : tunnel.rings)
            if (r.depth > 0.95f)
                birthFrames.push_back (f);
    }
    // 98 frames of 0.1 s make 9.8 s. At 2.2 births a second that is 21.56, so 21 whole rings.
    EXPECT_EQ (birthFrames.size(), 21u);  // 2.2 x 9.8 s

    // In flight: exactly the rings born in the last 23 frames, oldest first.
    const auto recent = std::count_if (birthFrames.begin(), birthFrames.end(), [] (int f) { return f > frames - 1 - 23; });
    ASSERT_EQ ((long) tunnel.rings.size(), recent);
    // Depth grows along the list, so the oldest ring, which is nearest the viewer, comes first.
    for (size_t i = 1; i < tunnel.rings.size(); ++i)
        EXPECT_LT (tunnel.rings[i - 1].depth, tunnel.rings[i].depth);

    // Each ring a closed line of 48 segments (small rings are too fine for the
    // line decoder's joining tolerance, so the segments are read in order).
    const auto& segments = frame.batch.segments;
    ASSERT_EQ (segments.size(), 48 * tunnel.rings.size());
    const Palette& palette = palettes[0];
    for (size_t k = 0; k < tunnel.rings.size(); ++k)
    {
        const TunnelRing& ring = tunnel.rings[k];
        for (float r : ring.radius)
            ASSERT_EQ (r, 1.0f);
        // near is 0 at birth and grows toward 1. Screen scale grows as near^2.1 plus 2 px. The
        // factor min(1, 10 * depth) fades a ring out over its last 0.1 of depth; for example,
        // depth 0.05 halves the alpha.
        const float near = 1.0f - ring.depth;
        const float scale = std::pow (near, 2.1f) * 0.62f * tile.m() + 2.0f;
        const float alpha = (0.25f + 0.7f * near) * std::min (1.0f, 10.0f * ring.depth);
        EXPECT_NEAR (segments[48 * k].width, 1.0f + 1.5f * near, 2e-2f);
        for (size_t i = 0; i < 48; ++i)
        {
            const DecodedSegment& s = segments[48 * k + i];
            ASSERT_TRUE (colourIs (s.colourA, paletteColour (palette, near), alpha));
            // Each vertex lies on an ellipse about the tile centre whose vertical radius is 0.85
            // of the horizontal one, with radius 1 times the scale.
            ASSERT_NEAR (std::hypot ((s.a.x - tile.cx()) / scale, (s.a.y - tile.cy()) / (0.85f * scale)), 1.0f, 1e-3f);
            // The index wraps with % 48, so segment 47 must end where segment 0 starts.
            const DecodedSegment& next = segments[48 * k + (i + 1) % 48];
            ASSERT_NEAR (s.b.x, next.a.x, 1e-3f);  // closed
            ASSERT_NEAR (s.b.y, next.a.y, 1e-3f);
        }
    }
}

TEST (Tunnel, SpokesReadTheProfileMirroredAndSmoothed)
{
    // With the ramp, spoke s reads u = s / 23 for s below 24, and spoke s above 23 mirrors to 47 -
    // s. So 24 pairs with 23, 35 with 12 and 47 with 0, and each pair shares a radius.
    const std::pair<int, float> spokes[] = {
        { 0, 1.0045f },      // u = 0: only the upper neighbour reads 0.04
        { 12, 1.234783f },   // u = 12 / 23
        { 23, 1.4455f },     // u = 1: the lower neighbour reads 0.96
        { 24, 1.4455f },     // the mirror starts again from u = 1
        { 35, 1.234783f },
        { 47, 1.0045f },
    };
    ContentHarness harness;
    rampBands (harness);
    // At 2.2 births a second, half a second makes 1.1 births, which is exactly one whole ring to
    // read.
    harness.dt = 0.5f;  // 1.1 births: one ring
    V_Tunnel tunnel;
    stepTile (harness, tunnel);
    ASSERT_EQ (tunnel.rings.size(), 1u);
    for (const auto& [spoke, radius] : spokes)
        EXPECT_NEAR (tunnel.rings[0].radius[spoke], radius, 1e-5f) << "spoke " << spoke;
}

TEST (Tunnel, OddStepsAndFeaturesNeitherRunAwayNorMakeNaN)
{
    struct Case
    {
        float dt, energy;
        // spawnHolds means the spawn accumulator is unchanged, and ringsHold means every ring
        // keeps its depth exactly.
        bool spawnHolds, ringsHold;  // stay exactly as they were
    };
    // A zero, negative, NaN or infinite step freezes both. A NaN energy moves rings but leaves
    // spawn alone. Huge steps or energies change both, yet must stay within bounds.
    const Case cases[] = {
        { 0.0f, 0.5f, true, true },
        { -0.5f, 0.5f, true, true },
        { -1e30f, 0.5f, true, true },
        { notANumber, 0.5f, true, true },
        { infinite, 0.5f, true, true },
        { 1.0f / 60.0f, notANumber, true, false },
        { 1e6f, 0.5f, false, false },          // millions of births, all past the viewer at once
        { 1.0f / 60.0f, 1e6f, false, false },  // tens of thousands due in one frame
        { 1.0f / 60.0f, 1e30f, false, false },
        { 3.0f, 1.0f, false, false },
    };
    // Each case runs on a 1 by 1 tile and on a 3838 by 2158 tile, the two size extremes.
    const TileBox sizes[] = { { 0.0f, 0.0f, 1.0f, 1.0f }, { 0.0f, 0.0f, 3838.0f, 2158.0f } };
    for (const auto& c : cases)
        for (const TileBox& size : sizes)
        {
            ContentHarness harness;
            rampBands (harness);
            harness.features->energy = 1.0f;
            V_Tunnel tunnel;
            // Thirty ordinary frames at full energy put rings in flight, so there is state for the
            // odd frame to preserve or disturb.
            for (int f = 0; f < 30; ++f)
                harness.drawStep (tunnel, size.x, size.y, size.w, size.h, 1.0f / 60.0f);
            const std::vector<TunnelRing> before = tunnel.rings;
            const float spawnBefore = tunnel.spawn;

            harness.features->energy = c.energy;
            harness.dt = c.dt;
            // The odd frame uses the harness's dt and energy. Its queued vertices must be finite
            // in every case.
            const auto& odd = harness.drawQueued (tunnel, size.x, size.y, size.w, size.h).vertices;
            EXPECT_TRUE (allFinite (odd)) << c.dt << ", " << c.energy;
            // These bounds hold for every case: ring count at most maxRings, spawn in [0, 1), and
            // depth in [0.02, 1].
            EXPECT_LE (tunnel.rings.size(), (size_t) V_Tunnel::maxRings);
            EXPECT_TRUE (tunnel.spawn >= 0.0f && tunnel.spawn < 1.0f) << tunnel.spawn;
            for (const TunnelRing& r : tunnel.rings)
                ASSERT_TRUE (r.depth >= 0.02f && r.depth <= 1.0f) << r.depth;
            if (c.spawnHolds)
            {
                EXPECT_EQ (tunnel.spawn, spawnBefore) << c.dt << ", " << c.energy;
            }
            if (c.ringsHold)
            {
                ASSERT_EQ (tunnel.rings.size(), before.size());
                for (size_t i = 0; i < before.size(); ++i)
                    EXPECT_EQ (tunnel.rings[i].depth, before[i].depth);
            }

            // The next ordinary frame carries on.
            harness.features->energy = 1.0f;
            // Thirty more normal frames must bring rings back and finite vertices, even after a
            // case that emptied the list.
            for (int f = 0; f < 30; ++f)
                harness.drawStep (tunnel, size.x, size.y, size.w, size.h, 1.0f / 60.0f);
            EXPECT_FALSE (tunnel.rings.empty());
            EXPECT_TRUE (allFinite (harness.drawQueued (tunnel, size.x, size.y, size.w, size.h).vertices));
        }
}

// --- Mirror --------------------------------------------------------------------------

TEST (Mirror, BarsReach0p46HUpAndDownFromTheCentreLine)
{
    const Palette& palette = palettes[0];
    // 48 bars on each side of the centre fill 96 slots across the tile width.
    const float pitch = tile.w / 96.0f;
    for (const float v : { 0.0f, 0.25f, 1.0f })
    {
        ContentHarness harness;
        fillBands (harness, v);
        V_Mirror mirror;
        const ContentFrame frame = drawTile (harness, mirror);

        // Per band: left up, left down, right up, right down; two triangles each.
        ASSERT_EQ (frame.batch.trianglesWithMode (flatMode), 48 * 4 * 2);
        // Each half reaches 0.46 h times the band value, so v = 0 gives flat quads. Those quads
        // are still emitted, since the triangle count does not depend on v.
        const float height = 0.46f * tile.h * v;
        for (int i = 0; i < 48; ++i)
            for (int q = 0; q < 4; ++q)
            {
                // Each bar index owns 8 triangles: quads 0 and 1 on the left (up, then down) and
                // quads 2 and 3 on the right.
                const DecodedTriangle& first = frame.batch.triangles[(size_t) (8 * i + 2 * q)];
                const DecodedTriangle& second = frame.batch.triangles[(size_t) (8 * i + 2 * q + 1)];
                const float side = q < 2 ? -1.0f : 1.0f;
                const bool up = q % 2 == 0;
                // The bar centre sits (i + 0.5) pitches from the centre line and the bar is 0.6
                // pitch wide. With pitch 6.667, bar 0's left edge is at cx ± 3.333 - 2.0.
                const float left = tile.cx() + side * ((float) i + 0.5f) * pitch - 0.3f * pitch;
                // Top-left, top-right, bottom-right; top-left, bottom-right, bottom-left.
                const float top = up ? tile.cy() - height : tile.cy();
                const float bottom = up ? tile.cy() : tile.cy() + height;
                const Point expected[6] = { { left, top }, { left + 0.6f * pitch, top }, { left + 0.6f * pitch, bottom },
                                            { left, top }, { left + 0.6f * pitch, bottom }, { left, bottom } };
                // The far tip of each half has alpha 0.85 and the centre-line end has 0.15. For an
                // up quad that is top and bottom, and for a down quad the reverse.
                const float alphaTop = up ? 0.85f : 0.15f, alphaBottom = up ? 0.15f : 0.85f;
                for (int k = 0; k < 6; ++k)
                {
                    const DecodedTriangle& t = k < 3 ? first : second;
                    EXPECT_NEAR (t.p[k % 3].x, expected[k].x, 1e-3f);
                    EXPECT_NEAR (t.p[k % 3].y, expected[k].y, 1e-3f);
                    const bool topVertex = k == 0 || k == 1 || k == 3;
                    // Colour runs along the bar index as i / 47, and is the same on both sides of
                    // the centre.
                    EXPECT_TRUE (colourIs (t.colour[k % 3], paletteColour (palette, (float) i / 47.0f),
                                           topVertex ? alphaTop : alphaBottom));
                }
                EXPECT_TRUE (first.additive);
            }

        // A full bar spans 0.92 h.
        if (v == 1.0f)
        {
            // The bounds may take in the centre line and any antialiasing, hence the 2 px
            // tolerance.
            EXPECT_NEAR (frame.batch.bounds.maxY - frame.batch.bounds.minY, 0.92f * tile.h, 2.0f);
        }

        // The centre line spans the full tile width at the centre height, in the mid palette
        // colour at alpha 0.18.
        ASSERT_EQ (frame.lines.size(), 1u);
        const DecodedLine& centre = frame.lines[0];
        EXPECT_NEAR (centre.points[0].x, tile.x, 1e-3f);
        EXPECT_NEAR (centre.points[1].x, tile.x + tile.w, 1e-3f);
        EXPECT_NEAR (centre.points[0].y, tile.cy(), 1e-3f);
        EXPECT_TRUE (colourIs (centre.colour, paletteColour (palette, 0.5f), 0.18f));
    }
}

TEST (Mirror, BarIShowsBand2IOnBothSidesOfTheCentre)
{
    struct Case
    {
        int band;
        int bar;  // -1: no bar rises
    };
    // Bar i reads band 2i. Bands 0, 2, 48 and 94 light bars 0, 1, 24 and 47, while the odd bands
    // 1, 47 and 95 are read by no bar.
    const Case cases[] = { { 0, 0 }, { 1, -1 }, { 2, 1 }, { 47, -1 }, { 48, 24 }, { 94, 47 }, { 95, -1 } };
    const float pitch = tile.w / 96.0f;
    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.features->bandFast[c.band] = 1.0f;
        V_Mirror mirror;
        const ContentFrame frame = drawTile (harness, mirror);
        std::vector<float> centres;  // x centres of the quads that have height
        // Stepping by 2 takes the first triangle of each quad. A quad counts as raised if its
        // bottom and top differ by more than 1 px.
        for (size_t t = 0; t < frame.batch.triangles.size(); t += 2)
        {
            const DecodedTriangle& tri = frame.batch.triangles[t];
            if (tri.mode == flatMode && std::fabs (tri.p[2].y - tri.p[0].y) > 1.0f)
                centres.push_back ((tri.p[0].x + tri.p[1].x) / 2.0f);
        }
        if (c.bar < 0)
        {
            EXPECT_TRUE (centres.empty()) << "band " << c.band;
            continue;
        }
        // A raised bar shows as four quads, up and down on the left, then up and down on the
        // right, in that order.
        ASSERT_EQ (centres.size(), 4u) << "band " << c.band;
        const float offset = ((float) c.bar + 0.5f) * pitch;
        EXPECT_NEAR (centres[0], tile.cx() - offset, 1e-3f);
        EXPECT_NEAR (centres[1], tile.cx() - offset, 1e-3f);
        EXPECT_NEAR (centres[2], tile.cx() + offset, 1e-3f);
        EXPECT_NEAR (centres[3], tile.cx() + offset, 1e-3f);
    }
}

// --- Helix ---------------------------------------------------------------------------

TEST (Helix, StrandWidthFollowsTheProfileDownTheTileWithRungsEveryEighthPoint)
{
    ContentHarness harness;  // time 0: the turn at point j is 0.1 j
    rampBands (harness);
    V_Helix helix;
    const ContentFrame frame = drawTile (harness, helix);
    const Palette& palette = palettes[0];

    // Two strands of 159 segments, then 20 rungs.
    ASSERT_EQ (frame.batch.segments.size(), 2u * 159u + 20u);
    const auto& segments = frame.batch.segments;
    const float margin = 0.06f * tile.m();
    for (const int j : { 0, 8, 16, 80, 152 })
    {
        // o is the position down the strand, from 0 to 1. It picks the band, the height and the
        // colour together.
        const float o = (float) j / 159.0f;
        const float a = 0.1f * (float) j;
        // With the ramp the band reads o, so the amplitude grows from 0.1 * 640 = 64 px at the top
        // to 1.4 * 128 = 179.2 px at the bottom.
        const float amplitude = (0.5f + 0.9f * o) * 0.2f * tile.w;  // band (o) = o
        const float height = tile.y + margin + (tile.h - 2.0f * margin) * o;
        for (const int s : { 0, 1 })
        {
            const float side = s == 0 ? 1.0f : -1.0f;
            // The second strand's segments start at index 159. The strand mirrors the first about
            // the centre with opposite sign, so their brightness peaks alternate.
            const DecodedSegment& seg = segments[(size_t) (159 * s + j)];
            EXPECT_NEAR (seg.a.x, tile.cx() + side * std::cos (a) * amplitude, 1e-2f) << "point " << j;
            EXPECT_NEAR (seg.a.y, height, 1e-3f);
            // Brighter where the strand comes to the front.
            EXPECT_TRUE (colourIs (seg.colourA, paletteColour (palette, o), 0.2f + 0.7f * (0.5f + 0.5f * side * std::sin (a))))
                << "point " << j;
        }
        // Rung j / 8 joins the two strands at point j. Its alpha rises from 0.12 at the top to
        // 0.62 at the bottom.
        const DecodedSegment& rung = segments[(size_t) (2 * 159 + j / 8)];
        EXPECT_NEAR (rung.a.x, tile.cx() + std::cos (a) * amplitude, 1e-2f);
        EXPECT_NEAR (rung.b.x, tile.cx() - std::cos (a) * amplitude, 1e-2f);
        EXPECT_NEAR (rung.a.y, height, 1e-3f);
        EXPECT_TRUE (colourIs (rung.colourA, paletteColour (palette, o), 0.12f + 0.5f * o));
    }
    // The last strand point lands exactly one margin above the tile's bottom edge.
    EXPECT_NEAR (segments[158].b.y, tile.y + tile.h - margin, 1e-3f);
}

// --- Orbit ---------------------------------------------------------------------------

TEST (Orbit, StartsWithSeededAnglesAndEveryTrailAtTheCentre)
{
    ContentHarness harness;
    // With dt 0 the first draw seeds the angles but does not turn them, so they can be compared
    // with the raw draws.
    harness.dt = 0.0f;
    V_Orbit orbit, again;
    V_Orbit reference;  // its generator gives the draws the first frame takes
    drawTile (harness, orbit);
    drawTile (harness, again);
    for (int i = 0; i < V_Orbit::bodies; ++i)
    {
        // The expectation assumes one draw per body, taken in body order, from a generator that
        // starts the same in every new V_Orbit.
        const float expected = twoPi * reference.random();
        ASSERT_FLOAT_EQ (orbit.angle[i], expected) << "body " << i;
        ASSERT_EQ (again.angle[i], orbit.angle[i]);
    }

    // The trails reach back to the centre until 24 positions exist.
    harness.dt = 1.0f / 60.0f;
    // Each trail holds 24 positions, which start at the centre. After f draws, 24 - f of them are
    // still there, down to 0 from frame 24 on. The comparison is exact because the seeding writes
    // the centre itself.
    for (int frame = 1; frame <= 26; ++frame)
    {
        for (int i = 0; i < V_Orbit::bodies; ++i)
        {
            const auto atCentre = std::count_if (std::begin (orbit.trail[i]), std::end (orbit.trail[i]), [] (const V_Orbit::Position& p)
                                                 { return p.x == tile.cx() && p.y == tile.cy(); });
            ASSERT_EQ (atCentre, std::max (0, 24 - frame)) << "body " << i << ", frame " << frame;
        }
        drawTile (harness, orbit);
    }
}

TEST (Orbit, BodyIFollowsBandIOnItsOwnCircleOddAndEvenTurningApart)
{
    struct Case
    {
        int body;
        float v;
        float turnPerSecond;
        float radius;  // in m
    };
    // The turn rate is 0.25 + 2.6 v radians a second, negated and scaled by 0.8 for even bodies.
    // The radius in units of m grows from 0.06 for body 0 to 0.5 for body 95.
    const Case cases[] = {
        { 0, 0.0f, -0.8f * 0.25f, 0.06f },
        { 1, 0.0f, 0.25f, 0.06f + 0.44f / 95.0f },
        { 50, 1.0f, -0.8f * 2.85f, 0.06f + 0.44f * 50.0f / 95.0f },
        { 95, 0.5f, 1.55f, 0.5f },
    };
    const Palette& palette = palettes[0];
    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.features->bandFast[c.body] = c.v;
        V_Orbit orbit;
        // A first draw with dt 0 seeds the angles. A single 0.1 s step then isolates one turn.
        harness.dt = 0.0f;
        drawTile (harness, orbit);
        const float before = orbit.angle[c.body];
        harness.dt = 0.1f;
        const ContentFrame frame = drawTile (harness, orbit);
        EXPECT_NEAR (angleBetween (before, orbit.angle[c.body]), 0.1f * c.turnPerSecond, 1e-5f) << "body " << c.body;

        // Disc at the body, the trail ending there at full alpha.
        ASSERT_EQ (frame.batch.discs.size(), 96u);
        const DecodedDisc& disc = frame.batch.discs[(size_t) c.body];
        EXPECT_NEAR (std::hypot (disc.centre.x - tile.cx(), disc.centre.y - tile.cy()), c.radius * tile.m(), 1e-2f);
        EXPECT_NEAR (disc.radius, 1.5f + 3.5f * c.v, 1e-3f);
        EXPECT_TRUE (colourIs (disc.colour, paletteColour (palette, (float) c.body / 95.0f), 0.5f + 0.5f * c.v));
        // A trail of 24 positions is 23 segments. The newest, index 22, ends at the disc with
        // alpha 0.3 + 0.7 v, and the oldest starts at alpha 0.
        const DecodedSegment& newest = frame.batch.segments[(size_t) (23 * c.body + 22)];
        EXPECT_NEAR (newest.b.x, disc.centre.x, 1e-3f);
        EXPECT_NEAR (newest.colourB.a, 0.3f + 0.7f * c.v, 1e-5f);
        EXPECT_NEAR (frame.batch.segments[(size_t) (23 * c.body)].colourA.a, 0.0f, 1e-6f);
    }
}

TEST (Orbit, OddStepsAndNaNBandsLeaveAnglesFiniteAndSmallStepsExact)
{
    struct Case
    {
        float dt, band;
    };
    // 1e6 s stands for hours of turning: afterwards a small step must still be exact.
    const Case cases[] = { { 1e6f, 0.5f }, { -0.5f, 0.5f }, { notANumber, 0.5f }, { infinite, 0.5f }, { 1.0f / 60.0f, notANumber } };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        V_Orbit orbit;
        stepTile (harness, orbit);

        fillBands (harness, c.band);
        harness.dt = c.dt;
        // The big tile makes the coordinates large. With NaN bands the vertices may be non-finite,
        // so only the other cases assert finiteness.
        const bool finite = allFinite (harness.drawQueued (orbit, 0.0f, 0.0f, 3838.0f, 2158.0f).vertices);
        if (! std::isnan (c.band))
        {
            EXPECT_TRUE (finite) << "dt " << c.dt;
        }
        for (float a : orbit.angle)
            ASSERT_TRUE (std::fabs (a) < twoPi) << a << " after dt " << c.dt;

        // After the odd frame, one 1/60 s step with silent bands must turn odd bodies by exactly
        // 0.25 / 60 and even bodies by -0.2 / 60. This shows that no precision was lost in the
        // stored angle.
        fillBands (harness, 0.0f);
        harness.dt = 1.0f / 60.0f;
        float before[V_Orbit::bodies];
        std::copy (std::begin (orbit.angle), std::end (orbit.angle), before);
        EXPECT_TRUE (allFinite (harness.drawQueued (orbit, 0.0f, 0.0f, 1.0f, 1.0f).vertices));
        for (int i = 0; i < V_Orbit::bodies; ++i)
            ASSERT_NEAR (angleBetween (before[i], orbit.angle[i]), (i % 2 == 1 ? 0.25f : -0.2f) / 60.0f, 1e-6f)
                << "body " << i << " after dt " << c.dt << ", band " << c.band;
    }
}

// --- Rain ----------------------------------------------------------------------------

TEST (Rain, SilenceMakesNoDrop)
{
    ContentHarness harness;
    SignalFeed feed (harness);
    feed.playSilence (20);
    V_Rain rain;
    for (int f = 0; f < 120; ++f)
    {
        const ContentFrame frame = harness.drawStep (rain, tile.x, tile.y, tile.w, tile.h, 1.0f / 60.0f);
        // No segment may appear in any of the 120 frames, not only in the last.
        ASSERT_TRUE (frame.batch.segments.empty());
    }
    EXPECT_TRUE (rain.drops.empty());
    // VBase::rngSeed is the generator's starting state, so any draw moves rng away from it.
    EXPECT_NE (rain.rng, VBase::rngSeed);  // every column still drew its chance
}

TEST (Rain, LoudBandsStopAddingDropsAt900WithoutDrawing)
{
    for (const float dt : { 0.0f, 1.0f / 60.0f })
    {
        ContentHarness harness;
        fillBands (harness, 1.0f);
        harness.dt = dt;
        V_Rain rain;
        size_t most = 0;
        for (int f = 0; f < 120; ++f)
        {
            stepTile (harness, rain);
            // The list must never pass 900. The peak is checked to equal 900 exactly, for both a
            // frozen and a moving step.
            ASSERT_LE (rain.drops.size(), 900u);
            most = std::max (most, rain.drops.size());
        }
        EXPECT_EQ (most, 900u) << "dt " << dt;
        // With dt 0 nothing falls or leaves, so after 120 loud frames the list is still at its
        // cap.
        if (dt == 0.0f)
        {
            // A full list tests no column, so the generator rests.
            const uint32_t rng = rain.rng;
            const ContentFrame frame = drawTile (harness, rain);
            EXPECT_EQ (rain.rng, rng);
            EXPECT_EQ (frame.batch.segments.size(), 900u);
        }
    }
}

TEST (Rain, ColumnKFallsWithBand3KOver2)
{
    struct Case
    {
        int band;
        int column;  // -1: no column reads the band
    };
    // Column k reads band 3k / 2, rounded down, across 64 columns. Band 48 is read by column 32
    // and band 94 by column 63, while bands 2 and 95 are read by none.
    const Case cases[] = { { 0, 0 }, { 1, 1 }, { 2, -1 }, { 3, 2 }, { 48, 32 }, { 94, 63 }, { 95, -1 } };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.features->bandRaw[c.band] = 1.0f;
        harness.dt = 0.0f;
        V_Rain rain;
        for (int f = 0; f < 30; ++f)
            stepTile (harness, rain);
        if (c.column < 0)
        {
            EXPECT_TRUE (rain.drops.empty()) << "band " << c.band;
            continue;
        }
        ASSERT_FALSE (rain.drops.empty()) << "band " << c.band;
        // Column k spans a w / 64 slice of the tile. Its drops take colour position k / 63.
        const float left = tile.x + tile.w * (float) c.column / 64.0f;
        for (const RainDrop& d : rain.drops)
        {
            EXPECT_GE (d.x, left);
            EXPECT_LT (d.x, left + tile.w / 64.0f);
            EXPECT_FLOAT_EQ (d.colourPos, (float) c.column / 63.0f);
        }
    }
}

TEST (Rain, DropsFallAtTheirSpeedFadingUpwardsAndLeaveBelowTheTileInBirthOrder)
{
    ContentHarness harness;
    harness.features->bandRaw[0] = 1.0f;
    harness.dt = 0.0f;
    V_Rain rain;
    // With dt 0, drops are born but never move, so every drop still shows its birth values.
    for (int f = 0; f < 8; ++f)
        stepTile (harness, rain);
    ASSERT_GE (rain.drops.size(), 2u);
    const float uiScale = tileUiScale (tile.w, tile.h);
    for (const RainDrop& d : rain.drops)
    {
        EXPECT_EQ (d.y, tile.y - 10.0f);
        // Speed is 1.85 * 360 = 666 px a second. Length scales with tileUiScale rather than with
        // the tile height.
        EXPECT_FLOAT_EQ (d.speed, 1.85f * tile.h);
        EXPECT_FLOAT_EQ (d.length, 46.0f * uiScale);
        EXPECT_FLOAT_EQ (d.alpha, 1.0f);
    }

    // Ten more loud frames while they fall, then silence until the last has left.
    const Palette& palette = palettes[0];
    // At 0.05 s a frame, each drop falls 666 * 0.05 = 33.3 px.
    harness.dt = 0.05f;
    const float bottom = tile.y + tile.h;
    bool leftWhileOthersFell = false;
    for (int f = 0; f < 60; ++f)
    {
        harness.features->bandRaw[0] = f < 10 ? 1.0f : 0.0f;
        const std::vector<RainDrop> before = rain.drops;
        const ContentFrame frame = drawTile (harness, rain);

        // The survivors first, in their order, each one step further down ...
        size_t k = 0;
        for (const RainDrop& d : before)
        {
            const float y = d.y + d.speed * 0.05f;
            // A drop leaves once its upper end, y minus its length, is below the tile's bottom
            // edge.
            if (y - d.length > bottom)
                continue;
            ASSERT_LT (k, rain.drops.size());
            EXPECT_EQ (rain.drops[k].x, d.x);
            EXPECT_FLOAT_EQ (rain.drops[k].y, y) << "frame " << f;
            ++k;
        }
        // The flag requires a frame where some drops left and others stayed, so that removal is
        // shown to keep the survivors in order.
        leftWhileOthersFell |= k < before.size() && k > 0;
        // ... then the drops born in this frame, which have fallen once.
        for (; k < rain.drops.size(); ++k)
            EXPECT_FLOAT_EQ (rain.drops[k].y, tile.y - 10.0f + 1.85f * tile.h * 0.05f);

        // Each a streak fading upwards from its lower end.
        ASSERT_EQ (frame.batch.segments.size(), rain.drops.size());
        for (size_t i = 0; i < rain.drops.size(); ++i)
        {
            const DecodedSegment& s = frame.batch.segments[i];
            // Each streak ends at the drop's y and extends its length upward. It fades from alpha
            // 0.9 at the lower end to 0 at the top.
            EXPECT_NEAR (s.b.y, rain.drops[i].y, 1e-3f);
            EXPECT_NEAR (s.b.y - s.a.y, 46.0f * uiScale, 1e-3f);
            EXPECT_TRUE (colourIs (s.colourA, paletteColour (palette, 0.0f), 0.0f));
            EXPECT_TRUE (colourIs (s.colourB, paletteColour (palette, 0.0f), 0.9f));
            EXPECT_NEAR (s.width, 1.1f, 2e-2f);
        }
    }
    // Fifty silent frames move a drop 1665 px, far past the 360 px tile, so every drop has left by
    // the end.
    EXPECT_TRUE (leftWhileOthersFell);
    EXPECT_TRUE (rain.drops.empty());
}

TEST (Rain, OddStepsHoldTheDropsOrLetThemAllLeave)
{
    struct Case
    {
        float dt;
        bool holds;
    };
    // A negative, NaN or infinite step leaves every drop exactly where it was. A 1e6 s step
    // carries them all below the tile.
    const Case cases[] = { { -0.5f, true }, { notANumber, true }, { infinite, true }, { 1e6f, false } };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        fillBands (harness, 0.8f);
        V_Rain rain;
        for (int f = 0; f < 20; ++f)
            stepTile (harness, rain);
        fillBands (harness, 0.0f);  // no births in the odd frame
        const std::vector<RainDrop> before = rain.drops;
        harness.dt = c.dt;
        EXPECT_TRUE (allFinite (harness.drawQueued (rain, tile.x, tile.y, tile.w, tile.h).vertices));
        if (c.holds)
        {
            ASSERT_EQ (rain.drops.size(), before.size()) << "dt " << c.dt;
            for (size_t i = 0; i < before.size(); ++i)
                EXPECT_EQ (rain.drops[i].y, before[i].y);
        }
        else
        {
            EXPECT_TRUE (rain.drops.empty()) << "dt " << c.dt;
        }
    }
}

// --- All six -------------------------------------------------------------------------

TEST (Visuals6To11, TwoObjectsOfAVisualDrawTheSamePictures)
{
    ContentHarness harness;
    SignalFeed feed (harness);
    // A fixed seed makes the signal repeatable. The two objects of each visual see the same
    // features in every frame.
    const auto signal = randomSignal (48000 * 4, 5u);
    for (int id = 6; id <= 11; ++id)
    {
        auto a = createVisual (id), b = createVisual (id);
        for (int f = 0; f < 60; ++f)
        {
            feed.playFrame (signal.left, signal.right);
            // Time is advanced by hand, so both objects draw at the same time value.
            harness.time += 1.0f / 60.0f;
            // The first result is copied into its own vector before b draws. The second is then
            // read in place for the comparison.
            const std::vector<float> first = harness.drawQueued (*a, tile.x, tile.y, tile.w, tile.h).vertices;
            const std::vector<float>& second = harness.drawQueued (*b, tile.x, tile.y, tile.w, tile.h).vertices;
            ASSERT_EQ (first, second) << "visual " << id << ", frame " << f;
        }
    }
}

TEST (Visuals6To11, SteadyFramesAllocateNothingOnceTheListsHaveGrown)
{
    ContentHarness harness;
    SignalFeed feed (harness);
    const auto noise = noiseSignal (48000, 3u);
    // The batch's own queue may grow; only the visuals' allocations count here.
    harness.batch.vertices.reserve (1u << 21);
    harness.batch.commands.reserve (1u << 12);
    // The steps cycle through ordinary, long, zero and longer values, so every branch of the
    // visuals' step handling runs while the count is taken.
    const float steps[] = { 1.0f / 60.0f, 0.1f, 0.0f, 0.3f };

    for (int id = 6; id <= 11; ++id)
    {
        auto visual = createVisual (id);
        const auto drawFrame = [&] (int f)
        {
            // The queue is reset before each draw, so it does not accumulate across the 480
            // frames.
            harness.batch.resetQueue (1920, 1080);
            harness.dt = steps[f % 4];
            harness.time += harness.dt;
            visual->draw (harness.context (tile.x, tile.y, tile.w, tile.h));
        };
        int f = 0;
        // 240 warm-up frames let each visual's own lists reach their working size before counting
        // starts.
        for (; f < 240; ++f)
        {
            feed.playFrame (noise.left, noise.right);
            drawFrame (f);
        }
        for (; f < 480; ++f)
        {
            feed.playFrame (noise.left, noise.right);
            // A counter is constructed per frame, so the assertion reports the exact frame that
            // allocated.
            AllocationCounter counter;
            drawFrame (f);
            ASSERT_EQ (counter.count(), 0) << "visual " << id << ", frame " << f;
        }
    }
}
