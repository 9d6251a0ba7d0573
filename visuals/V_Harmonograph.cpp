#include "visuals/V_Harmonograph.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"
#include "render/TimeStep.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

namespace
{
// A step that is not finite (from a NaN feature) leaves the phase where it was,
// so one bad frame cannot stop the figure for good. The phase is kept within one
// turn, so that hours of creeping lose no float precision.
void advance (float& phase, float step) noexcept
{
    constexpr float twoPi = 6.2831855f;
    const float next = phase + step;
    if (std::isfinite (next))
        phase = std::fmod (next, twoPi);
}
} // namespace

void V_Harmonograph::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float cx = ctx.x + ctx.w / 2.0f, cy = ctx.y + ctx.h / 2.0f;
    const float m = std::min (ctx.w, ctx.h);
    const float time = ctx.time, dt = integrationStep (ctx.dt);

    ctx.batch->setAdditive (true);

    // The onset nudge is per frame, whatever dt: the figure turns faster at
    // higher frame rates while onsets last.
    advance (phase[0], 0.13f * dt);
    advance (phase[1], 0.09f * dt + 0.01f * features.onset);
    advance (phase[2], 0.11f * dt);
    advance (phase[3], 0.07f * dt);

    const float fx1 = 2.0f + 0.3f * std::sin (0.07f * time);
    const float fx2 = 3.0f + 0.2f * std::sin (0.05f * time + 1.0f);
    const float fy1 = 3.01f + 1.2f * features.centroid;
    const float fy2 = 2.0f + 0.25f * std::sin (0.09f * time);
    const float amplitude = 0.21f * m * (0.55f + 0.45f * features.level);

    clearPoints();
    for (int i = 0; i < pointCount; ++i)
    {
        const float s = (float) i / 60.0f;
        const float px = cx + amplitude * (std::sin (fx2 * s + phase[1]) * std::exp (-0.0325f * s)
                                           + std::sin (fx1 * s + phase[0]) * std::exp (-0.025f * s));
        const float py = cy + 0.85f * amplitude * (std::sin (fy2 * s + phase[3]) * std::exp (-0.0275f * s)
                                                   + std::sin (fy1 * s + phase[2]) * std::exp (-0.025f * s));
        const float t = (float) i / (float) pointCount;
        addPoint (px, py);
        addColour (paletteColour (palette, t), 0.12f + 0.45f * (1.0f - t));
    }
    strokeColoured (ctx, 1.0f, false);
}

} // namespace kavo
