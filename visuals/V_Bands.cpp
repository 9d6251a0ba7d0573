/*
 * Draws the 64 bars of V_Bands in one additive pass. Each bar reads its band twice: bandFast sets
 * a gradient rectangle and bandPeak sets a thin tick above it. Both levels scale to 94% of the
 * span between the margins, so a level of 1 stops just short of the top margin.
 */
#include "visuals/V_Bands.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"
#include "render/GradedRect.h"

#include <algorithm>

namespace kavo
{

void V_Bands::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    GlBatch& batch = *ctx.batch;
    const float x = ctx.x, y = ctx.y, w = ctx.w, h = ctx.h;
    const float m = std::min (w, h);

    batch.setAdditive (true);

    const float margin = 0.06f * m;
    // Each bar gets an equal slot. For example, w = 640 and h = 400 give margin 24 and pitch (640
    // - 48) / 64 = 9.25 px.
    const float pitch = (w - 2.0f * margin) / (float) numBars;
    const float base = y + h - margin;
    const float span = h - 2.0f * margin;
    const float tickHeight = 1.5f * ctx.uiScale;
    const Rgb top = paletteColour (palette, 0.95f);
    const Rgb foot = paletteColour (palette, 0.05f);
    const Rgb tick = paletteColour (palette, 1.0f);

    for (int e = 0; e < numBars; ++e)
    {
        const int k = bandOfBar (e);
        // The bar fills the middle 68% of its slot, leaving a 16% gap on each side.
        const float left = x + margin + (float) e * pitch + 0.16f * pitch;
        const float right = left + 0.68f * pitch;
        const float barTop = base - span * features.bandFast[k] * 0.94f;
        gradedRectVerticalBetween (batch, left, barTop, right, base, top, 0.85f, foot, 0.2f);

        // The tick's lower edge sits at the peak height.
        const float peakY = base - span * features.bandPeak[k] * 0.94f;
        batch.fillRect (left, peakY - tickHeight, 0.68f * pitch, tickHeight, tick, 0.8f);
    }
}

} // namespace kavo
