/*
 * Draws V_Eclipse: 96 rays fanning out, a wide faint halo, then a disc in the background colour
 * and a bright rim on its edge. The order matters. The rays start at 0.9 radius, inside the disc,
 * and the over-blended disc drawn after them covers their inner ends. The rim is drawn last, so it
 * stays on top of the disc.
 */
#include "visuals/V_Eclipse.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

void V_Eclipse::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    GlBatch& batch = *ctx.batch;
    const float cx = ctx.x + ctx.w / 2.0f, cy = ctx.y + ctx.h / 2.0f;
    const float radius = 0.26f * std::min (ctx.w, ctx.h);
    const float rotation = 0.05f * ctx.time;
    constexpr float twoPi = 6.2831855f;
    constexpr int segments = 128;

    batch.setAdditive (true);

    // Rays of the even bands, mirrored: rays i and 95 - i show the same band. Each
    // fades out towards its tip, and its length flickers with one generator draw.
    const float levelScale = 0.95f * radius * (0.4f + 0.6f * features.level);
    for (int i = 0; i < 96; ++i)
    {
        // For example, i = 10 and i = 85 both read k = 10, which is band 20. Only the even bands
        // 0..94 appear.
        const int k = i < 48 ? i : 95 - i;
        const float b = features.bandFast[2 * k];
        // Takes 96 draws per frame from a generator that carries on from frame to frame, so each
        // ray's length changes every frame between 70% and 100% of its reach.
        const float u = random();
        // In the quietest case (b = 0, u = 0, level = 0), the length is radius + 0.7 × 0.25 × 0.38
        // radius ≈ 1.07 radius, just past the halo. With b = 1, u near 1 and level = 1, it
        // approaches 1.95 radius.
        const float length = radius + (0.7f + 0.3f * u) * (0.25f + 0.75f * b) * levelScale;
        const float a = twoPi * (float) i / 96.0f + rotation;
        const float ca = std::cos (a), sa = std::sin (a);
        const Rgb colour = paletteColour (palette, 0.2f + 0.6f * b);

        clearPoints();
        addPoint (cx + ca * 0.9f * radius, cy + sa * 0.9f * radius);
        addColour (colour, 0.55f);
        addPoint (cx + ca * length, cy + sa * length);
        addColour (colour, 0.0f);
        strokeColoured (ctx, 1.4f, false);
    }

    batch.strokeCircle (cx, cy, 1.06f * radius, 5.0f * ctx.lineWeight, paletteColour (palette, 0.5f), 0.12f, segments);

    // The dark disc, over-blended, hides the inner ends of the rays.
    batch.setAdditive (false);
    batch.beginCommand (flatMode, 0);
    const Rgb& bg = palette.background;
    for (int k = 0; k < segments; ++k)
    {
        const float a0 = twoPi * (float) k / (float) segments;
        const float a1 = twoPi * (float) (k + 1) / (float) segments;
        // Each of the 128 slices is its own opaque triangle: the centre plus the edge points at a0
        // and a1. Neighbouring slices compute their shared edge point with the same expression, so
        // they meet without gaps.
        batch.pushVertex (cx, cy, bg.r, bg.g, bg.b, 1.0f, 0.0f, 0.0f, 0.0f);
        batch.pushVertex (cx + radius * std::cos (a0), cy + radius * std::sin (a0), bg.r, bg.g, bg.b, 1.0f, 0.0f, 0.0f, 0.0f);
        batch.pushVertex (cx + radius * std::cos (a1), cy + radius * std::sin (a1), bg.r, bg.g, bg.b, 1.0f, 0.0f, 0.0f, 0.0f);
    }

    batch.setAdditive (true);
    // The rim uses the same 128 segments as the disc, so it follows the disc's edge.
    batch.strokeCircle (cx, cy, radius, 1.5f * ctx.lineWeight, paletteColour (palette, 0.9f), 0.9f, segments);
}

} // namespace kavo
