/*
 * Draws three concentric triangles each frame, one for each of the low, mid and high energies,
 * each with a half-size triangle inside. addTriangle refills the shared point list and
 * strokePoints draws it, so each triangle has to be stroked before the next addTriangle clears the
 * list. Each layer's size follows its energy and the kick, and its rotation follows time and its
 * own spin.
 */
#include "visuals/V_Prism.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

void V_Prism::addTriangle (float cx, float cy, float radius, float rotation)
{
    clearPoints();
    for (int k = 0; k < 3; ++k)
    {
        // 2.0944 is 2π/3, so k = 0, 1, 2 puts the corners 120 degrees apart, starting at the angle
        // rotation.
        const float a = 2.0944f * (float) k + rotation;
        addPoint (cx + radius * std::cos (a), cy + radius * std::sin (a));
    }
}

void V_Prism::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float cx = ctx.x + ctx.w / 2.0f, cy = ctx.y + ctx.h / 2.0f;
    const float m = std::min (ctx.w, ctx.h);

    ctx.batch->setAdditive (true);

    struct Layer
    {
        float energy, spin, colourAt;
    };
    const Layer layers[3] = {
        { features.low, 0.3f, 0.0f },
        { features.mid, -0.22f, 0.5f },
        { features.high, 0.17f, 1.0f },
    };

    for (int i = 0; i < 3; ++i)
    {
        const Layer& layer = layers[i];
        // The 0.7 rad offset per layer keeps the layers apart at time zero. The mid layer's
        // negative spin turns it against the low and high layers.
        const float rotation = layer.spin * ctx.time + 0.7f * (float) i;
        // For example, energy 0 with no kick gives 0.14 m, while energy 1 with kick 1 gives 0.42 m
        // × 1.1 = 0.462 m.
        const float size = (0.28f * layer.energy + 0.14f) * m * (0.1f * features.kick + 1.0f);
        const Rgb colour = paletteColour (palette, layer.colourAt);

        // The outer triangle, then the inner one turned by 60 degrees at half size.
        addTriangle (cx, cy, size, rotation);
        strokePoints (ctx, 1.8f, colour, 0.75f, true);
        addTriangle (cx, cy, 0.5f * size, rotation + 1.0472f);
        strokePoints (ctx, 1.0f, colour, 0.35f, true);
    }
}

} // namespace kavo
