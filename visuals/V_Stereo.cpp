/*
 * Plots the newest 3,000 samples of the long buffers as a mid/side cloud of dots. Each frame it
 * finds their peak and moves the persistent gain towards a target derived from it, then draws one
 * disc per sample with the newest brightest.
 */
#include "visuals/V_Stereo.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"
#include "render/TimeStep.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

void V_Stereo::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    GlBatch& batch = *ctx.batch;
    const float cx = ctx.x + ctx.w / 2.0f, cy = ctx.y + ctx.h / 2.0f;

    batch.setAdditive (true);

    // Automatic gain towards 0.8 over the newest 3,000 samples' peak.
    constexpr int count = 3000;
    constexpr int first = FeatureAnalyser::longSize - count;
    // The 0.02 floor caps the target. 0.8 / 0.02 is 40, which the clamp reduces to 8.
    float peak = 0.02f;
    for (int k = first; k < FeatureAnalyser::longSize; ++k)
        peak = std::max (peak, std::max (std::abs (features.longL[k]), std::abs (features.longR[k])));
    // The target lies between 0.8 and 8. For example, a peak of 0.5 gives 1.6, and any peak at or
    // above 1 gives 0.8.
    const float target = std::min (std::max (0.8f / peak, 0.8f), 8.0f);
    // The gain moves part of the way towards the target each frame instead of jumping.
    gain += (target - gain) * smoothingCoefficient (2.0f, ctx.dt);

    const float scale = 0.46f * std::min (ctx.w, ctx.h);
    for (int i = 0; i < count; ++i)
    {
        const float l = features.longL[first + i], r = features.longR[first + i];
        // Scaling by 0.7071 rotates left/right by 45 degrees, so a mono signal lies on the
        // vertical axis and side content spreads across.
        const float mid = 0.7071f * (l + r) * gain;
        const float side = 0.7071f * (l - r) * gain;
        const float q = std::sqrt (mid * mid + side * side);
        const float age = (float) i / (float) count;
        // Alpha rises with the square of i/count, from 0 for the oldest sample to nearly 0.8 for
        // the newest. The dot radius is 1 + 0.6 q.
        batch.fillDisc (cx + side * scale, cy - mid * scale, 1.0f + 0.6f * q,
                        paletteColour (palette, std::min (1.0f, 1.3f * q)), 0.8f * age * age);
    }
}

} // namespace kavo
