/*
 * Draws 48 bar pairs on each side of the vertical centre. Bar i shows band 2i and reaches up and
 * down from the horizontal centre line by 0.46 tile height times its value, with a faint line
 * drawn along that centre line.
 */
#include "visuals/V_Mirror.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"
#include "render/GradedRect.h"

namespace kavo
{

void V_Mirror::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    GlBatch& batch = *ctx.batch;
    const float cx = ctx.x + ctx.w / 2.0f, cy = ctx.y + ctx.h / 2.0f;
    // There are 96 pitches across the tile, one per bar on either side.
    const float pitch = ctx.w / 96.0f;

    batch.setAdditive (true);

    // Bright at the tips, faint at the centre line.
    for (int i = 0; i < bars; ++i)
    {
        const float v = features.bandFast[2 * i];
        const Rgb colour = paletteColour (palette, (float) i / 47.0f);
        const float height = 0.46f * ctx.h * v;
        for (const float side : { -1.0f, 1.0f })
        {
            // A bar is 0.6 pitch wide and centred at (i + 0.5) pitches from cx.
            const float left = cx + side * ((float) i + 0.5f) * pitch - 0.3f * pitch;
            const float right = left + 0.6f * pitch;
            // Alpha fades from 0.85 at each tip to 0.15 at the centre line.
            gradedRectVerticalBetween (batch, left, cy - height, right, cy, colour, 0.85f, colour, 0.15f);
            gradedRectVerticalBetween (batch, left, cy, right, cy + height, colour, 0.15f, colour, 0.85f);
        }
    }

    clearPoints();
    addPoint (ctx.x, cy);
    addPoint (ctx.x + ctx.w, cy);
    strokePoints (ctx, 1.0f, paletteColour (palette, 0.5f), 0.18f, false);
}

} // namespace kavo
