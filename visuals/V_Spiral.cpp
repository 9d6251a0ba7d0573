/*
 * Draws one spiral of numPoints points whose radius grows linearly outwards and is swelled by the
 * band at each position. It turns with time, and its colour and alpha follow position and band
 * level.
 */
#include "visuals/V_Spiral.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

void V_Spiral::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float cx = ctx.x + ctx.w / 2.0f, cy = ctx.y + ctx.h / 2.0f;
    const float m = std::min (ctx.w, ctx.h);

    ctx.batch->setAdditive (true);

    // From the centre outwards: u = 0 is the lowest band at 0.03 m, u = 1 the
    // highest at 0.46 m.
    constexpr float twoPi = 6.2831855f;
    clearPoints();
    for (int i = 0; i < numPoints; ++i)
    {
        const float u = (float) i / (float) (numPoints - 1);
        const float b = band (features, u);
        // The spiral makes 5.5 turns as u goes from 0 to 1 and rotates at 0.35 rad per second.
        const float angle = u * 5.5f * twoPi + 0.35f * ctx.time;
        // A band level of 1 widens the radius by 32 percent. Alpha runs from 0.2 to 0.9.
        const float r = (0.43f * m * u + 0.03f * m) * (0.32f * b + 1.0f);
        addPoint (cx + std::cos (angle) * r, cy + std::sin (angle) * r);
        addColour (paletteColour (palette, u), 0.7f * b + 0.2f);
    }
    strokeColoured (ctx, 1.3f, false);
}

} // namespace kavo
