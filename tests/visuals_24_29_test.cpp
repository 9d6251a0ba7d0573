// The visuals constellation, spiral, ribbon, cardio, halo and rose, drawn into a
// decoded batch: their index maps, histories, smoothing, edge cases, recovery
// from non-finite features and steady frames without allocation.

#include "render/Palette.h"
#include "support/AllocationCounter.h"
#include "support/ContentHarness.h"
#include "visuals/V_Cardio.h"
#include "visuals/V_Constellation.h"
#include "visuals/V_Halo.h"
#include "visuals/V_Ribbon.h"
#include "visuals/V_Rose.h"
#include "visuals/V_Spiral.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <typeinfo>

using namespace kavo;
using namespace kavo::test;

namespace
{

constexpr TileBox tile { 12.0f, 40.0f, 640.0f, 360.0f };
constexpr int firstId = 24, lastId = 29;
const float notANumber = std::numeric_limits<float>::quiet_NaN();

float distanceFromCentre (Point p) { return std::hypot (p.x - tile.cx(), p.y - tile.cy()); }

bool allFinite (const std::vector<float>& values)
{
    return std::all_of (values.begin(), values.end(), [] (float v) { return std::isfinite (v); });
}

// The rose's points by layer: its closed outlines are 500 segments each, the
// segment j starting at point j. (Read from the segments, because the small
// rose's last point lies closer to its first than the line decoder can tell apart.)
std::vector<Point> rosePoints (const ContentFrame& frame, int layer)
{
    std::vector<Point> points;
    for (size_t j = 0; j < 500 && 500 * (size_t) layer + j < frame.batch.segments.size(); ++j)
        points.push_back (frame.batch.segments[500 * (size_t) layer + j].a);
    return points;
}

// A visual with an empty draw, as a second generator to compare against.
class PlainVisual : public VBase
{
public:
    void draw (const DrawContext&) override {}
};

// Features that move every frame and repeat every 40 frames. Every tenth frame,
// or every frame when asked, all slow bands are equal, which gives the most stars.
void setPeriodicFeatures (FeatureAnalyser& f, int frame, bool equalSlowBands = false)
{
    const int k = frame % 40;
    const float phase = 6.2831855f * (float) k / 40.0f;
    for (int i = 0; i < FeatureAnalyser::numBands; ++i)
    {
        const float v = 0.5f + 0.45f * std::sin (0.37f * (float) i + phase);
        f.bandFast[i] = v;
        f.bandSlow[i] = equalSlowBands ? 0.3f + 0.01f * (float) k : (k % 10 == 0 ? 0.6f : v);
    }
    for (int j = 0; j < FeatureAnalyser::waveSize; ++j)
        f.waveMono[j] = 0.5f * std::sin (0.05f * (float) j + phase);
    f.kick = k % 20 == 0 ? 1.0f : 0.5f * f.kick;
    f.onset = k % 7 == 0 ? 1.0f : 0.3f * f.onset;
    f.level = 0.5f + 0.4f * std::sin (phase);
    f.newMax = 0.3f + 0.3f * std::cos (phase);
}

} // namespace

// --- Constellation ---------------------------------------------------------------------

TEST (Constellation, StarsSitAtLocalMaximaAboveTheThresholdWithTiesCounting)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, float>> levels;  // band, slow level; all others 0
        std::vector<int> starBands;
    };
    const Case cases[] = {
        { "silence", {}, {} },
        { "one peak", { { 40, 0.5f }, { 39, 0.3f }, { 41, 0.3f } }, { 40 } },
        { "at the threshold", { { 40, 0.12f } }, {} },
        { "just above", { { 40, 0.13f } }, { 40 } },
        { "flat run", { { 10, 0.5f }, { 11, 0.5f }, { 12, 0.5f }, { 13, 0.5f } }, { 10, 11, 12, 13 } },
        { "band 0 is only a neighbour", { { 0, 0.9f }, { 1, 0.5f } }, {} },
        { "band 95 is only a neighbour", { { 95, 0.9f }, { 94, 0.5f } }, {} },
        { "band 1 and band 94 can be stars", { { 1, 0.5f }, { 94, 0.5f } }, { 1, 94 } },
    };
    const float margin = 0.08f * tile.m();
    for (const auto& c : cases)
    {
        ContentHarness harness;
        for (const auto& [band, level] : c.levels)
            harness.features->bandSlow[band] = level;
        V_Constellation constellation;
        const ContentFrame frame = harness.draw (constellation, tile.x, tile.y, tile.w, tile.h);
        std::vector<int> bands;
        for (const auto& d : frame.batch.discs)
            bands.push_back ((int) std::lround ((d.centre.x - tile.x - margin) * 95.0f / (tile.w - 2.0f * margin)));
        EXPECT_EQ (bands, c.starBands) << c.name;
    }

    // All bands equal: 94 stars.
    ContentHarness harness;
    std::fill (std::begin (harness.features->bandSlow), std::end (harness.features->bandSlow), 0.5f);
    V_Constellation constellation;
    EXPECT_EQ (harness.draw (constellation, tile.x, tile.y, tile.w, tile.h).batch.discs.size(), 94u);
}

TEST (Constellation, StarsTakeTheirTargetAtOnceThenApproachItAtRateSix)
{
    struct Case
    {
        float dt;
        float fraction;  // of the way to the new target after one frame
    };
    const Case cases[] = {
        { 0.0f, 0.0f }, { 1.0f / 60.0f, 0.1f }, { 0.1f, 0.6f }, { 1.0f / 6.0f, 1.0f },
        { 0.3f, 1.0f }, { 1.0e6f, 1.0f }, { -0.5f, 0.0f },  // a negative step holds the star
    };
    const float margin = 0.08f * tile.m();
    const auto target = [&] (float f) { return tile.y + margin + (tile.h - 2.0f * margin) * (1.0f - f) * 0.92f; };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        auto& slow = harness.features->bandSlow;
        std::fill (std::begin (slow), std::end (slow), 0.2f);
        V_Constellation constellation;
        harness.dt = c.dt;
        harness.drawQueued (constellation, tile.x, tile.y, tile.w, tile.h);
        ASSERT_TRUE (constellation.primed);
        ASSERT_NEAR (constellation.starY[50], target (0.2f), 1e-3f) << "first frame at dt " << c.dt;

        std::fill (std::begin (slow), std::end (slow), 0.8f);
        const ContentFrame frame = harness.draw (constellation, tile.x, tile.y, tile.w, tile.h);
        const float expected = target (0.2f) + c.fraction * (target (0.8f) - target (0.2f));
        EXPECT_NEAR (constellation.starY[50], expected, 1e-3f) << "dt " << c.dt;
        ASSERT_EQ (frame.batch.discs.size(), 94u);
        EXPECT_NEAR (frame.batch.discs[49].centre.y, expected, 1e-3f);  // star of band 50
    }

    // With silence the heights still settle near the bottom of the drawing area.
    ContentHarness harness;
    V_Constellation constellation;
    harness.draw (constellation, tile.x, tile.y, tile.w, tile.h);
    for (int i = 1; i <= 94; ++i)
        EXPECT_NEAR (constellation.starY[i], target (0.0f), 1e-3f) << i;
}

TEST (Constellation, LinksJoinEveryPairCloserThanReachInListOrder)
{
    // Wide and narrow tiles with random profiles: the links must be exactly the
    // pairs of stars closer than 0.3 m, in list order, each its own stroke.
    const TileBox tiles[] = { tile, { 0.0f, 0.0f, 1200.0f, 300.0f }, { 5.0f, 5.0f, 200.0f, 900.0f } };
    std::mt19937 random (4242u);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const Palette& palette = palettes[0];

    for (const TileBox& box : tiles)
        for (int profile = 0; profile < 12; ++profile)
        {
            ContentHarness harness;
            harness.lineWeight = 1.5f;
            for (float& v : harness.features->bandSlow)
                v = profile % 3 == 0 ? 0.7f : unit (random);  // every third profile: all bands equal
            V_Constellation constellation;
            const ContentFrame frame = harness.draw (constellation, box.x, box.y, box.w, box.h);

            struct Star
            {
                Point p;
                float f;
            };
            // Each star's band from its position; its level from that band.
            std::vector<Star> stars;
            const float margin = 0.08f * box.m();
            for (const auto& d : frame.batch.discs)
            {
                const long band = std::lround ((d.centre.x - box.x - margin) * 95.0f / (box.w - 2.0f * margin));
                ASSERT_TRUE (band >= 1 && band <= 94);
                const float f = harness.features->bandSlow[band];
                stars.push_back ({ d.centre, f });
                EXPECT_NEAR (d.radius, 3.5f * f + 1.0f, 1e-3f);
                EXPECT_TRUE (colourIs (d.colour, paletteColour (palette, f), 0.6f * f + 0.4f));
            }

            const float reach = 0.3f * box.m();
            size_t link = 0;
            for (size_t j = 0; j < stars.size(); ++j)
                for (size_t k = j + 1; k < stars.size(); ++k)
                {
                    const float d = std::hypot (stars[k].p.x - stars[j].p.x, stars[k].p.y - stars[j].p.y);
                    if (d >= reach)
                        continue;
                    ASSERT_LT (link, frame.batch.segments.size()) << "profile " << profile;
                    const DecodedSegment& s = frame.batch.segments[link++];
                    EXPECT_NEAR (s.a.x, stars[j].p.x, 1e-3f);
                    EXPECT_NEAR (s.a.y, stars[j].p.y, 1e-3f);
                    EXPECT_NEAR (s.b.x, stars[k].p.x, 1e-3f);
                    EXPECT_NEAR (s.b.y, stars[k].p.y, 1e-3f);
                    EXPECT_NEAR (s.width, 0.9f * 1.5f, 1e-3f);
                    const float alpha = 0.8f * (1.0f - d / reach) * std::min (stars[j].f, stars[k].f);
                    EXPECT_TRUE (colourIs (s.colourA, paletteColour (palette, 0.5f), alpha)) << s.colourA.a << " " << alpha;
                }
            EXPECT_EQ (link, frame.batch.segments.size()) << "tile " << box.w << " x " << box.h << ", profile " << profile;
            if (profile % 3 == 0)
            {
                EXPECT_EQ (stars.size(), 94u);
            }
        }
}

// --- Spiral ----------------------------------------------------------------------------

TEST (Spiral, RadiusSwellsWithTheBandAtItsPositionAlongTheSpiral)
{
    // Band profiles whose interpolated value at u is known: the point at u must
    // read band u, from the lowest band at the centre to the highest outside.
    struct Case
    {
        const char* name;
        std::function<float (int)> bandLevel;
        std::function<float (float)> atU;
    };
    const Case cases[] = {
        { "silence", [] (int) { return 0.0f; }, [] (float) { return 0.0f; } },
        { "constant", [] (int) { return 0.5f; }, [] (float) { return 0.5f; } },
        { "rising", [] (int i) { return (float) i / 95.0f; }, [] (float u) { return u; } },
        { "falling", [] (int i) { return 1.0f - (float) i / 95.0f; }, [] (float u) { return 1.0f - u; } },
    };
    const Palette& palette = palettes[3];
    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.paletteIndex = 3;
        harness.time = 2.0f;
        for (int i = 0; i < 96; ++i)
            harness.features->bandFast[i] = c.bandLevel (i);
        V_Spiral spiral;
        const ContentFrame frame = harness.draw (spiral, tile.x, tile.y, tile.w, tile.h);
        ASSERT_EQ (frame.lines.size(), 1u) << c.name;
        const DecodedLine& line = frame.lines[0];
        ASSERT_EQ (line.points.size(), 720u);
        EXPECT_FALSE (line.closed);
        EXPECT_NEAR (line.width, 1.3f, 1e-3f);
        for (int i = 0; i < 720; i += 7)
        {
            const float u = (float) i / 719.0f;
            const float b = c.atU (u);
            const float r = (0.43f * tile.m() * u + 0.03f * tile.m()) * (0.32f * b + 1.0f);
            ASSERT_NEAR (distanceFromCentre (line.points[(size_t) i]), r, 2e-2f) << c.name << ", point " << i;
        }
        // Segment colours: the point's palette position and 0.7 b + 0.2.
        const auto& segments = frame.batch.segments;
        for (size_t k : { (size_t) 0, (size_t) 360, (size_t) 718 })
        {
            const float u = (float) k / 719.0f;
            EXPECT_TRUE (colourIs (segments[k].colourA, paletteColour (palette, u), 0.7f * c.atU (u) + 0.2f))
                << c.name << ", point " << k;
        }
        // 5.5 turns starting at angle 0.35 time.
        const Point first = line.points.front();
        EXPECT_NEAR (std::atan2 (first.y - tile.cy(), first.x - tile.cx()), 0.7f, 1e-3f);
        const float lastAngle = std::remainder (5.5f * 6.2831855f + 0.7f, 6.2831855f);
        const Point last = line.points.back();
        EXPECT_NEAR (std::atan2 (last.y - tile.cy(), last.x - tile.cx()), lastAngle, 1e-3f);
    }
}

// --- Ribbon ----------------------------------------------------------------------------

TEST (Ribbon, EnvelopeAttacksFastReleasesSlowAndScalesWithSensitivity)
{
    struct Case
    {
        float start, newMax, sensitivity, expected;
    };
    const Case cases[] = {
        { 0.0f, 0.2f, 1.0f, 0.22f },    // v = 0.44, half way up
        { 0.22f, 0.2f, 1.0f, 0.33f },
        { 0.0f, 1.0f, 1.0f, 0.5f },     // v capped at 1
        { 0.0f, 0.2f, 0.0f, 0.11f },    // sensitivity 0 halves the peak
        { 0.0f, 0.2f, 1.8f, 0.308f },   // 0.44 x 1.4 = 0.616
        { 0.5f, 0.0f, 1.0f, 0.425f },   // release: 15 % of the way down
        { 0.44f, 0.2f, 1.0f, 0.44f },   // at v: stays
    };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.sensitivity = c.sensitivity;
        harness.features->newMax = c.newMax;
        V_Ribbon ribbon;
        ribbon.envelope = c.start;
        harness.drawQueued (ribbon, tile.x, tile.y, tile.w, tile.h);
        EXPECT_NEAR (ribbon.envelope, c.expected, 1e-5f) << c.start << " towards " << c.newMax;
        ASSERT_EQ (ribbon.history.size(), 1);
        EXPECT_NEAR (ribbon.history.fromNewest (0)[0], c.expected, 1e-5f);
    }
}

TEST (Ribbon, NewestValueEntersAtOneEndAndScrollsAlongUpTo96)
{
    ContentHarness harness;
    V_Ribbon ribbon;
    const Palette& palette = palettes[0];

    // A single loud frame, then silence: the rung over each value shows its
    // envelope, so the spike must travel one value per frame away from f = 0.
    harness.features->newMax = 1.0f;
    harness.draw (ribbon, tile.x, tile.y, tile.w, tile.h);
    harness.features->newMax = 0.0f;
    ContentFrame frame;
    for (int f = 0; f < 3; ++f)
        frame = harness.draw (ribbon, tile.x, tile.y, tile.w, tile.h);

    // Four values: edges of four points, rungs at f = 0 and 3.
    const auto edges = linesWithPoints (frame, 4);
    ASSERT_EQ (edges.size(), 2u);
    EXPECT_TRUE (colourIs (edges[0].colour, paletteColour (palette, 0.0f), 0.75f));  // edge A from pal(0)
    EXPECT_TRUE (colourIs (edges[1].colour, paletteColour (palette, 1.0f), 0.6f));   // edge B from pal(1)
    const auto rungs = linesWithPoints (frame, 2);
    ASSERT_EQ (rungs.size(), 2u);
    const float newest = 0.5f * 0.85f * 0.85f * 0.85f;
    EXPECT_TRUE (colourIs (rungs[0].colour, paletteColour (palette, 0.0f), 0.4f * newest + 0.15f));
    EXPECT_TRUE (colourIs (rungs[1].colour, paletteColour (palette, 3.0f / 95.0f), 0.4f * 0.5f + 0.15f));
    EXPECT_NEAR (rungs[0].width, 0.9f, 1e-3f);
    // The rungs join the two edges at their own values.
    EXPECT_NEAR (rungs[0].points[0].x, edges[0].points[0].x, 1e-3f);
    EXPECT_NEAR (rungs[0].points[1].x, edges[1].points[0].x, 1e-3f);
    EXPECT_NEAR (rungs[1].points[0].y, edges[0].points[3].y, 1e-3f);

    // The history stops at 96 values: 96-point edges and 32 rungs.
    for (int f = 0; f < 150; ++f)
        harness.drawQueued (ribbon, tile.x, tile.y, tile.w, tile.h);
    frame = harness.draw (ribbon, tile.x, tile.y, tile.w, tile.h);
    EXPECT_EQ (ribbon.history.size(), 96);
    EXPECT_EQ (linesWithPoints (frame, 96).size(), 2u);
    EXPECT_EQ (linesWithPoints (frame, 2).size(), 32u);
}

TEST (Ribbon, OneValueDrawsOnlyTheRungAtTheNewestEnd)
{
    // Silence at time 0: lift 0.36 at model x = 1.3, q = 2.86, no turn.
    ContentHarness harness;
    V_Ribbon ribbon;
    const ContentFrame frame = harness.draw (ribbon, tile.x, tile.y, tile.w, tile.h);
    ASSERT_EQ (frame.lines.size(), 1u);
    const DecodedLine& rung = frame.lines[0];
    ASSERT_EQ (rung.points.size(), 2u);

    const double q = 2.86, lift = 0.36, scale = 1.25 * tile.m();
    const double cosTilt = std::cos (0.3), sinTilt = std::sin (0.3);
    for (int edge = 0; edge < 2; ++edge)
    {
        const double sign = edge == 0 ? 1.0 : -1.0;
        const double my = lift + sign * 0.26 * std::sin (q), mz = sign * 0.26 * std::cos (q);
        const double depth = 1.3 * cosTilt + my * sinTilt;
        const double k = scale / (depth + 3.2);
        EXPECT_NEAR (rung.points[(size_t) edge].x, tile.cx() + mz * k, 1e-2) << "edge " << edge;
        EXPECT_NEAR (rung.points[(size_t) edge].y, tile.cy() + (my * cosTilt - 1.3 * sinTilt) * k, 1e-2) << "edge " << edge;
    }
    EXPECT_TRUE (colourIs (rung.colour, paletteColour (palettes[0], 0.0f), 0.15f));
}

// --- Cardio ----------------------------------------------------------------------------

TEST (Cardio, TraceValueAddsPulsesAndPullsBackAgainstItsLastRise)
{
    struct Case
    {
        float kick, onset, level, last, expected;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f, 0.0f, -0.024f },      // silence
        { 1.0f, 0.0f, 0.3f, 0.0f, 1.0f },          // a kick
        { 1.0f, 0.0f, 0.3f, 1.0f, 0.6f },          // pulled back by 0.4 of the last rise
        { 0.0f, 1.0f, 0.3f, -0.5f, 0.45f },        // a fall is not pulled back
        { 0.5f, 0.0f, 0.8f, 0.25f, 0.44f },
        { 0.0f, 0.0f, 0.3f, 1.0f, -0.4f },         // the swing back below the base line
    };
    const float margin = 0.06f * tile.m();
    for (const auto& c : cases)
    {
        ContentHarness harness;
        auto& f = *harness.features;
        f.kick = c.kick;
        f.onset = c.onset;
        f.level = c.level;
        V_Cardio cardio;
        cardio.lastValue = c.last;
        const ContentFrame frame = harness.draw (cardio, tile.x, tile.y, tile.w, tile.h);
        EXPECT_NEAR (cardio.lastValue, c.expected, 1e-5f);

        // One value: no trace, but the head dot at the newest point.
        EXPECT_TRUE (linesWithPoints (frame, 2).empty());
        ASSERT_EQ (frame.batch.discs.size(), 1u);
        const DecodedDisc& head = frame.batch.discs[0];
        EXPECT_NEAR (head.centre.x, tile.x + margin, 1e-3f);
        EXPECT_NEAR (head.centre.y, tile.y + 0.62f * tile.h - c.expected * tile.h * 0.34f, 1e-3f);
        EXPECT_NEAR (head.radius, 2.5f, 1e-3f);
        EXPECT_TRUE (colourIs (head.colour, paletteColour (palettes[0], 0.9f), 0.9f));
        EXPECT_TRUE (head.additive);
    }
}

TEST (Cardio, TraceGrowsFromTheLeftUntilItFillsTheWidthThenScrolls)
{
    struct Case
    {
        int frames;
        size_t points;  // of the trace line (0: none)
    };
    const Case cases[] = { { 1, 0 }, { 2, 2 }, { 300, 300 }, { 600, 600 }, { 750, 600 } };
    const float margin = 0.06f * tile.m();
    for (const auto& c : cases)
    {
        ContentHarness harness;
        V_Cardio cardio;
        for (int f = 1; f < c.frames; ++f)
            harness.drawQueued (cardio, tile.x, tile.y, tile.w, tile.h);
        const ContentFrame frame = harness.draw (cardio, tile.x, tile.y, tile.w, tile.h);
        const size_t n = (size_t) std::min (c.frames, 600);
        EXPECT_EQ ((size_t) cardio.trace.size(), n);
        const auto traces = linesWithPoints (frame, c.points);
        if (c.points == 0)
        {
            EXPECT_TRUE (frame.lines.empty());
        }
        else
        {
            ASSERT_EQ (traces.size(), 1u) << c.frames;
            EXPECT_NEAR (traces[0].points.front().x, tile.x + margin, 1e-3f);
            EXPECT_NEAR (traces[0].points.back().x, tile.x + margin + (tile.w - 2.0f * margin) * (float) (n - 1) / 599.0f, 1e-2f);
            EXPECT_NEAR (traces[0].width, 1.4f, 1e-3f);
            EXPECT_TRUE (colourIs (traces[0].colour, paletteColour (palettes[0], 0.5f), 0.85f));
            // Silence settles at -0.024: 0.00816 h below the base line.
            EXPECT_NEAR (traces[0].points.back().y, tile.y + 0.62f * tile.h + 0.00816f * tile.h, 1e-3f);
        }
        ASSERT_EQ (frame.batch.discs.size(), 1u);
        EXPECT_NEAR (frame.batch.discs[0].centre.x, tile.x + margin + (tile.w - 2.0f * margin) * (float) (n - 1) / 599.0f, 1e-2f);
    }

    // A spike scrolls to the left once the trace is full.
    ContentHarness harness;
    V_Cardio cardio;
    for (int f = 0; f < 600; ++f)
        harness.drawQueued (cardio, tile.x, tile.y, tile.w, tile.h);
    harness.features->kick = 1.0f;
    harness.drawQueued (cardio, tile.x, tile.y, tile.w, tile.h);
    harness.features->kick = 0.0f;
    for (int f = 0; f < 9; ++f)
        harness.drawQueued (cardio, tile.x, tile.y, tile.w, tile.h);
    const ContentFrame frame = harness.draw (cardio, tile.x, tile.y, tile.w, tile.h);
    const auto traces = linesWithPoints (frame, 600);
    ASSERT_EQ (traces.size(), 1u);
    const auto highest = std::min_element (traces[0].points.begin(), traces[0].points.end(),
                                           [] (Point a, Point b) { return a.y < b.y; });
    EXPECT_EQ (highest - traces[0].points.begin(), 589);
}

TEST (Cardio, GridHasAtLeastSevenByFiveOnePixelLinesOverBlended)
{
    struct Case
    {
        float w, h;
        size_t vertical, horizontal;
    };
    const Case cases[] = {
        { 1.0f, 1.0f, 7, 5 },          // minimum grid
        { 100.0f, 60.0f, 7, 5 },       // cells of 19.6: 5 by 3, raised to the minimum
        { 640.0f, 360.0f, 19, 11 },    // cells of 35.4
        { 3838.0f, 1.0f, 196, 5 },     // cells of 19.6 along a long strip
        { 3838.0f, 2158.0f, 41, 23 },  // cells of 95.2
    };
    const Palette& palette = palettes[0];
    for (const auto& c : cases)
    {
        ContentHarness harness;
        V_Cardio cardio;
        const ContentFrame frame = harness.draw (cardio, 3.0f, 7.0f, c.w, c.h);
        // Vertical lines first, from the left edge to the right one, then the
        // horizontal lines from the top to the bottom.
        const auto& rects = frame.batch.rects;
        ASSERT_EQ (rects.size(), c.vertical + c.horizontal) << c.w << " x " << c.h;
        for (size_t i = 0; i < rects.size(); ++i)
        {
            const DecodedQuad& r = rects[i];
            EXPECT_FALSE (r.additive);
            EXPECT_TRUE (colourIs (r.colour, paletteColour (palette, 0.5f), 0.05f));
            if (i < c.vertical)
            {
                EXPECT_NEAR (r.x, 3.0f + c.w * (float) i / (float) (c.vertical - 1), 1e-2f);
                EXPECT_NEAR (r.w, 1.0f, 1e-3f);
                EXPECT_NEAR (r.h, c.h, 1e-3f);
            }
            else
            {
                const size_t k = i - c.vertical;
                EXPECT_NEAR (r.y, 7.0f + c.h * (float) k / (float) (c.horizontal - 1), 1e-2f);
                EXPECT_NEAR (r.w, c.w, 1e-3f);
                EXPECT_NEAR (r.h, 1.0f, 1e-3f);
            }
        }
        // The grid comes first, then the additive trace and head.
        ASSERT_FALSE (frame.batch.triangles.empty());
        EXPECT_FALSE (frame.batch.triangles.front().additive);
        EXPECT_TRUE (frame.batch.triangles.back().additive);
    }
}

// --- Halo ------------------------------------------------------------------------------

TEST (Halo, SpokesSweepTheBandsUpAndDownFourTimes)
{
    // The band read by the spokes s, 31 - s, 32 + s and 63 - s for s = 0 to 15.
    const int bandOfStep[16] = { 0, 6, 12, 19, 25, 31, 38, 44, 50, 57, 63, 69, 76, 82, 88, 95 };
    const float radius = 0.3f * tile.m();
    for (int s = 0; s < 16; ++s)
    {
        ContentHarness harness;
        harness.features->bandFast[bandOfStep[s]] = 1.0f;
        harness.features->bandFast[bandOfStep[s] + (s < 15 ? 1 : -1)] = 0.5f;  // a band no spoke reads
        V_Halo halo;
        const ContentFrame frame = harness.draw (halo, tile.x, tile.y, tile.w, tile.h);
        const auto spokes = linesWithPoints (frame, 2);
        ASSERT_EQ (spokes.size(), 64u);

        PlainVisual generator;
        for (int j = 0; j < 64; ++j)
        {
            const float jitter = generator.random();
            const bool lit = j == s || j == 31 - s || j == 32 + s || j == 63 - s;
            const DecodedLine& spoke = spokes[(size_t) j];
            const float inner = distanceFromCentre (spoke.points[0]);
            const float outer = distanceFromCentre (spoke.points[1]);
            ASSERT_NEAR (inner, 0.6f * radius, 1e-2f);
            const float length = lit ? (0.6f + 0.4f * jitter) * 0.34f * radius : 0.0f;
            EXPECT_NEAR (outer - inner, length, 1e-2f) << "band " << bandOfStep[s] << ", spoke " << j;
            EXPECT_TRUE (colourIs (spoke.colour, paletteColour (palettes[0], 0.15f), lit ? 0.65f : 0.15f));
        }
        // One generator draw per spoke and frame.
        EXPECT_EQ (halo.rng, generator.rng);
    }
}

TEST (Halo, RingsSpreadWithTheLevelAndTheHubFlashesOnKicks)
{
    struct Case
    {
        float level, kick;
    };
    const Case cases[] = { { 0.0f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 0.25f } };
    const Palette& palette = palettes[0];
    const float radius = 0.3f * tile.m();
    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.lineWeight = 2.0f;
        harness.features->level = c.level;
        harness.features->kick = c.kick;
        V_Halo halo;
        const ContentFrame frame = harness.draw (halo, tile.x, tile.y, tile.w, tile.h);
        const float spread = (12.0f * c.level + 1.5f) * tileUiScale (tile.w, tile.h);

        const auto rings = linesWithPoints (frame, 160);
        ASSERT_EQ (rings.size(), 11u);
        for (int i = -5; i <= 5; ++i)
        {
            const DecodedLine& ring = rings[(size_t) (i + 5)];
            const float f = (float) i / 5.0f;
            EXPECT_TRUE (ring.closed);
            EXPECT_NEAR (distanceFromCentre (ring.points[17]), radius + f * spread, 1e-2f) << "ring " << i;
            EXPECT_NEAR (ring.width, 2.4f * 2.0f, 1e-3f);
            EXPECT_TRUE (colourIs (ring.colour, paletteColour (palette, 0.3f * f + 0.5f),
                                   (1.0f - std::abs (f)) * 0.45f * (c.level + 0.4f)))
                << "ring " << i;
        }

        ASSERT_EQ (frame.batch.discs.size(), 1u);
        const DecodedDisc& hub = frame.batch.discs[0];
        EXPECT_NEAR (hub.centre.x, tile.cx(), 1e-3f);
        EXPECT_NEAR (hub.centre.y, tile.cy(), 1e-3f);
        EXPECT_NEAR (hub.radius, 8.0f * c.kick + 2.0f, 1e-3f);
        EXPECT_TRUE (colourIs (hub.colour, paletteColour (palette, 0.9f), 0.7f));
    }
}

// --- Rose ------------------------------------------------------------------------------

TEST (Rose, EachPetalPairFollowsItsFifthOfTheBandsAndTheSmallRoseTakesTheNext)
{
    // One hot band raises the mean of its group only. Group l's petals are
    // centred on the points 50 l and 50 l + 250 of the large rose and, turned on
    // by one petal, on 50 (l - 1) and 50 (l - 1) + 250 of the small one.
    struct Case
    {
        int band, group;
        float mean;
    };
    const Case cases[] = {
        { 0, 0, 1.0f / 19.0f }, { 18, 0, 1.0f / 19.0f }, { 19, 1, 1.0f / 19.0f }, { 37, 1, 1.0f / 19.0f },
        { 38, 2, 1.0f / 19.0f }, { 56, 2, 1.0f / 19.0f }, { 57, 3, 1.0f / 19.0f }, { 75, 3, 1.0f / 19.0f },
        { 76, 4, 1.0f / 20.0f }, { 95, 4, 1.0f / 20.0f },
    };
    const float radius = 0.42f * tile.m();
    const Palette& palette = palettes[0];
    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.features->bandFast[c.band] = 1.0f;
        V_Rose rose;
        const ContentFrame frame = harness.draw (rose, tile.x, tile.y, tile.w, tile.h);
        ASSERT_EQ (frame.batch.segments.size(), 1000u);
        const std::vector<Point> roses[2] = { rosePoints (frame, 0), rosePoints (frame, 1) };

        const float scales[2] = { radius, 0.55f * radius };
        const int firstCentre[2] = { 50 * c.group, 50 * ((c.group + 4) % 5) };
        for (int layer = 0; layer < 2; ++layer)
            for (int petal = 0; petal < 10; ++petal)
            {
                const size_t j = (size_t) (50 * petal);
                const bool hot = (int) j == firstCentre[layer] || (int) j == firstCentre[layer] + 250;
                const float factor = 0.45f + (hot ? 0.75f * c.mean : 0.0f);
                EXPECT_NEAR (distanceFromCentre (roses[layer][j]), scales[layer] * factor, 1e-2f)
                    << "band " << c.band << ", layer " << layer << ", point " << j;
            }
        // The segment from a hot petal's centre carries its group's colour.
        const size_t hotSegment = (size_t) firstCentre[0];
        EXPECT_TRUE (colourIs (frame.batch.segments[hotSegment].colourA, paletteColour (palette, 0.25f * (float) c.group), 0.6f));
        EXPECT_TRUE (colourIs (frame.batch.segments[500 + (size_t) firstCentre[1]].colourA,
                               paletteColour (palette, 0.25f * (float) c.group), 0.35f));
    }
}

TEST (Rose, OutlineTremblesWithTheNewest500Samples)
{
    ContentHarness harness;
    auto& wave = harness.features->waveMono;
    wave[1547] = 1.0f;   // older than the window: no effect
    wave[1548] = 1.0f;   // point 0
    wave[2047] = -0.5f;  // point 499
    harness.time = 0.0f;
    V_Rose rose;
    const ContentFrame frame = harness.draw (rose, tile.x, tile.y, tile.w, tile.h);
    ASSERT_EQ (frame.batch.segments.size(), 1000u);
    const std::vector<Point> roses[2] = { rosePoints (frame, 0), rosePoints (frame, 1) };
    const float radius = 0.42f * tile.m();
    const float a499 = 6.2831855f * 499.0f / 500.0f;
    // Silent bands: radius factor 0.45 |cos 5 theta|.
    EXPECT_NEAR (distanceFromCentre (roses[0][0]), radius * 0.45f * 1.1f, 1e-2f);
    EXPECT_NEAR (distanceFromCentre (roses[0][499]), radius * 0.45f * std::abs (std::cos (5.0f * a499)) * 0.95f, 1e-2f);
    EXPECT_NEAR (distanceFromCentre (roses[0][1]), radius * 0.45f * std::abs (std::cos (5.0f * 6.2831855f / 500.0f)), 1e-2f);
    EXPECT_NEAR (distanceFromCentre (roses[1][0]), 0.55f * radius * 0.45f * 1.1f, 1e-2f);
    // Closed outlines: the last segment returns to the first point.
    for (int layer = 0; layer < 2; ++layer)
    {
        const DecodedSegment& last = frame.batch.segments[500 * (size_t) layer + 499];
        EXPECT_NEAR (last.b.x, roses[layer][0].x, 1e-3f);
        EXPECT_NEAR (last.b.y, roses[layer][0].y, 1e-3f);
        EXPECT_NEAR (frame.batch.segments[500 * (size_t) layer + 100].width, layer == 0 ? 1.5f : 1.0f, 1e-3f);
    }
}

// --- All six ---------------------------------------------------------------------------

TEST (Visuals24To29, SmoothedStateRecoversFromANonFiniteFeature)
{
    struct Case
    {
        int id;
        const char* feature;
        std::function<void (FeatureAnalyser&)> poison;
    };
    const Case cases[] = {
        { 24, "slow bands NaN", [] (FeatureAnalyser& f) { std::fill (std::begin (f.bandSlow), std::end (f.bandSlow), notANumber); } },
        { 24, "one slow band infinite", [] (FeatureAnalyser& f) { f.bandSlow[40] = -std::numeric_limits<float>::infinity(); } },
        { 26, "newest peak NaN", [] (FeatureAnalyser& f) { f.newMax = notANumber; } },
        { 27, "kick NaN", [] (FeatureAnalyser& f) { f.kick = notANumber; } },
        { 27, "onset infinite", [] (FeatureAnalyser& f) { f.onset = std::numeric_limits<float>::infinity(); } },
        { 27, "level NaN", [] (FeatureAnalyser& f) { f.level = notANumber; } },
    };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        auto visual = createVisual (c.id);
        int frame = 0;
        for (; frame < 20; ++frame)
        {
            setPeriodicFeatures (*harness.features, frame);
            harness.drawStep (*visual, tile.x, tile.y, tile.w, tile.h, 1.0f / 60.0f);
        }
        c.poison (*harness.features);
        harness.drawQueued (*visual, tile.x, tile.y, tile.w, tile.h);

        // Every later frame with finite features draws finite geometry, and the
        // all-stars frames show every star height.
        for (int k = 0; k < 12; ++k, ++frame)
        {
            setPeriodicFeatures (*harness.features, frame);
            harness.time += 1.0f / 60.0f;
            const auto& vertices = harness.drawQueued (*visual, tile.x, tile.y, tile.w, tile.h).vertices;
            if (vertices.empty() || ! allFinite (vertices))
            {
                ADD_FAILURE() << "visual " << c.id << " after " << c.feature << ", frame " << k << ": "
                              << (vertices.empty() ? "nothing drawn" : "a vertex is not finite");
                break;
            }
        }
    }

    // A time step that is not a number holds the stars where they are: the next
    // frame draws them at their targets.
    ContentHarness harness;
    std::fill (std::begin (harness.features->bandSlow), std::end (harness.features->bandSlow), 0.5f);
    V_Constellation constellation;
    harness.draw (constellation, tile.x, tile.y, tile.w, tile.h);
    harness.dt = notANumber;
    harness.draw (constellation, tile.x, tile.y, tile.w, tile.h);
    harness.dt = 1.0f / 60.0f;
    const ContentFrame frame = harness.draw (constellation, tile.x, tile.y, tile.w, tile.h);
    EXPECT_TRUE (frame.batch.allFinite);
    const float margin = 0.08f * tile.m();
    EXPECT_NEAR (constellation.starY[30], tile.y + margin + (tile.h - 2.0f * margin) * 0.5f * 0.92f, 1e-3f);
}

TEST (Visuals24To29, CountsDependOnNoTimeStepAndStayFiniteOnTinyAndHugeTiles)
{
    // All slow bands equal: every band is a star and all stars share one height
    // whatever the time step, so even the links do not depend on it.
    const TileBox tiles[] = { { 0.0f, 0.0f, 1.0f, 1.0f }, { 1.0f, 35.0f, 3838.0f, 2158.0f } };
    const float timeSteps[] = { 1.0f / 60.0f, 0.0f, -0.5f, 1.0e6f };
    for (int id = firstId; id <= lastId; ++id)
        for (const TileBox& box : tiles)
        {
            std::vector<size_t> counts;  // per frame, at the first time step
            for (float dt : timeSteps)
            {
                ContentHarness harness;
                auto visual = createVisual (id);
                for (int f = 0; f < 50; ++f)
                {
                    setPeriodicFeatures (*harness.features, f, true);
                    harness.dt = dt;
                    harness.time += dt;
                    const auto& vertices = harness.drawQueued (*visual, box.x, box.y, box.w, box.h).vertices;
                    const size_t count = vertices.size() / GlBatch::floatsPerVertex;
                    if (counts.size() < 50)
                        counts.push_back (count);
                    ASSERT_EQ (count, counts[(size_t) f])
                        << "visual " << id << ", tile " << box.w << " x " << box.h << ", dt " << dt << ", frame " << f;
                    ASSERT_TRUE (allFinite (vertices))
                        << "visual " << id << ", tile " << box.w << " x " << box.h << ", dt " << dt << ", frame " << f;
                }
            }
        }
}

TEST (Visuals24To29, TwoObjectsKeepSeparateStatesAndDrawTheSameSequence)
{
    ContentHarness harness;
    SignalFeed feed (harness);
    const auto signal = randomSignal (48000 * 4, 77u);
    for (int id = firstId; id <= lastId; ++id)
    {
        auto a = createVisual (id), b = createVisual (id);
        int framesDrawn = 0;
        for (int f = 0; f < 60; ++f)
        {
            feed.playFrame (signal.left, signal.right);
            harness.time += 1.0f / 60.0f;
            const std::vector<float> first = harness.drawQueued (*a, tile.x, tile.y, tile.w, tile.h).vertices;
            const std::vector<float>& second = harness.drawQueued (*b, tile.x, tile.y, tile.w, tile.h).vertices;
            ASSERT_EQ (first, second) << "visual " << id << ", frame " << f;
            framesDrawn += second.empty() ? 0 : 1;
        }
        EXPECT_GT (framesDrawn, 0) << "visual " << id;
    }
}

TEST (Visuals24To29, SteadyFramesAllocateNothingOnceTheListsHaveGrown)
{
    // The features repeat every 40 frames and a time step of 0.2 s puts every
    // star on its target, so after the histories are full (600 frames for the
    // cardio trace) each frame repeats one that was drawn before.
    for (int id = firstId; id <= lastId; ++id)
    {
        ContentHarness harness;
        harness.dt = 0.2f;
        auto visual = createVisual (id);
        int frame = 0;
        for (; frame < 720; ++frame)
        {
            setPeriodicFeatures (*harness.features, frame);
            harness.drawQueued (*visual, tile.x, tile.y, tile.w, tile.h);
        }
        AllocationCounter counter;
        for (; frame < 840; ++frame)
        {
            setPeriodicFeatures (*harness.features, frame);
            harness.time += 0.2f;
            harness.drawQueued (*visual, tile.x, tile.y, tile.w, tile.h);
        }
        EXPECT_EQ (counter.count(), 0) << "visual " << id;
    }
}
