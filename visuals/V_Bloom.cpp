/*
 * Draws the three closed flower outlines of V_Bloom and then a centre disc. Each outline is sized
 * by one energy (low, mid or high) and rippled along its length by the band levels. The disc's
 * radius grows with bassEnv.
 */
#include "visuals/V_Bloom.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

// The layers have 3, 5 and 8 petals, and the middle one spins the other way.
const V_Bloom::Layer V_Bloom::layers[numLayers] = {
    { 0, 3, 0.2f, 0.1f },
    { 1, 5, -0.15f, 0.5f },
    { 2, 8, 0.1f, 0.9f },
};

void V_Bloom::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    GlBatch& batch = *ctx.batch;
    const float cx = ctx.x + ctx.w / 2.0f, cy = ctx.y + ctx.h / 2.0f;
    const float m = std::min (ctx.w, ctx.h);
    const float energies[numLayers] = { features.low, features.mid, features.high };

    batch.setAdditive (true);

    constexpr float twoPi = 6.2831855f;
    for (const Layer& layer : layers)
    {
        const float v = energies[layer.energy];
        clearPoints();
        // The base size grows with the layer's energy: v = 0 gives 0.187 m and v = 1 gives 0.391
        // m.
        const float scale = m * 0.34f * (0.6f * v + 0.55f);
        const float rotation = layer.spin * ctx.time;
        for (int i = 0; i < pointsPerOutline; ++i)
        {
            // Angles step by 1/256 of a turn, so the last point stops short of the first and the
            // closed stroke joins them. u runs the full 0..1, so the ripple reads every band.
            const float a = ((float) i / 256.0f) * twoPi;
            const float u = (float) i / 255.0f;
            // The petal term swings the radius between 0.24 and 1.0 of scale, and the bands add up
            // to 18%. With three petals, the 3 × rotation phase cancels the outline's own turn, so
            // that layer's petals stand still on screen.
            const float r = (0.38f * std::cos (a * (float) layer.petals + 3.0f * rotation) + 0.62f) * scale
                            * (0.18f * band (features, u) + 1.0f);
            addPoint (cx + std::cos (rotation + a) * r, cy + std::sin (rotation + a) * r);
        }
        strokePoints (ctx, 1.4f, paletteColour (palette, layer.colourAt), 0.3f * v + 0.5f, true);
    }

    batch.fillDisc (cx, cy, 5.0f * features.bassEnv + 2.0f, paletteColour (palette, 0.5f), 0.8f);
}

} // namespace kavo
