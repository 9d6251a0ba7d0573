/*
 * Tonal balance tile. Each draw passes the feature analyser's spectrum to update, which turns it
 * into seven band levels relative to the mean of bands one to five and smooths them into levels.
 * Draw then paints a dB grid, the selected genre's target window of plus or minus 4 dB, a bar from
 * the 0 dB line to each level, and a header. The header's genre name is a hotspot whose click
 * reaches action and steps genre.
 */
#include "meters/M_Balance.h"

#include "engine/FeatureAnalyser.h"
#include "meters/PlotArea.h"
#include "meters/TextFit.h"
#include "render/GlBatch.h"
#include "render/TimeStep.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

namespace
{
// Relative levels below this are shown at it.
constexpr float floorDb = -40.0f;

// The plot spans -18 to +18 dB around the mean.
float levelPosition (float db) noexcept
{
    // Maps -18 dB to 0, 0 dB to 0.5 and +18 dB to 1; values beyond are pinned to the plot's edges.
    return std::clamp ((db + 18.0f) / 36.0f, 0.0f, 1.0f);
}
} // namespace

M_Balance::BinRange M_Balance::bandBins (float lowEdge, float highEdge, double sampleRate, size_t numMagnitudes) noexcept
{
    // A NaN, infinite, zero or negative rate, or fewer than two bins, gives {0, 0}, which
    // bandLevel treats as an empty band.
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0) || numMagnitudes < 2)
        return {};

    const double binWidth = sampleRate / (double) FeatureAnalyser::fftSizeLong;
    // The last bin, and the limit of both ends before they become integers.
    const double last = (double) (numMagnitudes - 1);
    // An edge becomes edge * fftSizeLong / sampleRate, truncated and clamped to the last bin, so a
    // band above Nyquist collapses to last..last, which is empty.
    const auto bin = [&] (float edge) { return (int) std::clamp (std::trunc ((double) edge / binWidth), 0.0, last); };
    // The low end is raised to 1 so the DC bin is never summed; the exclusive high end, at most
    // last, keeps the last bin out.
    return { std::max (1, bin (lowEdge)), bin (highEdge) };
}

float M_Balance::bandLevel (const float* magnitudes, size_t numMagnitudes, double sampleRate, int band) noexcept
{
    const float e0 = balanceBandEdges[band], e1 = balanceBandEdges[band + 1];
    const BinRange bins = bandBins (e0, e1, sampleRate, numMagnitudes);
    double energy = 0.0;
    // With lo >= hi no bin is summed, the energy stays 0 and the result is 10 * log10(1e-20) =
    // -200 dB.
    for (int k = bins.lo; k < bins.hi; ++k)
        energy += (double) magnitudes[k] * (double) magnitudes[k];
    // Dividing by the band's width in octaves keeps wide and narrow bands comparable: 20 to 60 Hz
    // spans log2(3), about 1.58 octaves.
    return (float) (10.0 * std::log10 (energy / std::log2 ((double) e1 / (double) e0) + 1e-20));
}

void M_Balance::update (const float* magnitudes, size_t numMagnitudes, double sampleRate, float dt) noexcept
{
    float level[numBands];
    for (int i = 0; i < numBands; ++i)
        level[i] = bandLevel (magnitudes, numMagnitudes, sampleRate, i);

    float mean = 0.0f;
    // Only LOW to HIGH form the reference mean; SUB and AIR are measured against it but do not
    // move it.
    for (int i = 1; i <= 5; ++i)
        mean += level[i] / 5.0f;

    const float c = smoothingCoefficient (0.6f, dt);
    for (int i = 0; i < numBands; ++i)
    {
        // A NaN or infinite magnitude makes its band, and through the mean every
        // band, no number this frame: those keep their values (0 before the
        // first) rather than hold NaN for good.
        if (! (std::isfinite (level[i]) && std::isfinite (mean)))
        {
            if (! primed)
                levels[i] = 0.0f;
            continue;
        }
        // A silent band at -200 dB, with a mean of -30 dB, is held at -40 rather than dragging its
        // smoothed value far below the plot.
        const float relative = std::max (level[i] - mean, floorDb);
        if (primed)
            levels[i] += (relative - levels[i]) * c;
        else
            levels[i] = relative;
    }
    // Set even when some bands were skipped, so those bands later smooth from 0 instead of jumping
    // to their first real value.
    primed = true;
}

void M_Balance::action (int code)
{
    // The clamp first brings an out-of-range genre back into range; the modulo wraps the last
    // genre to the first.
    if (code == primaryAction)
        genre = (std::clamp (genre, 0, numGenres - 1) + 1) % numGenres;
}

void M_Balance::draw (const DrawContext& ctx)
{
    GlBatch& batch = *ctx.batch;
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float x = ctx.x, y = ctx.y, w = ctx.w;
    const float g = ctx.uiScale;
    const float tracking = 1.2f * g;

    batch.setAdditive (false);

    // The smoothing steps once per drawn frame using the frame's dt, so levels only move while the
    // tile is drawn.
    update (features.magnitudes.data(), features.magnitudes.size(), features.sampleRate, ctx.dt);

    // The clamp protects the lookups into genreNames and targets from an out-of-range genre.
    const int shownGenre = std::clamp (genre, 0, numGenres - 1);
    const char* genreName = genreNames[shownGenre];
    // Header: the caption on the left, the genre name on the right with "GUIDE"
    // before it. Where they would meet (narrow tiles) "GUIDE" goes, and if the
    // name still meets the caption both shrink.
    const float captionSize = 10.0f * g, guideSize = 8.0f * g, gap = 8.0f * g;
    const float captionWidth = batch.textWidth ("TONAL BALANCE", captionSize, sansFont, tracking);
    const float nameWidth = batch.textWidth (genreName, captionSize, sansFont, tracking);
    // Right edge of "GUIDE": the name's left edge minus the gap.
    const float guideRight = x + w - 16.0f * g - nameWidth - gap;
    // "GUIDE" is drawn only when its left edge stays a full gap clear of the caption's right edge.
    const bool showGuide = guideRight - batch.textWidth ("GUIDE", guideSize, sansFont, tracking) >= x + 16.0f * g + captionWidth + gap;
    const float headerScale = fitScale (captionWidth + nameWidth, w - 32.0f * g - gap);
    batch.drawText ("TONAL BALANCE", x + 16.0f * g, y + 16.0f * g, headerScale * captionSize, meterInk, 0.45f, alignLeft,
                    sansFont, headerScale * tracking);
    batch.drawText (genreName, x + w - 16.0f * g, y + 16.0f * g, headerScale * captionSize, meterInk, 0.6f, alignRight,
                    sansFont, headerScale * tracking);
    if (showGuide)
        batch.drawText ("GUIDE", guideRight, y + 16.0f * g, guideSize, meterInk, 0.3f, alignRight, sansFont, tracking);
    // The 136 by 30 area in the top right corner covers the genre name and sends primaryAction to
    // action.
    ctx.addHotspot (x + w - 136.0f * g, y, 136.0f * g, 30.0f * g, primaryAction);

    const PlotArea plot = plotArea (ctx, 36.0f, 40.0f, 52.0f, 72.0f);
    const float left = plot.left, width = plot.width, height = plot.height, bottom = plot.bottom();
    const auto pos = [&] (float db) { return bottom - levelPosition (db) * height; };

    // Lines at -12, -6, 0, +6 and +12 dB, with 0 (the mean) drawn stronger.
    for (int v = -12; v <= 12; v += 6)
    {
        const float lineY = pos ((float) v);
        batch.fillRect (left, lineY, width, 1.0f, meterInk, v == 0 ? 0.2f : 0.07f);
        batch.drawText (format ("%+.0f", (double) v), left - 6.0f * g, lineY - 5.0f * g, 9.0f * g, meterInk, 0.4f,
                        alignRight, monoFont, 0.0f);
    }

    const float column = width / (float) numBands;

    // Band names that are wider than their columns alternate between two lines,
    // and shrink if even twice the room is not enough.
    const float nameSize = 8.0f * g;
    float widestName = 0.0f;
    for (const char* name : bandNames)
        widestName = std::max (widestName, batch.textWidth (name, nameSize, sansFont, tracking));
    // Names alternate between two lines once the widest takes more than 92 % of a column; the fit
    // then uses 1.84 columns, twice that room.
    const bool staggered = widestName > 0.92f * column;
    const float nameScale = staggered ? fitScale (widestName, 1.84f * column) : 1.0f;
    const float zeroY = pos (0.0f);
    const Rgb guideColour = paletteColour (palette, 0.5f);
    const Rgb barColour = paletteColour (palette, 0.6f);
    const Rgb markColour = paletteColour (palette, 0.95f);
    for (int i = 0; i < numBands; ++i)
    {
        const float columnLeft = left + (float) i * column;
        const float target = targets[shownGenre][i];
        const float level = levels[i];
        const float levelY = pos (level);

        // The band's target window, from target + 4 dB down to target - 4 dB; pos falls as dB
        // rises, so the height is positive.
        batch.fillRect (columnLeft + 0.12f * column, pos (target + 4.0f), 0.76f * column,
                        pos (target - 4.0f) - pos (target + 4.0f), guideColour, 0.1f);
        // The bar runs from the 0 dB line to the level, up or down, and is brighter when the level
        // lies inside the target window.
        batch.fillRect (columnLeft + 0.25f * column, std::min (zeroY, levelY), 0.5f * column, std::fabs (levelY - zeroY),
                        barColour, std::fabs (level - target) <= 4.0f ? 0.85f : 0.45f);
        batch.fillRect (columnLeft + 0.25f * column, levelY - g, 0.5f * column, 2.0f * g, markColour, 1.0f);
        // When staggered, odd columns drop their names 10 * uiScale lower so neighbouring names
        // cannot overlap.
        const float nameTop = bottom + 6.0f * g + (staggered && i % 2 == 1 ? 10.0f * g : 0.0f);
        batch.drawText (bandNames[i], columnLeft + 0.5f * column, nameTop, nameScale * nameSize, meterInk, 0.45f,
                        alignCentre, sansFont, nameScale * tracking);
    }
}

} // namespace kavo
