// The spectrum, spectrogram and oscilloscope meters, drawn into a decoded batch
// without GL: tilt and window modes with their labels, the trigger, the
// spectrogram's column pacing and column bytes, hotspots and their clicks.

#include "engine/KavoProcessor.h"
#include "meters/FrequencyGrid.h"
#include "meters/M_Scope.h"
#include "meters/M_Spectrogram.h"
#include "meters/M_Spectrum.h"
#include "render/Canvas.h"
#include "render/Palette.h"
#include "support/SteadyDrawAllocations.h"
#include "support/ContentHarness.h"
#include "support/TileChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

using namespace kavo;
using namespace kavo::test;

namespace
{

// The tile that every spectrum, scope and spectrogram check draws into, unless a check loops over
// its own tiles; its g() scale multiplies every margin the expected layouts use.
constexpr TileBox tile { 10.0f, 30.0f, 640.0f, 400.0f };

} // namespace

// --- Spectrum ----------------------------------------------------------------------------

namespace
{
// The plot box the spectrum meter is expected to use: 14 g in from the tile's left, 28 g below its
// top and above its bottom, and 54 g narrower than the tile, with a logarithmic frequency axis and
// a linear dB axis.
struct SpectrumLayout
{
    float g = tile.g();
    float left = tile.x + 14.0f * g;
    float top = tile.y + 28.0f * g;
    float width = tile.w - 54.0f * g;
    float bottom = tile.y + tile.h - 28.0f * g;
    float height = bottom - top;
    // Maps frequency to x over three decades: 20 Hz lands on left, 20 kHz on left + width, and 20
    // × √1000 ≈ 632 Hz halfway across.
    float fx (float f) const { return left + std::log (f / 20.0f) / std::log (1000.0f) * width; }
    // Maps level to y over the 90 dB span from -84 to +6 dB: -84 dB sits on bottom, +6 dB on top
    // and -39 dB halfway, while anything beyond is clamped onto the nearer edge.
    float pos (float db) const { return bottom - std::clamp ((db + 84.0f) / 90.0f, 0.0f, 1.0f) * height; }
};
} // namespace

// Checks that primary clicks cycle the tilt through flat, 3.0 and 4.5 dB per octave, that the
// label in the top-right corner names the current tilt, and that both traces are tilted about 1
// kHz by that slope.
TEST (SpectrumMeter, ClicksCycleTheTiltWithItsLabel)
{
    struct Step
    {
        // Zero draws the default without acting first; label and slope are what the frame must
        // show once the action has been applied.
        int action;
        const char* label;
        float slope;
    };
    // From the default of 4.5 dB per octave; only action 1 steps the mode.
    const Step steps[] = {
        { 0, "4.5 DB/OCT", 4.5f }, { primaryAction, "FLAT", 0.0f }, { nextTargetAction, "FLAT", 0.0f },
        { primaryAction, "3.0 DB/OCT", 3.0f }, { primaryAction, "4.5 DB/OCT", 4.5f }, { primaryAction, "FLAT", 0.0f },
    };

    ContentHarness harness;
    const SpectrumLayout l;
    // Flat inputs 10 dB apart, so any slope the traces show comes from the tilt alone.
    for (int i = 0; i < FeatureAnalyser::numDisplayPoints; ++i)
    {
        harness.features->spectrumSmooth[i] = -40.0f;
        harness.features->spectrumPeak[i] = -30.0f;
    }

    M_Spectrum meter;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.label);
        if (step.action != 0)
            meter.action (step.action);
        const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);

        const DecodedText* label = frame.findText (step.label);
        ASSERT_NE (label, nullptr);
        // The label is right-aligned 14 g inside the tile's right edge; its decoded right edge
        // reads 1.2 g short of that point, so the check adds the 1.2 g back.
        EXPECT_NEAR (label->right + 1.2f * l.g, tile.x + tile.w - 14.0f * l.g, 1e-2f);
        EXPECT_TRUE (colourIs (label->colour, meterInk, 0.5f));

        // The curve and the peak trace both carry the tilt: each octave above
        // 1 kHz gains the slope, each below loses it.
        const auto curves = linesWithPoints (frame, FeatureAnalyser::numDisplayPoints);
        // Exactly two lines carry one point per display point: the smoothed curve first, then the
        // peak trace.
        ASSERT_EQ (curves.size(), 2u);
        const float levels[] = { -40.0f, -30.0f };
        // Every 15th point of both traces is checked against its flat input level, listed in the
        // same order as the traces.
        for (size_t c = 0; c < 2; ++c)
            for (int i = 0; i < FeatureAnalyser::numDisplayPoints; i += 15)
            {
                const float f = harness.features->displayFreq[i];
                EXPECT_NEAR (curves[c].points[(size_t) i].x, l.fx (f), 1e-2f);
                // Worked numbers at 4.5 dB per octave: at 4 kHz the curve reads -40 + 2 × 4.5 =
                // -31 dB, and at 250 Hz it reads -40 - 9 = -49 dB; with FLAT both stay at their
                // input.
                EXPECT_NEAR (curves[c].points[(size_t) i].y, l.pos (levels[c] + std::log2 (f / 1000.0f) * step.slope), 1e-2f) << i;
            }
        // The curve uses palette position 0.65 at alpha 0.95 and is 1.5 wide; the peak trace uses
        // position 0.95 at alpha 0.4.
        EXPECT_TRUE (colourIs (curves[0].colour, paletteColour (palettes[0], 0.65f), 0.95f));
        EXPECT_NEAR (curves[0].width, 1.5f, 1e-2f);
        EXPECT_TRUE (colourIs (curves[1].colour, paletteColour (palettes[0], 0.95f), 0.4f));
    }
}

// Checks the frequency and level labels, the clamping of out-of-range levels, the fading fill
// under the curve and the single click region, all against SpectrumLayout.
TEST (SpectrumMeter, GridFillAndHotspotFollowTheLayout)
{
    ContentHarness harness;
    // A tile index other than zero shows that the hotspot takes its tile from the harness.
    harness.hotspotTile = 2;
    for (int i = 0; i < FeatureAnalyser::numDisplayPoints; ++i)
        harness.features->spectrumSmooth[i] = i < 128 ? -200.0f : 40.0f;  // beyond both ends of the scale
    M_Spectrum meter;
    // Mode 0 is the flat tilt, the mode a click reaches from the default mode 2, so -200 and +40
    // dB reach the clamp with no slope added.
    meter.mode = 0;
    const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    const SpectrumLayout l;

    for (const GridFrequency& f : frequencyGrid)
    {
        const DecodedText* label = frame.findText (f.label);
        ASSERT_NE (label, nullptr) << f.label;
        // Each grid label is centred on its frequency's x, with the same 1.2 g allowance the
        // right-aligned labels need, and its top sits 6 g below the plot.
        EXPECT_NEAR ((label->left + label->right + 1.2f * l.g) / 2.0f, l.fx (f.hz), 1e-2f) << f.label;
        EXPECT_NEAR (label->top, l.bottom + 6.0f * l.g, 1e-3f);
    }
    // Level labels are drawn every 12 dB from -72 up to 0.
    for (const char* level : { "-72", "-60", "-48", "-36", "-24", "-12", "0" })
        EXPECT_NE (frame.findText (level), nullptr) << level;

    // Levels beyond -84..+6 dB lie on the floor or the ceiling of the plot.
    const auto curves = linesWithPoints (frame, FeatureAnalyser::numDisplayPoints);
    ASSERT_EQ (curves.size(), 2u);
    // Point 10 comes from the -200 dB half and lies on the floor; point 200 comes from the +40 dB
    // half and lies on the ceiling.
    EXPECT_NEAR (curves[0].points[10].y, l.bottom, 1e-3f);
    EXPECT_NEAR (curves[0].points[200].y, l.top, 1e-3f);

    // The fill runs from the curve down to the floor, fading out.
    int fills = 0;
    // Fill triangles are the flat-mode triangles whose first vertex has palette position 0.3 at
    // alpha 0.3; the third vertex of each one lies on the floor at alpha 0.
    for (const auto& t : frame.batch.triangles)
        if (t.mode == flatMode && colourIs (t.colour[0], paletteColour (palettes[0], 0.3f), 0.3f))
        {
            ++fills;
            EXPECT_NEAR (t.p[2].y, l.bottom, 1e-3f);
            EXPECT_NEAR (t.colour[2].a, 0.0f, 1e-6f);
        }
    // Each gap between neighbouring points is filled with two triangles, so N points give 2 (N -
    // 1) triangles.
    EXPECT_EQ (fills, 2 * (FeatureAnalyser::numDisplayPoints - 1));

    // The only click region covers the top-right corner of the tile where the tilt label sits, 104
    // g wide and 30 g tall.
    ASSERT_EQ (frame.hotspots.size(), 1u);
    const Hotspot& h = frame.hotspots[0];
    EXPECT_EQ (h.action, (int) primaryAction);
    EXPECT_EQ (h.tile, 2);
    EXPECT_NEAR (h.x, tile.x + tile.w - 104.0f * l.g, 1e-3f);
    EXPECT_FLOAT_EQ (h.y, tile.y);
    EXPECT_NEAR (h.w, 104.0f * l.g, 1e-3f);
    EXPECT_NEAR (h.h, 30.0f * l.g, 1e-3f);
}

// --- Oscilloscope --------------------------------------------------------------------------

TEST (ScopeMeter, ClicksCycleTheWindowAndItsLabelNamesIt)
{
    // Each step gives the label shown after the action and the sample counts at three rates, which
    // follow windowSamples: 5 ms at 44.1 kHz is 220.5 samples and gives 220, and 10 ms at 192 kHz
    // gives 1,920.
    struct Step
    {
        int action;
        const char* label;
        int samples441, samples48, samples192;  // drawn at 44.1, 48 and 192 kHz
    };
    // From the default of 20 ms. The waveform holds at most 1,984 samples, so the
    // longer windows draw less than they name (50 ms: 45.0 ms at 44.1 kHz, 41.3 ms
    // at 48 kHz; 10 ms and more: 10.3 ms at 192 kHz), but the label names the
    // window, so each click changes it.
    const Step steps[] = {
        { 0, "20 MS", 882, 960, 1984 },
        { primaryAction, "50 MS", 1984, 1984, 1984 },
        { primaryAction, "5 MS", 220, 240, 960 },
        { nextTargetAction, "5 MS", 220, 240, 960 },
        { primaryAction, "10 MS", 441, 480, 1920 },
        { primaryAction, "20 MS", 882, 960, 1984 },
    };

    ContentHarness harness;
    M_Scope meter;
    // A tile index other than zero shows that the click region takes its tile from the harness.
    harness.hotspotTile = 1;
    const float g = tile.g();
    for (const auto& step : steps)
    {
        if (step.action != 0)
            meter.action (step.action);
        // The same mode is drawn at three rates. The rate is read from the features, so changing
        // it between draws changes the drawn length without any click.
        for (const auto& [rate, samples] : { std::pair { 44100.0, step.samples441 }, std::pair { 48000.0, step.samples48 },
                                             std::pair { 192000.0, step.samples192 } })
        {
            SCOPED_TRACE (testing::Message() << step.label << " at " << rate);
            harness.features->sampleRate = rate;
            // windowSamples turns the current mode's window into a sample count for the rate, and
            // the draw must use that same count.
            EXPECT_EQ (M_Scope::windowSamples (meter.windowsMs[meter.mode], rate), samples);
            const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
            const DecodedText* label = frame.findText (step.label);
            ASSERT_NE (label, nullptr);
            EXPECT_NEAR (label->right + 1.2f * g, tile.x + tile.w - 14.0f * g, 1e-2f);
            EXPECT_TRUE (colourIs (label->colour, meterInk, 0.5f));
            // Both channel traces have exactly that many points.
            EXPECT_EQ (linesWithPoints (frame, samples).size(), 2u);

            // One click region, 74 g wide and 30 g tall, at the tile's right edge.
            ASSERT_EQ (frame.hotspots.size(), 1u);
            EXPECT_EQ (frame.hotspots[0].action, (int) primaryAction);
            EXPECT_EQ (frame.hotspots[0].tile, 1);
            EXPECT_NEAR (frame.hotspots[0].x, tile.x + tile.w - 74.0f * g, 1e-3f);
            EXPECT_NEAR (frame.hotspots[0].w, 74.0f * g, 1e-3f);
            EXPECT_NEAR (frame.hotspots[0].h, 30.0f * g, 1e-3f);
        }
    }

    struct Rate
    {
        float ms;
        double rate;
        int samples;
    };
    // Edge cases of windowSamples: 20 ms at 96 kHz gives 1,920. A zero, negative or NaN rate gives
    // no samples. A huge rate gives the 1,984 cap rather than an overflowed count.
    const Rate rates[] = {
        { 20.0f, 96000.0, 1920 }, { 5.0f, 0.0, 0 }, { 5.0f, -48000.0, 0 },
        { 5.0f, std::numeric_limits<double>::quiet_NaN(), 0 }, { 5.0f, 1e300, 1984 },
    };
    for (const auto& r : rates)
        EXPECT_EQ (M_Scope::windowSamples (r.ms, r.rate), r.samples) << r.ms << " ms at " << r.rate;
}

// Checks where triggerStart begins a window of n samples: at the latest index j with mono[j - 1]
// <= 0 < mono[j] within its search range, or at a fallback when there is none.
TEST (ScopeMeter, TriggerFindsTheLatestRisingZeroCrossing)
{
    struct Case
    {
        const char* name;
        int n;
        std::vector<int> risingAt;  // indices j with mono[j - 1] <= 0 < mono[j]
        int expectedStart;
    };
    // Without a usable crossing, both fallbacks are the same end point less n: 1056 + 960 = 32 +
    // 1984 = 2016. For n = 960, crossings from 57 up to 1056 are accepted; 1057 lies after the
    // latest start, and 56 is 1,000 samples back, past the far end of the search.
    const Case cases[] = {
        { "silence", 960, {}, 1056 },
        { "one crossing", 960, { 700 }, 700 },
        { "the latest of several", 960, { 300, 700, 1000 }, 1000 },
        { "after the latest start", 960, { 1057 }, 1056 },
        { "at the latest start", 960, { 1056 }, 1056 },
        { "at the far end of the search", 960, { 57 }, 57 },
        { "beyond the search", 960, { 56 }, 1056 },
        { "too close to the beginning", 1984, { 1 }, 32 },
    };
    for (const auto& c : cases)
    {
        // Filling with -0.5 leaves no crossing except the planted ones. The silence case uses
        // zeros, which never rise above zero.
        std::vector<float> mono (FeatureAnalyser::waveSize, -0.5f);
        if (c.risingAt.empty())
            std::fill (mono.begin(), mono.end(), 0.0f);
        for (int j : c.risingAt)
        {
            mono[(size_t) j - 1] = 0.0f;  // zero counts as not above zero
            mono[(size_t) j] = 0.25f;
        }
        EXPECT_EQ (M_Scope::triggerStart (mono.data(), c.n), c.expectedStart) << c.name;
    }
}

// Checks the scope's plot box: 14 g in at both sides and the bottom, 28 g at the top. Silence must
// lie on the centre line, and a crossing must make both traces start there.
TEST (ScopeMeter, TracesStartAtTheTriggerAndSilenceLiesOnTheCentreLine)
{
    const float g = tile.g();
    const float left = tile.x + 14.0f * g, top = tile.y + 28.0f * g;
    const float width = tile.w - 28.0f * g, height = tile.h - 42.0f * g;
    const float centre = top + height / 2.0f;

    ContentHarness harness;
    M_Scope meter;
    // A fresh harness draws the default 20 ms window as 960 points per trace.
    ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    auto traces = linesWithPoints (frame, 960);
    ASSERT_EQ (traces.size(), 2u);
    for (const auto& trace : traces)
        for (const auto& p : trace.points)
            ASSERT_NEAR (p.y, centre, 1e-3f);
    // The left trace uses palette position 0.15 at alpha 0.9 and is 1.3 wide; the right trace uses
    // 0.85 at alpha 0.6.
    EXPECT_TRUE (colourIs (traces[0].colour, paletteColour (palettes[0], 0.15f), 0.9f));
    EXPECT_TRUE (colourIs (traces[1].colour, paletteColour (palettes[0], 0.85f), 0.6f));
    EXPECT_NEAR (traces[0].width, 1.3f, 1e-2f);

    // A rising crossing at 600: left carries +0.5 there, right -0.25.
    auto& f = *harness.features;
    // The mono signal rises from -0.1 to 0.1 at index 600, its only crossing. Both traces
    // therefore begin at sample 600, where each channel carries its only non-zero value.
    for (int i = 0; i < FeatureAnalyser::waveSize; ++i)
    {
        f.waveMono[i] = i < 600 ? -0.1f : 0.1f;
        f.waveL[i] = i == 600 ? 0.5f : 0.0f;
        f.waveR[i] = i == 600 ? -0.25f : 0.0f;
    }
    frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    traces = linesWithPoints (frame, 960);
    ASSERT_EQ (traces.size(), 2u);
    EXPECT_NEAR (traces[0].points[0].x, left, 1e-3f);
    // A sample s lies s × 0.48 of the plot height from the centre, upward when s is positive: +0.5
    // rises by 0.24 of the height and -0.25 falls by 0.12.
    EXPECT_NEAR (traces[0].points[0].y, centre - height * 0.5f * 0.48f, 1e-3f);
    EXPECT_NEAR (traces[1].points[0].y, centre + height * 0.25f * 0.48f, 1e-3f);
    // Sample 601 is zero again, so the second point is back on the centre line.
    EXPECT_NEAR (traces[0].points[1].y, centre, 1e-3f);
    // Points are spaced width / n apart from the left edge, so the last of 960 points sits one
    // step short of the right edge.
    EXPECT_NEAR (traces[0].points.back().x, left + 959.0f * width / 960.0f, 1e-2f);
}

// --- Spectrogram ---------------------------------------------------------------------------

TEST (SpectrogramMeter, ColumnsFollowWholeThirtiethsOfScaledFrameTime)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::vector<float> steps;
        int columns;  // over all steps
    };
    // Each step is a scaled frame time in seconds, added to an accumulator that pays out one
    // column per 1/30 s: 0.1 s gives 3 columns, and two 1/60 s frames give 1. Negative and NaN
    // steps add nothing. A finite stall pays at most the ring's 512 columns and drops the rest, so
    // a following 1/30 s + 1e-4 gives exactly one more. An infinite step followed by 0.05 s gives
    // one column in all.
    const Case cases[] = {
        { "one frame of 0.1 s", { 0.1f }, 3 },
        { "thirty frames of 0.1 s", std::vector<float> (30, 0.1f), 90 },
        { "two frames at 60 Hz", { 1.0f / 60.0f, 1.0f / 60.0f }, 1 },
        { "one second at 60 Hz", std::vector<float> (60, 1.0f / 60.0f), 30 },
        { "speed 0", std::vector<float> (100, 0.0f), 0 },
        { "a step back and a bad step add nothing", { -0.1f, nan, 0.05f }, 1 },
        { "a stall scrolls one image at most", { 1000.0f }, 512 },
        { "and leaves no backlog", { 1000.0f, 1.0f / 30.0f + 1e-4f }, 513 },
        { "an endless stall", { std::numeric_limits<float>::infinity(), 0.05f }, 1 },
    };
    for (const auto& c : cases)
    {
        double accumulator = 0.0;
        int columns = 0;
        for (float dt : c.steps)
        {
            // spectrogramColumnsDue updates the accumulator in place and returns the columns owed,
            // which must lie between 0 and the ring's width.
            const int due = spectrogramColumnsDue (accumulator, dt);
            EXPECT_GE (due, 0);
            EXPECT_LE (due, M_Spectrogram::columns);
            columns += due;
        }
        EXPECT_EQ (columns, c.columns) << c.name;
        // After each case the leftover time is non-negative and less than one column's time, so no
        // backlog carries into the next frame.
        EXPECT_TRUE (accumulator >= 0.0 && accumulator < M_Spectrogram::columnSeconds) << c.name;
    }
}

// Checks one column written by spectrogramColumn from spectrumRaw: which display point each row
// reads, the 4.5 dB per octave tilt about 1 kHz, and how a level turns into a palette colour and a
// brightness.
TEST (SpectrogramMeter, AColumnMapsRowsToDisplayPointsAndLevelsToPaletteColours)
{
    ContentHarness harness;
    auto& f = *harness.features;
    // Row 96 reads display point 128; rows 0 and 191 the ends.
    for (int j = 0; j < FeatureAnalyser::numDisplayPoints; ++j)
        f.spectrumRaw[j] = -100.0f;
    // This is the tilt at display point 128; subtracting it from the raw level leaves a tilted
    // level of exactly 0 dB.
    const float tilt128 = std::log2 (f.displayFreq[128] / 1000.0f) * 4.5f;
    f.spectrumRaw[128] = -tilt128;                                        // 0 dB after the tilt: full level
    // After the tilt, point 0 reads √0.5 × 78 - 78 ≈ -22.8 dB. Over the 78 dB range that is √0.5
    // of full level, and its square is 0.5.
    f.spectrumRaw[0] = std::sqrt (0.5f) * 78.0f - 78.0f - std::log2 (f.displayFreq[0] / 1000.0f) * 4.5f;  // level squared 0.5

    for (int p = 0; p < numPalettes; ++p)
    {
        SCOPED_TRACE (palettes[p].name);
        // Pre-filling every byte with 7 means each checked value must have been written by
        // spectrogramColumn.
        std::vector<uint8_t> column (M_Spectrogram::columnBytes, 7);
        spectrogramColumn (f, palettes[p], column.data());

        const Rgb low = paletteColour (palettes[p], 0.0f);
        const Rgb high = paletteColour (palettes[p], 1.0f);
        struct Row
        {
            int row;
            Rgb colour;
            float brightness;
        };
        // Full level gives the palette's end at full brightness. A squared level of 0.5 gives its
        // start at 0.75. The -100 dB floor gives a 5 % start colour at 0.15. Row 95 sits next to
        // the full-level row but reads a floor point.
        const Row rows[] = {
            { 96, high, 1.0f },                                                // full level: the palette's end
            { 0, low, 0.75f },                                                 // halfway: its start
            { 191, { 0.05f * low.r, 0.05f * low.g, 0.05f * low.b }, 0.15f },   // floor: a dark start
            { 95, { 0.05f * low.r, 0.05f * low.g, 0.05f * low.b }, 0.15f },
        };
        for (const auto& r : rows)
        {
            // Each row takes four bytes, RGBA, starting from row 0.
            const uint8_t* pixel = column.data() + r.row * 4;
            const float expected[] = { r.colour.r, r.colour.g, r.colour.b };
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR ((float) pixel[c], std::floor (r.brightness * expected[c] * 255.0f), 1.0f) << "row " << r.row;
            EXPECT_EQ (pixel[3], 255);
        }
    }
}

// Checks that each draw moves the ring's write column by the columns its frame time is owed, and
// how the ring is shown as two textured quads.
TEST (SpectrogramMeter, ImageScrollsByTheColumnsOfEachFrameAndStopsAtSpeedZero)
{
    const float g = tile.g();
    const float left = tile.x + 14.0f * g, top = tile.y + 28.0f * g;
    const float width = tile.w - 58.0f * g, height = tile.h - 42.0f * g;

    struct Step
    {
        // Worked columns: 0.1 s gives 3 and 0 s adds none. The first 1/60 s leaves half a column
        // owed, which the second completes (4). Then 0.5 s adds 15 to reach 19.
        float dt;
        int column;  // after the frame
    };
    // A stall of 17.1 s (513 columns) writes the whole ring once and leaves it where it was.
    const Step steps[] = { { 0.1f, 3 }, { 0.0f, 3 }, { 1.0f / 60.0f, 3 }, { 1.0f / 60.0f, 4 }, { 0.5f, 19 }, { 17.1f, 19 } };

    ContentHarness harness;
    M_Spectrogram meter;
    // A new meter writes its first column at 0.
    EXPECT_EQ (meter.column, 0);
    for (const auto& step : steps)
    {
        SCOPED_TRACE (testing::Message() << "dt " << step.dt);
        const ContentFrame frame = harness.drawStep (meter, tile.x, tile.y, tile.w, tile.h, step.dt);
        EXPECT_EQ (meter.column, step.column);
        EXPECT_EQ (meter.pixels.size(), (size_t) M_Spectrogram::columnBytes);
        // With no GL context the texture handle stays 0, while the pixel buffer keeps its full
        // size.
        EXPECT_EQ (meter.texture, 0u);  // no GL here
        EXPECT_TRUE (frame.hotspots.empty());

        // The oldest column at the left edge: two quads split where the ring wraps.
        const float m = (float) step.column / 512.0f;
        // m is the write column as a fraction of 512 (about 0.037 at column 19). The first quad
        // shows u from m to 1, the oldest columns, across the left (1 - m) of the plot. The second
        // shows u from 0 to m, the newest, on the right.
        ASSERT_EQ (frame.batch.texturedQuads.size(), 2u);
        const auto& first = frame.batch.texturedQuads[0];
        const auto& second = frame.batch.texturedQuads[1];
        EXPECT_NEAR (first.x, left, 1e-3f);
        EXPECT_NEAR (first.y, top, 1e-3f);
        EXPECT_NEAR (first.w, (1.0f - m) * width, 1e-2f);
        EXPECT_NEAR (first.h, height, 1e-3f);
        EXPECT_NEAR (first.uLeft, m, 1e-6f);
        EXPECT_NEAR (first.uRight, 1.0f, 1e-6f);
        EXPECT_NEAR (second.x, left + (1.0f - m) * width, 1e-2f);
        EXPECT_NEAR (second.w, m * width, 1e-2f);
        EXPECT_NEAR (second.uLeft, 0.0f, 1e-6f);
        EXPECT_NEAR (second.uRight, m, 1e-6f);
        for (const auto* q : { &first, &second })
        {
            EXPECT_FLOAT_EQ (q->vTop, 1.0f);  // low frequencies at the bottom
            EXPECT_FLOAT_EQ (q->vBottom, 0.0f);
            // A white tint leaves the texture's colours as written.
            EXPECT_TRUE (colourIs (q->colour, { 1.0f, 1.0f, 1.0f }, 1.0f));
        }
    }

    // A tile change releases nothing it does not hold; a new content starts over.
    meter.releaseGL (harness.batch);
    // Releasing a meter that never got a texture leaves its handle at 0.
    EXPECT_EQ (meter.texture, 0u);
    EXPECT_EQ (M_Spectrogram().column, 0);
}

// Checks the frequency scale on the spectrogram's right edge: one 4 g tick and one label per grid
// frequency, with 20 Hz at the bottom and 20 kHz at the top.
TEST (SpectrogramMeter, FrequencyTicksSitOnTheRightEdge)
{
    ContentHarness harness;
    M_Spectrogram meter;
    const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    const float g = tile.g();
    const float top = tile.y + 28.0f * g, height = tile.h - 42.0f * g;
    // The plot's right edge is its left edge, 14 g in, plus its width, which is 58 g less than the
    // tile's.
    const float right = tile.x + 14.0f * g + tile.w - 58.0f * g;

    for (const GridFrequency& f : frequencyGrid)
    {
        // This is the spectrum's axis turned upright: log(f/20)/log(1000) is 0 at 20 Hz, placed at
        // the bottom, and 1 at 20 kHz, placed at the top.
        const float tickY = top + (1.0f - std::log (f.hz / 20.0f) / std::log (1000.0f)) * height;
        const DecodedText* label = frame.findText (f.label);
        ASSERT_NE (label, nullptr) << f.label;
        // Each label starts 7 g right of the edge, with its top 5 g above its tick.
        EXPECT_NEAR (label->left, right + 7.0f * g, 1e-2f);
        EXPECT_NEAR (label->top, tickY - 5.0f * g, 1e-2f);
        int ticks = 0;
        for (const auto& r : frame.batch.rects)
            ticks += std::fabs (r.y - tickY) < 1e-3f && std::fabs (r.x - right) < 1e-3f && std::fabs (r.w - 4.0f * g) < 1e-3f;
        EXPECT_EQ (ticks, 1) << f.label;
    }
    EXPECT_NE (frame.findText ("SPECTROGRAM"), nullptr);
}

// --- All three ------------------------------------------------------------------------------

TEST (SignalMeters, SmallTilesDrawNothingInsideOutAndKeepTheirLabelsApart)
{
    // The ids are 104 for the spectrum, 105 for the spectrogram and 109 for the scope, as the
    // factory check below shows. On every small tile the batch must stay finite with no inside-out
    // quad; texts need to stay apart only where there is room for them.
    for (int id : { 104, 105, 109 })
        for (const auto& t : smallMeterTiles)
        {
            SCOPED_TRACE (testing::Message() << "meter " << id << " on " << t.w << " x " << t.h);
            ContentHarness harness;
            for (int i = 0; i < FeatureAnalyser::numDisplayPoints; ++i)
                harness.features->spectrumSmooth[i] = harness.features->spectrumPeak[i] = -30.0f;
            auto meter = createMeter (id);
            // drawStep passes 0.1 s, so the spectrogram also writes columns on these tiles.
            const ContentFrame frame = harness.drawStep (*meter, t.x, t.y, t.w, t.h, 0.1f);
            EXPECT_TRUE (frame.batch.allFinite);
            EXPECT_EQ (firstInsideOutQuad (frame), "");
            if (roomForTexts (t))
            {
                EXPECT_EQ (firstOverlappingTexts (frame), "");
            }
        }
}

// Checks, through a real processor and canvas, that a primary click on the spectrum or the scope
// steps its mode and resets the shared history, loudness and analyser, while nextTargetAction does
// none of these.
TEST (SignalMeters, AModeClickStepsTheModeAndResetsAllMeters)
{
    KavoProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    Canvas canvas (&processor);
    // Tiles 0, 1 and 2 hold the spectrum, the scope and the spectrogram.
    canvas.setTiles ({ 104, 109, 105 });
    canvas.applyTileChanges();

    struct Click
    {
        int tile, action;
        bool resets;
        int spectrumMode, scopeMode;
    };
    // The spectrum's click takes it from mode 2 to 0, and the scope's click takes it from 2 to 3;
    // no later row changes either mode.
    const Click clicks[] = {
        { 0, primaryAction, true, 0, 2 },
        { 1, primaryAction, true, 0, 3 },
        { 1, nextTargetAction, false, 0, 3 },
        { 2, nextTargetAction, false, 0, 3 },
    };
    for (const auto& c : clicks)
    {
        SCOPED_TRACE (testing::Message() << "tile " << c.tile << ", action " << c.action);
        // The shared state is dirtied before each click, so a reset shows as empty history, levels
        // at -120 and a raised reset request.
        canvas.meters.history.resize (40);
        canvas.meters.loudness.maxShortTerm = -9.0f;
        canvas.meters.loudness.integrated = -12.0f;
        processor.analyser.resetRequest.store (false);

        // The click is queued and takes effect in applyTileChanges; the meter state then advances
        // by one 1/60 s frame before the checks.
        canvas.postTileEvent ({ c.tile, c.action });
        canvas.applyTileChanges();
        canvas.updateMeterState (1.0 / 60.0);

        EXPECT_EQ (canvas.meters.history.empty(), c.resets);
        EXPECT_EQ (canvas.meters.maxShortTerm, c.resets ? -120.0f : -9.0f);
        EXPECT_EQ (canvas.meters.integrated, c.resets ? -120.0f : -12.0f);
        EXPECT_EQ (processor.analyser.resetRequest.load(), c.resets);
        EXPECT_EQ (dynamic_cast<M_Spectrum&> (*canvas.tileSlots[0].content).mode, c.spectrumMode);
        EXPECT_EQ (dynamic_cast<M_Scope&> (*canvas.tileSlots[1].content).mode, c.scopeMode);
    }
}

TEST (SignalMeters, FactoryMakesEachMeterWithItsInitialModes)
{
    // Both start in mode 2: 4.5 dB per octave for the spectrum and 20 ms for the scope.
    EXPECT_EQ (dynamic_cast<M_Spectrum&> (*createMeter (104)).mode, 2);
    EXPECT_NE (dynamic_cast<M_Spectrogram*> (createMeter (105).get()), nullptr);
    EXPECT_EQ (dynamic_cast<M_Scope&> (*createMeter (109)).mode, 2);
}

TEST (SignalMeters, SteadyFramesOfTheFiveMetersAllocateNothing)
{
    // A long history, loudness values and a 0.1 s step give every listed meter something to draw
    // and keep the spectrogram writing columns.
    ContentHarness harness;
    HistoryRecord record;
    record.momentaryLufs = -20.0f;
    record.shortTermLufs = -18.0f;
    harness.meters.history.assign (4000, record);
    harness.meters.integrated = -19.0f;
    harness.meters.shortTerm = -18.0f;
    harness.dt = 0.1f;

    for (int id : { 102, 103, 104, 105, 109 })
    {
        auto meter = createMeter (id);
        // steadyDrawAllocations must report 0 for each meter id.
        EXPECT_EQ (steadyDrawAllocations (harness, *meter, tile.x, tile.y, tile.w, tile.h), 0) << "meter " << id;
    }
}
