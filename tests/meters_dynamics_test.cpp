// The dynamics, status and numbers meters, drawn into a decoded batch from
// meter states set field by field; steady frames of these and of the tonal
// balance meter allocate nothing.

#include "meters/M_Dynamics.h"
#include "meters/M_Numbers.h"
#include "meters/M_Status.h"
#include "render/Palette.h"
#include "support/SteadyDrawAllocations.h"
#include "support/ContentHarness.h"
#include "support/TileChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace kavo;
using namespace kavo::test;

namespace
{

// Draws each meter through a ContentHarness whose meter state the test fills in field by field,
// then reads the decoded frame's texts, lines, rectangles and hotspots. It checks them against
// layout formulas scaled by the tile's g factor. The helpers narrow a frame to the texts of one
// font and size, and expectIntact and expectTidy bundle the geometric checks that the small-tile
// tests share. Each case builds a fresh harness and meter, so no state carries from one case to
// the next. Status rows are also checked without drawing, through M_Status::buildRows. wideTile
// sits off the origin, so any position that ignored the tile's x or y would fail the checks.
constexpr TileBox wideTile { 10.0f, 20.0f, 900.0f, 420.0f };

// Tiles too small for the layout formulas: nothing may turn inside out or stop
// being finite.
const TileBox sliverTiles[] = {
    { 3.0f, 4.0f, 1.0f, 1.0f }, { 0.0f, 0.0f, 40.0f, 30.0f }, { 0.0f, 0.0f, 60.0f, 600.0f }, { 0.0f, 0.0f, 600.0f, 40.0f },
};

// The smallest tiles of real layouts (3 x 3, four columns and one + four in the
// smallest editor, 3 x 3 at 640 x 360, a narrow column): texts must stay apart
// and inside the tile.
const TileBox smallTiles[] = {
    { 0.0f, 0.0f, 173.0f, 95.0f }, { 0.0f, 0.0f, 130.0f, 286.0f }, { 0.0f, 0.0f, 104.0f, 143.0f },
    { 0.0f, 0.0f, 213.0f, 120.0f }, { 0.0f, 0.0f, 180.0f, 480.0f },
};

// The texts of a frame in one font and size, in drawing order.
std::vector<DecodedText> textsOfSize (const ContentFrame& frame, int font, float size)
{
    std::vector<DecodedText> out;
    // Size matches with a relative tolerance of one in a thousand plus a small absolute floor, so
    // a size of 24 accepts anything within 0.0241 and a size of zero still matches itself.
    for (const auto& t : frame.texts)
        if (t.font == font && std::fabs (t.size - size) < 1e-3f * size + 1e-4f)
            out.push_back (t);
    return out;
}

// Keeps only the strings, in the same order, so decoded texts can be compared with EXPECT_EQ
// against literal lists.
std::vector<std::string> strings (const std::vector<DecodedText>& texts)
{
    std::vector<std::string> out;
    for (const auto& t : texts)
        out.push_back (t.text);
    return out;
}

void expectIntact (const ContentFrame& frame, const TileBox& tile)
{
    // Finite vertices and no inside-out quad are all that a sliver tile must keep; the streamed
    // message names the tile size.
    EXPECT_TRUE (frame.batch.allFinite) << tile.w << " x " << tile.h;
    EXPECT_EQ (firstInsideOutQuad (frame), "") << tile.w << " x " << tile.h;
}

// Every vertex finite, no rectangle inside out, no text off the tile's sides or
// over another text.
void expectTidy (const ContentFrame& frame, const TileBox& tile)
{
    // The trace labels every failure below with the tile size, since the callers loop over several
    // tiles.
    SCOPED_TRACE (testing::Message() << tile.w << " x " << tile.h);
    expectIntact (frame, tile);
    EXPECT_EQ (firstOverlappingTexts (frame), "");
    EXPECT_EQ (firstTextOffTheSides (frame, tile), "");
}

} // namespace

// --- Dynamics -----------------------------------------------------------------

namespace
{
// Mirrors the dynamics plot area: margins of 38 g on the left, 16 g on the right, 62 g on top and
// 30 g at the bottom, all scaled by the tile's g.
struct DynamicsLayout
{
    TileBox tile;
    // Members are initialised in declaration order, so g must stay after tile and before every
    // member that uses it; moving it would read it before it is set.
    float g = tile.g();
    float left = tile.x + 38.0f * g;
    float top = tile.y + 62.0f * g;
    float width = tile.w - 54.0f * g;
    float height = tile.h - 92.0f * g;
    float bottom = top + height;
    // Maps a value in LU to a y: 0 lands on bottom and 24 on top, with values outside clamped. So
    // 6 gives bottom minus a quarter of the height, 40 gives top and -120 gives bottom.
    float pos (float v) const { return bottom - std::clamp (v / 24.0f, 0.0f, 1.0f) * height; }
};

// The three figures: mono texts at 24 g, PSR, PLR and crest in that order.
std::vector<DecodedText> figures (const ContentFrame& frame, const TileBox& tile)
{
    // The order of PSR, PLR and crest rests on drawing order, which textsOfSize keeps.
    return textsOfSize (frame, monoFont, 24.0f * tile.g());
}
} // namespace

TEST (DynamicsMeter, BeforeAnyRecordFiguresReadZeroAndDashesAndNoHistoryIsDrawn)
{
    ContentHarness harness;
    M_Dynamics meter;
    const ContentFrame frame = harness.draw (meter, wideTile.x, wideTile.y, wideTile.w, wideTile.h);

    // With nothing measured, the middle figure shows dashes while PSR and crest show 0.0, and
    // neither a history line nor a hotspot is drawn.
    EXPECT_EQ (strings (figures (frame, wideTile)), (std::vector<std::string> { "0.0", "--.-", "0.0" }));
    EXPECT_TRUE (frame.lines.empty());
    EXPECT_TRUE (frame.hotspots.empty());
    for (const char* label : { "DYNAMICS", "PSR", "PLR", "CREST", "0", "6", "12", "18", "24", "PEAK TO SHORT-TERM, LU" })
        EXPECT_NE (frame.findText (label), nullptr) << label;
}

TEST (DynamicsMeter, CrestIsThePeakHoldOverTheMeanRmsOnceTheLeftHoldHasAValue)
{
    struct Case
    {
        float peakHoldL, peakHoldR, rmsL, rmsR;
        const char* crest;
    };
    // Crest is the larger of the two holds minus the mean of the two RMS values. For example,
    // max(-98.9, -6) = -6 and mean(-20, -24) = -22 give 16.0, and -1.5 against -13.5 gives 12.0. A
    // left hold of -99 or -120 forces 0.0 whatever the right channel holds.
    const Case cases[] = {
        { -120.0f, -120.0f, -120.0f, -120.0f, "0.0" },
        { -120.0f, -3.0f, -120.0f, -20.0f, "0.0" },  // only the right channel carries signal
        { -99.0f, -6.0f, -30.0f, -20.0f, "0.0" },    // -99 is no value yet
        { -98.9f, -6.0f, -20.0f, -24.0f, "16.0" },   // the larger hold counts
        { -1.5f, -3.0f, -13.0f, -14.0f, "12.0" },
        { 0.5f, -0.5f, -3.0f, -4.0f, "4.0" },
    };
    for (const auto& c : cases)
    {
        // A fresh harness per case keeps one case's holds from feeding the next.
        ContentHarness harness;
        harness.meters.peakHoldL = c.peakHoldL;
        harness.meters.peakHoldR = c.peakHoldR;
        harness.meters.rmsL = c.rmsL;
        harness.meters.rmsR = c.rmsR;
        M_Dynamics meter;
        const ContentFrame frame = harness.draw (meter, wideTile.x, wideTile.y, wideTile.w, wideTile.h);
        const auto values = figures (frame, wideTile);
        // Asserting three figures first keeps values[2] in range if a figure goes missing.
        ASSERT_EQ (values.size(), 3u);
        EXPECT_EQ (values[2].text, c.crest) << c.peakHoldL << " / " << c.peakHoldR;
    }
}

TEST (DynamicsMeter, FiguresFollowEachOtherWithTheirCaptionsInTheirColours)
{
    ContentHarness harness;
    // PSR 11.26 prints as 11.3 and PLR 13.04 as 13.0, with integrated set alongside PLR; the crest
    // stays 0.0 because the peak holds keep their defaults.
    harness.meters.psr = 11.26f;
    harness.meters.integrated = -14.0f;
    harness.meters.plr = 13.04f;
    M_Dynamics meter;
    const TileBox tile = wideTile;
    const float g = tile.g();
    const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);

    const auto values = figures (frame, tile);
    ASSERT_EQ (strings (values), (std::vector<std::string> { "11.3", "13.0", "0.0" }));
    // PSR takes the palette colour at 0.5, while PLR and crest use the meter ink.
    EXPECT_TRUE (colourIs (values[0].colour, paletteColour (palettes[0], 0.5f), 0.95f));
    EXPECT_TRUE (colourIs (values[1].colour, meterInk, 0.92f));
    EXPECT_TRUE (colourIs (values[2].colour, meterInk, 0.92f));

    // Value, 6 g, caption, 18 g, next value; the caption's trailing tracking
    // belongs to its width.
    const char* captions[] = { "PSR", "PLR", "CREST" };
    // The pen starts at the 16 g margin. After each caption it advances by the caption's 1.2 g
    // trailing tracking and the 18 g gap, so each value's left is checked against where the
    // previous caption ended.
    float pen = tile.x + 16.0f * g;
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (captions[i]);
        const DecodedText* caption = frame.findText (captions[i]);
        ASSERT_NE (caption, nullptr);
        EXPECT_NEAR (values[(size_t) i].left, pen, 1e-2f);
        // Values sit 28 g and captions 40 g below the tile top.
        EXPECT_NEAR (values[(size_t) i].top, tile.y + 28.0f * g, 1e-3f);
        EXPECT_NEAR (caption->left, values[(size_t) i].right + 6.0f * g, 1e-2f);
        EXPECT_NEAR (caption->top, tile.y + 40.0f * g, 1e-3f);
        EXPECT_TRUE (colourIs (caption->colour, meterInk, 0.45f));
        pen = caption->right + 1.2f * g + 18.0f * g;
    }
}

TEST (DynamicsMeter, HistoryOfPeakToShortTermSpansZeroTo24)
{
    const TileBox tile = wideTile;
    // Aggregate initialisation sets only tile; every other member derives from it.
    const DynamicsLayout l { tile };
    ContentHarness harness;
    // 200 records: 6 LU, no value, far above the scale, then 12 LU.
    HistoryRecord r;
    r.shortTermLufs = -14.0f;
    r.peakToShortTerm = 6.0f;
    harness.meters.history.assign (20, r);
    // Here the -120 records still carry a short-term loudness, so they are plotted, clamped to the
    // floor, rather than skipped as leading no-value records are in the next test.
    r.peakToShortTerm = -120.0f;
    harness.meters.history.insert (harness.meters.history.end(), 30, r);
    r.peakToShortTerm = 40.0f;
    harness.meters.history.insert (harness.meters.history.end(), 50, r);
    r.peakToShortTerm = 12.0f;
    harness.meters.history.insert (harness.meters.history.end(), 100, r);
    M_Dynamics meter;
    const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);

    // One polyline covers the whole history: 20 + 30 + 50 + 100 = 200 points, the last pinned to
    // the plot's right edge.
    ASSERT_EQ (frame.lines.size(), 1u);
    const DecodedLine& line = frame.lines[0];
    ASSERT_EQ (line.points.size(), 200u);
    EXPECT_TRUE (colourIs (line.colour, paletteColour (palettes[0], 0.6f), 0.95f));
    EXPECT_NEAR (line.points.back().x, l.left + l.width, 1e-2f);
    EXPECT_NEAR (line.points[0].y, l.pos (6.0f), 1e-3f);
    // Index 20 is the first -120 record, clamped to the floor; index 60 lies in the 40 LU run
    // (indices 50 to 99) and is clamped to the top.
    EXPECT_NEAR (line.points[20].y, l.pos (0.0f), 1e-3f);
    EXPECT_NEAR (line.points[60].y, l.pos (24.0f), 1e-3f);
    EXPECT_NEAR (line.points.back().y, l.pos (12.0f), 1e-3f);

    // Five grid lines at 0, 6, ..., 24 across the plot.
    int grid = 0;
    // Grid rectangles are told apart by the faint ink alpha and must come bottom up, the n-th at n
    // times 6 LU; any other rectangle in that colour would break the count of five.
    for (const auto& rect : frame.batch.rects)
        if (colourIs (rect.colour, meterInk, 0.08f))
        {
            EXPECT_NEAR (rect.x, l.left, 1e-3f);
            EXPECT_NEAR (rect.w, l.width, 1e-3f);
            EXPECT_NEAR (rect.y, l.pos (6.0f * (float) grid), 1e-3f);
            ++grid;
        }
    EXPECT_EQ (grid, 5);
}

TEST (DynamicsMeter, HistoryStartsAtTheFirstRecordWithAShortTermLoudness)
{
    // The measurement chain writes a peak to short-term value of 0 while a block
    // has no short-term loudness (the first three blocks after a reset, silence):
    // those records are no value, and the line starts after the leading ones
    // instead of rising from the floor. Silence after the first value still plots
    // on the floor.
    struct Case
    {
        const char* name;
        std::vector<float> shortTerm;  // per record; the value is 10 LU where there is one
        int firstDrawn;                // -1: no line
    };
    // Both N and S are below -99, so the loop below gives their records a peak to short-term value
    // of 0, as the measurement chain writes.
    constexpr float N = -120.0f, S = -120.691f;  // no short-term yet; silence
    // Silence before the first value is skipped as well. In the second case records 3 and 4 are
    // silence, so of 7 records only the last 2 are drawn.
    const Case cases[] = {
        { "first blocks after a reset", { N, N, N, -20.0f, -20.0f, -20.0f }, 3 },
        { "silence after the reset", { N, N, N, S, S, -30.0f, -30.0f }, 5 },
        { "silence later on", { N, N, N, -20.0f, S, S, -20.0f }, 3 },
        { "nothing measured yet", { N, N, N, S, S, S }, -1 },
    };
    const TileBox tile = wideTile;
    const DynamicsLayout l { tile };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ContentHarness harness;
        for (float s : c.shortTerm)
        {
            HistoryRecord r;
            r.shortTermLufs = s;
            r.peakToShortTerm = s > -99.0f ? 10.0f : 0.0f;
            harness.meters.history.push_back (r);
        }
        M_Dynamics meter;
        const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
        if (c.firstDrawn < 0)
        {
            EXPECT_TRUE (frame.lines.empty());
            continue;
        }
        ASSERT_EQ (frame.lines.size(), 1u);
        const auto& points = frame.lines[0].points;
        // The point count is the number of records from firstDrawn on, so a line that rose from
        // the floor would carry extra points and fail here.
        ASSERT_EQ (points.size(), c.shortTerm.size() - (size_t) c.firstDrawn);
        EXPECT_NEAR (points.front().y, l.pos (10.0f), 1e-3f);
        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_NEAR (points[i].y, l.pos (c.shortTerm[i + (size_t) c.firstDrawn] > -99.0f ? 10.0f : 0.0f), 1e-3f) << i;
    }
}

TEST (DynamicsMeter, SmallTilesKeepFiguresInsideAndNothingInsideOut)
{
    const auto draw = [] (const TileBox& tile)
    {
        ContentHarness harness;
        harness.meters.psr = 13.6f;
        harness.meters.integrated = -13.3f;
        harness.meters.plr = 13.6f;
        harness.meters.peakHoldL = -0.1f;
        harness.meters.rmsL = harness.meters.rmsR = -15.0f;
        HistoryRecord r;
        r.shortTermLufs = -14.0f;
        r.peakToShortTerm = 14.0f;
        harness.meters.history.assign (400, r);
        M_Dynamics meter;
        return harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    };
    // Real small tiles must stay tidy; slivers need only stay finite and right side out, since
    // their texts cannot fit.
    for (const TileBox& tile : smallTiles)
        expectTidy (draw (tile), tile);
    for (const TileBox& tile : sliverTiles)
        expectIntact (draw (tile), tile);
}

// --- Status ---------------------------------------------------------------------

namespace
{
// The value of the row with a caption, or an empty string when the row is absent.
std::string rowValue (const MeterState& m, float monoCompat, const std::string& caption, bool* alert = nullptr)
{
    // buildRows fills the fixed array of maxRows and returns how many rows it filled, so only the
    // first count entries are read.
    M_Status::Row rows[M_Status::maxRows];
    const int count = M_Status::buildRows (m, monoCompat, rows);
    for (int i = 0; i < count; ++i)
        if (caption == rows[i].caption)
        {
            // The flag is written only for a matching row, so an absent row leaves the caller's
            // value untouched.
            if (alert != nullptr)
                *alert = rows[i].alert;
            return rows[i].value;
        }
    return {};
}

// The row captions of a drawn status table, top to bottom.
std::vector<std::string> drawnRowCaptions (const ContentFrame& frame, float g)
{
    // Captions are the sans texts at 9 g. g is passed in rather than derived, so callers must give
    // the tile's scale.
    return strings (textsOfSize (frame, sansFont, 9.0f * g));
}
} // namespace

TEST (StatusMeter, RowValuesAndTheirAlertThresholds)
{
    constexpr uint64_t most = std::numeric_limits<uint64_t>::max();
    // Each case sets the state through a plain function pointer, which captureless lambdas convert
    // to; monoCompat is passed apart because buildRows takes it separately from MeterState.
    struct Case
    {
        const char* caption;
        void (*set) (MeterState&, float& monoCompat);
        const char* value;
        bool alert;
    };
    // Thresholds sit between neighbouring cases. A sample peak of -0.05 is fine and -0.04 alerts;
    // -99 reads as no value, while -98.99 prints. A mono sum of -3.01 prints -3.0 yet alerts, so
    // the limit follows the unrounded value, and a DC offset of -1.010% passes the 1 percent
    // limit.
    const Case cases[] = {
        { "SAMPLE PEAK", [] (MeterState& m, float&) { m.samplePeakMax = -0.05f; }, "-0.05 dBFS", false },
        { "SAMPLE PEAK", [] (MeterState& m, float&) { m.samplePeakMax = -0.04f; }, "-0.04 dBFS", true },
        { "SAMPLE PEAK", [] (MeterState& m, float&) { m.samplePeakMax = -99.0f; }, "--", false },
        { "SAMPLE PEAK", [] (MeterState& m, float&) { m.samplePeakMax = -98.99f; }, "-98.99 dBFS", false },
        { "TRUE PEAK", [] (MeterState& m, float&) { m.truePeakMax = -0.05f; }, "-0.05 dBTP", false },
        { "TRUE PEAK", [] (MeterState& m, float&) { m.truePeakMax = 1.234f; }, "1.23 dBTP", true },
        { "TRUE PEAK", [] (MeterState& m, float&) { m.truePeakMax = -120.0f; }, "--", false },
        { "OVERS L / R", [] (MeterState&, float&) {}, "0 / 0", false },
        { "OVERS L / R", [] (MeterState& m, float&) { m.oversR = 3; }, "0 / 3", true },
        // Counters beyond the signed range print whole, and a pair whose sum
        // wraps to zero still raises the alert.
        { "OVERS L / R", [] (MeterState& m, float&) { m.oversL = most; m.oversR = 1; }, "18446744073709551615 / 1", true },
        { "DC OFFSET", [] (MeterState& m, float&) { m.dcL = 0.01f; m.dcR = -0.005f; }, "1.000% / -0.500%", false },
        { "DC OFFSET", [] (MeterState& m, float&) { m.dcR = -0.0101f; }, "0.000% / -1.010%", true },
        { "MONO SUM", [] (MeterState&, float& mono) { mono = -3.0f; }, "-3.0 dB", false },
        { "MONO SUM", [] (MeterState&, float& mono) { mono = -3.01f; }, "-3.0 dB", true },
        { "MONO SUM", [] (MeterState&, float& mono) { mono = 0.0f; }, "+0.0 dB", false },
        { "MIN CORRELATION", [] (MeterState& m, float&) { m.correlationMin = 0.0f; }, "+0.00", false },
        { "MIN CORRELATION", [] (MeterState& m, float&) { m.correlationMin = -0.01f; }, "-0.01", true },
        { "BALANCE", [] (MeterState& m, float&) { m.balance = -0.254f; }, "-25%", false },
        { "BALANCE", [] (MeterState& m, float&) { m.balance = 1.0f; }, "+100%", false },
        { "RATE / BUFFER", [] (MeterState& m, float&) { m.sampleRate = 44100.0; m.blockSize = 512; }, "44100 Hz / 512", false },
        { "INPUT", [] (MeterState& m, float&) { m.numChannels = 1; }, "MONO", false },
        { "INPUT", [] (MeterState& m, float&) { m.numChannels = 2; }, "STEREO", false },
        { "HOST", [] (MeterState& m, float&) { m.bpmValid = true; m.bpm = 128.04f; m.playing = true; }, "128.0 BPM PLAYING", false },
        { "HOST", [] (MeterState& m, float&) { m.bpmValid = true; m.bpm = 90.0f; }, "90.0 BPM STOPPED", false },
        { "HOST", [] (MeterState& m, float&) { m.bpm = 90.0f; }, "", false },  // no tempo, no row
        { "SINCE RESET", [] (MeterState& m, float&) { m.sinceReset = 3725.9; }, "01:02:05", false },
        { "SINCE RESET", [] (MeterState& m, float&) { m.sinceReset = 59.999; }, "00:00:59", false },
        { "SINCE RESET", [] (MeterState& m, float&) { m.sinceReset = 360000.0; }, "100:00:00", false },
        { "SINCE RESET", [] (MeterState& m, float&) { m.sinceReset = -4.0; }, "00:00:00", false },
        { "SINCE RESET", [] (MeterState& m, float&) { m.sinceReset = std::nan (""); }, "00:00:00", false },
    };
    // Elapsed time truncates rather than rounds: 3725.9 s is 1 h 2 min 5 s and shows 01:02:05.
    // Hours grow past two digits, so 360000 s shows 100:00:00, and negative and NaN times show
    // zeros.
    for (const auto& c : cases)
    {
        MeterState m;
        float monoCompat = 0.0f;
        c.set (m, monoCompat);
        // Starting from the opposite of the expected flag means a flag left unwritten fails the
        // check instead of passing by chance.
        bool alert = ! c.alert;
        EXPECT_EQ (rowValue (m, monoCompat, c.caption, &alert), c.value) << c.caption;
        // An expected empty string means the row is absent, and rowValue then leaves the flag
        // alone.
        if (*c.value != 0)
        {
            EXPECT_EQ (alert, c.alert) << c.caption << " " << c.value;
        }
    }
}

TEST (StatusMeter, RowsSitOnTheirPitchWithValuesInTheirColours)
{
    const TileBox tile { 10.0f, 20.0f, 500.0f, 400.0f };
    const float g = tile.g();
    ContentHarness harness;
    // Only TRUE PEAK, the second row, is over its limit, so the colour check expects meterAlert at
    // index 1 alone.
    harness.meters.truePeakMax = 0.3f;  // alert
    harness.meters.samplePeakMax = -1.0f;
    M_Status meter;
    const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);

    const auto captions = textsOfSize (frame, sansFont, 9.0f * g);
    const auto values = textsOfSize (frame, monoFont, 11.0f * g);
    // There are ten rows, not eleven, because bpmValid stays false and the HOST row is left out.
    ASSERT_EQ (captions.size(), 10u);
    ASSERT_EQ (values.size(), 10u);
    for (size_t i = 0; i < captions.size(); ++i)
    {
        // Rows step by 17 g from 40 g below the tile top. Captions sit 3 g lower than their value,
        // and values end at the 16 g right margin.
        const float rowTop = tile.y + 40.0f * g + (float) i * 17.0f * g;
        EXPECT_NEAR (captions[i].left, tile.x + 16.0f * g, 1e-2f);
        EXPECT_NEAR (captions[i].top, rowTop + 3.0f * g, 1e-3f);
        EXPECT_NEAR (values[i].right, tile.x + tile.w - 16.0f * g, 1e-2f);
        EXPECT_NEAR (values[i].top, rowTop, 1e-3f);
        EXPECT_TRUE (colourIs (values[i].colour, i == 1 ? meterAlert : meterInk, 0.9f)) << captions[i].text;
    }
    EXPECT_EQ (values[0].text, "-1.00 dBFS");
    EXPECT_EQ (values[1].text, "0.30 dBTP");

    int separators = 0;
    for (const auto& r : frame.batch.rects)
        separators += colourIs (r.colour, meterInk, 0.06f) && std::fabs (r.w - (tile.w - 32.0f * g)) < 1e-3f ? 1 : 0;
    EXPECT_EQ (separators, 10);
}

TEST (StatusMeter, ShortTilesDropRowsFromTheEndAndTheHostRowNeedsATempo)
{
    const std::vector<std::string> all = { "SAMPLE PEAK", "TRUE PEAK", "OVERS L / R", "DC OFFSET", "MONO SUM",
                                           "MIN CORRELATION", "BALANCE", "RATE / BUFFER", "INPUT", "HOST", "SINCE RESET" };
    struct Case
    {
        TileBox tile;  // all at a text scale of 1: w * h = 380 * 380
        bool tempo;
        int rows;      // counted from "SAMPLE PEAK": a row fits while 40 + 17 (i + 1) < h - 16
    };
    // These counts follow from the rule above with g = 1. For h = 200 the limit is 184: 40 + 17 ×
    // 8 = 176 fits and 193 does not, so 8 rows. h = 190 leaves 174 for 7, h = 100 leaves 84 for 2,
    // and h = 40 leaves 24, below the first row's 57.
    const Case cases[] = {
        { { 0.0f, 0.0f, 380.0f, 380.0f }, true, 11 },
        { { 0.0f, 0.0f, 380.0f, 380.0f }, false, 10 },
        { { 0.0f, 0.0f, 722.0f, 200.0f }, true, 8 },
        { { 0.0f, 0.0f, 760.0f, 190.0f }, false, 7 },
        { { 0.0f, 0.0f, 1444.0f, 100.0f }, false, 2 },
        { { 0.0f, 0.0f, 3610.0f, 40.0f }, true, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.tile.w << " x " << c.tile.h << (c.tempo ? " with" : " without") << " tempo");
        // The row counts assume g is 1, so a tile with a different scale fails here before its
        // rows are compared.
        ASSERT_NEAR (c.tile.g(), 1.0f, 1e-6f);
        ContentHarness harness;
        harness.meters.bpmValid = c.tempo;
        M_Status meter;
        const ContentFrame frame = harness.draw (meter, c.tile.x, c.tile.y, c.tile.w, c.tile.h);

        std::vector<std::string> expected;
        for (const auto& caption : all)
            if (c.tempo || caption != "HOST")
                expected.push_back (caption);
        // Rows drop from the end of the list, after HOST has been removed when there is no tempo.
        expected.resize ((size_t) c.rows);
        EXPECT_EQ (drawnRowCaptions (frame, 1.0f), expected);
    }
}

TEST (StatusMeter, ResetLabelIsTheOnlyHotspot)
{
    const TileBox tile { 10.0f, 20.0f, 500.0f, 400.0f };
    const float g = tile.g();
    ContentHarness harness;
    // hotspotTile is passed through to the hotspot, so the 3 set here must come back in h.tile.
    harness.hotspotTile = 3;
    M_Status meter;
    const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);

    ASSERT_EQ (frame.hotspots.size(), 1u);
    const Hotspot& h = frame.hotspots[0];
    EXPECT_EQ (h.action, primaryAction);
    EXPECT_EQ (h.tile, 3);
    // The hotspot is the 66 g by 30 g box in the tile's top right corner.
    EXPECT_NEAR (h.x, tile.x + tile.w - 66.0f * g, 1e-3f);
    EXPECT_NEAR (h.y, tile.y, 1e-3f);
    EXPECT_NEAR (h.w, 66.0f * g, 1e-3f);
    EXPECT_NEAR (h.h, 30.0f * g, 1e-3f);

    const DecodedText* reset = frame.findText ("RESET");
    ASSERT_NE (reset, nullptr);
    // The label's right edge plus its 1.2 g trailing tracking meets the 16 g right margin, and its
    // left edge must stay inside the hotspot.
    EXPECT_NEAR (reset->right + 1.2f * g, tile.x + tile.w - 16.0f * g, 1e-2f);
    EXPECT_GE (reset->left, h.x);
}

TEST (StatusMeter, NarrowTilesShrinkValuesRatherThanRunIntoCaptions)
{
    const auto draw = [] (const TileBox& tile)
    {
        ContentHarness harness;
        // Seven-digit over counts, two negative DC offsets, a tempo row and a running clock make
        // long values that must shrink rather than reach their captions.
        harness.meters.dcL = -0.00353f;
        harness.meters.dcR = -0.00247f;
        harness.meters.oversL = 1234567;
        harness.meters.oversR = 7654321;
        harness.meters.bpmValid = true;
        harness.meters.sinceReset = 4000.0;
        M_Status meter;
        return harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    };
    for (const TileBox& tile : smallTiles)
        expectTidy (draw (tile), tile);
    for (const TileBox& tile : sliverTiles)
        expectIntact (draw (tile), tile);
}

// --- Numbers ---------------------------------------------------------------------

TEST (NumbersMeter, GridFollowsTheTileShape)
{
    struct Case
    {
        float w, h;
        int columns, rows;
    };
    // gridFor chooses three columns when w is more than 1.6 h, two when it is more than 0.6 h, and
    // one otherwise. So the boundary cases of exactly 640 and 240 for h = 400 fall to the narrower
    // grid.
    const Case cases[] = {
        { 800.0f, 400.0f, 3, 2 },  // twice as wide as high
        { 641.0f, 400.0f, 3, 2 },
        { 640.0f, 400.0f, 2, 3 },  // exactly 1.6 h is not wider than it
        { 400.0f, 400.0f, 2, 3 },  // square
        { 241.0f, 400.0f, 2, 3 },
        { 240.0f, 400.0f, 1, 6 },  // exactly 0.6 h
        { 100.0f, 600.0f, 1, 6 },  // tall
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.w << " x " << c.h);
        const M_Numbers::Grid grid = M_Numbers::gridFor (c.w, c.h);
        EXPECT_EQ (grid.columns, c.columns);
        EXPECT_EQ (grid.rows, c.rows);

        // Drawn: items fill the grid row by row.
        ContentHarness harness;
        harness.meters.shortTerm = -13.4f;
        harness.meters.integrated = -14.25f;
        harness.meters.truePeakMax = -1.234f;
        harness.meters.plr = 12.99f;
        harness.meters.correlation = 0.5f;
        harness.meters.loudnessRange = 6.04f;
        M_Numbers meter;
        const TileBox tile { 0.0f, 0.0f, c.w, c.h };
        const float g = tile.g();
        const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);

        // Cells share the tile inside 16 g margins. The text size is the smaller of 0.28 of a
        // cell's width and 0.45 of its height, so wide cells are limited by height and narrow ones
        // by width.
        const float cellWidth = (c.w - 32.0f * g) / (float) c.columns;
        const float cellHeight = (c.h - 32.0f * g) / (float) c.rows;
        const float size = std::min (0.28f * cellWidth, 0.45f * cellHeight);
        // 12.99 prints as 13.0, and a positive correlation keeps its plus sign.
        const char* values[] = { "-13.4", "-14.2", "-1.23", "13.0", "+0.50", "6.0" };
        for (int i = 0; i < 6; ++i)
        {
            const DecodedText* value = frame.findText (values[i]);
            ASSERT_NE (value, nullptr) << values[i];
            // Items fill the grid row by row: with three columns the fifth item, i = 4, sits in
            // column 1 of row 1.
            const int column = i % c.columns, row = i / c.columns;
            EXPECT_NEAR (value->left, 16.0f * g + (float) column * cellWidth, 1e-2f) << values[i];
            // Each value is centred vertically in its cell: its top is the cell top plus half the
            // cell height minus half the text size.
            EXPECT_NEAR (value->top, 16.0f * g + (float) row * cellHeight + cellHeight / 2.0f - size / 2.0f, 1e-2f) << values[i];
            EXPECT_NEAR (value->size, size, 1e-3f * size);
        }
        EXPECT_EQ (firstOverlappingTexts (frame), "");
    }
}

TEST (NumbersMeter, ValuesReadDashesWithoutAValueAndAlertBeyondTheirLimits)
{
    enum Shade { ink, palette, alert };
    struct Case
    {
        const char* caption;
        void (*set) (MeterState&);
        const char* value;
        Shade shade;
    };
    // Short term shows dashes at -99 but prints -98.94 as -98.9. PLR shows dashes until integrated
    // loudness has a value. A correlation of -0.004 prints -0.00 yet alerts, since the value
    // itself is below zero.
    const Case cases[] = {
        { "SHORT TERM LUFS", [] (MeterState&) {}, "--.-", ink },
        { "SHORT TERM LUFS", [] (MeterState& m) { m.shortTerm = -99.0f; }, "--.-", ink },
        { "SHORT TERM LUFS", [] (MeterState& m) { m.shortTerm = -98.94f; }, "-98.9", ink },
        { "INTEGRATED LUFS", [] (MeterState&) {}, "--.-", palette },
        { "INTEGRATED LUFS", [] (MeterState& m) { m.integrated = -23.0f; }, "-23.0", palette },
        { "TRUE PEAK dBTP", [] (MeterState&) {}, "--.--", ink },
        { "TRUE PEAK dBTP", [] (MeterState& m) { m.truePeakMax = -0.05f; }, "-0.05", ink },
        { "TRUE PEAK dBTP", [] (MeterState& m) { m.truePeakMax = -0.04f; }, "-0.04", alert },
        { "PLR", [] (MeterState& m) { m.plr = 12.0f; }, "--.-", ink },  // no integrated loudness yet
        { "PLR", [] (MeterState& m) { m.plr = 12.0f; m.integrated = -20.0f; }, "12.0", ink },
        { "CORRELATION", [] (MeterState&) {}, "+0.00", ink },
        { "CORRELATION", [] (MeterState& m) { m.correlation = -0.004f; }, "-0.00", alert },
        { "LRA", [] (MeterState&) {}, "0.0", ink },
    };

    // 800 x 400 is wider than 1.6 h, so all six items sit in a 3 by 2 grid and every caption is
    // drawn.
    const TileBox tile { 0.0f, 0.0f, 800.0f, 400.0f };
    const float g = tile.g();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.caption << " " << c.value);
        ContentHarness harness;
        c.set (harness.meters);
        M_Numbers meter;
        const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);

        // The value is the large text below its caption.
        const DecodedText* caption = frame.findText (c.caption);
        ASSERT_NE (caption, nullptr);
        const DecodedText* value = nullptr;
        // The value is the mono text left-aligned with its caption and 14 g below the caption's
        // top; if several match, the last one wins.
        for (const auto& t : frame.texts)
            if (t.font == monoFont && std::fabs (t.left - caption->left) < 1e-3f && std::fabs (t.top - caption->top - 14.0f * g) < 1e-2f)
                value = &t;
        ASSERT_NE (value, nullptr);
        EXPECT_EQ (value->text, c.value);
        // Integrated loudness uses the palette colour at 0.5 whether or not it has a value; alerts
        // use meterAlert and everything else meter ink.
        const Rgb expected = c.shade == palette ? paletteColour (palettes[0], 0.5f) : c.shade == alert ? meterAlert : meterInk;
        EXPECT_TRUE (colourIs (value->colour, expected, 0.95f));
    }
}

TEST (NumbersMeter, SmallTilesShrinkCaptionsToTheirCells)
{
    const auto draw = [] (const TileBox& tile)
    {
        ContentHarness harness;
        harness.meters.shortTerm = -13.4f;
        harness.meters.integrated = -13.3f;
        harness.meters.truePeakMax = 0.31f;
        harness.meters.plr = 13.6f;
        harness.meters.correlation = 0.41f;
        M_Numbers meter;
        return harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    };
    for (const TileBox& tile : smallTiles)
        expectTidy (draw (tile), tile);
    for (const TileBox& tile : sliverTiles)
    {
        const ContentFrame frame = draw (tile);
        expectIntact (frame, tile);
        // Sliver tiles also draw no hotspots.
        EXPECT_TRUE (frame.hotspots.empty());
    }
}

// --- All four ----------------------------------------------------------------------

TEST (DynamicsStatusBalanceNumbers, SteadyFramesAllocateNothing)
{
    ContentHarness harness;
    HistoryRecord record;
    record.shortTermLufs = -18.0f;
    record.peakToShortTerm = 9.0f;
    // A 4000-record history, an integrated loudness and a valid tempo give the meters a line to
    // plot and rows to show while steady frames are counted.
    harness.meters.history.assign (4000, record);
    harness.meters.integrated = -19.0f;
    harness.meters.bpmValid = true;
    harness.dt = 0.1f;

    // One harness serves all four ids, so each meter draws from the same state.
    for (int id : { 110, 111, 112, 113 })
    {
        auto meter = createMeter (id);
        // Any allocation during a steady frame makes the count non-zero, and the id in the message
        // names the meter that failed.
        EXPECT_EQ (steadyDrawAllocations (harness, *meter, wideTile.x, wideTile.y, wideTile.w, wideTile.h), 0) << "meter " << id;
    }
}
