/*
 * Correlation history tile: a caption, a plot from -1 to +1 with its negative half tinted in the
 * alert colour, a labelled grid, and the history line of each record's correlation. Right of the
 * plot it shows the current correlation, in the alert colour when negative, and the minimum held
 * in MeterState.
 */
#include "meters/M_CorrHist.h"

#include "meters/HistoryAccessors.h"
#include "meters/M_LoudHist.h"
#include "meters/MeterState.h"
#include "meters/PlotArea.h"
#include "render/GlBatch.h"

#include <algorithm>

namespace kavo
{

void M_CorrHist::draw (const DrawContext& ctx)
{
    GlBatch& batch = *ctx.batch;
    const MeterState& m = *ctx.meters;
    const float x = ctx.x, y = ctx.y, h = ctx.h;
    const float g = ctx.uiScale;

    batch.setAdditive (false);

    batch.drawText ("CORRELATION", x + 16.0f * g, y + 16.0f * g, 10.0f * g, meterInk, 0.45f, alignLeft, sansFont, 1.2f * g);

    const PlotArea plot = plotArea (ctx, 38.0f, 32.0f, 114.0f, 62.0f);
    const float left = plot.left, top = plot.top, width = plot.width, height = plot.height;
    const float bottom = plot.bottom();
    // -1 maps to the bottom, 0 to the middle and +1 to the top; values outside are clamped to the
    // edges.
    const auto pos = [&] (float v) { return bottom - std::clamp ((v + 1.0f) / 2.0f, 0.0f, 1.0f) * height; };

    // Tints the lower half, where negative correlation plots.
    batch.fillRect (left, top + height / 2.0f, width, height / 2.0f, meterAlert, 0.05f);

    for (const float v : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f })
    {
        batch.fillRect (left, pos (v), width, 1.0f, meterInk, v == 0.0f ? 0.25f : 0.08f);
        batch.drawText (format ("%+.1f", v), left - 6.0f * g, pos (v) - 5.0f * g, 9.0f * g, meterInk, 0.4f,
                        alignRight, monoFont, 0.0f);
    }

    // The number of records shown comes from M_LoudHist::recordsShown for this plot's width and
    // scale.
    plotHistory (ctx, left, top, width, height, -1.0f, 1.0f, historyCorrelation, M_LoudHist::recordsShown (width, g),
                 paletteColour (*ctx.palette, 0.6f), 0.95f, 1.5f);

    const float numbersLeft = left + width + 8.0f * g;
    batch.drawText (format ("%+.2f", m.correlation), numbersLeft, y + h / 2.0f - 10.0f * g, 16.0f * g,
                    m.correlation < 0.0f ? meterAlert : meterInk, 0.95f, alignLeft, monoFont, 0.0f);
    batch.drawText (format ("MIN %+.2f", m.correlationMin), numbersLeft, y + h / 2.0f + 10.0f * g, 8.0f * g,
                    meterInk, 0.4f, alignLeft, sansFont, 1.2f * g);
}

} // namespace kavo
