// The meter base (dashed lines, history plots, factory) and the level and
// true-peak meters, drawn into a decoded batch.

#include "meters/M_Level.h"
#include "meters/M_TruePeak.h"
#include "render/Palette.h"
#include "support/ContentHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace kavo;
using namespace kavo::test;

namespace
{

// A tile with its scale as the canvas computes it.
constexpr TileBox tile { 10.0f, 20.0f, 400.0f, 600.0f };

// Compares with an absolute, inclusive tolerance. The default 1e-3 suits pixel coordinates of a
// few hundred. If either side is NaN the result is false, so a non-finite coordinate fails every
// check built on it.
bool near (float a, float b, float tolerance = 1e-3f) { return std::fabs (a - b) <= tolerance; }

// A meter with an empty draw, to reach the base's operations.
class PlainMeter : public MBase
{
public:
    // Draws nothing of its own, so after resetQueue the batch holds only what the base operation
    // under test added.
    void draw (const DrawContext&) override {}
};

// Geometry of the level meter in the test tile.
struct LevelLayout
{
    // Every length below is a multiple of g taken from the same tile the harness draws into, so
    // the expectations follow whatever scale the tile yields rather than fixed pixels.
    float g = tile.g();
    // The bar is 13% of the tile width, held between 8 g and 42 g. For this 400 px tile, 0.13 w is
    // 52 px, so which bound applies depends only on g.
    float barWidth = std::min (42.0f * g, std::max (8.0f * g, 0.13f * tile.w));
    float top = tile.y + 38.0f * g;
    // The bottom lies 32 g above the tile's lower edge. Height is bottom minus top, h − 70 g,
    // because the top is 38 g down.
    float bottom = tile.y + tile.h - 32.0f * g;
    float height = tile.h - 70.0f * g;
    // Placed so the left bar ends 6 g to the right of the tile's centre line: leftX + barWidth = x
    // + w/2 + 6 g.
    float leftX = tile.x + tile.w / 2.0f - barWidth + 6.0f * g;
    // The right bar starts 8 g after the left bar ends, so the two bars never share an x.
    float rightX = leftX + barWidth + 8.0f * g;
};

// The hold texts: mono at 11 g, left channel first.
std::vector<DecodedText> holdTexts (const ContentFrame& frame, float g)
{
    std::vector<DecodedText> out;
    // Filters on font and size only and keeps the order of frame.texts. That draw order is what
    // makes index 0 the left channel in the tests. A mono text of any other size is left out.
    for (const auto& t : frame.texts)
        if (t.font == monoFont && near (t.size, 11.0f * g, 1e-3f))
            out.push_back (t);
    return out;
}

} // namespace

// --- Level meter -----------------------------------------------------------------

TEST (LevelMeter, WithoutSignalBarsAreEmptyHoldsReadDashesAndNothingIsClickable)
{
    ContentHarness harness;
    M_Level meter;
    // The decoded frame carries the batch rectangles, the texts with their measured boxes, and the
    // hotspots the meter produced for this one tile.
    const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    const LevelLayout l;

    // Eight scale marks and, per channel, the track, two graded bars and the peak
    // line; no hold lines and no over marks.
    EXPECT_EQ (frame.batch.rects.size(), 16u);
    // A rectangle counts as graded when its end colour differs from its start colour in RGB or
    // alpha. Track, scale marks and peak lines are flat, so exactly the four level bars match.
    int graded = 0;
    for (const auto& r : frame.batch.rects)
        if (! colourIs (r.colourEnd, { r.colour.r, r.colour.g, r.colour.b }, r.colour.a))
        {
            ++graded;
            EXPECT_FLOAT_EQ (r.h, 0.0f);
            // With no signal every graded bar collapses to zero height resting on the scale
            // bottom, not at the top or at NaN.
            EXPECT_FLOAT_EQ (r.y, l.bottom);
        }
    EXPECT_EQ (graded, 4);

    // Both hold readouts print the no-value text, and neither an overs count nor a hotspot appears
    // while no overs are counted.
    EXPECT_EQ (frame.textsEqualTo ("--.-").size(), 2u);
    for (const auto& t : frame.texts)
        EXPECT_EQ (t.text.find ("OVERS"), std::string::npos);
    EXPECT_TRUE (frame.hotspots.empty());
    EXPECT_EQ (frame.batch.trianglesWithBlend (true), 0);
}

TEST (LevelMeter, LevelsSitOnTheScaleFromMinus60ToPlus3AndClampOutsideIt)
{
    const LevelLayout l;
    struct Case
    {
        float db, expectedY;
    };
    // The scale spans 63 dB, from −60 to +3. For −28.5 the fraction is (−28.5 + 60) / 63 = 31.5 /
    // 63 = 0.5, the middle; 0 dB is 60/63 of the height. −120 and +12 clamp to the bottom and top.
    const Case cases[] = {
        { -60.0f, l.bottom }, { -120.0f, l.bottom }, { 3.0f, l.top }, { 12.0f, l.top },
        { -28.5f, l.bottom - 0.5f * l.height }, { 0.0f, l.bottom - 60.0f / 63.0f * l.height },
    };

    for (const auto& c : cases)
    {
        // A fresh harness per case, so no peak, RMS or hold state from the case before can leak
        // in.
        ContentHarness harness;
        harness.meters.peakL = c.db;
        // Peak and RMS get the same value so the peak line and the top of the RMS bar must land on
        // the same scale position.
        harness.meters.rmsL = c.db;
        M_Level meter;
        const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
        const Palette& palette = palettes[0];

        int found = 0;
        for (const auto& r : frame.batch.rects)
        {
            // Only rectangles starting at the left bar's x are inspected; the right channel keeps
            // its default state.
            if (! near (r.x, l.leftX))
                continue;
            if (colourIs (r.colour, paletteColour (palette, 0.95f), 0.95f))  // peak line, 2 g high
            {
                ++found;
                // The peak line is 2 g high and centred on the level, so it starts g above
                // expectedY.
                EXPECT_NEAR (r.y, c.expectedY - l.g, 1e-3f) << c.db;
                EXPECT_NEAR (r.h, 2.0f * l.g, 1e-4f);
            }
            if (colourIs (r.colour, paletteColour (palette, 0.7f), 0.95f))  // RMS bar down to the bottom
            {
                ++found;
                EXPECT_NEAR (r.y, c.expectedY, 1e-3f) << c.db;
                // The RMS bar runs from the level down to the scale bottom whatever the level, and
                // its gradient ends in the dimmer palette shade.
                EXPECT_NEAR (r.y + r.h, l.bottom, 1e-3f);
                EXPECT_TRUE (colourIs (r.colourEnd, paletteColour (palette, 0.15f), 0.6f));
            }
        }
        // Exactly one peak line and one RMS bar on the left; a missing or duplicated rectangle
        // fails here.
        EXPECT_EQ (found, 2) << c.db;
    }
}

TEST (LevelMeter, HoldLineAndValueTurnToAlertAtTheirLimits)
{
    struct Case
    {
        float hold;
        const char* text;
        bool textAlert;
        bool line;
        bool lineAlert;
    };
    // −99 and below read as no value and draw no line. The readout turns to alert from −0.05,
    // which prints as "-0.1", while a hold of exactly −0.1 stays ink. The line itself turns to
    // alert only for the positive hold of 0.3.
    const Case cases[] = {
        { -120.0f, "--.-", false, false, false },
        { -99.0f, "--.-", false, false, false },
        { -6.0f, "-6.0", false, true, false },
        { -0.1f, "-0.1", false, true, false },
        { -0.05f, "-0.1", true, true, false },
        { 0.0f, "0.0", true, true, false },
        { 0.3f, "0.3", true, true, true },
    };

    const LevelLayout l;
    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.meters.peakHoldL = c.hold;
        M_Level meter;
        const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);

        const auto holds = holdTexts (frame, l.g);
        // Only the left hold is set, so the right readout must stay at the no-value text in every
        // case.
        ASSERT_EQ (holds.size(), 2u);
        EXPECT_EQ (holds[0].text, c.text) << c.hold;
        EXPECT_TRUE (colourIs (holds[0].colour, c.textAlert ? meterAlert : meterInk, 0.85f)) << c.hold;
        EXPECT_EQ (holds[1].text, "--.-");

        std::vector<DecodedQuad> lines;
        for (const auto& r : frame.batch.rects)
            if (near (r.h, 1.2f * l.g, 1e-4f))
                lines.push_back (r);
        ASSERT_EQ (lines.size(), c.line ? 1u : 0u) << c.hold;
        if (c.line)
        {
            // Same mapping as the bars. A hold of −6 gives (−6 + 60) / 63 = 54/63 of the height
            // above the bottom.
            const float pos = l.bottom - std::clamp ((c.hold + 60.0f) / 63.0f, 0.0f, 1.0f) * l.height;
            EXPECT_NEAR (lines[0].x, l.leftX, 1e-3f);
            // The 1.2 g line starts 0.5 g above its scale position.
            EXPECT_NEAR (lines[0].y, pos - 0.5f * l.g, 1e-3f);
            EXPECT_TRUE (colourIs (lines[0].colour, c.lineAlert ? meterAlert : meterInk, 0.9f)) << c.hold;
        }
    }
}

TEST (LevelMeter, OversOnTheRightChannelMarkThatBarAndAClickResetsThem)
{
    ContentHarness harness;
    SignalFeed feed (harness);
    const LevelLayout l;

    // Left a quiet tone, right a full-scale square: every right sample is an over.
    const int length = 48000;
    // Each buffer is 48,000 samples. The right channel flips sign every 40 samples, a square with
    // an 80-sample period that never leaves ±1.
    std::vector<float> left ((size_t) length), right ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        // A peak of 0.1 stays far below full scale, so the left counter must remain 0.
        left[(size_t) i] = 0.1f * std::sin (0.05f * (float) i);
        right[(size_t) i] = (i / 40) % 2 == 0 ? 1.0f : -1.0f;
    }
    for (int f = 0; f < 20; ++f)
        feed.playFrame (left, right);
    ASSERT_EQ (harness.meters.oversL, 0u);
    ASSERT_GT (harness.meters.oversR, 0u);

    M_Level meter;
    // The tile index set here is copied unchanged into the hotspot the meter emits.
    harness.hotspotTile = 3;
    ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);

    std::vector<DecodedQuad> marks;
    for (const auto& r : frame.batch.rects)
        if (colourIs (r.colour, meterAlert, 0.9f) && near (r.y, l.top - 4.0f * l.g))
            marks.push_back (r);
    ASSERT_EQ (marks.size(), 1u);
    // The mark sits over the right bar only and spans its full width.
    EXPECT_NEAR (marks[0].x, l.rightX, 1e-3f);
    EXPECT_NEAR (marks[0].w, l.barWidth, 1e-3f);
    EXPECT_NEAR (marks[0].h, 2.0f * l.g, 1e-4f);

    // The printed count is the exact counter value followed by " OVERS", so the expected text is
    // built from the live counter.
    const std::string oversText = std::to_string (harness.meters.oversR) + " OVERS";
    const DecodedText* overs = frame.findText (oversText);
    ASSERT_NE (overs, nullptr) << oversText;
    EXPECT_EQ (overs->font, sansFont);
    // The text's right edge plus the 1.2 g tracking after the last glyph lands 16 g inside the
    // tile's right edge.
    EXPECT_NEAR (overs->right + 1.2f * l.g, tile.x + tile.w - 16.0f * l.g, 1e-2f);  // right-aligned, tracking included
    EXPECT_NEAR (overs->top, tile.y + 16.0f * l.g, 1e-3f);

    // While overs are counted, one hotspot with the primary action covers the whole tile.
    ASSERT_EQ (frame.hotspots.size(), 1u);
    const Hotspot& h = frame.hotspots[0];
    EXPECT_EQ (h.action, (int) primaryAction);
    EXPECT_EQ (h.tile, 3);
    EXPECT_FLOAT_EQ (h.x, tile.x);
    EXPECT_FLOAT_EQ (h.y, tile.y);
    EXPECT_FLOAT_EQ (h.w, tile.w);
    EXPECT_FLOAT_EQ (h.h, tile.h);

    // The click's reset reaches the measurement chain with the next audio; from
    // then on the counters read 0 and the tile is no longer clickable.
    feed.requestMeterReset();
    // Four silent frames carry the reset into the counters; checking before them would still see
    // the old count.
    feed.playSilence (4);
    EXPECT_EQ (harness.meters.oversL + harness.meters.oversR, 0u);
    frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    // Once the counters read 0 the tile again offers no hotspot and prints no overs text.
    EXPECT_TRUE (frame.hotspots.empty());
    for (const auto& t : frame.texts)
        EXPECT_EQ (t.text.find ("OVERS"), std::string::npos);
}

// --- True-peak meter ---------------------------------------------------------------

namespace
{
struct TruePeakLayout
{
    float g = tile.g();
    // The number's text size is the smaller of 22% of the tile height and 34 g; for this 600 px
    // tile, min(132, 34 g).
    float size = std::min (0.22f * tile.h, 34.0f * g);
    // Bar thickness is 10% of the height, held between 6 g and 26 g.
    float thickness = std::min (26.0f * g, std::max (0.1f * tile.h, 6.0f * g));
    float centre = tile.y + 0.58f * tile.h;
    float barX = tile.x + 30.0f * g;
    float length = tile.w - 46.0f * g;
    // The scale spans 39 dB, from −36 to +3. For −16.5, (−16.5 + 36) / 39 = 19.5 / 39 = 0.5, the
    // middle of the bar length; values outside clamp to barX or barX + length.
    float px (float db) const { return barX + std::clamp ((db + 36.0f) / 39.0f, 0.0f, 1.0f) * length; }
};
} // namespace

TEST (TruePeakMeter, LargestTruePeakTurnsToAlertAboveMinus0p05)
{
    struct Case
    {
        float max;
        const char* text;
        bool alert;
    };
    // The alert threshold is strictly above −0.05: −0.05 stays ink and −0.04 turns to alert.
    // Values print with two decimals, and −120 reads as the no-value "--.--".
    const Case cases[] = {
        { -120.0f, "--.--", false }, { -0.06f, "-0.06", false }, { -0.05f, "-0.05", false },
        { -0.04f, "-0.04", true }, { 1.5f, "1.50", true },
    };

    const TruePeakLayout l;
    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.meters.truePeakMax = c.max;
        M_TruePeak meter;
        const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);

        const DecodedText* number = frame.findText (c.text);
        ASSERT_NE (number, nullptr) << c.text;
        EXPECT_EQ (number->font, monoFont);
        EXPECT_NEAR (number->size, l.size, 1e-3f);
        // The number starts 16 g inside the tile's left edge whatever its text.
        EXPECT_NEAR (number->left, tile.x + 16.0f * l.g, 1e-3f);
        EXPECT_TRUE (colourIs (number->colour, c.alert ? meterAlert : meterInk, 0.95f)) << c.text;

        // The unit follows the number at its measured width plus 8 g.
        const DecodedText* unit = frame.findText ("dBTP MAX");
        ASSERT_NE (unit, nullptr);
        // The unit follows the number's measured right edge, so a wider number pushes it right.
        EXPECT_NEAR (unit->left, number->right + 8.0f * l.g, 1e-2f);
        // The unit's top is 30 g below the tile top plus 0.55 of the number size.
        EXPECT_NEAR (unit->top, tile.y + 30.0f * l.g + 0.55f * l.size, 1e-3f);
    }
}

TEST (TruePeakMeter, BarsHoldsAndCeilingFollowTheScale)
{
    const TruePeakLayout l;
    struct Case
    {
        float truePeak, hold;
        int targetIndex;
        bool holdMarker, holdAlert;
        bool ceiling;
        float ceilingDb;
    };
    // The ceiling follows the target index: index 0 gives −1 dB, index 6 gives −0.3 dB, index 8
    // gives none. Index 42 reads the last entry and −3 the first. A true peak of −120 clamps to a
    // bar of zero width that is still drawn.
    const Case cases[] = {
        { -120.0f, -120.0f, 0, false, false, true, -1.0f },
        { -16.5f, -0.05f, 6, true, false, true, -0.3f },
        { -50.0f, -0.04f, 8, true, true, false, 0.0f },   // "No target": no ceiling mark
        { 10.0f, 2.0f, 42, true, true, false, 0.0f },     // out-of-range index reads the last entry
        { -36.0f, -99.0f, -3, false, false, true, -1.0f }, // and below range the first
    };

    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.meters.truePeakL = c.truePeak;
        harness.meters.truePeakHoldL = c.hold;
        harness.meters.targetIndex = c.targetIndex;
        M_TruePeak meter;
        const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
        const Palette& palette = palettes[0];
        // The left bar's top lies 10 g above centre minus thickness, so the left bar spans from
        // there down by thickness.
        const float leftTop = l.centre - l.thickness - 10.0f * l.g;

        int bars = 0, holds = 0, ceilings = 0;
        for (const auto& r : frame.batch.rects)
        {
            // The bar is found by its gradient start colour and its top. Its end colour is checked
            // separately, so a flat bar fails.
            if (colourIs (r.colour, paletteColour (palette, 0.15f), 0.55f) && near (r.y, leftTop))
            {
                ++bars;
                EXPECT_NEAR (r.x, l.barX, 1e-3f);
                // The bar always starts at barX and ends at px(truePeak); for +10 that is the
                // clamped full length.
                EXPECT_NEAR (r.x + r.w, l.px (c.truePeak), 1e-3f) << c.truePeak;
                EXPECT_TRUE (colourIs (r.colourEnd, paletteColour (palette, 0.75f), 0.95f));
            }
            // A hold marker is 2 g wide, as thick as the bar and level with the left bar; width,
            // height and top together single it out.
            if (near (r.w, 2.0f * l.g, 1e-4f) && near (r.h, l.thickness) && near (r.y, leftTop))
            {
                ++holds;
                // Centred on the hold's scale position, so it starts g left of px(hold).
                EXPECT_NEAR (r.x, l.px (c.hold) - l.g, 1e-3f);
                EXPECT_TRUE (colourIs (r.colour, c.holdAlert ? meterAlert : meterInk, 0.95f)) << c.hold;
            }
            if (colourIs (r.colour, paletteColour (palette, 0.5f), 0.7f))
            {
                ++ceilings;
                // The ceiling mark is offset by half a pixel regardless of scale and is 1.5 g
                // wide. It starts 6 g higher than the bar top (16 g against 10 g).
                EXPECT_NEAR (r.x, l.px (c.ceilingDb) - 0.5f, 1e-3f);
                EXPECT_NEAR (r.w, 1.5f * l.g, 1e-4f);
                EXPECT_NEAR (r.y, l.centre - l.thickness - 16.0f * l.g, 1e-3f);
            }
        }
        EXPECT_EQ (bars, 1) << c.truePeak;
        EXPECT_EQ (holds, c.holdMarker ? 1 : 0) << c.hold;
        // Counts are per case, so an extra marker from a stale state would fail rather than pass
        // unnoticed.
        EXPECT_EQ (ceilings, c.ceiling ? 1 : 0) << c.targetIndex;
    }
}

TEST (TruePeakMeter, TheWholeTileIsClickableAndOversAreCounted)
{
    ContentHarness harness;
    M_TruePeak meter;
    harness.hotspotTile = 2;
    // Unlike the level meter, the true-peak tile is clickable with no overs counted at all.
    ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    ASSERT_EQ (frame.hotspots.size(), 1u);
    EXPECT_EQ (frame.hotspots[0].action, (int) primaryAction);
    EXPECT_EQ (frame.hotspots[0].tile, 2);
    EXPECT_FLOAT_EQ (frame.hotspots[0].w, tile.w);
    EXPECT_FLOAT_EQ (frame.hotspots[0].h, tile.h);
    for (const auto& t : frame.texts)
        EXPECT_EQ (t.text.find ("OVERS"), std::string::npos);

    // The counter is set directly on the meter state, with no audio, and the next draw shows it.
    harness.meters.truePeakOvers = 12;
    frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    const DecodedText* overs = frame.findText ("12 OVERS");
    ASSERT_NE (overs, nullptr);
    // The overs text uses ink, not the alert colour.
    EXPECT_TRUE (colourIs (overs->colour, meterInk, 0.8f));
}

// --- Base operations and factory ---------------------------------------------------------

TEST (MeterBase, DashedLineCutsItsLastDashAtTheEnd)
{
    struct Case
    {
        float lengthInG;
        std::vector<std::pair<float, float>> dashesInG;  // start and width of each dash
    };
    // Dashes are 5 g long and start every 10 g. A 12 g line gets a full dash at 0 and one cut to 2
    // g at 10. 20 g gives two full dashes, 3 g a single dash of 3 g, and zero or negative lengths
    // none.
    const Case cases[] = {
        { 12.0f, { { 0.0f, 5.0f }, { 10.0f, 2.0f } } },
        { 20.0f, { { 0.0f, 5.0f }, { 10.0f, 5.0f } } },
        { 3.0f, { { 0.0f, 3.0f } } },
        { 0.0f, {} },
        { -4.0f, {} },
    };

    ContentHarness harness;
    PlainMeter meter;
    const DrawContext ctx = harness.context (0.0f, 0.0f, 500.0f, 400.0f);
    const float g = ctx.uiScale;
    const Rgb colour { 0.2f, 0.4f, 0.6f };
    for (const auto& c : cases)
    {
        // Clears the previous case's vertices so each case decodes only its own dashes.
        harness.batch.resetQueue (500, 400);
        const float x0 = 17.0f;
        // Arguments are start x, end x, y, colour and alpha; the end is given in pixels as x0 plus
        // the length in g.
        meter.dashedLine (ctx, x0, x0 + c.lengthInG * g, 50.0f, colour, 0.3f);
        const DecodedBatch batch = decodeBatch (harness.batch);
        ASSERT_EQ (batch.rects.size(), c.dashesInG.size()) << c.lengthInG;
        for (size_t i = 0; i < c.dashesInG.size(); ++i)
        {
            EXPECT_NEAR (batch.rects[i].x, x0 + c.dashesInG[i].first * g, 1e-3f);
            EXPECT_NEAR (batch.rects[i].w, c.dashesInG[i].second * g, 1e-3f);
            EXPECT_FLOAT_EQ (batch.rects[i].y, 50.0f);
            // The dash height is 1 pixel whatever the scale, while starts and widths scale with g.
            EXPECT_FLOAT_EQ (batch.rects[i].h, 1.0f);
            EXPECT_TRUE (colourIs (batch.rects[i].colour, colour, 0.3f));
        }
    }

    // A zero scale would never advance: nothing is drawn.
    DrawContext flat = ctx;
    // Only the scale is zeroed; the line is still 100 px long, so an empty queue shows the zero
    // case is handled before any dash is emitted.
    flat.uiScale = 0.0f;
    harness.batch.resetQueue (500, 400);
    meter.dashedLine (flat, 0.0f, 100.0f, 5.0f, colour, 1.0f);
    EXPECT_TRUE (harness.batch.vertices.empty());
}

TEST (MeterBase, HistoryPlotPutsTheNewestRecordOnTheRightEdge)
{
    struct Case
    {
        int records, maxRecords;
        int expectedPoints;
        float firstXFraction;  // of w, for the oldest plotted record
    };
    // Records sit at maxRecords − 1 equal steps across w. With maxRecords 5 and 3 records they
    // take slots 2 to 4, so the oldest starts at 2/4 = 0.5 of w. maxRecords of 1 or 0 leaves no
    // step and draws nothing.
    const Case cases[] = {
        { 0, 10, 0, 0.0f },
        { 1, 10, 0, 0.0f },      // one record draws nothing
        { 3, 5, 3, 0.5f },       // a short history leaves the left part empty
        { 5, 5, 5, 0.0f },       // maxRecords records span the full width
        { 40, 5, 5, 0.0f },      // more than maxRecords: only the newest
        { 10, 1, 0, 0.0f },
        { 10, 0, 0, 0.0f },
    };

    const float x = 30.0f, y = 40.0f, w = 200.0f, h = 100.0f, lo = -40.0f, hi = 0.0f;
    for (const auto& c : cases)
    {
        ContentHarness harness;
        // The line weight multiplies the width passed to plotHistory: 1.5 × 2 = 3.
        harness.lineWeight = 2.0f;
        for (int i = 0; i < c.records; ++i)
        {
            HistoryRecord r;
            // Record i holds −40 + i, so the newest of 5 records is −36. That maps to y + h −
            // (4/40) h = 40 + 100 − 10 = 130.
            r.momentaryLufs = -40.0f + (float) i;  // rises by 1 LU per record
            harness.meters.history.push_back (r);
        }
        PlainMeter meter;
        const DrawContext ctx = harness.context (0.0f, 0.0f, 400.0f, 300.0f);
        harness.batch.resetQueue (400, 300);
        meter.plotHistory (ctx, x, y, w, h, lo, hi, [] (const HistoryRecord* r) { return r->momentaryLufs; },
                           c.maxRecords, meterInk, 0.5f, 1.5f);
        const DecodedBatch batch = decodeBatch (harness.batch);

        if (c.expectedPoints == 0)
        {
            EXPECT_EQ (batch.vertexCount, 0) << c.records << " of " << c.maxRecords;
            continue;
        }
        // n plotted points give n − 1 segments, and the newest always ends exactly at x + w.
        ASSERT_EQ ((int) batch.segments.size(), c.expectedPoints - 1) << c.records << " of " << c.maxRecords;
        EXPECT_NEAR (batch.segments.front().a.x, x + c.firstXFraction * w, 1e-3f);
        EXPECT_NEAR (batch.segments.back().b.x, x + w, 1e-3f);
        EXPECT_NEAR (batch.segments.front().width, 3.0f, 1e-3f);  // width times line weight
        const float newest = -40.0f + (float) (c.records - 1);
        EXPECT_NEAR (batch.segments.back().b.y, y + h - (newest - lo) / (hi - lo) * h, 1e-3f);
        EXPECT_TRUE (colourIs (batch.segments.front().colourA, meterInk, 0.5f));
    }
}

TEST (MeterBase, HistoryPlotClampsValuesAndTreatsNoValueAsTheBottom)
{
    ContentHarness harness;
    const float values[] = { -30.0f, -120.0f, -99.0f, -98.0f, 20.0f, -20.0f, -60.0f };
    for (float v : values)
    {
        HistoryRecord r;
        r.shortTermLufs = v;
        harness.meters.history.push_back (r);
    }
    PlainMeter meter;
    const DrawContext ctx = harness.context (0.0f, 0.0f, 400.0f, 300.0f);
    harness.batch.resetQueue (400, 300);
    meter.plotHistory (ctx, 0.0f, 0.0f, 100.0f, 50.0f, -40.0f, 0.0f,
                       [] (const HistoryRecord* r) { return r->shortTermLufs; }, 7, meterInk, 1.0f, 1.0f);
    const DecodedBatch batch = decodeBatch (harness.batch);
    // Seven records with maxRecords 7 fill the width in six segments.
    ASSERT_EQ (batch.segments.size(), 6u);

    // Traced with lo −40, hi 0, h 50. −30 is 10/40 = 0.25 of the height, 50 − 12.5 = 37.5. −120
    // and −99 are no value and go to 50. −98 is a value but clamps to lo, so it also lands at 50.
    // +20 clamps to 0. −20 is half, 25. −60 clamps to 50.
    const float expectedY[] = { 37.5f, 50.0f, 50.0f, 50.0f, 0.0f, 25.0f, 50.0f };
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR (batch.segments[i].a.y, expectedY[i], 1e-3f) << i;
    EXPECT_NEAR (batch.segments[5].b.y, expectedY[6], 1e-3f);

    // A zero range plots at the bottom instead of dividing by zero.
    harness.batch.resetQueue (400, 300);
    // lo equals hi, so the mapping has a zero range.
    meter.plotHistory (ctx, 0.0f, 0.0f, 100.0f, 50.0f, -10.0f, -10.0f,
                       [] (const HistoryRecord* r) { return r->shortTermLufs; }, 6, meterInk, 1.0f, 1.0f);
    const DecodedBatch flat = decodeBatch (harness.batch);
    // Every decoded vertex must be finite, which a division by the zero range would break.
    EXPECT_TRUE (flat.allFinite);
    for (const auto& s : flat.segments)
        EXPECT_NEAR (s.a.y, 50.0f, 1e-3f);
}

TEST (MeterBase, HistoryPlotStartsAtTheFirstRecordWithAValue)
{
    // Histories as written since a reset (N: no value, -120), plotted into the last
    // maxRecords = 8 positions of a 70 px wide plot (10 px per record).
    constexpr float N = -120.0f;
    struct Case
    {
        const char* name;
        std::vector<float> values;
        int firstDrawn;  // index of the first plotted record; -1 for no line
    };
    // N marks records written before the first gated value. A value from before the window still
    // makes the window draw from its first slot, starting on the floor.
    const Case cases[] = {
        { "no value for the first blocks", { N, N, N, -20.0f, -21.0f, -22.0f }, 3 },
        { "-99 is no value, -98.9 is one", { -99.0f, -98.9f, -30.0f }, 1 },  // -98.9 clamps to lo
        { "a single record with a value", { N, N, N, N, -20.0f }, -1 },
        { "never a value", { N, N, N, N, N, N, N, N, N, N }, -1 },
        { "no value in the middle stays on the floor", { N, -20.0f, N, N, -24.0f }, 1 },
        // The first value lies before the window: the window is drawn whole,
        // starting on the floor.
        { "a value before the window", { N, -20.0f, N, N, N, N, N, N, N, -30.0f, -28.0f }, 3 },
        { "values only after the window starts", { N, N, N, N, N, N, N, N, -30.0f, -28.0f }, 8 },
    };
    constexpr int maxRecords = 8;
    const float x = 10.0f, y = 20.0f, w = 70.0f, h = 40.0f, lo = -40.0f, hi = 0.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ContentHarness harness;
        for (float v : c.values)
        {
            HistoryRecord r;
            r.momentaryLufs = v;
            harness.meters.history.push_back (r);
        }
        PlainMeter meter;
        const DrawContext ctx = harness.context (0.0f, 0.0f, 400.0f, 300.0f);
        harness.batch.resetQueue (400, 300);
        meter.plotHistory (ctx, x, y, w, h, lo, hi, [] (const HistoryRecord* r) { return r->momentaryLufs; },
                           maxRecords, meterInk, 1.0f, 1.0f);
        const DecodedBatch batch = decodeBatch (harness.batch);
        if (c.firstDrawn < 0)
        {
            EXPECT_EQ (batch.vertexCount, 0);
            continue;
        }

        const int size = (int) c.values.size();
        const int n = std::min (size, maxRecords);
        // Points run from firstDrawn to the newest, so the segment count is size − firstDrawn − 1.
        ASSERT_EQ ((int) batch.segments.size(), size - c.firstDrawn - 1);
        // Each record keeps its place: the newest on the right edge.
        const int position = c.firstDrawn - (size - n) + maxRecords - n;
        EXPECT_NEAR (batch.segments.front().a.x, x + (float) position * w / (float) (maxRecords - 1), 1e-3f);
        EXPECT_NEAR (batch.segments.back().b.x, x + w, 1e-3f);
        const float v = c.values[(size_t) c.firstDrawn];
        // For −98.9 in the second case the fraction is negative and clamps to 0, putting the first
        // point on the bottom edge.
        const float expectedY = y + h - std::clamp ((v - lo) / (hi - lo), 0.0f, 1.0f) * h;  // no value: lo
        EXPECT_NEAR (batch.segments.front().a.y, expectedY, 1e-3f);
    }
}

TEST (MeterFactory, MakesTheLevelAndTruePeakMeters)
{
    // Id 100 must yield an M_Level and 101 an M_TruePeak; a null or different type fails the cast.
    EXPECT_NE (dynamic_cast<M_Level*> (createMeter (100).get()), nullptr);
    EXPECT_NE (dynamic_cast<M_TruePeak*> (createMeter (101).get()), nullptr);
}
