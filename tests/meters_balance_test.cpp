// The tonal balance meter: band bins at the common rates and at rates whose
// spectrum ends below the top bands, band levels, smoothing over odd time steps
// and non-numbers, the genre guide, its geometry and small tiles.

#include "engine/KavoProcessor.h"
#include "meters/M_Balance.h"
#include "render/Canvas.h"
#include "render/Palette.h"
#include "support/ContentHarness.h"
#include "support/TileChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace kavo;
using namespace kavo::test;

namespace
{

constexpr size_t numMagnitudes = FeatureAnalyser::numMagnitudes;
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

struct BalanceLayout
{
    TileBox tile;
    float g = tile.g();
    float left = tile.x + 36.0f * g;
    float top = tile.y + 40.0f * g;
    float width = tile.w - 52.0f * g;
    float height = tile.h - 72.0f * g;
    float bottom = top + height;
    float column = width / 7.0f;
    float pos (float v) const { return bottom - std::clamp ((v + 18.0f) / 36.0f, 0.0f, 1.0f) * height; }
};

constexpr TileBox tile { 10.0f, 20.0f, 700.0f, 420.0f };

// A meter whose levels are set and stay put: a draw with a time step of 0 keeps
// primed levels where they are.
struct HeldLevels
{
    ContentHarness harness;
    M_Balance meter;

    explicit HeldLevels (std::initializer_list<float> levels)
    {
        std::copy (levels.begin(), levels.end(), meter.levels);
        meter.primed = true;
        harness.dt = 0.0f;
    }

    ContentFrame draw (const TileBox& t = tile) { return harness.draw (meter, t.x, t.y, t.w, t.h); }
};

// The flat rectangles of a frame in a colour, in drawing order.
std::vector<DecodedQuad> rectsIn (const ContentFrame& frame, const Rgb& colour, float alpha)
{
    std::vector<DecodedQuad> out;
    for (const auto& r : frame.batch.rects)
        if (colourIs (r.colour, colour, alpha))
            out.push_back (r);
    return out;
}

} // namespace

TEST (BalanceBands, BinsOfEachBandAtTheCommonRates)
{
    struct Case
    {
        double rate;
        M_Balance::BinRange bins[7];
    };
    // lo = max(1, trunc(edge / width)), hi = trunc(next edge / width); width = rate / 8192.
    const Case cases[] = {
        { 48000.0, { { 3, 10 }, { 10, 25 }, { 25, 68 }, { 68, 256 }, { 256, 682 }, { 682, 1706 }, { 1706, 3413 } } },
        { 44100.0, { { 3, 11 }, { 11, 27 }, { 27, 74 }, { 74, 278 }, { 278, 743 }, { 743, 1857 }, { 1857, 3715 } } },
    };
    for (const auto& c : cases)
        for (int band = 0; band < 7; ++band)
        {
            const auto bins = M_Balance::bandBins (balanceBandEdges[band], balanceBandEdges[band + 1], c.rate, numMagnitudes);
            EXPECT_EQ (bins.lo, c.bins[band].lo) << c.rate << " band " << band;
            EXPECT_EQ (bins.hi, c.bins[band].hi) << c.rate << " band " << band;
        }
}

TEST (BalanceBands, BandsBeyondTheSpectrumOrWithoutOneAreEmpty)
{
    struct Case
    {
        float lowEdge, highEdge;
        double rate;
        size_t magnitudes;
        int lo, hi;  // lo >= hi: empty
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        // At 22.05 kHz the air band runs into the last bin, which is never read.
        { 10000.0f, 20000.0f, 22050.0, numMagnitudes, 3715, 4096 },
        // At 8 kHz the spectrum ends at 4 kHz: high and air lie beyond it.
        { 4000.0f, 10000.0f, 8000.0, numMagnitudes, 4096, 4096 },
        { 10000.0f, 20000.0f, 8000.0, numMagnitudes, 4096, 4096 },
        { 1500.0f, 4000.0f, 8000.0, numMagnitudes, 1536, 4096 },
        // No spectrum yet, or a spectrum of one bin.
        { 400.0f, 1500.0f, 48000.0, 0, 0, 0 },
        { 400.0f, 1500.0f, 48000.0, 1, 0, 0 },
        // Unusable rates.
        { 400.0f, 1500.0f, 0.0, numMagnitudes, 0, 0 },
        { 400.0f, 1500.0f, -48000.0, numMagnitudes, 0, 0 },
        { 400.0f, 1500.0f, std::nan (""), numMagnitudes, 0, 0 },
        { 400.0f, 1500.0f, inf, numMagnitudes, 0, 0 },
        // A rate so high that every band falls into bin 0 (never read).
        { 20.0f, 60.0f, 1e12, numMagnitudes, 1, 0 },
    };
    for (const auto& c : cases)
    {
        const auto bins = M_Balance::bandBins (c.lowEdge, c.highEdge, c.rate, c.magnitudes);
        EXPECT_EQ (bins.lo, c.lo) << c.lowEdge << " at " << c.rate << " over " << c.magnitudes;
        EXPECT_EQ (bins.hi, c.hi) << c.lowEdge << " at " << c.rate << " over " << c.magnitudes;
        EXPECT_GE (bins.lo, 0);
        EXPECT_LE (bins.hi, (int) c.magnitudes - 1 < 0 ? 0 : (int) c.magnitudes - 1);
    }
}

TEST (BalanceBands, LevelIsTheEnergyPerOctaveOfTheBandsBins)
{
    // Bins of 1.0 in the middle of MID (bins 68..255 at 48 kHz), on the Nyquist
    // bin and on DC: only the band's own bins count.
    std::vector<float> mags (numMagnitudes, 0.0f);
    mags[0] = 1.0f;
    mags[100] = 1.0f;
    mags[200] = 1.0f;
    mags[numMagnitudes - 1] = 1.0f;
    const float octaves = std::log2 (1500.0f / 400.0f);
    EXPECT_NEAR (M_Balance::bandLevel (mags.data(), mags.size(), 48000.0, 3), 10.0f * std::log10 (2.0f / octaves), 1e-4f);
    EXPECT_NEAR (M_Balance::bandLevel (mags.data(), mags.size(), 48000.0, 0), -200.0f, 1e-3f);
    EXPECT_NEAR (M_Balance::bandLevel (mags.data(), mags.size(), 48000.0, 6), -200.0f, 1e-3f);

    // No spectrum at all reads silence.
    for (int band = 0; band < 7; ++band)
        EXPECT_NEAR (M_Balance::bandLevel (nullptr, 0, 48000.0, band), -200.0f, 1e-3f) << band;
}

TEST (BalanceMeter, OnSilenceEveryBarIsEmptyAndEveryMarkSitsOnTheZeroLine)
{
    ContentHarness harness;  // the analyser's magnitudes are all 0
    M_Balance meter;
    const ContentFrame frame = harness.draw (meter, tile.x, tile.y, tile.w, tile.h);
    const BalanceLayout l { tile };

    EXPECT_TRUE (meter.primed);
    for (float level : meter.levels)
        EXPECT_EQ (level, 0.0f);

    // Bars of bands whose 0 dB lies within 4 dB of the "ELECTRONIC" target (SUB,
    // MID, HI MID) are bright, the others dim; all are empty.
    std::vector<DecodedQuad> bars;
    for (const auto& r : frame.batch.rects)
        if (colourIs (r.colour, paletteColour (palettes[0], 0.6f), r.colour.a))
            bars.push_back (r);
    const auto marks = rectsIn (frame, paletteColour (palettes[0], 0.95f), 1.0f);
    ASSERT_EQ (bars.size(), 7u);
    ASSERT_EQ (marks.size(), 7u);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_NEAR (bars[(size_t) i].colour.a, i == 0 || i == 3 || i == 4 ? 0.85f : 0.45f, 1e-6f) << i;
        EXPECT_NEAR (bars[(size_t) i].h, 0.0f, 1e-4f) << i;
        EXPECT_NEAR (bars[(size_t) i].y, l.pos (0.0f), 1e-3f) << i;
        EXPECT_NEAR (marks[(size_t) i].y, l.pos (0.0f) - l.g, 1e-3f) << i;
    }
}

TEST (BalanceMeter, LevelsFollowTheSpectrumAtTheirRateForEveryTimeStep)
{
    // A first draw on silence primes every level at 0; then SUB carries energy
    // and LOW to HIGH stay silent, so SUB's relative level is far above 0.
    struct Case
    {
        float dt;
        float share;  // of the way from 0 to the new relative level, in one draw
    };
    const Case cases[] = {
        { 1.0f / 60.0f, 0.01f }, { 0.1f, 0.06f }, { 0.0f, 0.0f }, { -0.5f, 0.0f },
        { 2.0f, 1.0f }, { 1e30f, 1.0f }, { notANumber, 0.0f }, { std::numeric_limits<float>::infinity(), 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "dt " << c.dt);
        M_Balance meter;
        std::vector<float> mags (numMagnitudes, 0.0f);
        meter.update (mags.data(), mags.size(), 48000.0, 1.0f / 60.0f);
        mags[5] = 1.0f;  // 29 Hz
        const float sub = M_Balance::bandLevel (mags.data(), mags.size(), 48000.0, 0);
        const float target = sub - (-200.0f);
        meter.update (mags.data(), mags.size(), 48000.0, c.dt);

        EXPECT_NEAR (meter.levels[0], c.share * target, 1e-3f * target);
        for (int i = 1; i < 7; ++i)
            EXPECT_EQ (meter.levels[i], 0.0f) << i;
    }
}

TEST (BalanceMeter, RelativeLevelsStopAt40DecibelsBelowTheMean)
{
    // LOW to HIGH carry energy, SUB and AIR none: their relative levels are -40.
    M_Balance meter;
    std::vector<float> mags (numMagnitudes, 0.0f);
    for (int k = 10; k < 1706; ++k)
        mags[(size_t) k] = 0.1f;
    meter.update (mags.data(), mags.size(), 48000.0, 1.0f / 60.0f);
    EXPECT_EQ (meter.levels[0], -40.0f);
    EXPECT_EQ (meter.levels[6], -40.0f);
    float mean = 0.0f;
    for (int i = 1; i <= 5; ++i)
        mean += meter.levels[i] / 5.0f;
    EXPECT_NEAR (mean, 0.0f, 1e-4f);
}

TEST (BalanceMeter, ANonNumberInTheSpectrumHoldsTheLevelsInsteadOfPoisoningThem)
{
    M_Balance meter;
    std::vector<float> mags (numMagnitudes, 0.0f);
    for (int k = 3; k < 3413; ++k)
        mags[(size_t) k] = 0.01f * (float) (k % 7 + 1);
    meter.update (mags.data(), mags.size(), 48000.0, 1.0f / 60.0f);
    float before[7];
    std::copy (std::begin (meter.levels), std::end (meter.levels), before);

    // In the mean (MID) or outside it (AIR).
    for (float bad : { notANumber, std::numeric_limits<float>::infinity() })
        for (size_t bin : { (size_t) 100, (size_t) 2000 })
        {
            auto poisoned = mags;
            poisoned[bin] = bad;
            meter.update (poisoned.data(), poisoned.size(), 48000.0, 1.0f / 60.0f);
            for (int i = 0; i < 7; ++i)
                EXPECT_EQ (meter.levels[i], before[i]) << bad << " in bin " << bin << ", band " << i;
        }

    // Once the spectrum is clean again the levels move on from where they were.
    mags[20] = 1.0f;  // LOW
    for (int f = 0; f < 600; ++f)
        meter.update (mags.data(), mags.size(), 48000.0, 1.0f / 60.0f);
    EXPECT_GT (meter.levels[1], before[1] + 1.0f);

    // A meter whose first spectrum is not a number starts from 0.
    M_Balance fresh;
    auto poisoned = mags;
    poisoned[100] = notANumber;
    fresh.update (poisoned.data(), poisoned.size(), 48000.0, 1.0f / 60.0f);
    EXPECT_TRUE (fresh.primed);
    for (float level : fresh.levels)
        EXPECT_TRUE (std::isfinite (level));
}

TEST (BalanceMeter, GuideBarAndMarkOfABandAgainstItsTarget)
{
    // LOW of "ELECTRONIC" targets +8 dB: within 4 dB the bar is bright.
    struct Case
    {
        float level;
        float barAlpha;
    };
    const Case cases[] = {
        { 4.0f, 0.85f }, { 3.9f, 0.45f }, { 12.0f, 0.85f }, { 12.5f, 0.45f }, { -6.0f, 0.45f }, { 30.0f, 0.45f },
    };
    const BalanceLayout l { tile };
    const Rgb bar = paletteColour (palettes[0], 0.6f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "level " << c.level);
        HeldLevels held { 0.0f, c.level, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        const ContentFrame frame = held.draw();
        const float columnLeft = l.left + l.column;

        const auto guides = rectsIn (frame, paletteColour (palettes[0], 0.5f), 0.1f);
        ASSERT_EQ (guides.size(), 7u);
        EXPECT_NEAR (guides[1].x, columnLeft + 0.12f * l.column, 1e-3f);
        EXPECT_NEAR (guides[1].w, 0.76f * l.column, 1e-3f);
        EXPECT_NEAR (guides[1].y, l.pos (12.0f), 1e-3f);
        EXPECT_NEAR (guides[1].y + guides[1].h, l.pos (4.0f), 1e-3f);

        const auto bars = rectsIn (frame, bar, c.barAlpha);
        const auto it = std::find_if (bars.begin(), bars.end(),
                                      [&] (const DecodedQuad& r) { return std::fabs (r.x - (columnLeft + 0.25f * l.column)) < 1e-3f; });
        ASSERT_NE (it, bars.end());
        EXPECT_NEAR (it->w, 0.5f * l.column, 1e-3f);
        EXPECT_NEAR (std::min (it->y, it->y + it->h), std::min (l.pos (0.0f), l.pos (c.level)), 1e-3f);
        EXPECT_NEAR (std::max (it->y, it->y + it->h), std::max (l.pos (0.0f), l.pos (c.level)), 1e-3f);

        const auto marks = rectsIn (frame, paletteColour (palettes[0], 0.95f), 1.0f);
        ASSERT_EQ (marks.size(), 7u);
        EXPECT_NEAR (marks[1].y, l.pos (c.level) - l.g, 1e-3f);
        EXPECT_NEAR (marks[1].h, 2.0f * l.g, 1e-3f);
    }
}

TEST (BalanceMeter, GenreLabelCyclesThroughTheGenresAndIsTheHotspot)
{
    const char* expected[] = { "ELECTRONIC", "HIP HOP", "POP", "ROCK", "ACOUSTIC", "ELECTRONIC" };
    HeldLevels held { 0, 0, 0, 0, 0, 0, 0 };
    const float g = tile.g();
    for (const char* name : expected)
    {
        const ContentFrame frame = held.draw();
        const DecodedText* label = frame.findText (name);
        ASSERT_NE (label, nullptr) << name;
        EXPECT_NEAR (label->right + 1.2f * g, tile.x + tile.w - 16.0f * g, 1e-2f);
        EXPECT_TRUE (colourIs (label->colour, meterInk, 0.6f));

        // "GUIDE" ends 8 g before the name (whose width counts its trailing tracking).
        const DecodedText* guide = frame.findText ("GUIDE");
        ASSERT_NE (guide, nullptr);
        EXPECT_NEAR (guide->right + 1.2f * g, label->left - 8.0f * g, 1e-2f);

        ASSERT_EQ (frame.hotspots.size(), 1u);
        const Hotspot& h = frame.hotspots[0];
        EXPECT_EQ (h.action, primaryAction);
        EXPECT_NEAR (h.x, tile.x + tile.w - 136.0f * g, 1e-3f);
        EXPECT_NEAR (h.w, 136.0f * g, 1e-3f);
        EXPECT_NEAR (h.h, 30.0f * g, 1e-3f);
        EXPECT_LE (h.x, guide->left);

        held.meter.action (primaryAction);
    }

    // Other codes leave the genre alone.
    held.meter.action (nextTargetAction);
    held.meter.action (0);
    EXPECT_EQ (held.meter.genre, 1);
}

TEST (BalanceMeter, AClickOnTheGenreLabelAlsoResetsAllMeters)
{
    KavoProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    Canvas canvas (&processor);
    canvas.setTiles ({ 112 });
    canvas.applyTileChanges();
    canvas.meters.history.resize (50);
    canvas.meters.loudness.maxShortTerm = -9.0f;

    canvas.postTileEvent ({ 0, primaryAction });
    canvas.applyTileChanges();
    EXPECT_TRUE (canvas.resetMetersRequested.load());
    canvas.updateMeterState (1.0 / 60.0);
    EXPECT_TRUE (canvas.meters.history.empty());
    EXPECT_EQ (canvas.meters.maxShortTerm, -120.0f);

    ASSERT_EQ (canvas.tileSlots.size(), 1u);
    const auto* meter = dynamic_cast<const M_Balance*> (canvas.tileSlots[0].content.get());
    ASSERT_NE (meter, nullptr);
    EXPECT_EQ (meter->genre, 1);
}

TEST (BalanceMeter, SmallTilesKeepHeaderAndBandNamesApart)
{
    const TileBox smallTiles[] = {
        { 0.0f, 0.0f, 173.0f, 95.0f }, { 0.0f, 0.0f, 130.0f, 286.0f }, { 0.0f, 0.0f, 104.0f, 143.0f },
        { 0.0f, 0.0f, 213.0f, 120.0f }, { 0.0f, 0.0f, 180.0f, 480.0f }, { 0.0f, 0.0f, 300.0f, 300.0f },
    };
    for (const TileBox& t : smallTiles)
        for (int genre = 0; genre < 5; ++genre)
        {
            SCOPED_TRACE (testing::Message() << t.w << " x " << t.h << ", genre " << genre);
            HeldLevels held { -40.0f, 12.0f, 6.0f, 0.0f, -6.0f, -12.0f, 30.0f };
            held.meter.genre = genre;
            const ContentFrame frame = held.draw (t);
            EXPECT_TRUE (frame.batch.allFinite);
            EXPECT_EQ (firstInsideOutQuad (frame), "");
            EXPECT_EQ (firstOverlappingTexts (frame), "");
            EXPECT_EQ (firstTextOffTheSides (frame, t), "");
            for (const auto& text : frame.texts)
                EXPECT_LE (text.top + text.size, t.y + t.h) << text.text;  // staggered names stay inside too
            for (const char* name : { "SUB", "LOW", "LO MID", "MID", "HI MID", "HIGH", "AIR" })
                EXPECT_NE (frame.findText (name), nullptr) << name;
        }

    // Slivers: nothing inside out or not finite.
    for (const TileBox& t : { TileBox { 3.0f, 4.0f, 1.0f, 1.0f }, TileBox { 0.0f, 0.0f, 40.0f, 30.0f },
                              TileBox { 0.0f, 0.0f, 60.0f, 600.0f }, TileBox { 0.0f, 0.0f, 600.0f, 40.0f } })
    {
        HeldLevels held { -40.0f, 12.0f, 6.0f, 0.0f, -6.0f, -12.0f, 30.0f };
        const ContentFrame frame = held.draw (t);
        EXPECT_TRUE (frame.batch.allFinite) << t.w << " x " << t.h;
        EXPECT_EQ (firstInsideOutQuad (frame), "") << t.w << " x " << t.h;
    }
}
