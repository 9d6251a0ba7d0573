// The stereo meters: goniometer, correlation history and stereo width, drawn
// into a decoded batch.

#include "meters/M_CorrHist.h"
#include "meters/M_Gonio.h"
#include "meters/M_Width.h"
#include "meters/MeterState.h"
#include "render/Palette.h"
#include "support/SteadyDrawAllocations.h"
#include "support/ContentHarness.h"
#include "support/Signals.h"
#include "support/TileChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

using namespace kavo;
using namespace kavo::test;

namespace
{

// The one tile, taller than wide, used by every stereo check that does not loop over its own
// tiles.
constexpr TileBox tile { 10.0f, 30.0f, 520.0f, 600.0f };

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// Fills the goniometer's window of both channels (the newest 2,500 samples).
void setTrace (FeatureAnalyser& features, float left, float right)
{
    // Filling the whole buffers gives the goniometer's window the value wherever in them it
    // starts.
    std::fill (std::begin (features.longL), std::end (features.longL), left);
    std::fill (std::begin (features.longR), std::end (features.longR), right);
}

// Rectangles of one colour and alpha, in drawing order.
std::vector<DecodedQuad> rectsIn (const ContentFrame& frame, const Rgb& colour, float alpha)
{
    std::vector<DecodedQuad> out;
    for (const auto& r : frame.batch.rects)
        if (colourIs (r.colour, colour, alpha))
            out.push_back (r);
    return out;
}

} // namespace

// --- Goniometer ------------------------------------------------------------------------------

namespace
{
// The goniometer layout the checks expect: a circle of 0.47 of the smaller free side (height less
// 84 g, width less 28 g, never negative), centred across the tile with its top 28 g below the
// tile's top. The correlation bar runs 16 g under the circle, 40 g in from each side.
struct GonioLayout
{
    TileBox t;
    float g = t.g();
    // On a tile too small for either side the radius is 0, which later checks treat as having no
    // plot.
    float radius = 0.47f * std::max (0.0f, std::min (t.h - 84.0f * g, t.w - 28.0f * g));
    float cx = t.x + t.w / 2.0f;
    float cy = t.y + 28.0f * g + radius;
    float barLeft = t.x + 40.0f * g;
    float barRight = t.x + t.w - 40.0f * g;
    float barTop = cy + radius + 16.0f * g;
    float middle = (barLeft + barRight) / 2.0f;
};
} // namespace

// Checks the gain's first moves on silence, and that all discs of a silent trace sit on the centre
// and fade in with age.
TEST (Goniometer, OnSilenceTheGainRisesFromTwoTowardsSixAndEveryDiscSitsAtTheCentre)
{
    ContentHarness harness;
    harness.dt = 0.1f;
    M_Gonio meter;
    EXPECT_EQ (meter.gain, 2.0f);

    const GonioLayout l { tile };
    const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    // The peak floor of 0.02 asks for 30, limited to 6; two per second of the way.
    EXPECT_NEAR (meter.gain, 2.0f + (6.0f - 2.0f) * 0.2f, 1e-5f);

    // One disc per trace sample, 2,500 of them going by the age divisor below.
    ASSERT_EQ (frame.batch.discs.size(), (size_t) M_Gonio::traceSamples);
    const Rgb colour = paletteColour (palettes[0], 0.5f);
    // Every 499th disc is checked: it is centred, 0.9 g in radius, blended additively, with alpha
    // 0.6 × age², so disc 0 is invisible and the newest is almost at 0.6.
    for (size_t i = 0; i < frame.batch.discs.size(); i += 499)
    {
        const DecodedDisc& d = frame.batch.discs[i];
        EXPECT_NEAR (d.centre.x, l.cx, 1e-3f);
        EXPECT_NEAR (d.centre.y, l.cy, 1e-3f);
        EXPECT_NEAR (d.radius, 0.9f * l.g, 1e-3f);
        EXPECT_TRUE (d.additive);
        const float age = (float) i / 2500.0f;
        EXPECT_TRUE (colourIs (d.colour, colour, age * age * 0.6f)) << i;
    }
    // Everything but the trace is drawn over.
    for (const auto& s : frame.batch.segments)
        EXPECT_FALSE (s.additive);

    for (int f = 0; f < 60; ++f)
        harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    // Each draw at 0.1 s closes 20 % of the gap that remains, so after 61 draws only 4 × 0.8^61 ≈
    // 5e-6 is left.
    EXPECT_NEAR (meter.gain, 6.0f, 1e-3f);
}

// The target gain is 0.6 over the largest absolute sample in either channel, held within 0.8..6:
// 0.3 gives 2.0, 0.05 would ask for 12, and full scale would ask for 0.6.
TEST (Goniometer, GainSettlesWhereTheLargestSampleReadsAsPointSix)
{
    struct Case
    {
        float left, right;
        float settled;
    };
    const Case cases[] = {
        { 1.0f, 0.5f, 0.8f },    // full scale: limited to 0.8
        { 0.2f, -0.3f, 2.0f },   // either channel, either sign
        { 0.75f, 0.75f, 0.8f },
        { 0.05f, 0.0f, 6.0f },   // quiet: limited to 6
        { 0.0f, 0.0f, 6.0f },
        { notANumber, 0.3f, 2.0f },     // a NaN sample is passed over
    };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.dt = 0.5f;  // a full step: the gain lands on its target
        setTrace (*harness.features, c.left, c.right);
        M_Gonio meter;
        harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
        EXPECT_NEAR (meter.gain, c.settled, 1e-5f) << c.left << ", " << c.right;
    }
}

// Each draw moves the gain by a fraction 2 × dt held within 0..1, and zero, negative and NaN steps
// move nothing. Worked: 1/60 s moves 1/30 of the gap of 4, to about 2.133, and 0.3 s moves 0.6 of
// it, to 4.4.
TEST (Goniometer, GainStepStaysWithinZeroAndOneForEveryTimeStep)
{
    struct Case
    {
        float dt;
        float gain;  // after one frame from 2 towards 6
    };
    const Case cases[] = {
        { 1.0f / 60.0f, 2.0f + 4.0f * 2.0f / 60.0f },
        { 0.3f, 2.0f + 4.0f * 0.6f },
        { 0.5f, 6.0f },
        { 4.0f, 6.0f },     // never beyond the target
        { 1e30f, 6.0f },
        { 0.0f, 2.0f },     // speed 0 holds it
        { -0.2f, 2.0f },    // a clock that steps back holds it too
        { -1e30f, 2.0f },
        { notANumber, 2.0f },
    };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.dt = c.dt;
        M_Gonio meter;
        harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
        EXPECT_NEAR (meter.gain, c.gain, 1e-5f) << "dt " << c.dt;
    }
}

// Checks that each non-finite sample is passed over by the gain and draws no disc.
TEST (Goniometer, NaNSamplesLeaveTheGainFiniteAndDrawNoDisc)
{
    ContentHarness harness;
    harness.dt = 0.1f;
    setTrace (*harness.features, 0.5f, 0.5f);
    // Three NaNs in the left channel and one infinity in the right all lie in the window, so the
    // trace is four discs short.
    for (int k : { 1600, 2000, 4095 })
        harness.features->longL[k] = notANumber;
    harness.features->longR[3000] = std::numeric_limits<float>::infinity();

    M_Gonio meter;
    const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    EXPECT_TRUE (std::isfinite (meter.gain));
    EXPECT_TRUE (frame.batch.allFinite);
    EXPECT_EQ (frame.batch.discs.size(), (size_t) M_Gonio::traceSamples - 4);

    // Once the samples are clean again the gain finds the signal's target.
    setTrace (*harness.features, 0.5f, 0.5f);
    for (int f = 0; f < 60; ++f)
        harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    // With 0.5 in both channels the target is 0.6 / 0.5 = 1.2.
    EXPECT_NEAR (meter.gain, 1.2f, 1e-3f);
}

// Checks the mid/side turn of the trace: x moves by R - L and y moves up by L + R, each scaled by
// 0.7071 × 0.92 × radius × gain.
TEST (Goniometer, TraceRunsTowardsTheLabelOfItsChannel)
{
    struct Case
    {
        const char* name;
        float left, right;
        float dx, dy;  // direction of the newest disc from the centre (y up)
    };
    const Case cases[] = {
        { "mono", 0.5f, 0.5f, 0.0f, 1.0f },
        { "left only", 0.5f, 0.0f, -1.0f, 1.0f },
        { "right only", 0.0f, 0.5f, 1.0f, 1.0f },
        { "out of phase", 0.5f, -0.5f, -1.0f, 0.0f },
    };
    const GonioLayout l { tile };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ContentHarness harness;
        harness.dt = 0.0f;  // the gain holds at 2
        setTrace (*harness.features, c.left, c.right);
        M_Gonio meter;
        const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
        ASSERT_FALSE (frame.batch.discs.empty());
        const Point p = frame.batch.discs.back().centre;

        // With the gain held at 2, mono 0.5 puts L + R = 1 times this scale, about 1.30 radii,
        // above the centre.
        const float scale = 0.7071f * 0.92f * l.radius * 2.0f;
        EXPECT_NEAR (p.x, l.cx + (c.right - c.left) * scale, 1e-2f);
        EXPECT_NEAR (p.y, l.cy - (c.left + c.right) * scale, 1e-2f);
        const float length = std::hypot (c.dx, c.dy);
        // The directions are compared as unit vectors, with y flipped so that up is positive.
        EXPECT_NEAR ((p.x - l.cx) / std::hypot (p.x - l.cx, p.y - l.cy), c.dx / length, 1e-3f);
        EXPECT_NEAR ((l.cy - p.y) / std::hypot (p.x - l.cx, p.y - l.cy), c.dy / length, 1e-3f);

        // A single channel's trace lies on the side of that channel's label.
        if (c.left == 0.0f || c.right == 0.0f)
        {
            const DecodedText* label = frame.findText (c.left != 0.0f ? "L" : "R");
            ASSERT_NE (label, nullptr);
            // The label and the newest disc lie on the same side of the centre when the product of
            // their x offsets is positive.
            EXPECT_GT (((label->left + label->right) / 2.0f - l.cx) * (p.x - l.cx), 0.0f);
        }
    }
}

TEST (Goniometer, FrameLabelsAndWidthSitWhereTheLayoutPutsThem)
{
    ContentHarness harness;
    // These eight band widths average 0.355, shown rounded as 36 %.
    const float widths[] = { 0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.74f };  // mean 0.355
    std::copy (std::begin (widths), std::end (widths), harness.features->bandWidth);
    M_Gonio meter;
    const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    const GonioLayout l { tile };

    // The ring is the only 128-point line; it is closed, and every point lies on the radius.
    const auto rings = linesWithPoints (frame, 128);
    ASSERT_EQ (rings.size(), 1u);
    EXPECT_TRUE (rings[0].closed);
    EXPECT_TRUE (colourIs (rings[0].colour, meterInk, 0.1f));
    for (const Point& p : rings[0].points)
        EXPECT_NEAR (std::hypot (p.x - l.cx, p.y - l.cy), l.radius, 1e-2f);

    // The diameters at 0, 45, 90 and 135 degrees; the diagonals brighter.
    const auto diameters = linesWithPoints (frame, 2);
    // The diameters run at k × 45° from the horizontal. Odd k, the diagonals, are drawn at alpha
    // 0.12 and the others at 0.06.
    ASSERT_EQ (diameters.size(), 4u);
    for (size_t k = 0; k < 4; ++k)
    {
        const float a = (float) k * 0.78539816f;
        EXPECT_NEAR (diameters[k].points[0].x, l.cx - l.radius * std::cos (a), 1e-2f);
        EXPECT_NEAR (diameters[k].points[0].y, l.cy - l.radius * std::sin (a), 1e-2f);
        EXPECT_NEAR (diameters[k].points[1].x, l.cx + l.radius * std::cos (a), 1e-2f);
        EXPECT_TRUE (colourIs (diameters[k].colour, meterInk, k % 2 == 0 ? 0.06f : 0.12f)) << k;
    }

    struct Label
    {
        const char* text;
        float centreX, top;
    };
    // L and R sit 0.72 radius to either side and 0.85 radius above the centre; M sits 12 g above
    // the top of the circle.
    const Label labels[] = {
        { "L", l.cx - 0.72f * l.radius, l.cy - 0.85f * l.radius },
        { "R", l.cx + 0.72f * l.radius, l.cy - 0.85f * l.radius },
        { "M", l.cx, l.cy - l.radius - 12.0f * l.g },
    };
    for (const auto& label : labels)
    {
        const DecodedText* t = frame.findText (label.text);
        ASSERT_NE (t, nullptr) << label.text;
        EXPECT_NEAR ((t->left + t->right + 1.2f * l.g) / 2.0f, label.centreX, 1e-2f) << label.text;
        EXPECT_NEAR (t->top, label.top, 1e-2f) << label.text;
    }

    const DecodedText* width = frame.findText ("WIDTH 36%");
    ASSERT_NE (width, nullptr);
    // The width figure is right-aligned 14 g inside the tile, and the caption starts 14 g in from
    // the tile's top-left corner.
    EXPECT_NEAR (width->right + 1.2f * l.g, tile.x + tile.w - 14.0f * l.g, 1e-2f);
    const DecodedText* caption = frame.findText ("GONIOMETER");
    ASSERT_NE (caption, nullptr);
    EXPECT_NEAR (caption->left, tile.x + 14.0f * l.g, 1e-2f);
    EXPECT_NEAR (caption->top, tile.y + 14.0f * l.g, 1e-2f);
}

// Checks across many tile sizes that L and R appear only where they clear the trace, and that a
// smaller plot gathers no more light per unit of area than the reference plot.
TEST (Goniometer, SmallPlotsLeaveTheChannelLabelsOutAndKeepTheTraceFromPilingUp)
{
    // A wide stereo signal at the display's target level: its discs reach up to
    // 0.78 of the radius from the centre (0.6 x 0.92 x sqrt 2 in each direction).
    ContentHarness harness;
    harness.dt = 0.0f;  // the gain holds
    auto& f = *harness.features;
    for (int i = 0; i < FeatureAnalyser::longSize; ++i)
    {
        f.longL[i] = 0.6f * std::sin (0.05f * (float) i);
        f.longR[i] = 0.6f * std::cos (0.031f * (float) i);
    }
    M_Gonio meter;
    // With a gain of 1, disc offsets scale with the radius alone.
    meter.gain = 1.0f;
    const auto drawOn = [&] (const TileBox& t) { return harness.draw (meter, t.x, t.y, t.w, t.h); };

    // Light the trace lays per unit of plot area: each disc's alpha times its area.
    const auto densityOf = [] (const ContentFrame& frame, float radius)
    {
        // Sums alpha × disc radius² and divides by plot radius², so plots of different sizes can
        // be compared.
        double sum = 0.0;
        for (const DecodedDisc& d : frame.batch.discs)
            sum += (double) d.colour.a * d.radius * d.radius;
        return sum / ((double) radius * radius);
    };
    // The densest plot that keeps its full trace: radius fullTraceRadius at the
    // smallest text scale (0.7, which a 200 px wide tile of this height has).
    const TileBox fullTile { 0.0f, 0.0f, 200.0f, 84.0f * 0.7f + M_Gonio::fullTraceRadius * 0.7f / 0.47f };
    // fullTile's height makes h - 84 g equal fullTraceRadius × 0.7 / 0.47, so its radius is 0.7 ×
    // fullTraceRadius as long as the 200 px width is not the smaller side.
    const GonioLayout fullLayout { fullTile };
    ASSERT_FLOAT_EQ (fullLayout.g, 0.7f);
    const double fullDensity = densityOf (drawOn (fullTile), fullLayout.radius);

    // Sides from 100 to 700 px in steps of 25, each at five aspect ratios: 125 tiles.
    std::vector<TileBox> tiles;
    for (float side = 100.0f; side <= 700.0f; side += 25.0f)
        for (float aspect : { 0.8f, 1.0f, 1.3f, 2.0f, 3.5f })
            tiles.push_back ({ 5.0f, 7.0f, side * aspect, side });
    int withLabels = 0, withoutLabels = 0;
    for (const TileBox& t : tiles)
    {
        const GonioLayout l { t };
        // Tiles with no room for the circle are skipped.
        if (l.radius <= 0.0f)
            continue;
        SCOPED_TRACE (testing::Message() << t.w << " x " << t.h << ", radius " << l.radius);
        const ContentFrame frame = drawOn (t);
        // Every plot with room draws the full trace and always shows M.
        ASSERT_EQ ((int) frame.batch.discs.size(), M_Gonio::traceSamples);
        EXPECT_NE (frame.findText ("M"), nullptr);

        // Labels are drawn only where they stay clear of the trace.
        const DecodedText* labels[] = { frame.findText ("L"), frame.findText ("R") };
        // L and R are drawn as a pair or not at all.
        EXPECT_EQ (labels[0] != nullptr, labels[1] != nullptr);
        for (const DecodedText* label : labels)
            if (label != nullptr)
            {
                // This is the point of the label's box nearest the centre, taking the box as 1.05
                // × size tall. It must lie beyond the trace's reach of 0.78 R plus one disc
                // radius.
                const float nearestX = std::clamp (l.cx, label->left, label->right);
                const float nearestY = std::clamp (l.cy, label->top, label->top + 1.05f * label->size);
                EXPECT_GT (std::hypot (nearestX - l.cx, nearestY - l.cy), 0.78f * l.radius + 0.9f * l.g) << label->text;
            }
        (labels[0] != nullptr ? withLabels : withoutLabels) += 1;
        // The small plots, where the labels would sit on the trace, go without them.
        if (l.radius < 40.0f * l.g)
        {
            // Below a radius of 40 g neither label appears.
            EXPECT_EQ (labels[0], nullptr);
        }

        // The same samples on a smaller plot do not pile up into more light per
        // unit of area.
        EXPECT_LE (densityOf (frame, l.radius), fullDensity * 1.0001);
    }
    // Each outcome must occur more than 10 times, so the sweep covers both sides of the cut-off.
    EXPECT_GT (withLabels, 10);
    EXPECT_GT (withoutLabels, 10);
}

// Checks the correlation bar under the circle: a track across the full span, a bar growing from
// the middle toward the sign of the value, and the value centred beneath it.
TEST (Goniometer, CorrelationBarGrowsFromTheMiddleInTheColourOfItsSign)
{
    struct Case
    {
        float correlation;
        const char* value;
        bool bar;
        float from, to;  // bar ends as fractions of the track
        bool alert;
    };
    // The bar spans from the middle to 0.5 + c / 2, held within the track: -0.01 gives 0.495..0.5,
    // and 0 gives no bar. Negative values draw the bar and the text in the alert colour.
    const Case cases[] = {
        { 0.0f, "+0.00", false, 0.5f, 0.5f, false },
        { -0.01f, "-0.01", true, 0.495f, 0.5f, true },
        { 0.5f, "+0.50", true, 0.5f, 0.75f, false },
        { -1.0f, "-1.00", true, 0.0f, 0.5f, true },
        { 1.0f, "+1.00", true, 0.5f, 1.0f, false },
        { -1.3f, "-1.30", true, 0.0f, 0.5f, true },  // beyond the scale: the bar stops at its end
    };
    const GonioLayout l { tile };
    const float span = l.barRight - l.barLeft;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.correlation);
        ContentHarness harness;
        harness.meters.correlation = c.correlation;
        M_Gonio meter;
        const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);

        // The track is ink at alpha 0.06 and 9.1 g tall.
        const auto track = rectsIn (frame, meterInk, 0.06f);
        ASSERT_EQ (track.size(), 1u);
        EXPECT_NEAR (track[0].x, l.barLeft, 1e-2f);
        EXPECT_NEAR (track[0].w, span, 1e-2f);
        EXPECT_NEAR (track[0].y, l.barTop, 1e-2f);
        EXPECT_NEAR (track[0].h, 9.1f * l.g, 1e-3f);

        // The bar is the alert colour when negative and palette position 0.6 otherwise, at alpha
        // 0.9.
        const auto bars = rectsIn (frame, c.alert ? meterAlert : paletteColour (palettes[0], 0.6f), 0.9f);
        ASSERT_EQ (bars.size(), c.bar ? 1u : 0u);
        if (c.bar)
        {
            EXPECT_NEAR (bars[0].x, l.barLeft + c.from * span, 1e-2f);
            EXPECT_NEAR (bars[0].x + bars[0].w, l.barLeft + c.to * span, 1e-2f);
        }

        const DecodedText* value = frame.findText (c.value);
        ASSERT_NE (value, nullptr);
        EXPECT_TRUE (colourIs (value->colour, c.alert ? meterAlert : meterInk, 0.9f));
        EXPECT_NEAR ((value->left + value->right) / 2.0f, l.middle, 1e-2f);
        // The value is centred on the middle of the track, with its top 15.1 g below the track's
        // top.
        EXPECT_NEAR (value->top, l.barTop + 15.1f * l.g, 1e-2f);

        const DecodedText* minus = frame.findText ("-1");
        const DecodedText* plus = frame.findText ("+1");
        ASSERT_NE (minus, nullptr);
        ASSERT_NE (plus, nullptr);
        // The -1 and +1 scale labels sit 6 g outside each end of the track.
        EXPECT_NEAR (minus->right, l.barLeft - 6.0f * l.g, 1e-2f);
        EXPECT_NEAR (plus->left, l.barRight + 6.0f * l.g, 1e-2f);
    }
}

TEST (Goniometer, FollowsAMonoToneThroughTheMeasurementChain)
{
    ContentHarness harness;
    SignalFeed feed (harness);
    const auto tone = signals::sine (440.0, 48000.0, 48000, 0.3);
    M_Gonio meter;
    for (int f = 0; f < 240; ++f)
    {
        feed.playFrame (tone, tone);
        harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    }
    // 0.6 / 0.3 = 2, so the gain ends close to its start.
    EXPECT_NEAR (meter.gain, 2.0f, 0.02f);
    const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    EXPECT_NE (frame.findText ("+1.00"), nullptr);
    EXPECT_NE (frame.findText ("WIDTH 0%"), nullptr);
    const GonioLayout l { tile };
    // With L = R, R - L is 0, so every disc lies on the vertical through the centre.
    for (const auto& d : frame.batch.discs)
        EXPECT_NEAR (d.centre.x, l.cx, 1e-2f);  // a vertical line
}

// --- Correlation history -----------------------------------------------------------------------

namespace
{
// The correlation plot box: 38 g from the left and 32 g from the top, 114 g narrower and 62 g
// shorter than the tile, with neither size below 0. pos maps -1 to the bottom, +1 to the top and 0
// to the middle, clamping values beyond.
struct CorrLayout
{
    TileBox t;
    float g = t.g();
    float left = t.x + 38.0f * g;
    float top = t.y + 32.0f * g;
    float width = std::max (0.0f, t.w - 114.0f * g);
    float height = std::max (0.0f, t.h - 62.0f * g);
    float bottom = top + height;
    float pos (float v) const { return bottom - std::clamp ((v + 1.0f) / 2.0f, 0.0f, 1.0f) * height; }
};

// Appends count identical records after any already in the history.
void addCorrelations (MeterState& m, int count, float correlation)
{
    HistoryRecord r;
    r.correlation = correlation;
    m.history.insert (m.history.end(), (size_t) count, r);
}
} // namespace

// Checks how many records the plot shows: one per g of plot width, at least 120 and at most 3,000,
// never more than the history holds, and no line at all below two records.
TEST (CorrelationHistory, ShowsOneRecordPerScalePixelAndNothingBeforeTheSecondRecord)
{
    // Worked: at g = 2 the 1444 px tile's plot is 1444 - 228 = 1216 px wide, which gives 608
    // records.
    struct Case
    {
        TileBox tile;
        int records;  // in the history
        int points;   // of the plot, 0 for none
    };
    // Tiles narrower than 234 g show 120 records; long strips stop at 3,000.
    const Case cases[] = {
        { { 0.0f, 0.0f, 200.0f, 700.0f }, 6000, 120 },
        { { 0.0f, 0.0f, 1444.0f, 400.0f }, 6000, (1444 - 114 * 2) / 2 },  // g = 2
        { { 0.0f, 0.0f, 5000.0f, 60.0f }, 6000, 3000 },
        { { 0.0f, 0.0f, 1444.0f, 400.0f }, 50, 50 },
        { { 0.0f, 0.0f, 1444.0f, 400.0f }, 2, 2 },
        { { 0.0f, 0.0f, 1444.0f, 400.0f }, 1, 0 },
        { { 0.0f, 0.0f, 1444.0f, 400.0f }, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.tile.w << " x " << c.tile.h << ", " << c.records << " records");
        ContentHarness harness;
        addCorrelations (harness.meters, c.records, 0.5f);
        M_CorrHist meter;
        const ContentFrame frame = harness.draw (meter, c.tile.x, c.tile.y, c.tile.w, c.tile.h);

        // The plot is the only line with two or more points; its last point sits at the plot's
        // right edge.
        std::vector<DecodedLine> plots;
        for (const auto& line : frame.lines)
            if (line.points.size() >= 2)
                plots.push_back (line);
        ASSERT_EQ (plots.size(), c.points > 0 ? 1u : 0u);
        if (c.points > 0)
        {
            const CorrLayout l { c.tile };
            EXPECT_EQ ((int) plots[0].points.size(), c.points);
            EXPECT_NEAR (plots[0].points.back().x, l.left + l.width, 1e-2f);
            EXPECT_NEAR (plots[0].points.back().y, l.pos (0.5f), 1e-3f);
            EXPECT_TRUE (colourIs (plots[0].colour, paletteColour (palettes[0], 0.6f), 0.95f));
            EXPECT_NEAR (plots[0].width, 1.5f, 1e-3f);
        }
    }
}

// Checks the level axis, clamping, the tint below zero, and the five grid lines with their labels.
TEST (CorrelationHistory, PlotsMinusOneToPlusOneWithItsNegativeHalfTinted)
{
    ContentHarness harness;
    for (float v : { -1.0f, -0.5f, 0.0f, 0.25f, 1.0f, 1.5f, -2.0f })
        addCorrelations (harness.meters, 1, v);
    M_CorrHist meter;
    const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    const CorrLayout l { tile };

    std::vector<DecodedLine> plots;
    for (const auto& line : frame.lines)
        if (line.points.size() == 7)
            plots.push_back (line);
    ASSERT_EQ (plots.size(), 1u);
    // 1.5 clamps to the top and -2.0 to the bottom, where +1.0 and -1.0 also lie.
    const float expected[] = { l.bottom, l.pos (-0.5f), l.pos (0.0f), l.pos (0.25f), l.top, l.top, l.bottom };
    for (size_t i = 0; i < 7; ++i)
        EXPECT_NEAR (plots[0].points[i].y, expected[i], 1e-3f) << i;

    // A single alert-coloured rect at alpha 0.05 covers the plot's width from the zero line down
    // to the floor.
    const auto tint = rectsIn (frame, meterAlert, 0.05f);
    ASSERT_EQ (tint.size(), 1u);
    EXPECT_NEAR (tint[0].y, l.pos (0.0f), 1e-3f);
    EXPECT_NEAR (tint[0].y + tint[0].h, l.bottom, 1e-3f);
    EXPECT_NEAR (tint[0].w, l.width, 1e-3f);

    struct Grid
    {
        float v;
        const char* label;
        float alpha;
    };
    // A grid line sits at every half step. The zero line is drawn at alpha 0.25 against 0.08 for
    // the others, and zero's label carries a plus sign.
    const Grid grid[] = {
        { -1.0f, "-1.0", 0.08f }, { -0.5f, "-0.5", 0.08f }, { 0.0f, "+0.0", 0.25f }, { 0.5f, "+0.5", 0.08f },
        { 1.0f, "+1.0", 0.08f },
    };
    for (const auto& line : grid)
    {
        int found = 0;
        for (const auto& r : rectsIn (frame, meterInk, line.alpha))
            found += std::fabs (r.y - l.pos (line.v)) < 1e-3f && std::fabs (r.w - l.width) < 1e-3f;
        EXPECT_EQ (found, 1) << line.label;
        const DecodedText* label = frame.findText (line.label);
        ASSERT_NE (label, nullptr) << line.label;
        // Each label is right-aligned 6 g left of the plot, with its top 5 g above its line.
        EXPECT_NEAR (label->right, l.left - 6.0f * l.g, 1e-2f);
        EXPECT_NEAR (label->top, l.pos (line.v) - 5.0f * l.g, 1e-2f);
    }
    EXPECT_NE (frame.findText ("CORRELATION"), nullptr);
}

// Checks both figures, printed to two decimals right of the plot: 0.874 reads +0.87, and a
// negative value turns the alert colour.
TEST (CorrelationHistory, CurrentAndSmallestValueReadBesideThePlot)
{
    struct Case
    {
        float correlation, smallest;
        const char* value;
        const char* minimum;
        bool alert;
    };
    const Case cases[] = {
        { 0.0f, 1.0f, "+0.00", "MIN +1.00", false },  // the smallest value starts at +1
        { -0.01f, -0.35f, "-0.01", "MIN -0.35", true },
        { 0.874f, -1.0f, "+0.87", "MIN -1.00", false },
    };
    const CorrLayout l { tile };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        ContentHarness harness;
        harness.meters.correlation = c.correlation;
        harness.meters.correlationMin = c.smallest;
        M_CorrHist meter;
        const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);

        const DecodedText* value = frame.findText (c.value);
        const DecodedText* minimum = frame.findText (c.minimum);
        ASSERT_NE (value, nullptr);
        ASSERT_NE (minimum, nullptr);
        EXPECT_TRUE (colourIs (value->colour, c.alert ? meterAlert : meterInk, 0.95f));
        // The value starts 8 g right of the plot, 10 g above the tile's mid-height, at 16 g size.
        // MIN starts at the same x, 10 g below mid-height, in ink at alpha 0.4.
        EXPECT_NEAR (value->left, l.left + l.width + 8.0f * l.g, 1e-2f);
        EXPECT_NEAR (value->top, tile.y + tile.h / 2.0f - 10.0f * l.g, 1e-2f);
        EXPECT_NEAR (value->size, 16.0f * l.g, 1e-3f);
        EXPECT_TRUE (colourIs (minimum->colour, meterInk, 0.4f));
        EXPECT_NEAR (minimum->left, value->left, 1e-2f);
        EXPECT_NEAR (minimum->top, tile.y + tile.h / 2.0f + 10.0f * l.g, 1e-2f);
    }
}

// --- Stereo width ------------------------------------------------------------------------------

namespace
{
// The width meter's rows: band labels 16 g from the left, and bars from 68 g in to 16 g short of
// the right edge. Eight rows share the height between 38 g from the top and 16 g from the bottom,
// and each bar is 12 g thick or half the row pitch, whichever is smaller.
struct WidthLayout
{
    TileBox t;
    float g = t.g();
    float barLeft = t.x + 68.0f * g;
    float barRight = t.x + t.w - 16.0f * g;
    float rowsTop = t.y + 38.0f * g;
    float pitch = (t.y + t.h - 16.0f * g - rowsTop) / 8.0f;
    float thickness = std::min (12.0f * g, pitch / 2.0f);
    float centre (int i) const { return rowsTop + (float) i * pitch + pitch / 2.0f; }
};

// The graded bars: rectangles whose two ends differ in alpha.
std::vector<DecodedQuad> gradedBars (const ContentFrame& frame)
{
    std::vector<DecodedQuad> out;
    for (const auto& r : frame.batch.rects)
        if (std::fabs (r.colour.a - r.colourEnd.a) > 1e-3f)
            out.push_back (r);
    return out;
}
} // namespace

// Checks the eight band labels in band order from top to bottom, each starting 6 g above its row's
// centre.
TEST (StereoWidth, BandsAreLabelledInBandOrderTopToBottom)
{
    const char* const expected[] = { "20-80", "80-160", "160-320", "320-640", "640-1.3k", "1.3-2.5k", "2.5-5k", "5-20k" };
    ContentHarness harness;
    M_Width meter;
    const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    const WidthLayout l { tile };
    for (int i = 0; i < FeatureAnalyser::numWidthBands; ++i)
    {
        EXPECT_STREQ (widthBandLabels[i], expected[i]);
        const DecodedText* label = frame.findText (expected[i]);
        ASSERT_NE (label, nullptr) << expected[i];
        EXPECT_NEAR (label->left, tile.x + 16.0f * l.g, 1e-2f);
        EXPECT_NEAR (label->top, l.centre (i) - 6.0f * l.g, 1e-2f);
        EXPECT_TRUE (colourIs (label->colour, meterInk, 0.45f));
    }
}

TEST (StereoWidth, BarsRunFromMonoToWideInTheirBandsColours)
{
    ContentHarness harness;
    // 1.5 is held to a full bar; NaN, -0.2 and 0 draw no bar.
    const float widths[] = { 0.0f, 0.25f, 1.0f, 0.5f, 1.5f, notANumber, -0.2f, 0.8f };
    std::copy (std::begin (widths), std::end (widths), harness.features->bandWidth);
    M_Width meter;
    const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    const WidthLayout l { tile };
    const float length = l.barRight - l.barLeft;

    // Tracks and centre ticks on every row, whatever the width.
    const auto tracks = rectsIn (frame, meterInk, 0.05f);
    // Tracks are ink at alpha 0.05. Ticks are ink at 0.15, placed at the track's midpoint and 1.6
    // times the bar thickness tall.
    const auto ticks = rectsIn (frame, meterInk, 0.15f);
    ASSERT_EQ (tracks.size(), 8u);
    ASSERT_EQ (ticks.size(), 8u);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_NEAR (tracks[(size_t) i].x, l.barLeft, 1e-2f);
        EXPECT_NEAR (tracks[(size_t) i].w, length, 1e-2f);
        EXPECT_NEAR (tracks[(size_t) i].y, l.centre (i) - l.thickness / 2.0f, 1e-2f);
        EXPECT_NEAR (ticks[(size_t) i].x, (l.barLeft + l.barRight) / 2.0f, 1e-2f);
        EXPECT_NEAR (ticks[(size_t) i].h, 1.6f * l.thickness, 1e-2f);
    }

    // Bars only where there is width, none past the track; NaN and negative
    // widths read as mono.
    struct Bar
    {
        int band;
        float fraction;
    };
    // The expected bars for the bands that have width, in drawing order.
    const Bar expected[] = { { 1, 0.25f }, { 2, 1.0f }, { 3, 0.5f }, { 4, 1.0f }, { 7, 0.8f } };
    const auto bars = gradedBars (frame);
    ASSERT_EQ (bars.size(), std::size (expected));
    for (size_t k = 0; k < bars.size(); ++k)
    {
        const Bar& e = expected[k];
        const DecodedQuad& bar = bars[k];
        EXPECT_NEAR (bar.x, l.barLeft, 1e-2f);
        EXPECT_NEAR (bar.w, length * e.fraction, 1e-2f) << e.band;
        EXPECT_NEAR (bar.y + bar.h / 2.0f, l.centre (e.band), 1e-2f);
        EXPECT_TRUE (colourIs (bar.colour, paletteColour (palettes[0], 0.2f), 0.6f));
        // Each bar grades from palette position 0.2 at its mono end to position band / 7 at its
        // tip, so band 7 reaches the palette's end.
        EXPECT_TRUE (colourIs (bar.colourEnd, paletteColour (palettes[0], (float) e.band / 7.0f), 0.95f)) << e.band;
    }
    const DecodedText* mono = frame.findText ("MONO");
    const DecodedText* wide = frame.findText ("WIDE");
    ASSERT_NE (mono, nullptr);
    ASSERT_NE (wide, nullptr);
    EXPECT_NEAR (mono->left, l.barLeft, 1e-2f);
    // MONO starts at the bar's left end, and WIDE is right-aligned at its right end.
    EXPECT_NEAR (wide->right + 1.2f * l.g, l.barRight, 1e-2f);
    // Both just above the first track, clear of the heading.
    for (const DecodedText* end : { mono, wide })
        EXPECT_NEAR (end->top, l.centre (0) - l.thickness / 2.0f - 12.0f * l.g, 1e-2f);
}

// Checks the mono-compatibility figure: it turns the alert colour only below -3 dB, so -3.0 stays
// ink while -3.01, which also prints as -3.0, is alert. The text is right-aligned 16 g inside the
// tile.
TEST (StereoWidth, MonoCompatibilityTurnsToTheAlertColourBelowMinusThree)
{
    struct Case
    {
        float monoCompat;
        const char* text;
        bool alert;
    };
    const Case cases[] = {
        { 0.0f, "MONO +0.0 dB", false }, { 2.5f, "MONO +2.5 dB", false }, { -3.0f, "MONO -3.0 dB", false },
        { -3.01f, "MONO -3.0 dB", true }, { -30.0f, "MONO -30.0 dB", true },
    };
    const WidthLayout l { tile };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.features->monoCompat = c.monoCompat;
        M_Width meter;
        const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
        const DecodedText* text = frame.findText (c.text);
        ASSERT_NE (text, nullptr) << c.monoCompat;
        EXPECT_TRUE (colourIs (text->colour, c.alert ? meterAlert : meterInk, 0.6f)) << c.monoCompat;
        EXPECT_NEAR (text->right + 1.2f * l.g, tile.x + tile.w - 16.0f * l.g, 1e-2f);
    }
}

// Checks the width meter as fed by the analysis chain: 120 frames of the same noise. Identical
// channels must give no bars; inverting the right channel must give nearly full bars and an alert
// mono figure.
TEST (StereoWidth, MonoSignalLeavesEveryBarEmptyAndOutOfPhaseFillsThem)
{
    struct Case
    {
        const char* name;
        float rightSign;
        bool barsFull;
        bool alert;
    };
    const Case cases[] = { { "mono", 1.0f, false, false }, { "out of phase", -1.0f, true, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ContentHarness harness;
        SignalFeed feed (harness);
        const auto left = signals::noise (48000, 0.3, 5u);
        auto right = left;
        for (float& s : right)
            s *= c.rightSign;
        for (int f = 0; f < 120; ++f)
            feed.playFrame (left, right);

        M_Width meter;
        const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
        const WidthLayout l { tile };
        const auto bars = gradedBars (frame);
        if (c.barsFull)
        {
            ASSERT_EQ (bars.size(), 8u);
            for (const auto& bar : bars)
                EXPECT_GT (bar.w, 0.95f * (l.barRight - l.barLeft));
        }
        else
            EXPECT_TRUE (bars.empty());

        const DecodedText* figure = nullptr;
        // The figure is found by its "MONO " prefix with a trailing space, which the MONO end
        // label lacks.
        for (const auto& t : frame.texts)
            if (t.text.rfind ("MONO ", 0) == 0)
                figure = &t;
        ASSERT_NE (figure, nullptr);
        EXPECT_TRUE (colourIs (figure->colour, c.alert ? meterAlert : meterInk, 0.6f)) << figure->text;
    }
}

// --- All three ----------------------------------------------------------------------------------

TEST (StereoMeters, FactoryMakesEachMeter)
{
    // The ids are 106 for the goniometer, which starts at a gain of 2, 107 for the correlation
    // history and 108 for the width meter.
    const auto gonio = createMeter (106);
    ASSERT_NE (dynamic_cast<M_Gonio*> (gonio.get()), nullptr);
    EXPECT_EQ (dynamic_cast<M_Gonio&> (*gonio).gain, 2.0f);
    EXPECT_NE (dynamic_cast<M_CorrHist*> (createMeter (107).get()), nullptr);
    EXPECT_NE (dynamic_cast<M_Width*> (createMeter (108).get()), nullptr);
}

// Fills every input the three meters read, then checks on each small tile that the batch stays
// finite, has no inside-out quad and no click region, and keeps its texts apart where there is
// room.
TEST (StereoMeters, SmallTilesDrawNothingInsideOutAndKeepTheirLabelsApart)
{
    for (int id : { 106, 107, 108 })
        for (const auto& t : smallMeterTiles)
        {
            SCOPED_TRACE (testing::Message() << "meter " << id << " on " << t.w << " x " << t.h);
            ContentHarness harness;
            setTrace (*harness.features, 0.4f, -0.2f);
            std::fill (std::begin (harness.features->bandWidth), std::end (harness.features->bandWidth), 0.6f);
            harness.features->monoCompat = -4.2f;
            harness.meters.correlation = -0.42f;
            harness.meters.correlationMin = -0.93f;
            addCorrelations (harness.meters, 400, -0.3f);
            auto meter = createMeter (id);
            const ContentFrame frame = harness.drawStep (*meter, t.x, t.y, t.w, t.h, 0.1f);
            EXPECT_TRUE (frame.batch.allFinite);
            EXPECT_EQ (firstInsideOutQuad (frame), "");
            EXPECT_TRUE (frame.hotspots.empty());
            // Where the goniometer has no room for its plot it draws no ring and no trace.
            if (id == 106 && GonioLayout { t }.radius == 0.0f)
            {
                EXPECT_TRUE (frame.batch.discs.empty());
                EXPECT_TRUE (linesWithPoints (frame, 128).empty());
            }
            if (roomForTexts (t))
            {
                EXPECT_EQ (firstOverlappingTexts (frame), "");
            }
        }
}

TEST (StereoMeters, SteadyFramesAllocateNothing)
{
    ContentHarness harness;
    // A long history, a fixed trace and a 0.1 s step give each stereo meter work on every frame,
    // and steadyDrawAllocations must report 0 for each.
    addCorrelations (harness.meters, 4000, 0.2f);
    setTrace (*harness.features, 0.3f, 0.1f);
    harness.dt = 0.1f;
    for (int id : { 106, 107, 108 })
    {
        auto meter = createMeter (id);
        EXPECT_EQ (steadyDrawAllocations (harness, *meter, tile.x, tile.y, tile.w, tile.h), 0) << "meter " << id;
    }
}
