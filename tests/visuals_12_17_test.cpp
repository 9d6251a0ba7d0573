// The visuals moire, harmonograph, lattice, contour, strata and comet, drawn into
// a decoded batch: their geometry, index maps, triggers and bounded state, and
// what they do with odd time steps, NaN features and extreme tiles.

#include "render/Palette.h"
#include "support/AllocationCounter.h"
#include "support/ContentHarness.h"
#include "visuals/V_Comet.h"
#include "visuals/V_Contour.h"
#include "visuals/V_Harmonograph.h"
#include "visuals/V_Lattice.h"
#include "visuals/V_Moire.h"
#include "visuals/V_Strata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

using namespace kavo;
using namespace kavo::test;

namespace
{

// Shared 640 × 360 tile at (12, 40). Most tests place it here so that expected positions can be
// written as offsets from its corner or centre.
constexpr TileBox tile { 12.0f, 40.0f, 640.0f, 360.0f };

// Forwards the box's four fields to the harness and returns the decoded frame. The default
// argument lets most tests omit the box.
ContentFrame drawTile (ContentHarness& harness, Content& visual, const TileBox& box = tile)
{
    return harness.draw (visual, box.x, box.y, box.w, box.h);
}

// Closed circles of 72 segments, as the start points of their segments (the
// decoder's joining tolerance would split circles of a few pixels).
std::vector<std::vector<Point>> circlesOf (const ContentFrame& frame)
{
    std::vector<std::vector<Point>> circles;
    for (size_t i = 0; i < frame.batch.segments.size(); ++i)
    {
        // A new circle starts at every multiple of V_Moire::segments. This assumes the visual
        // emits each circle's segments consecutively and whole; otherwise the grouping shifts. An
        // empty batch gives no circles, and back() is only reached after the first emplace.
        if (i % V_Moire::segments == 0)
            circles.emplace_back();
        // Only the start point of each segment is kept. For a closed polygon these are all of its
        // distinct vertices.
        circles.back().push_back (frame.batch.segments[i].a);
    }
    return circles;
}

Point centreOf (const std::vector<Point>& points)
{
    Point c;
    for (const Point& p : points)
    {
        // Each point adds its share of the mean, so the result is the arithmetic mean. For the 72
        // evenly spaced start points of a circle, that mean is the circle's centre.
        c.x += p.x / (float) points.size();
        c.y += p.y / (float) points.size();
    }
    return c;
}

// Euclidean distance through std::hypot.
float distance (Point a, Point b) { return std::hypot (a.x - b.x, a.y - b.y); }

bool allFinite (const std::vector<float>& vertices)
{
    // Returns true for an empty vector. Any NaN or infinity makes it false.
    return std::all_of (vertices.begin(), vertices.end(), [] (float v) { return std::isfinite (v); });
}

// The velocity of the next spark a comet whose generator is at generator's
// state would throw: the angle is drawn first, then the speed.
Point nextSparkVelocity (VBase& generator, float uiScale)
{
    // Two calls to random() advance the generator, and the order matters. The first draw becomes
    // the angle (scaled by 6.283) and the second the speed. Swapping them would make every
    // expected velocity differ from the comet's sparks.
    const float angle = 6.283f * generator.random();
    // The speed is 20 plus 90 times the second draw, then multiplied by the tile's UI scale. The
    // tests compute that scale with tileUiScale from the same tile.
    const float speed = (20.0f + 90.0f * generator.random()) * uiScale;
    return { speed * std::cos (angle), speed * std::sin (angle) };
}

// Features a visual reads, set from one value (NaN for the recovery test); the
// bands rise from 0 to v, so contour lines cross them.
void setFeatures (FeatureAnalyser& f, float v)
{
    // Band i gets v·i/95, so band 95 holds exactly v and band 0 holds 0. With a NaN v, every band
    // becomes NaN.
    for (int i = 0; i < FeatureAnalyser::numBands; ++i)
        f.bandFast[i] = v * (float) i / 95.0f;
    // Every scalar feature the visuals read is set to the same value. A NaN frame therefore
    // reaches each input at once.
    f.low = f.mid = f.high = f.level = f.onset = f.centroid = f.bassEnv = v;
}

} // namespace

// --- Moire ---------------------------------------------------------------------------

TEST (Moire, SkipsCirclesUnderOnePixel)
{
    // One Moire configuration: the tile side and time, how many circles each set should draw, and
    // the radius of its innermost drawn circle.
    struct Case
    {
        float side;             // square tile, so m = side
        float time;
        size_t circlesPerSet;
        float smallestRadius;
    };
    // The radii fit a circle spacing of 0.028 × side: 10.08 at side 360 and 0.84 at side 30. At
    // side 30, the circles of radius 0 and 0.84 fall under a pixel. Only 24 are left, and the
    // smallest is 2 × 0.84 = 1.68.
    const Case cases[] = {
        { 360.0f, 0.0f, 25, 10.08f },                  // offset 0: the innermost (r = 0) is missing
        { 360.0f, 1.0f / 24.0f, 25, 10.622f },         // offset 0.5: still missing
        { 360.0f, 1.0f / 6.0f, 26, 2.0f },             // offset 2: all 26
        { 30.0f, 0.0f, 24, 1.68f },                    // gap 0.84: two circles under a pixel
    };
    for (const auto& c : cases)
    {
        // A fresh harness and visual per case, so that time and any state of the previous case
        // cannot carry over.
        ContentHarness harness;
        harness.time = c.time;
        V_Moire moire;
        const TileBox box { 5.0f, 30.0f, c.side, c.side };
        const ContentFrame frame = drawTile (harness, moire, box);
        // Two sets of circles with 72 segments each. For the first case that is 2 × 25 × 72 = 3600
        // segments. Asserting the count first keeps the circle indexing below in range.
        ASSERT_EQ (frame.batch.segments.size(), 2 * c.circlesPerSet * 72) << c.side << " at " << c.time;
        const auto circles = circlesOf (frame);
        for (size_t set = 0; set < 2; ++set)
        {
            // Circles are expected innermost first within each set. Set 1 therefore starts at
            // index circlesPerSet.
            const auto& innermost = circles[set * c.circlesPerSet];
            // The radius is taken as the distance from the first vertex to the mean of all 72
            // vertices, within 2e-3 px.
            EXPECT_NEAR (distance (innermost[0], centreOf (innermost)), c.smallestRadius, 2e-3f) << c.side;
            // Closed: the last segment returns to the first point.
            EXPECT_NEAR (distance (frame.batch.segments[(set * c.circlesPerSet + 1) * 72 - 1].b, innermost[0]), 0.0f, 1e-3f);
        }
    }
}

TEST (Moire, TwoSetsMoveApartWithTheBass)
{
    // A line weight of 2 makes the expected segment width 0.9 × 2 = 1.8.
    ContentHarness harness;
    harness.lineWeight = 2.0f;
    // A full bass value pushes the two sets to their widest separation: 1.5 × 0.09 × 640 = 86.4 px
    // on each side of the centre.
    harness.features->low = 1.0f;
    V_Moire moire;
    const ContentFrame frame = drawTile (harness, moire);
    const auto circles = circlesOf (frame);
    // Fifty circles means 25 per set. Circle 0 is the left set's innermost and circle 49 the right
    // set's outermost.
    ASSERT_EQ (circles.size(), 50u);

    // The left set in pal(0.1) first, then the right one in pal(0.9) a little lower.
    const float separation = 1.5f * 0.09f * tile.w;
    const Palette& palette = palettes[0];
    // For each probed circle: its index, the expected centre and the expected palette colour.
    const struct
    {
        size_t circle;
        float x, y;
        Rgb colour;
    } sets[] = {
        { 0, tile.cx() - separation, tile.cy(), paletteColour (palette, 0.1f) },
        { 49, tile.cx() + separation, tile.cy() + 0.04f * tile.h * std::sin (3.0f), paletteColour (palette, 0.9f) },
    };
    for (const auto& s : sets)
    {
        // The centre is the mean of the circle's vertices. It must match within 0.01 px on both
        // axes.
        const Point c = centreOf (circles[s.circle]);
        EXPECT_NEAR (c.x, s.x, 1e-2f);
        EXPECT_NEAR (c.y, s.y, 1e-2f);
        // The first segment of a circle sits at index circle × 72 and carries that circle's
        // colour, width and blend mode.
        const DecodedSegment& segment = frame.batch.segments[s.circle * 72];
        EXPECT_TRUE (colourIs (segment.colourA, s.colour, 0.22f));
        // The width is scaled by the harness line weight rather than fixed.
        EXPECT_NEAR (segment.width, 0.9f * 2.0f, 1e-3f);
        EXPECT_TRUE (segment.additive);
    }
}

// --- Harmonograph --------------------------------------------------------------------

TEST (Harmonograph, PhasesCreepWithDtAndOnsetsNudgeOncePerFrame)
{
    // One harmonograph run: the time step, the onset held on each frame, the number of frames, and
    // the expected value of phase 1 at the end.
    struct Case
    {
        float dt, onset;
        int frames;
        float phase1;
    };
    // Phase 1 starts at 1, creeps 0.09 per second and gains 0.01 × onset on every frame. Sixty
    // frames give 1 + 0.09 + 0.6. At 144 fps the same second gives 1 + 0.09 + 1.44. With dt = 0,
    // ten frames give 1.1.
    const Case cases[] = {
        { 1.0f / 60.0f, 1.0f, 60, 1.0f + 0.09f + 0.6f },    // one second at 60 fps
        { 1.0f / 144.0f, 1.0f, 144, 1.0f + 0.09f + 1.44f }, // one second at 144 fps turns further
        { 0.0f, 1.0f, 10, 1.1f },                           // the nudge does not need time
        { 1.0f / 60.0f, 0.0f, 60, 1.09f },
    };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.features->onset = c.onset;
        harness.dt = c.dt;
        V_Harmonograph figure;
        // drawQueued advances the figure once per call using harness.dt.
        for (int f = 0; f < c.frames; ++f)
            harness.drawQueued (figure, tile.x, tile.y, tile.w, tile.h);
        // The total simulated time. The creep of each phase is its rate times this value.
        const float elapsed = c.dt * (float) c.frames;
        // The phases start at 0, 1, 2 and 3 and creep at 0.13, 0.09, 0.11 and 0.07 per second.
        // Only phase 1 reacts to the onset.
        EXPECT_NEAR (figure.phase[0], 0.13f * elapsed, 1e-4f);
        EXPECT_NEAR (figure.phase[1], c.phase1, 1e-4f) << c.dt << ", onset " << c.onset;
        EXPECT_NEAR (figure.phase[2], 2.0f + 0.11f * elapsed, 1e-4f);
        EXPECT_NEAR (figure.phase[3], 3.0f + 0.07f * elapsed, 1e-4f);
    }
}

TEST (Harmonograph, OneLineStartsAtTheAdvancedPhasesAndFades)
{
    ContentHarness harness;
    harness.features->level = 1.0f;
    harness.features->onset = 1.0f;
    // With dt = 0, the only phase change is the single onset nudge of 0.01, which takes phase 1 to
    // 1.01.
    harness.dt = 0.0f;
    V_Harmonograph figure;
    const ContentFrame frame = drawTile (harness, figure);
    // The whole figure is one open line of 2400 points.
    ASSERT_EQ (frame.lines.size(), 1u);
    const DecodedLine& line = frame.lines[0];
    ASSERT_EQ (line.points.size(), 2400u);
    EXPECT_FALSE (line.closed);

    // s = 0: the sines of the phases, the onset already added to phase 1.
    const float A = 0.21f * tile.m();
    // The first point already uses the nudged phase 1 (1.01). The draw therefore applies the phase
    // update before building the line.
    EXPECT_NEAR (line.points[0].x, tile.cx() + A * (std::sin (1.01f) + std::sin (0.0f)), 1e-2f);
    // The vertical pendulums use phases 3 and 2 and are scaled by 0.85 of the horizontal amplitude
    // A = 0.21 × m.
    EXPECT_NEAR (line.points[0].y, tile.cy() + 0.85f * A * (std::sin (3.0f) + std::sin (2.0f)), 1e-2f);

    const Palette& palette = palettes[0];
    // Colour runs along the line from pal(0) at the first point.
    EXPECT_TRUE (colourIs (line.colour, paletteColour (palette, 0.0f), 0.57f));
    const auto& last = frame.batch.segments.back();
    // The last segment's end colour is pal(2399/2400), so the palette position is the point index
    // divided by 2400.
    EXPECT_TRUE (colourIs (last.colourB, paletteColour (palette, 2399.0f / 2400.0f), 0.12f + 0.45f / 2400.0f));
}

TEST (Harmonograph, ATimeStepThatIsNoNumberOrBackwardsHoldsThePhases)
{
    // A NaN step, a backward step and a step of minus infinity. For each of them the creep must
    // stop, while the figure still draws finite vertices.
    const float steps[] = { std::numeric_limits<float>::quiet_NaN(), -1.0f / 60.0f,
                            -std::numeric_limits<float>::infinity() };
    for (float dt : steps)
        for (float onset : { 0.0f, 1.0f })
        {
            ContentHarness harness;
            harness.features->onset = onset;
            harness.dt = dt;
            V_Harmonograph figure;
            // Ten frames. Every frame's vertices are checked so that a NaN appearing on any single
            // frame fails at once.
            for (int f = 0; f < 10; ++f)
                ASSERT_TRUE (allFinite (harness.drawQueued (figure, tile.x, tile.y, tile.w, tile.h).vertices)) << dt;
            // Only the per-frame onset nudge moves anything.
            EXPECT_EQ (figure.phase[0], 0.0f) << dt;
            // Ten nudges of 0.01 × onset give 1 + 0.1 × onset. Any creep from the bad step would
            // show up here.
            EXPECT_NEAR (figure.phase[1], 1.0f + 0.1f * onset, 1e-5f) << dt << ", onset " << onset;
            EXPECT_EQ (figure.phase[2], 2.0f) << dt;
            EXPECT_EQ (figure.phase[3], 3.0f) << dt;
        }
}

TEST (Harmonograph, AfterDaysThePhasesStillCreepAndATurnChangesNothing)
{
    constexpr float twoPi = 6.2831855f;
    ContentHarness harness;
    harness.features->level = 0.5f;

    // Phases as days of creeping leave them, far beyond a frame's step in float.
    V_Harmonograph figure;
    // Near 1.2e5 the float spacing is 2^-7 ≈ 0.0078. One frame's creep, 0.13/60 ≈ 0.0022, would
    // round away if the phases were not kept small.
    const float days[4] = { 1.2e5f, 0.9e5f, 1.0e5f, 0.7e5f };
    std::copy (std::begin (days), std::end (days), figure.phase);
    // The first draw must bring the phases into [0, 2π). That is why the snapshot is taken after
    // it rather than from the raw values.
    harness.drawQueued (figure, tile.x, tile.y, tile.w, tile.h);
    float before[4];
    std::copy (std::begin (figure.phase), std::end (figure.phase), before);
    // Sixty frames at the harness's default step. The checks below assume these add up to one
    // second of creep.
    for (int f = 0; f < 60; ++f)
        harness.drawQueued (figure, tile.x, tile.y, tile.w, tile.h);
    const float rates[4] = { 0.13f, 0.09f, 0.11f, 0.07f };
    for (int k = 0; k < 4; ++k)
    {
        // std::remainder compares modulo 2π, so a wrap during the sixty frames does not count as a
        // jump. The remaining difference must equal one second's rate.
        EXPECT_NEAR (std::remainder (figure.phase[k] - before[k] - rates[k], twoPi), 0.0f, 1e-4f) << "phase " << k;
        // After wrapping, each phase stays in [0, 2π) rather than growing without bound.
        EXPECT_TRUE (figure.phase[k] >= 0.0f && figure.phase[k] < twoPi) << "phase " << k << ": " << figure.phase[k];
    }

    // A figure a whole turn ahead on every pendulum draws the same line.
    V_Harmonograph first, ahead;
    for (int k = 0; k < 4; ++k)
    {
        // The phases sit just under 2π minus k, so the copies one turn ahead land just under 4π
        // minus k. Both reductions are exercised near the wrap point.
        first.phase[k] = twoPi - 0.001f - (float) k;
        ahead.phase[k] = first.phase[k] + twoPi;
    }
    // Each figure advances by the same step and nudge during its draw, so any difference between
    // the two lines comes only from the phase wrap.
    const ContentFrame a = drawTile (harness, first), b = drawTile (harness, ahead);
    ASSERT_EQ (a.lines.size(), 1u);
    ASSERT_EQ (b.lines.size(), 1u);
    ASSERT_EQ (a.lines[0].points.size(), b.lines[0].points.size());
    // Every 100th point (24 in all) must agree within 0.01 px.
    for (size_t i = 0; i < a.lines[0].points.size(); i += 100)
        EXPECT_NEAR (distance (a.lines[0].points[i], b.lines[0].points[i]), 0.0f, 1e-2f) << "point " << i;
}

// --- Lattice -------------------------------------------------------------------------

TEST (Lattice, GridKeepsItsLimits)
{
    // A tile size and the grid it must produce: columns across and rows down.
    struct Case
    {
        float w, h;
        size_t cols, rows;
    };
    // The grid is clamped to at least 8 × 6 and at most 40 columns and 30 rows. The 640 × 360 case
    // picks 19 × 10.
    const Case cases[] = {
        { 1.0f, 1.0f, 8, 6 },         // at least 8 x 6
        { 100.0f, 80.0f, 8, 6 },
        { 640.0f, 360.0f, 19, 10 },   // cells of 26 x 1.263
        { 1000.0f, 3000.0f, 11, 30 }, // at most 30 rows
        { 3838.0f, 2158.0f, 40, 24 }, // at most 40 columns
    };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        V_Lattice lattice;
        const ContentFrame frame = drawTile (harness, lattice, { 3.0f, 20.0f, c.w, c.h });
        // Lines come as all rows first, then all columns.
        ASSERT_EQ (frame.lines.size(), c.rows + c.cols) << c.w << " x " << c.h;
        for (size_t i = 0; i < frame.lines.size(); ++i)
            ASSERT_EQ (frame.lines[i].points.size(), i < c.rows ? c.cols : c.rows) << c.w << " x " << c.h << ", line " << i;
    }
}

TEST (Lattice, SilenceDrawsAStraightFaintGrid)
{
    ContentHarness harness;
    // A nonzero time shows that time alone does not bend the grid without sound.
    harness.time = 2.7f;
    V_Lattice lattice;
    const ContentFrame frame = drawTile (harness, lattice);
    ASSERT_EQ (frame.lines.size(), 10u + 19u);

    const Rgb colour = paletteColour (palettes[0], 0.0f);
    for (size_t r = 0; r < 10; ++r)
        for (size_t c = 0; c < 19; ++c)
        {
            // Row line r, point c is the crossing of row r and column c.
            const Point p = frame.lines[r].points[c];
            // Nineteen columns span the width in 18 gaps of 640/18 ≈ 35.6 px, and ten rows span
            // the height in 9 gaps of 40 px.
            ASSERT_NEAR (p.x, tile.x + (float) c * tile.w / 18.0f, 1e-3f);
            ASSERT_NEAR (p.y, tile.y + (float) r * tile.h / 9.0f, 1e-3f);
            ASSERT_EQ (frame.lines[10 + c].points[r].x, p.x);  // columns cross the rows there
        }
    for (const auto& s : frame.batch.segments)
    {
        // Every segment is drawn in pal(0) with width 0.9 when there is no sound.
        ASSERT_TRUE (colourIs (s.colourA, colour, 0.18f));
        ASSERT_NEAR (s.width, 0.9f, 1e-3f);
    }
}

TEST (Lattice, BassPushesCrossingsAlongTheirRaysAndLightsThem)
{
    ContentHarness harness;
    // Full bass envelope; the time is chosen arbitrarily so that the push is not zero.
    harness.features->bassEnv = 1.0f;
    harness.time = 0.4f;
    V_Lattice lattice;
    const ContentFrame frame = drawTile (harness, lattice);
    ASSERT_EQ (frame.lines.size(), 10u + 19u);

    float largest = 0.0f;
    for (size_t r = 0; r < 10; ++r)
        for (size_t c = 0; c < 19; ++c)
        {
            const Point p = frame.lines[r].points[c];
            // (u, t) is the crossing's rest position on the straight grid. (mx, my) is how far the
            // bass moved it.
            const float u = tile.x + (float) c * tile.w / 18.0f, t = tile.y + (float) r * tile.h / 9.0f;
            const float mx = p.x - u, my = p.y - t;
            const float moved = std::hypot (mx, my);
            largest = std::max (largest, moved);
            // Along the ray from the centre: no sideways part.
            if (moved > 0.05f)
            {
                // The cross product of the displacement with the ray from the tile centre, divided
                // by both lengths, is the sine of the angle between them. Near zero means the
                // crossing moved straight along its ray.
                ASSERT_NEAR ((mx * (t - tile.cy()) - my * (u - tile.cx())) / (moved * std::hypot (u - tile.cx(), t - tile.cy())),
                             0.0f, 1e-3f) << r << ", " << c;
            }
            // The colour follows the movement, full at 3 % of m.
            const float D = std::min (1.0f, moved / (0.03f * tile.m()));
            // Row segments come first, 18 per row line, so segment r × 18 + c starts at crossing
            // c. The last crossing of a row (c = 18) is the end of that row's segment 17.
            const Rgba& colour = c + 1 < 19 ? frame.batch.segments[r * 18 + c].colourA : frame.batch.segments[r * 18 + c - 1].colourB;
            // The alpha rises from 0.18 at rest by 0.6 times D, where D is the movement as a
            // fraction of 3 % of m, clamped to 1.
            ASSERT_NEAR (colour.a, 0.18f + 0.6f * D, 2e-3f) << r << ", " << c;
        }
    // At least one crossing moves past 3 % of m, so the clamped top of the alpha ramp is also
    // exercised.
    EXPECT_GT (largest, 0.03f * tile.m());
}

// --- Contour -------------------------------------------------------------------------

namespace
{

using ContourRow = decltype (V_Contour::history)::Row;

// A history row with every column set to one value.
ContourRow contourRow (float value)
{
    ContourRow row;
    row.fill (value);
    return row;
}

// The contour's pixel position of a fractional column and row with n rows held.
Point contourPoint (float column, float row, int n)
{
    // A margin e of 5 % of m is kept on every side of the contour.
    const float e = 0.05f * tile.m();
    // Columns 0–55 span the inner width in 55 gaps. Rows span the inner height in 35 gaps, shifted
    // by 36 − n so the newest row sits at the bottom. With n = 2, row 0 lies on gap 34 and row 1
    // on the bottom edge y + h − e.
    return { tile.x + e + (tile.w - 2.0f * e) * column / 55.0f,
             tile.y + e + (row + 36.0f - (float) n) * (tile.h - 2.0f * e) / 35.0f };
}

// A contour holding exactly two rows whose first cell has the given corners and
// every other value 0.1 (below every level); the next draw captures nothing.
void holdCell (V_Contour& contour, float tl, float tr, float bl, float br)
{
    // Both rows start at 0.1, below every level, so only the first cell can produce segments.
    ContourRow upper = contourRow (0.1f), lower = contourRow (0.1f);
    // Upper is pushed first and is therefore the older row, drawn above lower.
    upper[0] = tl;
    upper[1] = tr;
    lower[0] = bl;
    lower[1] = br;
    // Clearing first makes the history hold exactly these two rows, whatever it held before.
    contour.history.clear();
    contour.history.push (upper);
    contour.history.push (lower);
    contour.frameCount = 1;
}

// The segments of the first cell (their middle left of column 1).
std::vector<DecodedSegment> firstCellSegments (const ContentFrame& frame)
{
    // Column 1's x does not depend on the row, so row 0 is used.
    const float column1 = contourPoint (1.0f, 0.0f, 2).x;
    std::vector<DecodedSegment> out;
    for (const auto& s : frame.batch.segments)
        if ((s.a.x + s.b.x) / 2.0f < column1 - 1e-3f)
            out.push_back (s);
    return out;
}

} // namespace

TEST (Contour, DrawsNothingBeforeItHoldsTwoRows)
{
    ContentHarness harness;
    // Bands rising linearly from 0 to 1 put each level at one column of every row.
    for (int i = 0; i < 96; ++i)
        harness.features->bandFast[i] = (float) i / 95.0f;  // each level crosses once per row pair
    V_Contour contour;
    // Rows are captured on every other frame: frames 0–4 hold 1, 1, 2, 2 and 3 rows. Each pair of
    // held rows gives one segment per level, five levels in all.
    const size_t expected[] = { 0, 0, 5, 5, 10 };  // rows held: 1, 1, 2, 2, 3
    for (size_t frame = 0; frame < std::size (expected); ++frame)
        EXPECT_EQ (drawTile (harness, contour).batch.segments.size(), expected[frame]) << "frame " << frame;
}

TEST (Contour, MarchingSquaresCases)
{
    // The order matches the crossings array below: top, right, bottom, left.
    enum Edge
    {
        top,
        right,
        bottom,
        left
    };
    // hi and lo lie 0.08 on either side of the lowest level, so every edge crossing between them
    // sits at the edge's midpoint. Only pal(0.18) is expected below, so hi stays under the second
    // level.
    constexpr float hi = 0.26f, lo = 0.1f, at = 0.18f;  // above, below and on the lowest level
    struct Case
    {
        float tl, tr, bl, br;
        std::vector<std::pair<Edge, Edge>> segments;
        // Moved off 0.5 only when a corner lies on the level.
        float topFraction = 0.5f;  // where the top crossing lies along its edge
    };
    // Each case's index is the sum of 1 for tl, 2 for tr, 4 for br and 8 for bl when that corner
    // is above the level. The saddles 5 and 10 are split into two separate corner segments as
    // listed. Each segment runs from the first named edge to the second.
    const Case cases[] = {
        { lo, lo, lo, lo, {} },                                  // 0
        { hi, lo, lo, lo, { { left, top } } },                   // 1
        { lo, hi, lo, lo, { { top, right } } },                  // 2
        { hi, hi, lo, lo, { { left, right } } },                 // 3
        { lo, lo, lo, hi, { { right, bottom } } },               // 4
        { hi, lo, lo, hi, { { left, top }, { right, bottom } } }, // 5
        { lo, hi, lo, hi, { { top, bottom } } },                 // 6
        { hi, hi, lo, hi, { { left, bottom } } },                // 7
        { lo, lo, hi, lo, { { left, bottom } } },                // 8
        { hi, lo, hi, lo, { { top, bottom } } },                 // 9
        { lo, hi, hi, lo, { { top, right }, { left, bottom } } }, // 10
        { hi, hi, hi, lo, { { right, bottom } } },               // 11
        { lo, lo, hi, hi, { { left, right } } },                 // 12
        { hi, lo, hi, hi, { { top, right } } },                  // 13
        { lo, hi, hi, hi, { { left, top } } },                   // 14
        { hi, hi, hi, hi, {} },                                  // 15
        // A corner exactly on the level counts as below it.
        { at, lo, lo, lo, {} },
        { at, hi, lo, lo, { { top, right } }, 0.0f },
    };

    // One harness for all cases. Each case gets a new contour whose history holdCell sets
    // directly.
    ContentHarness harness;
    const Rgb colour = paletteColour (palettes[0], 0.18f);
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const Case& c = cases[i];
        V_Contour contour;
        holdCell (contour, c.tl, c.tr, c.bl, c.br);
        // The draw itself must not capture a row, or the held cell would move up and no longer be
        // cell 0.
        const auto segments = firstCellSegments (drawTile (harness, contour));
        ASSERT_EQ (segments.size(), c.segments.size()) << "case " << i;

        // Crossing points of the first cell's edges between rows 0 and 1 (n = 2): the top at
        // topFraction, the others at their midpoints.
        const Point crossings[4] = {
            contourPoint (c.topFraction, 0.0f, 2), contourPoint (1.0f, 0.5f, 2),
            contourPoint (0.5f, 1.0f, 2), contourPoint (0.0f, 0.5f, 2),
        };
        for (size_t s = 0; s < segments.size(); ++s)
        {
            // The segment's a and b must match the listed edges in that order, so a reversed
            // segment fails.
            const Point from = crossings[c.segments[s].first], to = crossings[c.segments[s].second];
            EXPECT_NEAR (segments[s].a.x, from.x, 1e-2f) << "case " << i;
            EXPECT_NEAR (segments[s].a.y, from.y, 1e-2f) << "case " << i;
            EXPECT_NEAR (segments[s].b.x, to.x, 1e-2f) << "case " << i;
            EXPECT_NEAR (segments[s].b.y, to.y, 1e-2f) << "case " << i;
            // The lowest level's colour, pal(0.18), with the widest tolerance.
            EXPECT_TRUE (colourIs (segments[s].colourA, colour, 0.25f + 0.65f * 0.18f));
            // Every contour segment has width 1.1.
            EXPECT_NEAR (segments[s].width, 1.1f, 1e-3f);
        }
    }
}

TEST (Contour, NearlyLevelEdgesKeepTheirCrossingsOnTheCell)
{
    // The top-left corner just above the level, the others on it: the edge
    // differences pass through minus the small term that guards the division.
    const float level = V_Contour::levels[0];
    // The first cell's corners bound where any of its crossings may lie, with 1e-3 px of slack.
    const Point topLeft = contourPoint (0.0f, 0.0f, 2), bottomRight = contourPoint (1.0f, 1.0f, 2);
    ContentHarness harness;
    // The top-left corner is raised by multiples of 1e-8. Near 0.18 the float spacing is about
    // 1.5e-8, so k = 1 already rounds to the next float above the level.
    for (int k = 1; k <= 200; ++k)
    {
        V_Contour contour;
        // Only the top-left corner is above the level: tr and bl lie on it, which counts as below,
        // and br is 0.1. That is case 1, a single left–top segment.
        holdCell (contour, level + (float) k * 1e-8f, level, level, 0.1f);
        const auto segments = firstCellSegments (drawTile (harness, contour));
        ASSERT_EQ (segments.size(), 1u) << k;
        for (const Point p : { segments[0].a, segments[0].b })
        {
            ASSERT_TRUE (p.x >= topLeft.x - 1e-3f && p.x <= bottomRight.x + 1e-3f) << k << ": x " << p.x;
            ASSERT_TRUE (p.y >= topLeft.y - 1e-3f && p.y <= bottomRight.y + 1e-3f) << k << ": y " << p.y;
        }
    }
}

TEST (Contour, HistoryHoldsTheNewest36RowsWithThePresentAtTheBottom)
{
    ContentHarness harness;
    for (int i = 0; i < 96; ++i)
        harness.features->bandFast[i] = (float) i / 95.0f;
    V_Contour contour;
    ContentFrame frame;
    // A hundred frames capture 50 rows, well past the cap of 36.
    for (int f = 0; f < 100; ++f)
        frame = drawTile (harness, contour);
    ASSERT_EQ (contour.history.size(), 36);

    // Identical rows: each level is one vertical run of 35 segments from y + e to y + h - e.
    ASSERT_EQ (frame.batch.segments.size(), 5u * 35u);
    // The extremes start at the opposite edges, so the min and max can only move towards the
    // segments.
    float highest = tile.y + tile.h, lowest = tile.y;
    for (const auto& s : frame.batch.segments)
    {
        highest = std::min ({ highest, s.a.y, s.b.y });
        lowest = std::max ({ lowest, s.a.y, s.b.y });
    }
    const float e = 0.05f * tile.m();
    // With 36 rows held, row 0 lands on y + e and row 35 on y + h − e, so the runs span the whole
    // inner height.
    EXPECT_NEAR (highest, tile.y + e, 1e-3f);
    EXPECT_NEAR (lowest, tile.y + tile.h - e, 1e-3f);
}

TEST (Contour, ColumnsReadTheBandsFromLowOnTheLeft)
{
    // Columns whose position j / 55 falls exactly on a band.
    const std::pair<int, int> cases[] = { { 0, 0 }, { 19, 11 }, { 38, 22 }, { 57, 33 }, { 76, 44 }, { 95, 55 } };
    // Band i and column j line up when i/95 = j/55, as with 19/95 = 11/55 = 0.2.
    for (const auto& [bandIndex, column] : cases)
    {
        ContentHarness harness;
        // Only one band is lit in each case; the rest of the fresh harness's bands read 0.
        harness.features->bandFast[bandIndex] = 1.0f;
        V_Contour contour;
        drawTile (harness, contour);
        // The first draw captures one row.
        ASSERT_EQ (contour.history.size(), 1);
        const ContourRow& row = contour.history.fromNewest (0);
        for (int j = 0; j < 56; ++j)
        {
            if (j == column)
            {
                // The column on the lit band reads its full value.
                EXPECT_NEAR (row[(size_t) j], 1.0f, 1e-5f) << "band " << bandIndex;
            }
            else
            {
                // Every other column reads exactly 0, so the lit band's value reaches no
                // neighbouring column.
                EXPECT_EQ (row[(size_t) j], 0.0f) << "band " << bandIndex << ", column " << j;
            }
        }
    }
}

// --- Strata --------------------------------------------------------------------------

TEST (Strata, EachLayerRisesWithItsSeventhOfTheBands)
{
    // Bands are split into seven groups, and the cases are each group's first and last band: 0–12,
    // 13–26, 27–40, 41–53, 54–67, 68–81 and 82–95.
    const std::pair<int, int> cases[] = {
        { 0, 0 }, { 12, 0 }, { 13, 1 }, { 26, 1 }, { 27, 2 }, { 40, 2 }, { 41, 3 },
        { 53, 3 }, { 54, 4 }, { 67, 4 }, { 68, 5 }, { 81, 5 }, { 82, 6 }, { 95, 6 },
    };
    ContentHarness harness;
    // The time is fixed, so the waves are the same in every draw and only the bands can move a
    // stroke.
    harness.time = 1.3f;
    V_Strata strata;
    // The fills are triangles; the lines are the seven strokes.
    const auto silent = drawTile (harness, strata).lines;
    ASSERT_EQ (silent.size(), 7u);
    for (const auto& line : silent)
        ASSERT_EQ (line.points.size(), 96u);

    for (const auto& [bandIndex, layer] : cases)
    {
        // Exactly one band is lit per draw and reset afterwards, so each case starts from silence.
        harness.features->bandFast[bandIndex] = 1.0f;
        const auto lit = drawTile (harness, strata).lines;
        harness.features->bandFast[bandIndex] = 0.0f;
        ASSERT_EQ (lit.size(), 7u);
        for (size_t a = 0; a < 7; ++a)
            for (size_t i = 0; i < 96; ++i)
            {
                // Screen y grows downward, so a positive silent-minus-lit difference means the
                // stroke rose.
                const float rise = silent[a].points[i].y - lit[a].points[i].y;
                if ((int) a == layer)
                    ASSERT_GT (rise, 0.0f) << "band " << bandIndex << ", layer " << a;
                else
                    ASSERT_EQ (rise, 0.0f) << "band " << bandIndex << ", layer " << a;
            }
    }
}

TEST (Strata, LayersStackFromTheBottomAndGlowDownToIt)
{
    ContentHarness harness;
    V_Strata strata;
    const ContentFrame frame = drawTile (harness, strata);
    const auto& lines = frame.lines;
    ASSERT_EQ (lines.size(), 7u);
    for (size_t a = 0; a < 7; ++a)
    {
        // Layer a rests at 1 − (a + 0.6)/7.6 of the height from the top. Layer 0 sits at about y +
        // 331.6 and layer 6 at about y + 47.4, so the layers stack upward.
        const float base = tile.y + tile.h * (1.0f - ((float) a + 0.6f) / 7.6f);
        // The colour goes from pal(0) at the bottom layer to pal(1) at the top one.
        const Rgb colour = paletteColour (palettes[0], (float) a / 6.0f);
        // Each stroke spans the tile's full width.
        EXPECT_NEAR (lines[a].points.front().x, tile.x, 1e-3f);
        EXPECT_NEAR (lines[a].points.back().x, tile.x + tile.w, 1e-3f);
        for (const Point& p : lines[a].points)
            ASSERT_NEAR (p.y, base, 0.015f * tile.h + 1e-3f);  // silence: only the waves
        EXPECT_TRUE (colourIs (lines[a].colour, colour, 0.55f));
        EXPECT_NEAR (lines[a].width, 1.3f, 1e-3f);
    }

    // Seven fills of 95 quads, additive, from 0.11 at the line to 0.02 at the bottom.
    ASSERT_EQ (frame.batch.trianglesWithMode (flatMode), 7 * 95 * 2);
    // The flat triangles are the fills. Triangles in any other mode are skipped.
    for (const auto& t : frame.batch.triangles)
    {
        if (t.mode != flatMode)
            continue;
        ASSERT_TRUE (t.additive);
        // A vertex exactly on the tile's bottom edge gets 0.02 alpha, and every other vertex 0.11.
        // The comparison is exact, so fill vertices must land on y + h exactly.
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR (t.colour[k].a, t.p[k].y == tile.y + tile.h ? 0.02f : 0.11f, 1e-6f);
    }
}

// --- Comet ---------------------------------------------------------------------------

TEST (Comet, FirstFrameDrawsTheHeadWithoutATrail)
{
    ContentHarness harness;
    // Without a time step, the comet's phase stays at 0.
    harness.dt = 0.0f;  // phase 0
    harness.features->level = 0.5f;
    V_Comet comet;
    const ContentFrame frame = drawTile (harness, comet);
    // With only one position recorded, no trail segment can be formed.
    EXPECT_TRUE (frame.batch.segments.empty());
    ASSERT_EQ (frame.batch.discs.size(), 1u);
    const DecodedDisc& head = frame.batch.discs[0];
    // The head's position at phase 0.
    EXPECT_NEAR (head.centre.x, tile.cx() + tile.w * 0.34f * std::sin (0.4f), 1e-3f);
    EXPECT_NEAR (head.centre.y, tile.cy() + tile.h * 0.08f, 1e-3f);
    // The head's radius is 2.5 plus 6 × level: 5.5 at level 0.5.
    EXPECT_NEAR (head.radius, 2.5f + 6.0f * 0.5f, 1e-3f);
    EXPECT_TRUE (colourIs (head.colour, paletteColour (palettes[0], 1.0f), 0.9f));
}

TEST (Comet, TrailHoldsTheLast300PositionsFadingInTowardsTheHead)
{
    ContentHarness harness;
    harness.features->level = 0.4f;
    V_Comet comet;
    ContentFrame frame;
    // Four hundred steps of 1/60 s push the trail past its cap of 300.
    for (int f = 0; f < 400; ++f)
        frame = harness.drawStep (comet, tile.x, tile.y, tile.w, tile.h, 1.0f / 60.0f);
    ASSERT_EQ (comet.trail.size(), 300);
    // Three hundred positions joined in order give 299 segments.
    ASSERT_EQ (frame.batch.segments.size(), 299u);

    const Palette& palette = palettes[0];
    const auto& segments = frame.batch.segments;
    EXPECT_TRUE (colourIs (segments.front().colourA, paletteColour (palette, 0.0f), 0.0f));
    EXPECT_TRUE (colourIs (segments.back().colourB, paletteColour (palette, 1.0f), 0.9f));
    // The trail width is 1.2 plus 2.5 × level: 2.2 at level 0.4.
    EXPECT_NEAR (segments.front().width, 1.2f + 2.5f * 0.4f, 1e-3f);
    // The newest position is the head.
    ASSERT_EQ (frame.batch.discs.size(), 1u);
    // The trail's last point is the head's centre, so the newest position is stored before the
    // trail is drawn.
    EXPECT_NEAR (segments.back().b.x, frame.batch.discs[0].centre.x, 1e-3f);
    EXPECT_NEAR (segments.back().b.y, frame.batch.discs[0].centre.y, 1e-3f);
}

TEST (Comet, BurstsOnlyWhenTheOnsetRisesThrough0p9)
{
    // A run of onset values, one per frame, and how many 10-spark bursts it should start.
    struct Case
    {
        std::vector<float> onsets;
        size_t bursts;
    };
    // A burst needs the onset to go from strictly below 0.9 on the previous frame to strictly
    // above it. The first frame counts as coming from below, which is why holding 1.0 from the
    // start bursts once.
    const Case cases[] = {
        { { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f }, 1 },  // held high: once
        { { 1.0f, 0.5f, 1.0f }, 2 },
        { { 0.95f, 0.9f, 0.95f }, 1 },             // 0.9 is not below 0.9
        { { 0.9f, 0.91f }, 0 },                    // nor above it
        { { 0.89f, 0.91f }, 1 },
        { { 0.0f, 0.5f, 0.89f }, 0 },
    };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        V_Comet comet;
        for (float onset : c.onsets)
        {
            harness.features->onset = onset;
            harness.drawQueued (comet, tile.x, tile.y, tile.w, tile.h);
        }
        // Ten sparks per burst. The few frames at the default step are too short for any spark to
        // expire.
        EXPECT_EQ (comet.sparks.size(), 10 * c.bursts) << "after " << c.onsets.size() << " onsets";
    }
}

TEST (Comet, SparksDrawTheirAngleThenTheirSpeed)
{
    ContentHarness harness;
    // Without a time step, the sparks neither move nor age after birth.
    harness.dt = 0.0f;
    harness.features->onset = 1.0f;
    V_Comet comet;
    const ContentFrame frame = drawTile (harness, comet);
    ASSERT_EQ (comet.sparks.size(), 10u);

    // A new V_Comet starts from the same random state as the drawn one, so it replays the same
    // draws.
    V_Comet generator;  // a fresh generator, not drawn
    for (const CometSpark& spark : comet.sparks)
    {
        // Each spark takes two draws, angle then speed, in order of birth.
        const Point v = nextSparkVelocity (generator, tileUiScale (tile.w, tile.h));
        EXPECT_NEAR (spark.vx, v.x, 1e-3f);
        EXPECT_NEAR (spark.vy, v.y, 1e-3f);
        EXPECT_EQ (spark.life, 1.0f);
    }
    // The drawn comet's generator ends where the replay does, after exactly 20 draws, so this
    // frame made no other random calls.
    EXPECT_EQ (comet.rng, generator.rng);

    // The head, then ten sparks on it.
    ASSERT_EQ (frame.batch.discs.size(), 11u);
    for (size_t i = 1; i < 11; ++i)
    {
        // The sparks are still at the head, where they were born.
        EXPECT_NEAR (distance (frame.batch.discs[i].centre, frame.batch.discs[0].centre), 0.0f, 1e-3f);
        // Sparks are drawn with radius 1.2 in pal(0.8).
        EXPECT_NEAR (frame.batch.discs[i].radius, 1.2f, 1e-3f);
        EXPECT_TRUE (colourIs (frame.batch.discs[i].colour, paletteColour (palettes[0], 0.8f), 0.8f));
    }
}

TEST (Comet, SparksFlyFadeAndLeaveInBirthOrder)
{
    ContentHarness harness;
    V_Comet comet;
    std::vector<CometSpark> second;
    for (int f = 0; f < 50; ++f)
    {
        // Bursts on frames 0 and 10 only.
        harness.features->onset = (f == 0 || f == 10) ? 1.0f : 0.0f;
        const ContentFrame frame = harness.drawStep (comet, tile.x, tile.y, tile.w, tile.h, 1.0f / 60.0f);
        if (f == 10)
            second.assign (comet.sparks.end() - 10, comet.sparks.end());

        // Life falls by 1.4 per second from the frame of birth on; the first
        // burst is gone once its life reaches 0 (after 43 frames), the second
        // one would be on frame 52.
        const size_t alive = (f < 10 ? 10u : 20u) - (f >= 42 ? 10u : 0u);
        // Expired sparks must have been removed from the list, not only hidden.
        ASSERT_EQ (comet.sparks.size(), alive) << "frame " << f;
        // Life is already reduced on the birth frame. After frame f the first burst holds 1 −
        // 1.4(f + 1)/60, which becomes negative at f = 42 (1 − 1.4 × 43/60 ≈ −0.003).
        const float life = 1.0f - 1.4f * (float) (f + 1) / 60.0f;
        if (f < 42)
        {
            ASSERT_NEAR (comet.sparks.front().life, life, 1e-4f);
            // Disc 1 is the oldest spark. Its alpha is 0.8 × life.
            ASSERT_NEAR (frame.batch.discs[1].colour.a, 0.8f * life, 1e-4f);
        }
    }
    // The survivors are the second burst, in its order, moved by their velocities.
    ASSERT_EQ (comet.sparks.size(), 10u);
    for (size_t i = 0; i < 10; ++i)
    {
        // Horizontal velocity is constant over the sparks' flight.
        EXPECT_EQ (comet.sparks[i].vx, second[i].vx);
        // From the snapshot on frame 10 to frame 49 there are 39 steps of 1/60 s. Each spark's x
        // must have moved by vx × 39/60.
        EXPECT_NEAR (comet.sparks[i].x - second[i].x, second[i].vx * 39.0f / 60.0f, 1e-2f);
    }
}

TEST (Comet, ATimeStepThatIsNoNumberHoldsTheSparksAndTheyFadeAfterwards)
{
    ContentHarness harness;
    V_Comet comet;
    harness.features->onset = 1.0f;
    // One frame with a high onset starts one burst of 10 sparks.
    harness.drawQueued (comet, tile.x, tile.y, tile.w, tile.h);
    harness.features->onset = 0.0f;
    harness.dt = std::numeric_limits<float>::quiet_NaN();
    // One frame with a NaN step. The sparks must keep finite positions and lives, and none may be
    // removed as if its life had dropped.
    harness.drawQueued (comet, tile.x, tile.y, tile.w, tile.h);
    ASSERT_EQ (comet.sparks.size(), 10u);
    for (const CometSpark& spark : comet.sparks)
        EXPECT_TRUE (std::isfinite (spark.x) && std::isfinite (spark.y) && std::isfinite (spark.life));

    // The sparks age again with the next real steps and are gone within a second.
    harness.dt = 1.0f / 60.0f;
    // Sixty steps of 1/60 s take 1.4 off every life. That is more than enough to remove sparks
    // born at life 1 and aged a little on their first frame.
    for (int f = 0; f < 60; ++f)
        ASSERT_TRUE (allFinite (harness.drawQueued (comet, tile.x, tile.y, tile.w, tile.h).vertices)) << "frame " << f;
    EXPECT_TRUE (comet.sparks.empty());
}

TEST (Comet, SparksStayBoundedWhenTheyDoNotAge)
{
    // A zero step and a backward step leave the spark lives unchanged.
    const float steps[] = { 0.0f, -0.05f };
    for (float dt : steps)
    {
        ContentHarness harness;
        harness.dt = dt;
        V_Comet comet;
        // The onset alternates high and low, so every even frame starts a burst, 100 in all.
        for (int f = 0; f < 200; ++f)  // 100 bursts
        {
            harness.features->onset = (f % 2 == 0) ? 1.0f : 0.0f;
            harness.drawQueued (comet, tile.x, tile.y, tile.w, tile.h);
        }
        // The list is capped at maxSparks. Since no spark expires, only dropping the oldest can
        // keep it there.
        ASSERT_EQ (comet.sparks.size(), (size_t) V_Comet::maxSparks) << dt;

        // The oldest made room: the newest burst is still there, drawn last.
        V_Comet generator;
        // Skips the draws of the first 99 bursts, 10 sparks × 2 draws each. This assumes every
        // burst draws all ten sparks, even when the list is full.
        for (int i = 0; i < 2 * 10 * 99; ++i)
            generator.random();
        const Point v = nextSparkVelocity (generator, tileUiScale (tile.w, tile.h));
        // The newest burst fills the last 10 slots of the list.
        const CometSpark& firstOfNewest = comet.sparks[V_Comet::maxSparks - 10];
        EXPECT_NEAR (firstOfNewest.vx, v.x, 1e-3f) << dt;
        EXPECT_NEAR (firstOfNewest.vy, v.y, 1e-3f) << dt;
    }
}

TEST (Comet, AfterDaysInSilenceItStillMovesAndAPeriodOfThePathChangesNothing)
{
    ContentHarness harness;  // level 0: the slowest comet

    // About 92 hours of silence at 0.9 a second, where a frame's step is below
    // the float spacing of the phase.
    V_Comet comet;
    // Near 3e5 the float spacing is 2^-5 ≈ 0.031. A frame's step at 0.9 per second, 0.015, is less
    // than half of that and would round away.
    comet.phase = 3.0e5f;
    // The first draw must already have reduced the phase, or the head would stand still in the
    // loop below.
    Point head = drawTile (harness, comet).batch.discs[0].centre;
    for (int f = 0; f < 120; ++f)
    {
        const Point next = drawTile (harness, comet).batch.discs[0].centre;
        // Every frame the head must move by more than 0.01 px.
        ASSERT_GT (distance (next, head), 0.01f) << "frame " << f;
        // After each draw the phase is kept in [0, pathPeriod).
        ASSERT_TRUE (comet.phase >= 0.0f && comet.phase < V_Comet::pathPeriod) << comet.phase;
        head = next;
    }

    // A comet a whole period of the path ahead is on the same spot.
    V_Comet first, ahead;
    first.phase = 1.0f;
    // Exactly one path period beyond the first comet.
    ahead.phase = 1.0f + V_Comet::pathPeriod;
    const Point a = drawTile (harness, first).batch.discs[0].centre, b = drawTile (harness, ahead).batch.discs[0].centre;
    EXPECT_NEAR (distance (a, b), 0.0f, 1e-2f);
}

// --- All six -------------------------------------------------------------------------

TEST (Visuals12To17, RecoverFromANaNFrame)
{
    // The ids 12–17 create these six visuals, as the bounds table in the next test pairs them.
    for (int id = 12; id <= 17; ++id)
    {
        ContentHarness harness;
        auto visual = createVisual (id);
        setFeatures (*harness.features, 0.5f);
        // Four normal frames build up each visual's state before the NaN frame.
        for (int f = 0; f < 4; ++f)
            harness.drawQueued (*visual, tile.x, tile.y, tile.w, tile.h);

        setFeatures (*harness.features, std::numeric_limits<float>::quiet_NaN());
        // The NaN frame itself is allowed to draw anything. Only what follows is checked.
        harness.drawQueued (*visual, tile.x, tile.y, tile.w, tile.h);

        setFeatures (*harness.features, 0.5f);
        for (int f = 0; f < 3; ++f)
        {
            // The time advances so that the recovered frames are not repeats of the same instant.
            harness.time += 1.0f / 60.0f;
            const QueuedFrame frame = harness.drawQueued (*visual, tile.x, tile.y, tile.w, tile.h);
            // An empty frame would also pass the finite check, so the visual must actually draw
            // something.
            ASSERT_FALSE (frame.vertices.empty()) << "visual " << id;
            ASSERT_TRUE (allFinite (frame.vertices)) << "visual " << id << ", frame " << f << " after the NaN";
        }
    }
}

TEST (Visuals12To17, StayFiniteAndBoundedAtExtremeTilesAndTimeSteps)
{
    // Six vertices per segment or quad (two triangles). Each bound is the visual's largest element
    // count times six.
    constexpr int quad = 6;
    // The limits per visual: every circle segment (Moire); one line of pointCount points
    // (Harmonograph); full rows and columns at the grid limits (Lattice); two segments per cell
    // for 5 levels × 35 row pairs × 55 cells (Contour); a stroke and a fill quad per gap of every
    // layer (Strata); the full trail plus the spark cap (Comet).
    const std::pair<int, int> bounds[] = {
        { 12, 2 * V_Moire::circlesPerSet * V_Moire::segments * quad },
        { 13, (V_Harmonograph::pointCount - 1) * quad },
        { 14, (V_Lattice::maxRows * (V_Lattice::maxColumns - 1) + V_Lattice::maxColumns * (V_Lattice::maxRows - 1)) * quad },
        { 15, 5 * 35 * 55 * 2 * quad },
        { 16, V_Strata::layers * 2 * (V_Strata::pointsPerLayer - 1) * quad },
        { 17, (V_Comet::maxTrail + V_Comet::maxSparks) * quad },
    };
    // A one-pixel tile at the origin and a tile of nearly 3840 × 2160.
    const TileBox tiles[] = { { 0.0f, 0.0f, 1.0f, 1.0f }, { 1.0f, 35.0f, 3838.0f, 2158.0f } };
    // A zero step, a backward step, and a step of a million seconds.
    const float steps[] = { 0.0f, -0.5f, 1.0e6f };

    ContentHarness harness;
    // The feed plays the recorded signal into the harness's features, one frame per call.
    SignalFeed feed (harness);
    // Four seconds of a seeded random signal at 48 kHz, so every run plays the same input.
    const auto signal = randomSignal (48000 * 4, 5u);
    for (const auto& [id, bound] : bounds)
        for (const TileBox& box : tiles)
            for (float dt : steps)
            {
                // Each combination of tile and step gets a new visual, so state from an earlier
                // combination cannot carry over.
                auto visual = createVisual (id);
                harness.dt = dt;
                for (int f = 0; f < 150; ++f)
                {
                    feed.playFrame (signal.left, signal.right);
                    // Alternating onsets start a comet burst every other frame and so test the
                    // spark cap.
                    harness.features->onset = (f % 2 == 0) ? 1.0f : 0.0f;  // a burst every other frame
                    harness.time += dt;
                    const QueuedFrame frame = harness.drawQueued (*visual, box.x, box.y, box.w, box.h);
                    // The batch stores vertices as flat floats, so dividing by floatsPerVertex
                    // gives the vertex count.
                    const int vertices = (int) frame.vertices.size() / GlBatch::floatsPerVertex;
                    ASSERT_LE (vertices, bound) << "visual " << id << ", " << box.w << " x " << box.h << ", dt " << dt;
                    ASSERT_TRUE (allFinite (frame.vertices)) << "visual " << id << ", " << box.w << " x " << box.h << ", dt " << dt;
                }
            }
}

TEST (Visuals12To17, SteadyFramesAllocateNothing)
{
    ContentHarness harness;
    SignalFeed feed (harness);
    const auto signal = randomSignal (48000 * 4, 31u);
    // Room in the batch for any frame, so only the visual itself could allocate.
    harness.batch.vertices.reserve (1u << 21);
    // Command storage is reserved as well, so the batch does not grow during the counted frames.
    harness.batch.commands.reserve (1024);

    for (int id = 12; id <= 17; ++id)
    {
        // A new visual per id, so each id starts from an empty state.
        auto visual = createVisual (id);
        int allocations = 0;
        for (int f = 0; f < 400; ++f)
        {
            feed.playFrame (signal.left, signal.right);
            // A burst every sixth frame keeps sparks being born and expiring throughout the run.
            harness.features->onset = (f % 6 == 0) ? 1.0f : 0.0f;  // comet bursts throughout
            harness.time += 1.0f / 60.0f;
            // The queue is reset before each draw, which keeps the vertices from earlier frames
            // from growing the batch.
            harness.batch.resetQueue (1000, 1000);
            const DrawContext ctx = harness.context (tile.x, tile.y, tile.w, tile.h);
            // The counter is created right before the draw, so only the visual's own allocations
            // are counted.
            AllocationCounter counter;
            visual->draw (ctx);
            if (f >= 320)  // the lists have grown (the comet's trail after 300 frames)
                allocations += counter.count();
        }
        // After frame 320 every list has reached its largest size, so any allocation means a
        // visual grows storage every frame.
        EXPECT_EQ (allocations, 0) << "visual " << id;
    }
}

TEST (Visuals12To17, TwoObjectsDrawTheSamePicture)
{
    ContentHarness harness;
    SignalFeed feed (harness);
    const auto signal = randomSignal (48000 * 4, 77u);
    for (int id = 12; id <= 17; ++id)
    {
        // Two separate instances of the same visual see the same features on every frame.
        auto a = createVisual (id), b = createVisual (id);
        for (int f = 0; f < 60; ++f)
        {
            feed.playFrame (signal.left, signal.right);
            harness.features->onset = (f % 10 == 0) ? 1.0f : 0.0f;
            harness.time += 1.0f / 60.0f;
            // The first result is copied before the second draw.
            const std::vector<float> first = harness.drawQueued (*a, tile.x, tile.y, tile.w, tile.h).vertices;
            const std::vector<float>& second = harness.drawQueued (*b, tile.x, tile.y, tile.w, tile.h).vertices;
            // The comparison is exact, float for float, so both instances must also start from the
            // same random state.
            ASSERT_EQ (first, second) << "visual " << id << ", frame " << f;
        }
    }
}
