#include "visuals/V_Constellation.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"
#include "render/TimeStep.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

namespace
{
struct Star
{
    float x, y, level;
};

// The margin around the stars in a tile of the given shorter side.
float starMargin (float shorterSide) noexcept { return 0.08f * shorterSide; }
} // namespace

void V_Constellation::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    GlBatch& batch = *ctx.batch;
    const float x = ctx.x, y = ctx.y, w = ctx.w, h = ctx.h;
    const float m = std::min (w, h);
    const float margin = starMargin (m);

    batch.setAdditive (true);

    // Heights are kept in pixels; when the tile moves or changes size each keeps
    // its share of the span between the margins, where the targets lie.
    if (const auto change = placement.moved (ctx))
    {
        const float fromTop = change->from.y + starMargin (change->from.shorterSide());
        const float fromSpan = change->from.h - 2.0f * starMargin (change->from.shorterSide());
        const float scale = (h - 2.0f * margin) / fromSpan;
        for (float& height : starY)
            height = y + margin + (height - fromTop) * scale;
    }

    const float step = smoothingCoefficient (6.0f, ctx.dt);

    // At most one star per band 1..94; the list lives on the stack so a frame
    // allocates nothing.
    Star stars[numBands - 2];
    int count = 0;
    const float* slow = features.bandSlow;
    for (int i = 1; i <= numBands - 2; ++i)
    {
        const float f = slow[i];
        const float target = y + margin + (h - 2.0f * margin) * (1.0f - f) * 0.92f;
        // A non-finite level leaves the star where it was; a star whose height
        // was lost starts again at its target, as on the first frame.
        if (std::isfinite (target))
        {
            if (! primed || ! std::isfinite (starY[i]))
                starY[i] = target;
            starY[i] += step * (target - starY[i]);
        }

        // Ties count as maxima, so a flat run of equal levels gives several stars.
        if (f > 0.12f && f >= slow[i - 1] && f >= slow[i + 1])
            stars[count++] = { x + margin + (w - 2.0f * margin) * (float) i / 95.0f, starY[i], f };
    }
    primed = true;

    // Links between every pair closer than R, in list order. The stars run from
    // left to right, so once the horizontal gap alone reaches R no later star of
    // the list can be linked to star j.
    const float reach = 0.3f * m;
    const Rgb linkColour = paletteColour (palette, 0.5f);
    for (int j = 0; j < count; ++j)
        for (int k = j + 1; k < count; ++k)
        {
            const float dx = stars[k].x - stars[j].x;
            if (dx >= reach)
                break;
            const float dy = stars[k].y - stars[j].y;
            const float d = std::sqrt (dx * dx + dy * dy);
            if (d >= reach)
                continue;
            clearPoints();
            addPoint (stars[j].x, stars[j].y);
            addPoint (stars[k].x, stars[k].y);
            strokePoints (ctx, 0.9f, linkColour, 0.8f * (1.0f - d / reach) * std::min (stars[j].level, stars[k].level),
                          false);
        }

    for (int j = 0; j < count; ++j)
    {
        const float f = stars[j].level;
        batch.fillDisc (stars[j].x, stars[j].y, 3.5f * f + 1.0f, paletteColour (palette, f), 0.6f * f + 0.4f);
    }
}

} // namespace kavo
