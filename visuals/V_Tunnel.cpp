/*
 * Animates a tunnel of rings. Each frame adds rings at a rate that rises with the energy feature,
 * fixes each ring's shape from the band profile at its birth, moves every ring towards the viewer
 * and drops those that arrive. The rings vector and the spawn accumulator keep their state between
 * calls to draw.
 */
#include "visuals/V_Tunnel.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"
#include "render/TimeStep.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

V_Tunnel::V_Tunnel()
{
    // Births never push rings past maxRings, so with this reserve draw never reallocates.
    rings.reserve ((size_t) maxRings);
}

void V_Tunnel::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float cx = ctx.x + ctx.w / 2.0f, cy = ctx.y + ctx.h / 2.0f;
    const float m = std::min (ctx.w, ctx.h);
    const float step = integrationStep (ctx.dt);
    constexpr int spokes = TunnelRing::spokes;
    constexpr float twoPi = 6.2831853f;

    ctx.batch->setAdditive (true);

    // Birth. A NaN or overflowing energy leaves the accumulator as it was.
    const float grown = spawn + (2.2f + 5.0f * features.energy) * step;
    if (std::isfinite (grown))
        spawn = grown;
    while (spawn >= 1.0f && (int) rings.size() < maxRings)
    {
        spawn -= 1.0f;
        TunnelRing& ring = rings.emplace_back();
        ring.angle = 0.4f * ctx.time;
        // The profile mirrored, so the ring is symmetric.
        for (int i = 0; i < spokes; ++i)
        {
            // Spokes 0 to 23 read u = i/23, and spokes 24 to 47 read the same values back down:
            // spoke 24 gives 1 and spoke 47 gives 0. Each value is blended with its neighbours at
            // ±0.04.
            const float u = (float) (i < 24 ? i : 47 - i) / 23.0f;
            ring.radius[i] = 1.0f + 0.45f * (0.25f * band (features, u - 0.04f) + 0.5f * band (features, u)
                                             + 0.25f * band (features, u + 0.04f));
        }
    }
    // Births the bound refused are dropped, not saved up for a burst later.
    if (spawn >= 1.0f)
        spawn -= std::floor (spawn);

    // Flight; the survivors keep their birth order.
    for (TunnelRing& ring : rings)
        ring.depth -= 0.42f * step;
    rings.erase (std::remove_if (rings.begin(), rings.end(), [] (const TunnelRing& r) { return r.depth < 0.02f; }),
                 rings.end());

    for (const TunnelRing& ring : rings)
    {
        const float c = ring.depth;
        const float near = 1.0f - c;
        // Size grows steeply as a ring nears: depth 1 gives 2, and depth 0.1 gives about 0.50·m +
        // 2.
        const float scale = std::pow (near, 2.1f) * 0.62f * m + 2.0f;
        // The last factor fades a ring out over its final stretch: it is 1 down to depth 0.1 and
        // 0.5 at depth 0.05.
        const float alpha = (0.25f + 0.7f * near) * std::min (1.0f, 10.0f * c);
        clearPoints();
        for (int i = 0; i < spokes; ++i)
        {
            const float a = twoPi * (float) i / 48.0f + ring.angle + 0.8f * near;
            const float r = scale * ring.radius[i];
            addPoint (cx + r * std::cos (a), cy + 0.85f * r * std::sin (a));
        }
        strokePoints (ctx, 1.0f + 1.5f * near, paletteColour (palette, near), alpha, true);
    }
}

} // namespace kavo
