/*
 * Draws eleven concentric rings whose spacing widens with the level. Around them stand 64 spokes,
 * each as long as its fast band and jittered by one generator draw per frame, with a hub disc at
 * the centre that grows with the kick feature.
 */
#include "visuals/V_Halo.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

int V_Halo::spokeBand (int spoke) noexcept
{
    // Bit 16 picks the falling half. Spoke 3 gives s = 3 and band 19; spoke 20 gives s = 15 - 4 =
    // 11 and band 1045 / 15 = 69.
    const int s = (spoke & 16) != 0 ? 15 - (spoke & 15) : spoke & 15;
    return (95 * s) / 15;
}

void V_Halo::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    GlBatch& batch = *ctx.batch;
    const float cx = ctx.x + ctx.w / 2.0f, cy = ctx.y + ctx.h / 2.0f;
    const float radius = 0.3f * std::min (ctx.w, ctx.h);
    const float spread = (12.0f * features.level + 1.5f) * ctx.uiScale;

    batch.setAdditive (true);

    // The middle ring is the brightest; the outermost two fade to nothing.
    for (int i = -5; i <= 5; ++i)
    {
        // f runs from -1 to 1, so the rings lie at radius ± spread, and the rings at i = ±5 get
        // zero alpha.
        const float f = (float) i / 5.0f;
        batch.strokeCircle (cx, cy, radius + f * spread, 2.4f * ctx.lineWeight, paletteColour (palette, 0.3f * f + 0.5f),
                            (1.0f - std::abs (f)) * 0.45f * (features.level + 0.4f), 160);
    }

    // One generator draw per spoke and frame makes the spokes flicker.
    constexpr float twoPi = 6.2831855f;
    const float inner = 0.6f * radius;
    const Rgb spokeColour = paletteColour (palette, 0.15f);
    for (int j = 0; j < numSpokes; ++j)
    {
        const float b = features.bandFast[spokeBand (j)];
        // The 64 matches numSpokes; the whole wheel turns at 0.1 rad per second.
        const float angle = twoPi * (float) j / 64.0f + 0.1f * ctx.time;
        const float jitter = random();
        // A spoke starts at 0.6 radius and grows outwards by up to 0.34 radius times its band,
        // scaled down by as much as 0.4 through the jitter.
        const float outer = inner + (0.6f + 0.4f * jitter) * b * 0.34f * radius;
        const float ca = std::cos (angle), sa = std::sin (angle);
        clearPoints();
        addPoint (cx + ca * inner, cy + sa * inner);
        addPoint (cx + ca * outer, cy + sa * outer);
        strokePoints (ctx, 1.0f, spokeColour, 0.5f * b + 0.15f, false);
    }

    // The hub radius is 2 px plus 8 times the kick.
    batch.fillDisc (cx, cy, 8.0f * features.kick + 2.0f, paletteColour (palette, 0.9f), 0.7f);
}

} // namespace kavo
