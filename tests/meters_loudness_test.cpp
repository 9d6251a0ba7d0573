// The loudness meter and the loudness history meter, drawn into a decoded batch,
// and the history accessors they and the other meters plot with.

#include "engine/KavoProcessor.h"
#include "meters/HistoryAccessors.h"
#include "meters/M_LoudHist.h"
#include "meters/M_Loudness.h"
#include "render/Canvas.h"
#include "render/Palette.h"
#include "support/ContentHarness.h"
#include "support/Signals.h"
#include "support/TileChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace kavo;
using namespace kavo::test;

namespace
{

// Its width is below 1.1 × its height (400 < 660), so the loudness meter lays out in rows.
constexpr TileBox narrowTile { 10.0f, 20.0f, 400.0f, 600.0f };
// 900 ≥ 1.1 × 420 = 462, so this tile takes the column layout.
constexpr TileBox wideTile { 5.0f, 40.0f, 900.0f, 420.0f };

// Formats one double with a printf format into a 64-byte buffer. Longer output is cut at 63
// characters, more than any reading here needs. The result is the exact text the meter is expected
// to print.
std::string formatted (const char* printfFormat, double value)
{
    char s[64];
    std::snprintf (s, sizeof (s), printfFormat, value);
    return s;
}

// Returns the first hotspot with the action, or null. The pointer points into frame.hotspots and
// is valid only while the frame lives unchanged.
const Hotspot* hotspotWithAction (const ContentFrame& frame, int action)
{
    for (const auto& h : frame.hotspots)
        if (h.action == action)
            return &h;
    return nullptr;
}

} // namespace

// --- Loudness meter --------------------------------------------------------------

TEST (LoudnessMeter, BeforeAnyGatedBlockValuesReadDashesAndTheTargetStillShows)
{
    for (const TileBox& tile : { narrowTile, wideTile })
    {
        ContentHarness harness;
        M_Loudness meter;
        const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);

        // Momentary, short term, integrated, PLR and MAX S.
        EXPECT_EQ (frame.textsEqualTo ("--.-").size(), 5u) << tile.w;
        // The loudness range prints 0.0 rather than the no-value dashes.
        EXPECT_NE (frame.findText ("0.0"), nullptr);  // the loudness range
        // With the default target index the target line names Spotify and its −14 LUFS even before
        // any loudness exists.
        EXPECT_NE (frame.findText ("SPOTIFY"), nullptr);
        EXPECT_NE (frame.findText ("-14 LUFS"), nullptr);
        for (const auto& t : frame.texts)
            EXPECT_EQ (t.text.find (" LU", t.text.size() - 3), std::string::npos) << "deviation drawn: " << t.text;
    }
}

TEST (LoudnessMeter, ReadingsAreTheStateValuesInTheirFormats)
{
    struct Case
    {
        float momentary, shortTerm, integrated, range, plr, maxShortTerm;
        std::vector<std::string> values;  // momentary, short term, integrated
        std::vector<std::string> lower;   // LRA, PLR, MAX S
    };
    // Readings print with one decimal: −23.46 becomes "-23.5" and −8.74 becomes "-8.7".
    const Case cases[] = {
        { -23.46f, -18.04f, -14.04f, 7.26f, 12.34f, -8.74f, { "-23.5", "-18.0", "-14.0" }, { "7.3", "12.3", "-8.7" } },
        // A value just above -99 is a value; at -99 it is none. PLR waits for an
        // integrated loudness whatever it holds.
        { -98.96f, -99.0f, -120.0f, 0.0f, 12.3f, -99.0f, { "-99.0", "--.-", "--.-" }, { "0.0", "--.-", "--.-" } },
        // Values beyond the usual range are printed, not clamped.
        { 3.25f, -0.04f, -70.0f, 31.0f, 73.0f, 2.0f, { "3.2", "-0.0", "-70.0" }, { "31.0", "73.0", "2.0" } },
    };

    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.meters.momentary = c.momentary;
        harness.meters.shortTerm = c.shortTerm;
        harness.meters.integrated = c.integrated;
        harness.meters.loudnessRange = c.range;
        harness.meters.plr = c.plr;
        harness.meters.maxShortTerm = c.maxShortTerm;
        M_Loudness meter;
        const ContentFrame frame = harness.draw (meter, narrowTile.x, narrowTile.y, narrowTile.w, narrowTile.h);
        const float g = narrowTile.g();

        std::vector<std::string> large, small;
        for (const auto& t : frame.texts)
        {
            if (t.font == monoFont && t.size > 12.0f * g)
                large.push_back (t.text);
            else if (t.font == monoFont && std::fabs (t.size - 11.0f * g) < 1e-3f && t.top < narrowTile.y + narrowTile.h - 40.0f * g)
                small.push_back (t.text);
        }
        // Compared as ordered vectors, so the draw order momentary, short term, integrated must
        // hold too.
        EXPECT_EQ (large, c.values) << c.momentary;
        EXPECT_EQ (small, c.lower) << c.momentary;
    }
}

TEST (LoudnessMeter, ReadingsSitInColumnsOnWideTilesAndInRowsOnNarrowOnes)
{
    for (const TileBox& tile : { narrowTile, wideTile })
    {
        ContentHarness harness;
        harness.meters.momentary = -20.0f;
        harness.meters.shortTerm = -19.0f;
        harness.meters.integrated = -18.0f;
        M_Loudness meter;
        const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);

        const float g = tile.g();
        const bool wide = tile.w >= 1.1f * tile.h;
        // For the narrow tile, min(0.22 × 400, 0.16 × 600) = min(88, 96) = 88 px, unless 14 g is
        // larger.
        float size = std::max (14.0f * g, wide ? std::min (0.3f * tile.h, 0.11f * tile.w)
                                                : std::min (0.22f * tile.w, 0.16f * tile.h));
        // In columns the numbers shrink until each fits its column with a blank after it.
        const float perSize = harness.batch.textWidth ("-00.0 ", 1.0f, monoFont, 0.0f);
        if (wide)
            size = std::min (size, (tile.w - 36.0f * g) / 3.0f / perSize);
        // Row step in the narrow layout: the value's height plus 22 g for its caption and spacing.
        const float pitch = 1.05f * size + 22.0f * g;
        const char* captions[] = { "MOMENTARY", "SHORT TERM", "INTEGRATED" };
        const char* values[] = { "-20.0", "-19.0", "-18.0" };
        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE (testing::Message() << tile.w << " x " << tile.h << ", reading " << i);
            const DecodedText* caption = frame.findText (captions[i]);
            const DecodedText* value = frame.findText (values[i]);
            ASSERT_NE (caption, nullptr);
            ASSERT_NE (value, nullptr);
            // Columns are (w − 36 g) / 3 wide, starting 18 g inside the left edge; rows all start
            // 18 g in.
            const float left = wide ? tile.x + 18.0f * g + (tile.w - 36.0f * g) * (float) i / 3.0f : tile.x + 18.0f * g;
            const float captionTop = wide ? tile.y + 18.0f * g : tile.y + 18.0f * g + (float) i * pitch;
            EXPECT_NEAR (caption->left, left, 1e-2f);
            EXPECT_NEAR (caption->top, captionTop, 1e-2f);
            EXPECT_NEAR (value->left, left, 1e-2f);
            EXPECT_NEAR (value->top, wide ? tile.y + 32.0f * g : captionTop + 13.0f * g, 1e-2f);
            EXPECT_NEAR (value->size, size, 1e-2f);
            // The integrated value uses the palette shade at full alpha; the other two use ink at
            // 0.9.
            EXPECT_TRUE (i == 2 ? colourIs (value->colour, paletteColour (palettes[0], 0.5f), 1.0f)
                                : colourIs (value->colour, meterInk, 0.9f));
        }

        // The lower row: each item placed after the one before it.
        const DecodedText* lra = frame.findText ("LRA");
        const DecodedText* plr = frame.findText ("PLR");
        ASSERT_NE (lra, nullptr);
        ASSERT_NE (plr, nullptr);
        // The lower row sits below the values: in columns 1.25 sizes under the value tops, in rows
        // after three row steps.
        const float lowerTop = wide ? tile.y + 32.0f * g + 1.25f * size : tile.y + 18.0f * g + 3.0f * pitch;
        EXPECT_NEAR (lra->left, tile.x + 18.0f * g, 1e-2f);
        EXPECT_NEAR (lra->top, lowerTop + 2.0f * g, 1e-2f);
        EXPECT_NEAR (plr->top, lowerTop + 2.0f * g, 1e-2f);
        // PLR starts more than 14 g after LRA's right edge, so LRA's own number fits between them.
        EXPECT_GT (plr->left, lra->right + 14.0f * g);
    }
}

TEST (LoudnessMeter, TargetLineShowsTheDeviationInItsColour)
{
    enum Shade { none, palette, alert, ink };
    struct Case
    {
        int target;
        float integrated;
        const char* name;
        const char* loudness;   // nullptr when the target has none
        const char* deviation;  // nullptr when none is drawn
        Shade shade;
    };
    // The deviation is integrated minus target. Within ±1 LU it takes the palette shade, above
    // that alert, below it ink. −12.95 is +1.05 LU, printed "+1.1" in alert. −23.04 against −23 is
    // −0.04, printed "-0.0". An integrated of −99 has no value, so no deviation is drawn.
    const Case cases[] = {
        { 0, -13.0f, "SPOTIFY", "-14 LUFS", "+1.0 LU", palette },    // exactly 1 LU above
        { 0, -12.95f, "SPOTIFY", "-14 LUFS", "+1.1 LU", alert },     // 1.05 LU above
        { 0, -15.0f, "SPOTIFY", "-14 LUFS", "-1.0 LU", palette },
        { 0, -15.05f, "SPOTIFY", "-14 LUFS", "-1.1 LU", ink },
        { 7, -23.04f, "BROADCAST R128", "-23 LUFS", "-0.0 LU", palette },
        { 6, -99.0f, "CLUB", "-7 LUFS", nullptr, none },
        { 8, -16.0f, "NO TARGET", nullptr, nullptr, none },
        { 42, -16.0f, "NO TARGET", nullptr, nullptr, none },          // an index beyond the table reads its end
    };

    const TileBox tile = narrowTile;
    const float g = tile.g();
    // The target line's texts share a top 32 g above the tile's lower edge.
    const float lineTop = tile.y + tile.h - 32.0f * g;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.name << " at " << c.integrated);
        ContentHarness harness;
        harness.meters.targetIndex = c.target;
        harness.meters.integrated = c.integrated;
        M_Loudness meter;
        const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);

        const DecodedText* name = frame.findText (c.name);
        ASSERT_NE (name, nullptr);
        EXPECT_NEAR (name->left, tile.x + 18.0f * g, 1e-2f);
        EXPECT_NEAR (name->top, lineTop + 2.0f * g, 1e-2f);
        EXPECT_TRUE (colourIs (name->colour, meterInk, 0.6f));

        int onLine = 0;
        for (const auto& t : frame.texts)
            onLine += std::fabs (t.top - lineTop) < 3.0f * g ? 1 : 0;
        EXPECT_EQ (onLine, 1 + (c.loudness ? 1 : 0) + (c.deviation ? 1 : 0));

        if (c.loudness != nullptr)
        {
            const DecodedText* loudness = frame.findText (c.loudness);
            ASSERT_NE (loudness, nullptr);
            // The loudness starts 8 g after the name's right edge plus its 1.2 g tracking.
            EXPECT_NEAR (loudness->left, name->right + 1.2f * g + 8.0f * g, 1e-2f);  // after the name's tracking
            EXPECT_NEAR (loudness->top, lineTop, 1e-2f);
            if (c.deviation != nullptr)
            {
                const DecodedText* deviation = frame.findText (c.deviation);
                ASSERT_NE (deviation, nullptr);
                // The deviation follows the loudness after a 12 g gap.
                EXPECT_NEAR (deviation->left, loudness->right + 12.0f * g, 1e-2f);
                const Rgb expected = c.shade == palette ? paletteColour (palettes[0], 0.5f)
                                     : c.shade == alert ? meterAlert
                                                        : meterInk;
                EXPECT_TRUE (colourIs (deviation->colour, expected, 1.0f));
            }
        }
    }
}

TEST (LoudnessMeter, TargetLineAndResetLabelAreTheHotspots)
{
    const TileBox tile = narrowTile;
    const float g = tile.g();
    ContentHarness harness;
    harness.hotspotTile = 4;
    harness.meters.targetIndex = 8;
    M_Loudness meter;
    const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    // Both hotspots exist even with no target chosen.
    ASSERT_EQ (frame.hotspots.size(), 2u);

    struct Expected
    {
        int action;
        float x, y, w, h;
    };
    // The target hotspot is a full-width strip starting 40 g above the tile bottom, 30 g tall. The
    // reset hotspot is 68 g wide and 30 g tall in the top-right corner.
    const Expected expected[] = {
        { nextTargetAction, tile.x, tile.y + tile.h - 40.0f * g, tile.w, 30.0f * g },
        { primaryAction, tile.x + tile.w - 68.0f * g, tile.y, 68.0f * g, 30.0f * g },
    };
    for (const auto& e : expected)
    {
        const Hotspot* h = hotspotWithAction (frame, e.action);
        ASSERT_NE (h, nullptr) << e.action;
        EXPECT_EQ (h->tile, 4);
        EXPECT_NEAR (h->x, e.x, 1e-3f);
        EXPECT_NEAR (h->y, e.y, 1e-3f);
        EXPECT_NEAR (h->w, e.w, 1e-3f);
        EXPECT_NEAR (h->h, e.h, 1e-3f);
    }

    // "RESET" lies inside its hotspot, right-aligned 18 g from the edge.
    const DecodedText* reset = frame.findText ("RESET");
    ASSERT_NE (reset, nullptr);
    EXPECT_NEAR (reset->right + 1.2f * g, tile.x + tile.w - 18.0f * g, 1e-2f);
    EXPECT_NEAR (reset->top, tile.y + 18.0f * g, 1e-3f);
}

TEST (LoudnessMeter, ClicksOnItsHotspotsStepTheTargetOrResetAllMeters)
{
    struct Case
    {
        int action;
        int targetBefore, targetAfter;
        bool resets;
    };
    // Stepping past the last index, 8, wraps to 0. The reset action leaves the target where it
    // was.
    const Case cases[] = {
        { nextTargetAction, 8, 0, false },  // from "No target" to "Spotify"
        { nextTargetAction, 3, 4, false },
        { primaryAction, 3, 3, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "action " << c.action << " from target " << c.targetBefore);
        KavoProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        Canvas canvas (&processor);
        canvas.setTiles ({ 102 });
        // Applies the tile list so the canvas has a tile at index 0 for the event below.
        canvas.applyTileChanges();
        canvas.loudnessTarget.store (c.targetBefore);
        // Fifty history entries and a max short-term of −9 make a reset visible afterwards.
        canvas.meters.history.resize (50);
        canvas.meters.loudness.maxShortTerm = -9.0f;

        canvas.postTileEvent ({ 0, c.action });
        // The event is followed by applyTileChanges before its effect is checked; the target and
        // reset flag are read only after it.
        canvas.applyTileChanges();
        EXPECT_EQ (canvas.loudnessTarget.load(), c.targetAfter);
        EXPECT_EQ (canvas.resetMetersRequested.load(), c.resets);

        // The meter update is where a requested reset takes effect: history cleared, max
        // short-term back to −120. Without a reset the −9 is copied through along with the target
        // index.
        canvas.updateMeterState (1.0 / 60.0);
        EXPECT_EQ (canvas.meters.history.empty(), c.resets);
        EXPECT_EQ (canvas.meters.maxShortTerm, c.resets ? -120.0f : -9.0f);
        EXPECT_EQ (canvas.meters.targetIndex, c.targetAfter);
    }
}

TEST (LoudnessMeter, ShowsWhatTheMeterStateHoldsForRealAudio)
{
    ContentHarness harness;
    SignalFeed feed (harness);
    // A 1 kHz tone at -20 dBFS, then a quieter passage, so every value differs.
    const auto loud = signals::sine (1000.0, 48000.0, 48000, signals::dbToGain (-20.0));
    const auto quiet = signals::sine (1000.0, 48000.0, 48000, signals::dbToGain (-31.0));
    for (int f = 0; f < 360; ++f)
        feed.playFrame (loud, loud);
    for (int f = 0; f < 50; ++f)
        feed.playFrame (quiet, quiet);

    const MeterState& m = harness.meters;
    // Without an integrated value the readings would be dashes and the format checks below would
    // be meaningless.
    ASSERT_GT (m.integrated, -99.0f);
    M_Loudness meter;
    const ContentFrame frame = harness.draw (meter, narrowTile.x, narrowTile.y, narrowTile.w, narrowTile.h);
    for (const float value : { m.momentary, m.shortTerm, m.integrated, m.loudnessRange, m.plr, m.maxShortTerm })
        EXPECT_NE (frame.findText (formatted ("%.1f", value)), nullptr) << value;
    // The deviation is taken against −14, the target of the default index.
    EXPECT_NE (frame.findText (formatted ("%+.1f LU", m.integrated - (-14.0f))), nullptr);
}

TEST (LoudnessMeter, SmallTilesKeepTheirTextsApart)
{
    const TileBox tiles[] = {
        { 0.0f, 0.0f, 213.0f, 133.0f }, { 0.0f, 0.0f, 198.0f, 718.0f }, { 0.0f, 0.0f, 150.0f, 100.0f },
        { 0.0f, 0.0f, 320.0f, 180.0f }, { 0.0f, 0.0f, 958.0f, 538.0f },
    };
    for (const auto& tile : tiles)
        for (int target : { 0, 7 })
        {
            ContentHarness harness;
            harness.meters.momentary = -18.4f;
            harness.meters.shortTerm = -19.3f;
            harness.meters.integrated = -10.6f;
            harness.meters.loudnessRange = 18.9f;
            harness.meters.plr = 16.1f;
            harness.meters.maxShortTerm = -19.3f;
            harness.meters.targetIndex = target;
            M_Loudness meter;
            const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
            // firstOverlappingTexts returns an empty string when no two texts in the frame
            // overlap.
            EXPECT_EQ (firstOverlappingTexts (frame), "") << tile.w << " x " << tile.h << ", target " << target;
            // No text may run past the tile's right edge, at either target.
            for (const auto& t : frame.texts)
                EXPECT_LE (t.right, tile.x + tile.w) << t.text << " on " << tile.w << " x " << tile.h;
        }
}

TEST (LoudnessMeter, ReadingsKeepABlankBetweenThemOnEveryWideTile)
{
    // Wide tiles from 200 to 1000 px across, from the squarest wide shape to a
    // strip, and the tiles of a 1000 px wide editor with three in a row. Where the
    // three numbers would not fit their columns with a character's width between
    // them they shrink together.
    std::vector<TileBox> tiles;
    // 81 widths from 200 to 1000 in steps of 10, each at six aspect ratios, gives 486 tiles, all
    // at least 1.1 times as wide as high.
    for (float w = 200.0f; w <= 1000.0f; w += 10.0f)
        for (float aspect : { 1.1f, 1.3f, 1.6f, 2.0f, 3.0f, 5.0f })
            tiles.push_back ({ 0.0f, 0.0f, w, std::floor (w / aspect) });
    // A middle tile of three across a 1000 px editor, inset by one pixel on each side, at four
    // heights.
    for (float h : { 278.0f, 300.0f, 186.0f, 142.0f })
        tiles.push_back ({ 1000.0f / 3.0f + 1.0f, 1.0f, 1000.0f / 3.0f - 2.0f, h });

    for (const TileBox& tile : tiles)
    {
        SCOPED_TRACE (testing::Message() << tile.w << " x " << tile.h);
        ContentHarness harness;
        harness.meters.momentary = -18.5f;
        harness.meters.shortTerm = -14.0f;
        harness.meters.integrated = -14.4f;
        M_Loudness meter;
        const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);

        const char* values[] = { "-18.5", "-14.0", "-14.4" };
        const DecodedText* numbers[3];
        for (int i = 0; i < 3; ++i)
        {
            numbers[i] = frame.findText (values[i]);
            ASSERT_NE (numbers[i], nullptr) << values[i];
        }
        const float size = numbers[0]->size;
        // The width of one digit at the size actually drawn is the minimum gap the readings must
        // keep.
        const float character = harness.batch.textWidth ("0", size, monoFont, 0.0f);
        for (int i = 1; i < 3; ++i)
        {
            EXPECT_FLOAT_EQ (numbers[i]->size, size);
            // The 0.999 factor allows float rounding in the measured widths.
            EXPECT_GE (numbers[i]->left - numbers[i - 1]->right, character * 0.999f) << values[i - 1] << values[i];
        }
        // The last reading also keeps the 18 g margin on the right.
        EXPECT_LE (numbers[2]->right, tile.x + tile.w - 18.0f * tile.g());
    }
}

// --- Loudness history ----------------------------------------------------------------

namespace
{
struct HistLayout
{
    TileBox tile;
    // g is taken from tile, which is declared first, so member order makes this initialisation
    // valid.
    float g = tile.g();
    float left = tile.x + 38.0f * g;
    float top = tile.y + 32.0f * g;
    // Width and height clamp at zero so tiny tiles give an empty plot rather than a negative one.
    float width = std::max (0.0f, tile.w - 98.0f * g);
    float height = std::max (0.0f, tile.h - 62.0f * g);
    float bottom = top + height;
    // Maps −42 to 0 LUFS onto the plot height: −21 gives half, and values outside clamp to the
    // edges.
    float pos (float v) const { return bottom - std::clamp ((v + 42.0f) / 42.0f, 0.0f, 1.0f) * height; }
};

void addRecords (MeterState& m, int count, float momentary, float shortTerm)
{
    HistoryRecord r;
    r.momentaryLufs = momentary;
    r.shortTermLufs = shortTerm;
    // Appends count copies of one record; a count of 0 adds nothing.
    m.history.insert (m.history.end(), (size_t) count, r);
}

// The plot lines of the history: polylines inside the plot area.
std::vector<DecodedLine> plotLines (const ContentFrame& frame)
{
    // Keeps only lines of at least two points, which are the history polylines.
    std::vector<DecodedLine> lines;
    for (const auto& l : frame.lines)
        if (l.points.size() >= 2)
            lines.push_back (l);
    return lines;
}
} // namespace

TEST (LoudnessHistory, ShowsOneRecordPerScalePixelFrom12To300Seconds)
{
    struct Case
    {
        float width, g;
        int records;
    };
    // Records shown are floor(width / g) held between 120 and 3000. 2000 / 0.7 = 2857.1 gives
    // 2857, 121.9 gives 121, and 9000 / 1.5 = 6000 clamps to 3000. A width of 0 gives the lower
    // bound.
    const Case cases[] = {
        { 100.0f, 1.0f, 120 }, { 120.0f, 1.0f, 120 }, { 121.9f, 1.0f, 121 }, { 2000.0f, 0.7f, 2857 },
        { 3000.0f, 1.0f, 3000 }, { 9000.0f, 1.5f, 3000 }, { 0.0f, 1.0f, 120 }, { 1e30f, 0.7f, 3000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (M_LoudHist::recordsShown (c.width, c.g), c.records) << c.width << " at " << c.g;

    struct TileCase
    {
        TileBox tile;
        const char* label;
        int points;
    };
    // 6,000 records in the history; narrow tiles (under 218 g) show 120 of them,
    // a long strip stops at 3,000.
    const TileCase tiles[] = {
        { { 0.0f, 0.0f, 200.0f, 700.0f }, "LAST 12 S", 120 },
        { { 0.0f, 0.0f, 1400.0f, 700.0f }, "LAST 44 S", 439 },
        { { 0.0f, 0.0f, 3000.0f, 40.0f }, "LAST 300 S", 3000 },
    };
    for (const auto& t : tiles)
    {
        ContentHarness harness;
        addRecords (harness.meters, MeterState::maxHistory, -20.0f, -18.0f);
        M_LoudHist meter;
        const ContentFrame frame = harness.draw (meter, t.tile.x, t.tile.y, t.tile.w, t.tile.h);
        const HistLayout l { t.tile };
        ASSERT_NE (frame.findText (t.label), nullptr) << t.label;
        const auto lines = plotLines (frame);
        // Two polylines, momentary first and short term second, both ending on the right edge at
        // their newest value.
        ASSERT_EQ (lines.size(), 2u);
        for (const auto& line : lines)
        {
            EXPECT_EQ ((int) line.points.size(), t.points);
            EXPECT_NEAR (line.points.front().x, l.left, 1e-2f);
            EXPECT_NEAR (line.points.back().x, l.left + l.width, 1e-2f);
        }
        EXPECT_NEAR (lines[0].points.back().y, l.pos (-20.0f), 1e-3f);
        EXPECT_TRUE (colourIs (lines[0].colour, paletteColour (palettes[0], 0.15f), 0.35f));
        EXPECT_NEAR (lines[1].points.back().y, l.pos (-18.0f), 1e-3f);
        EXPECT_TRUE (colourIs (lines[1].colour, paletteColour (palettes[0], 0.65f), 0.95f));
    }
}

TEST (LoudnessHistory, WithoutEnoughRecordsDrawsOnlyTheGridLabelsAndLines)
{
    const TileBox tile { 10.0f, 20.0f, 700.0f, 400.0f };
    const HistLayout l { tile };
    // Zero or one record is too few for a line, but the grid, labels and integrated number still
    // draw.
    for (int records : { 0, 1 })
    {
        ContentHarness harness;
        addRecords (harness.meters, records, -20.0f, -20.0f);
        harness.meters.integrated = -16.04f;
        harness.meters.shortTerm = -120.0f;
        M_LoudHist meter;
        const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);

        EXPECT_TRUE (plotLines (frame).empty());
        EXPECT_TRUE (frame.batch.discs.empty());  // no short-term value, no dot
        for (const char* label : { "LOUDNESS", "-36", "-30", "-24", "-18", "-12", "-6", "0", "TARGET", "-16.0" })
            EXPECT_NE (frame.findText (label), nullptr) << label;

        int grid = 0, integratedLines = 0, dashes = 0;
        for (const auto& r : frame.batch.rects)
        {
            // Seven grid lines at the seven scale labels from −36 to 0, in steps of 6.
            if (colourIs (r.colour, meterInk, 0.08f))
                ++grid;
            else if (colourIs (r.colour, paletteColour (palettes[0], 0.95f), 0.7f))
            {
                ++integratedLines;
                // The integrated line spans the whole plot at the position of −16.04.
                EXPECT_NEAR (r.y, l.pos (-16.04f), 1e-3f);
                EXPECT_NEAR (r.w, l.width, 1e-3f);
            }
            else if (colourIs (r.colour, meterInk, 0.35f))
            {
                ++dashes;
                // The target dashes sit at the −14 of the default target.
                EXPECT_NEAR (r.y, l.pos (-14.0f), 1e-3f);
            }
        }
        EXPECT_EQ (grid, 7);
        EXPECT_EQ (integratedLines, 1);
        EXPECT_GT (dashes, 1);
    }
}

TEST (LoudnessHistory, NoValueAndValuesOutsideThePlotGoToItsEdgesButNumbersStayExact)
{
    const TileBox tile { 10.0f, 20.0f, 700.0f, 400.0f };
    const HistLayout l { tile };
    ContentHarness harness;
    addRecords (harness.meters, 1, -30.0f, -30.0f);
    // With the first record this makes 61 records: one at −30, then 30 of no value, then 30
    // outside the plot on both lines.
    addRecords (harness.meters, 30, -120.0f, -99.0f);
    addRecords (harness.meters, 30, 3.0f, -50.0f);
    harness.meters.integrated = -55.25f;
    harness.meters.shortTerm = -50.0f;
    harness.meters.targetIndex = 8;  // no target line
    M_LoudHist meter;
    const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);

    const auto lines = plotLines (frame);
    ASSERT_EQ (lines.size(), 2u);
    for (const auto& line : lines)
    {
        ASSERT_EQ (line.points.size(), 61u);
        // Index 0 holds −30; indexes 1 to 30 are no value on both lines and lie on the floor.
        for (size_t i = 1; i <= 30; ++i)
            EXPECT_NEAR (line.points[i].y, l.bottom, 1e-3f) << i;  // -120 and -99 are no value
    }
    EXPECT_NEAR (lines[0].points.back().y, l.top, 1e-3f);           // +3 LUFS at the top
    EXPECT_NEAR (lines[1].points.back().y, l.bottom, 1e-3f);        // -50 at the bottom

    // The integrated line sits at the bottom; its number tells the value.
    const DecodedText* number = frame.findText ("-55.2");
    ASSERT_NE (number, nullptr);
    // The number keeps its 6 g offset above the line it labels.
    EXPECT_NEAR (number->top, l.bottom - 6.0f * l.g, 1e-3f);
    EXPECT_EQ (frame.findText ("TARGET"), nullptr);
    ASSERT_EQ (frame.batch.discs.size(), 1u);
    // The short-term dot sits on the right edge at the clamped −50 position, 2.5 g in radius.
    EXPECT_NEAR (frame.batch.discs[0].centre.x, l.left + l.width, 1e-3f);
    EXPECT_NEAR (frame.batch.discs[0].centre.y, l.bottom, 1e-3f);
    EXPECT_NEAR (frame.batch.discs[0].radius, 2.5f * l.g, 1e-3f);
}

TEST (LoudnessHistory, LinesStartAtTheFirstRecordWithAValueAfterAReset)
{
    // A tone through the measurement chain, a reset, then one more second: the
    // first three blocks after the reset carry no loudness yet (-120). Both lines
    // begin at the fourth record, at its value, not with a stroke from the floor.
    ContentHarness harness;
    SignalFeed feed (harness);
    const auto tone = signals::sine (1000.0, 48000.0, 48000, signals::dbToGain (-20.0));
    for (int f = 0; f < 60; ++f)
        feed.playFrame (tone, tone);
    feed.requestMeterReset();
    for (int f = 0; f < 60; ++f)
        feed.playFrame (tone, tone);
    const auto& history = harness.meters.history;
    ASSERT_GE (history.size(), 9u);
    // Records 0 to 2 after the reset carry no loudness; record 3 is the first with a value.
    ASSERT_EQ (history[2].momentaryLufs, -120.0f);
    ASSERT_EQ (history[2].shortTermLufs, -120.0f);
    ASSERT_GT (history[3].momentaryLufs, -99.0f);

    const TileBox tile { 10.0f, 20.0f, 700.0f, 400.0f };
    const HistLayout l { tile };
    M_LoudHist meter;
    const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    const auto lines = plotLines (frame);
    ASSERT_EQ (lines.size(), 2u);
    const int shown = M_LoudHist::recordsShown (l.width, l.g);
    const int n = (int) history.size();
    // Same slot rule as the base plot, with first drawn index 3: slot 3 + shown − n, spaced width
    // / (shown − 1).
    const float firstX = l.left + (float) (3 + shown - n) * l.width / (float) (shown - 1);
    const float firstValues[] = { history[3].momentaryLufs, history[3].shortTermLufs };
    for (size_t k = 0; k < 2; ++k)
    {
        SCOPED_TRACE (k == 0 ? "momentary" : "short term");
        EXPECT_EQ ((int) lines[k].points.size(), n - 3);
        EXPECT_NEAR (lines[k].points.front().x, firstX, 1e-2f);
        EXPECT_NEAR (lines[k].points.front().y, l.pos (firstValues[k]), 1e-3f);
        // The first point lies above the lower quarter, so the line starts at its value rather
        // than rising from the floor.
        EXPECT_LT (lines[k].points.front().y, l.bottom - 0.25f * l.height);
        EXPECT_NEAR (lines[k].points.back().x, l.left + l.width, 1e-2f);
    }
}

TEST (LoudnessHistory, TargetLabelMovesClearOfTheIntegratedNumber)
{
    const TileBox tile { 10.0f, 20.0f, 700.0f, 400.0f };
    const HistLayout l { tile };
    struct Case
    {
        float integrated;
        bool labelAtItsLine;
    };
    // The Spotify target of -14 LUFS; the number sits 6 g above its own line.
    const Case cases[] = {
        { -30.0f, true }, { -16.5f, true }, { -14.6f, false }, { -14.0f, false }, { -13.5f, false },
        { -12.0f, true }, { -120.0f, true },
    };
    for (const auto& c : cases)
    {
        ContentHarness harness;
        harness.meters.integrated = c.integrated;
        M_LoudHist meter;
        const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
        const DecodedText* label = frame.findText ("TARGET");
        ASSERT_NE (label, nullptr);
        EXPECT_NEAR (label->left, l.left + l.width + 6.0f * l.g, 1e-2f);
        // At its line means the label's top is 6 g above the −14 position.
        EXPECT_EQ (std::fabs (label->top - (l.pos (-14.0f) - 6.0f * l.g)) < 1e-3f, c.labelAtItsLine) << c.integrated;
        EXPECT_EQ (firstOverlappingTexts (frame), "") << c.integrated;
    }
}

TEST (LoudnessHistory, TilesTooSmallForThePlotDrawNothingInsideOut)
{
    // From a 1-pixel tile to a short strip, each too small in at least one direction for the plot.
    const TileBox tiles[] = {
        { 3.0f, 4.0f, 1.0f, 1.0f }, { 0.0f, 0.0f, 40.0f, 30.0f }, { 0.0f, 0.0f, 60.0f, 600.0f },
        { 0.0f, 0.0f, 600.0f, 40.0f }, { 0.0f, 0.0f, 213.0f, 133.0f },
    };
    for (const auto& tile : tiles)
    {
        ContentHarness harness;
        addRecords (harness.meters, 500, -23.0f, -21.0f);
        harness.meters.integrated = -22.0f;
        harness.meters.shortTerm = -21.0f;
        M_LoudHist meter;
        const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
        // Every vertex stays finite even where the plot size clamps to zero.
        EXPECT_TRUE (frame.batch.allFinite);
        EXPECT_EQ (firstInsideOutQuad (frame), "") << tile.w << " x " << tile.h;
        // The history tile never offers a hotspot, whatever its size.
        EXPECT_TRUE (frame.hotspots.empty());
    }
}

// --- History accessors ----------------------------------------------------------------

TEST (HistoryAccessors, EachReadsItsOwnField)
{
    HistoryRecord r;
    r.momentaryLufs = -1.0f;
    r.shortTermLufs = -2.0f;
    r.truePeakDb = -3.0f;
    r.samplePeakDb = -4.0f;
    r.rmsLDb = -5.0f;
    r.rmsRDb = -6.0f;
    r.correlation = -7.0f;
    r.peakToShortTerm = -8.0f;

    // Each field holds a different value, so an accessor reading the wrong field fails. Only four
    // of the eight fields have accessors checked here.
    const std::pair<HistoryAccessor, float> cases[] = {
        { historyMomentary, -1.0f }, { historyShortTerm, -2.0f }, { historyCorrelation, -7.0f },
        { historyPeakToShortTerm, -8.0f },
    };
    for (const auto& [accessor, expected] : cases)
        EXPECT_EQ (accessor (&r), expected);
}
