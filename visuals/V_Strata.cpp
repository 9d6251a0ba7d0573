#include "visuals/V_Strata.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <cmath>

namespace kavo
{

void V_Strata::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    GlBatch& batch = *ctx.batch;
    const float x = ctx.x, y = ctx.y, w = ctx.w, h = ctx.h;
    const float time = ctx.time;

    batch.setAdditive (true);

    for (int a = 0; a < layers; ++a)
    {
        // Layer a takes the bands floor(96 a / 7) up to floor(96 (a + 1) / 7) - 1.
        const int lo = FeatureAnalyser::numBands * a / layers;
        const int hi = FeatureAnalyser::numBands * (a + 1) / layers;
        const float energy = bandMean (features, lo, hi);

        const float fa = (float) a;
        const float base = y + h * (1.0f - (fa + 0.6f) / 7.6f);
        const float k = 1.0f + 0.25f * fa;
        const float sp = 0.5f + 0.12f * fa;

        clearPoints();
        for (int i = 0; i < pointsPerLayer; ++i)
        {
            // The waves run over target pixels, so neighbouring tiles do not repeat each other.
            const float px = x + (float) i * w / 95.0f;
            const float s = 0.6f * std::sin (0.011f * k * px + sp * time) + 0.4f * std::sin (0.027f * px - 0.8f * time + fa);
            addPoint (px, base - 0.16f * h * energy * (0.7f + 0.3f * s) - 0.015f * h * s);
        }

        const Rgb colour = paletteColour (palette, fa / 6.0f);
        // Additive, so the glows of the layers add up towards the bottom.
        batch.fillToBaseline (points.data(), pointsPerLayer, y + h, colour, 0.11f, 0.02f);
        strokePoints (ctx, 1.3f, colour, 0.55f, false);
    }
}

} // namespace kavo
