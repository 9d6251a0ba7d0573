/*
 * Draws V_Burst: a faint circle whose radius breathes with bassEnv, with 128 rays standing on it
 * and turning at 0.12 radians per second. Each ray is a two-point stroke whose length and alpha
 * follow bandFast. Rays above 0.55 also get a dot at their tip.
 */
#include "visuals/V_Burst.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

void V_Burst::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    GlBatch& batch = *ctx.batch;
    const float cx = ctx.x + ctx.w / 2.0f, cy = ctx.y + ctx.h / 2.0f;
    const float m = std::min (ctx.w, ctx.h);

    batch.setAdditive (true);

    const float rotation = 0.12f * ctx.time;
    // The circle's radius is 0.15 m at rest, and a bassEnv of 1 widens it by 35%.
    const float innerRadius = (1.0f + 0.35f * features.bassEnv) * 0.15f * m;
    const float lengthScale = 0.31f * m;

    batch.strokeCircle (cx, cy, innerRadius, ctx.lineWeight, paletteColour (palette, 0.5f), 0.22f, 96);

    constexpr float twoPi = 6.2831853f;
    for (int i = 0; i < 128; ++i)
    {
        // The band sweep runs up, down, up, down over the four quarters.
        const int k = (i % 64) < 32 ? i % 32 : 31 - (i % 32);
        // Maps k = 0..31 onto bands 0..95: k = 1 gives band 3 and k = 31 gives band 95. Only 32
        // bands are sampled, and each one shows on four rays.
        const int b = (95 * k) / 31;
        const float v = features.bandFast[b];
        const float a = twoPi * (float) i / 128.0f + rotation;
        // The 1.25 power shortens middle levels: v = 0.5 reaches only 0.42 of lengthScale.
        const float r = innerRadius + lengthScale * std::pow (v, 1.25f);
        const float ca = std::cos (a), sa = std::sin (a);
        const Rgb colour = paletteColour (palette, (float) b / 95.0f);

        clearPoints();
        addPoint (cx + innerRadius * ca, cy + innerRadius * sa);
        addPoint (cx + r * ca, cy + r * sa);
        strokePoints (ctx, 1.3f, colour, 0.35f + 0.55f * v, false);

        // Tip dots start nearly clear: v = 0.55 gives alpha 0.08, and v = 1 gives 0.8.
        if (v > 0.55f)
            batch.fillDisc (cx + r * ca, cy + r * sa, 1.5f + 2.5f * v, colour, 1.6f * (v - 0.5f));
    }
}

} // namespace kavo
