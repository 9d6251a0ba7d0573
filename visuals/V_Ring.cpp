/*
 * Draws two closed rings, for the left and right channels, whose radius is modulated by the
 * waveform, plus a faint inner circle scaled by bassEnv. Both rings turn slowly with time, and the
 * second is offset by 0.05 rad.
 */
#include "visuals/V_Ring.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

void V_Ring::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float cx = ctx.x + ctx.w / 2.0f, cy = ctx.y + ctx.h / 2.0f;
    const float radius = 0.3f * std::min (ctx.w, ctx.h);
    const float rotation = 0.15f * ctx.time;

    ctx.batch->setAdditive (true);

    // Every second sample from 608 to 2046 of the 2,048-sample windows.
    constexpr float twoPi = 6.2831853f;
    const float* waves[2] = { features.waveL, features.waveR };
    const Rgb colours[2] = { paletteColour (palette, 0.12f), paletteColour (palette, 0.88f) };
    const float alphas[2] = { 0.8f, 0.6f };
    for (int k = 0; k < 2; ++k)
    {
        clearPoints();
        for (int j = 0; j < 720; ++j)
        {
            // Indices 608 + 2j for j up to 719 reach 2046. The gain runs from 1.2 to 2.0 as
            // sensitivity goes from 0 to 1. The clamp to ±0.6 keeps the radius between 0.67 and
            // 1.33 of the base radius.
            const float s = std::clamp (waves[k][608 + 2 * j] * (1.2f + 0.8f * ctx.sensitivity), -0.6f, 0.6f);
            const float r = (1.0f + 0.55f * s) * radius;
            const float a = twoPi * (float) j / 720.0f + rotation + 0.05f * (float) k;
            addPoint (cx + r * std::cos (a), cy + r * std::sin (a));
        }
        strokePoints (ctx, 1.3f, colours[k], alphas[k], true);
    }

    // The inner circle is 0.55 of the radius at bassEnv 0 and 0.66 at bassEnv 1.
    ctx.batch->strokeCircle (cx, cy, (1.0f + 0.2f * features.bassEnv) * 0.55f * radius, ctx.lineWeight,
                             paletteColour (palette, 0.5f), 0.2f, 96);
}

} // namespace kavo
