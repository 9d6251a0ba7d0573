/*
 * Draws four threads across the tile. Each is a sine of 2.2 cycles that drifts with time, is
 * offset a quarter turn from the thread before it, and is bent by one channel's waveform.
 */
#include "visuals/V_Weave.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <cmath>

namespace kavo
{

void V_Weave::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float x = ctx.x, y = ctx.y, w = ctx.w, h = ctx.h;

    ctx.batch->setAdditive (true);

    constexpr float twoPi = 6.2831855f;
    // Level 0 gives 0.056·h and level 1 gives 0.16·h.
    const float amplitude = (0.65f * features.level + 0.35f) * 0.16f * h;
    for (int c = 0; c < numThreads; ++c)
    {
        clearPoints();
        const float phase = 1.5708f * (float) c;
        const float* wave = (c % 2) == 0 ? features.waveL : features.waveR;
        for (int i = 0; i < pointsPerThread; ++i)
        {
            // u runs from 0 to 1 over the 200 points, so the first and last points land on the
            // tile's edges.
            const float u = (float) i / 199.0f;
            const float s = std::sin (u * twoPi * 2.2f + 2.5f * ctx.time + phase);
            const float v = wave[firstSample + sampleStride * i];
            addPoint (x + u * w, y + h / 2.0f + s * amplitude + h * v * 0.12f);
        }
        strokePoints (ctx, 1.3f, paletteColour (palette, (float) c / 3.0f), 0.6f, false);
    }
}

} // namespace kavo
