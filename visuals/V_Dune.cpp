/*
 * Draws the five dune layers of V_Dune from back to front. Layer 0 sits highest and is fed by
 * bands 76..95; it is drawn first. Layer 4 sits lowest and is fed by bands 0..18; it is drawn
 * last, so each nearer fill covers the layers before it. Each layer is a 120-point crest line
 * summed from three sines that scroll with time, and its height scales with the layer's mean band
 * level. The crest is filled down to the tile's bottom with over-blending, then stroked
 * additively.
 */
#include "visuals/V_Dune.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <cmath>

namespace kavo
{

void V_Dune::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    GlBatch& batch = *ctx.batch;
    const float x = ctx.x, y = ctx.y, w = ctx.w, h = ctx.h;
    const Rgb& bg = palette.background;

    // No additive switch first: each layer starts with its over-blended fill.
    for (int k = 0; k < numLayers; ++k)
    {
        // For k = 0..4, bandGroup gives bands 76..95, 57..75, 38..56, 19..37 and 0..18.
        const BandGroup group = bandGroup (k);
        const float mean = bandMean (features, group.lo, group.hi);

        const float kf = (float) k;
        // Nearer layers sit lower and scroll faster. The base runs from 0.4 h at k = 0 to 0.92 h
        // at k = 4, and the scroll from 0.04 w to 0.2 w per second.
        const float amplitude = (1.6f * mean + 0.35f) * 0.1f * h;
        const float base = y + (0.13f * kf + 0.4f) * h;
        const float scroll = (0.1f * kf + 0.1f) * ctx.time * w * 0.4f;

        clearPoints();
        for (int i = 0; i < pointsPerLayer; ++i)
        {
            const float px = x + (float) i * w / 119.0f;
            const float s = scroll + px;
            // The sines sum to a value between -0.4 and 1.8, so a crest can dip below the base by
            // up to 0.4 amplitude.
            const float crest = 0.35f * std::sin (0.0137f * s + 1.7f * kf)
                                + 0.55f * std::sin (0.0055f * s * (0.2f * kf + 1.0f))
                                + 0.2f * std::sin (0.031f * s + 2.0f * kf) + 0.7f;
            addPoint (px, base - crest * amplitude);
        }

        // The fill is the layer's colour mixed a little into the background.
        const Rgb colour = paletteColour (palette, 0.25f * kf);
        const Rgb fill = mix (bg, colour, 0.06f * kf + 0.08f);
        batch.setAdditive (false);
        // The fill reads the points just built, so it must run before the stroke and before the
        // next layer's clearPoints.
        batch.fillToBaseline (points.data(), pointsPerLayer, y + h, fill, 1.0f, 1.0f);

        batch.setAdditive (true);
        strokePoints (ctx, 1.2f, colour, 0.1f * kf + 0.45f, false);
    }
}

} // namespace kavo
