#include "meters/M_Dynamics.h"

#include "meters/HistoryAccessors.h"
#include "meters/M_LoudHist.h"
#include "meters/MeterState.h"
#include "meters/PlotArea.h"
#include "meters/TextFit.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cstdio>

namespace kavo
{

namespace
{
// The peak to short-term value of a record, or no value while the record has no
// short-term loudness: the measurement chain writes 0 then (the first blocks after
// a reset, silence), which is no reading of the dynamics.
float measuredPeakToShortTerm (const HistoryRecord* record)
{
    return record->shortTermLufs > -99.0f ? historyPeakToShortTerm (record) : -120.0f;
}
} // namespace

float M_Dynamics::crestFactor (float peakHoldL, float peakHoldR, float rmsL, float rmsR) noexcept
{
    return peakHoldL > -99.0f ? std::max (peakHoldL, peakHoldR) - (rmsL + rmsR) / 2.0f : 0.0f;
}

void M_Dynamics::draw (const DrawContext& ctx)
{
    GlBatch& batch = *ctx.batch;
    const MeterState& m = *ctx.meters;
    const Palette& palette = *ctx.palette;
    const float x = ctx.x, y = ctx.y, w = ctx.w;
    const float g = ctx.uiScale;
    const float tracking = 1.2f * g;

    batch.setAdditive (false);

    batch.drawText ("DYNAMICS", x + 16.0f * g, y + 16.0f * g, 10.0f * g, meterInk, 0.45f, alignLeft, sansFont, tracking);

    // Figures: each value followed by its caption, one after the other.
    struct Figure
    {
        const char* value;
        const char* caption;
        Rgb colour;
        float alpha;
    };
    char psr[16], plr[16], crest[16];
    std::snprintf (psr, sizeof (psr), "%.1f", (double) m.psr);
    if (m.integrated > -99.0f)
        std::snprintf (plr, sizeof (plr), "%.1f", (double) m.plr);
    else
        std::snprintf (plr, sizeof (plr), "--.-");
    std::snprintf (crest, sizeof (crest), "%.1f", (double) crestFactor (m.peakHoldL, m.peakHoldR, m.rmsL, m.rmsR));
    const Figure figures[] = {
        { psr, "PSR", paletteColour (palette, 0.5f), 0.95f },
        { plr, "PLR", meterInk, 0.92f },
        { crest, "CREST", meterInk, 0.92f },
    };

    // On narrow tiles the whole row shrinks until it ends at the right margin;
    // the captions keep their bottoms level with the values'.
    const float valueSize = 24.0f * g, captionSize = 10.0f * g, valueGap = 6.0f * g, figureGap = 18.0f * g;
    float rowWidth = 2.0f * figureGap;
    for (const Figure& f : figures)
        rowWidth += batch.textWidth (f.value, valueSize, monoFont, 0.0f) + valueGap
                    + batch.textWidth (f.caption, captionSize, sansFont, tracking);
    const float s = fitScale (rowWidth, w - 32.0f * g);

    float pen = x + 16.0f * g;
    for (const Figure& f : figures)
    {
        pen += batch.drawText (f.value, pen, y + 28.0f * g, s * valueSize, f.colour, f.alpha, alignLeft, monoFont, 0.0f);
        pen += s * valueGap;
        pen += batch.drawText (f.caption, pen, y + 28.0f * g + s * 12.0f * g, s * captionSize, meterInk, 0.45f,
                               alignLeft, sansFont, s * tracking);
        pen += s * figureGap;
    }

    const PlotArea plot = plotArea (ctx, 38.0f, 62.0f, 54.0f, 92.0f);
    const float left = plot.left, width = plot.width, height = plot.height, bottom = plot.bottom();
    const auto pos = [&] (float lu) { return bottom - std::clamp (lu / 24.0f, 0.0f, 1.0f) * height; };

    for (int v = 0; v <= 24; v += 6)
    {
        const float lineY = pos ((float) v);
        batch.fillRect (left, lineY, width, 1.0f, meterInk, 0.08f);
        batch.drawText (format ("%.0f", (double) v), left - 6.0f * g, lineY - 5.0f * g, 9.0f * g, meterInk, 0.4f,
                        alignRight, monoFont, 0.0f);
    }

    plotHistory (ctx, left, plot.top, width, height, 0.0f, 24.0f, measuredPeakToShortTerm,
                 M_LoudHist::recordsShown (width, g), paletteColour (palette, 0.6f), 0.95f, 1.5f);

    batch.drawText ("PEAK TO SHORT-TERM, LU", x + w - 16.0f * g, bottom + 6.0f * g, 8.0f * g, meterInk, 0.3f,
                    alignRight, sansFont, tracking);
}

} // namespace kavo
