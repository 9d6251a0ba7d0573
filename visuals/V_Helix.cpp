/*
 * Draws two strands of 160 points down the tile as mirror images in x. Each point's distance from
 * the centre grows with the band profile at its height, and the strands turn with time. Rungs at
 * every eighth point join the two strands.
 */
#include "visuals/V_Helix.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

void V_Helix::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float cx = ctx.x + ctx.w / 2.0f;
    const float margin = 0.06f * std::min (ctx.w, ctx.h);

    ctx.batch->setAdditive (true);

    // Position o runs from 0 at the top to 1 at the bottom, band position and height alike.
    const auto positionOf = [] (int j) { return (float) j / 159.0f; };
    const auto heightAt = [&] (float o) { return ctx.y + margin + (ctx.h - 2.0f * margin) * o; };
    const auto amplitudeAt = [&] (float o) { return (0.5f + 0.9f * band (features, o)) * 0.2f * ctx.w; };
    // There are 0.1 rad between neighbouring points, about 2.5 turns over the strand, and it spins
    // at 1.5 rad per second.
    const auto turnAt = [&] (int j) { return 0.1f * (float) j + 1.5f * ctx.time; };

    // The strand is brighter where it comes to the front.
    for (const float side : { 1.0f, -1.0f })
    {
        clearPoints();
        for (int j = 0; j < strandPoints; ++j)
        {
            const float o = positionOf (j), a = turnAt (j);
            addPoint (cx + side * std::cos (a) * amplitudeAt (o), heightAt (o));
            // Alpha runs from 0.2 to 0.9; a strand is brightest where side times sin(a) is 1.
            addColour (paletteColour (palette, o), 0.2f + 0.7f * (0.5f + 0.5f * side * std::sin (a)));
        }
        strokeColoured (ctx, 1.4f);
    }

    // Points 0, 8, …, 152 give 20 rungs.
    for (int j = 0; j < strandPoints; j += rungStep)
    {
        const float o = positionOf (j);
        // d is the x offset of the side-1 strand, so each rung shrinks to nothing where the
        // strands cross.
        const float d = std::cos (turnAt (j)) * amplitudeAt (o);
        clearPoints();
        addPoint (cx + d, heightAt (o));
        addPoint (cx - d, heightAt (o));
        strokePoints (ctx, 1.0f, paletteColour (palette, o), 0.12f + 0.5f * band (features, o), false);
    }
}

} // namespace kavo
