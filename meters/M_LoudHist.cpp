/*
 * Draws the loudness history on a -42..0 LUFS plot, with gridlines every 6 LU and the momentary
 * trace faint under the short-term one. The selected target is a dashed line, the integrated
 * loudness a solid line with its number right of the plot, and a dot marks the current short-term
 * value. recordsShown sets both the span plotted and the "LAST n S" caption, and M_Dynamics uses
 * it for its own plot. Nothing is kept between frames.
 */
#include "meters/M_LoudHist.h"

#include "meters/HistoryAccessors.h"
#include "meters/M_Loudness.h"
#include "meters/MeterState.h"
#include "meters/PlotArea.h"
#include "render/GlBatch.h"

#include <algorithm>

namespace kavo
{

int M_LoudHist::recordsShown (float plotWidth, float g) noexcept
{
    // A scale of 0 or less counts as no width and takes the floor. Width 600 at g = 2 gives 300
    // records; width 100 at g = 1 gives 120.
    const float perPixel = g > 0.0f ? plotWidth / g : 0.0f;
    // Clamped before the conversion so a huge or NaN width cannot overflow it.
    return perPixel >= 3000.0f ? 3000 : perPixel >= 120.0f ? (int) perPixel : 120;
}

void M_LoudHist::draw (const DrawContext& ctx)
{
    GlBatch& batch = *ctx.batch;
    const MeterState& m = *ctx.meters;
    const Palette& palette = *ctx.palette;
    const float x = ctx.x, y = ctx.y, w = ctx.w;
    const float g = ctx.uiScale;

    batch.setAdditive (false);

    batch.drawText ("LOUDNESS", x + 16.0f * g, y + 16.0f * g, 10.0f * g, meterInk, 0.45f, alignLeft, sansFont, 1.2f * g);

    const PlotArea plot = plotArea (ctx, 38.0f, 32.0f, 98.0f, 62.0f);
    const float left = plot.left, top = plot.top, width = plot.width, height = plot.height;
    const float bottom = plot.bottom();
    const auto pos = [&] (float lufs) { return bottom - std::clamp ((lufs + 42.0f) / 42.0f, 0.0f, 1.0f) * height; };

    // Each record is 100 ms, so 300 records read "LAST 30 S".
    const int records = recordsShown (width, g);
    batch.drawText (format ("LAST %.0f S", records / 10.0), x + w - 16.0f * g, y + 16.0f * g, 10.0f * g, meterInk,
                    0.35f, alignRight, sansFont, 1.2f * g);

    // Draws seven lines, -36 to 0; -42 is the plot's bottom edge and gets none.
    for (int v = -36; v <= 0; v += 6)
    {
        const float lineY = pos ((float) v);
        batch.fillRect (left, lineY, width, 1.0f, meterInk, 0.08f);
        batch.drawText (format ("%.0f", (double) v), left - 6.0f * g, lineY - 5.0f * g, 9.0f * g, meterInk, 0.4f,
                        alignRight, monoFont, 0.0f);
    }

    const bool hasIntegrated = m.integrated > -99.0f;
    const float integratedY = pos (m.integrated);
    const LoudnessTarget& target = loudnessTargets[clampedTargetIndex (m.targetIndex)];
    // A target whose loudness is 0 gets no line and no label.
    if (target.targetLufs != 0.0f)
    {
        const float targetY = pos (target.targetLufs);
        dashedLine (ctx, left, left + width, targetY, meterInk, 0.35f);

        // Both labels sit right of the plot, 6 g above their lines. Close to the
        // target the integrated number would cover "TARGET", which then moves
        // just clear of it, on the side of its own line.
        float labelTop = targetY - 6.0f * g;
        if (hasIntegrated)
        {
            const float numberTop = integratedY - 6.0f * g;
            const float numberHeight = 10.5f * g, labelHeight = 8.5f * g;
            // Tests whether the two text boxes overlap. With g = 1, if the target's line lies 4 px
            // above the integrated one, "TARGET" moves up to 9.5 px above the number's top.
            if (labelTop < numberTop + numberHeight && numberTop < labelTop + labelHeight)
                labelTop = targetY <= integratedY ? numberTop - labelHeight - g : numberTop + numberHeight + g;
        }
        batch.drawText ("TARGET", left + width + 6.0f * g, labelTop, 8.0f * g, meterInk, 0.35f, alignLeft, sansFont, 1.2f * g);
    }

    // Momentary goes first, so the short-term trace is drawn over it.
    plotHistory (ctx, left, top, width, height, -42.0f, 0.0f, historyMomentary, records,
                 paletteColour (palette, 0.15f), 0.35f, 1.0f);
    plotHistory (ctx, left, top, width, height, -42.0f, 0.0f, historyShortTerm, records,
                 paletteColour (palette, 0.65f), 0.95f, 1.5f);

    if (hasIntegrated)
    {
        const Rgb colour = paletteColour (palette, 0.95f);
        batch.fillRect (left, integratedY, width, 1.5f * g, colour, 0.7f);
        batch.drawText (format ("%.1f", m.integrated), left + width + 6.0f * g, integratedY - 6.0f * g, 10.0f * g,
                        colour, 0.9f, alignLeft, monoFont, 0.0f);
    }

    if (m.shortTerm > -99.0f)
        batch.fillDisc (left + width, pos (m.shortTerm), 2.5f * g, paletteColour (palette, 0.65f), 1.0f);
}

} // namespace kavo
