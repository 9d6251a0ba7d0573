#include "visuals/V_Loom.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

void V_Loom::advanceSprings (const float* bandFast, float m, float dt) noexcept
{
    // The explicit step diverges once it is longer than about 0.22 s, so a long
    // frame is integrated in equal sub-steps of at most maxSubStep; every frame
    // of 0.2 s or less is one step. A negative or missing step holds the threads.
    if (! (dt > 0.0f))
        return;
    const int steps = (int) std::min (std::ceil (dt / maxSubStep), (float) maxSubSteps);
    const float step = std::min (dt / (float) steps, maxSubStep);

    for (int k = 0; k < numThreads; ++k)
    {
        const float b = bandFast[(95 * k) / 63];
        const float sign = (k % 2 == 1) ? 1.0f : -1.0f;
        const float drive = (b - 0.25f) * sign * m * 2.4f;
        float& v = velocity[k];
        float& o = offset[k];
        for (int s = 0; s < steps; ++s)
        {
            v += step * (-40.0f * o - 4.5f * v + drive);
            o += v * step;
        }
        // A non-finite band would otherwise stick in the spring for ever.
        if (! std::isfinite (o) || ! std::isfinite (v))
            o = v = 0.0f;
    }
}

void V_Loom::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float x = ctx.x, y = ctx.y, w = ctx.w, h = ctx.h;

    ctx.batch->setAdditive (true);

    // Offsets and velocities are kept in pixels; when the tile changes size they
    // scale with its shorter side, as the springs' drive does.
    if (const auto change = placement.moved (ctx))
    {
        const float scale = change->shorterSideRatio();
        for (int k = 0; k < numThreads; ++k)
        {
            offset[k] *= scale;
            velocity[k] *= scale;
        }
    }

    advanceSprings (features.bandFast, std::min (w, h), ctx.dt);

    // Each thread bows between fixed ends at the top and bottom edges.
    for (int k = 0; k < numThreads; ++k)
    {
        const float b = features.bandFast[(95 * k) / 63];
        const float column = x + ((float) k + 0.5f) * w / 64.0f;
        clearPoints();
        for (int i = 0; i < 24; ++i)
            addPoint (column + std::sin (3.14159f * (float) i / 23.0f) * offset[k], y + h * (float) i / 23.0f);
        strokePoints (ctx, 1.0f, paletteColour (palette, (float) k / 63.0f), 0.55f * b + 0.3f, false);
    }

    // The shuttle falls from the top to the bottom during each beat and fades.
    const float beat = features.beatPhase;
    ctx.batch->fillRect (x, y + beat * h, w, ctx.uiScale, paletteColour (palette, 0.5f), (1.0f - beat) * 0.4f + 0.1f);
}

} // namespace kavo
