#include "visuals/V_Rain.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"
#include "render/TimeStep.h"

#include <algorithm>

namespace kavo
{

V_Rain::V_Rain()
{
    drops.reserve ((size_t) maxDrops);
}

void V_Rain::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float x = ctx.x, y = ctx.y, w = ctx.w, h = ctx.h;

    ctx.batch->setAdditive (true);

    // Drops are kept in pixels; when the tile moves or changes size they follow
    // it: each keeps its place across the columns and the share of the height it
    // has fallen from its start, and its speed and length scale as those of a
    // drop born in the new tile.
    if (const auto change = placement.moved (ctx))
    {
        const float fromStart = change->from.y - startAbove;
        for (RainDrop& drop : drops)
        {
            drop.x = change->mapX (drop.x);
            drop.y = y - startAbove + (drop.y - fromStart) * change->heightRatio();
            drop.speed *= change->heightRatio();
            drop.length *= change->uiScaleRatio();
        }
    }

    // Birth: at most one drop per column. A column tested while the list is full
    // draws no random value, and a NaN band never wins its draw.
    for (int k = 0; k < columns; ++k)
    {
        if ((int) drops.size() >= maxDrops)
            continue;
        const float v = features.bandRaw[(3 * k) / 2];
        if (0.5f * v * v > random())
        {
            RainDrop drop;
            drop.x = x + w * ((float) k + random()) / 64.0f;
            drop.y = y - startAbove;
            drop.speed = (0.45f + 1.4f * v) * h;
            drop.length = (6.0f + 40.0f * v) * ctx.uiScale;
            drop.alpha = 0.3f + 0.7f * v;
            drop.colourPos = (float) k / 63.0f;
            drops.push_back (drop);
        }
    }

    // Fall; a drop leaves once its upper end lies below the tile. The test is
    // written so that a drop whose position is no longer a number leaves too.
    const float step = integrationStep (ctx.dt);
    for (RainDrop& drop : drops)
        drop.y += drop.speed * step;
    const float bottom = y + h;
    drops.erase (std::remove_if (drops.begin(), drops.end(),
                                 [bottom] (const RainDrop& d) { return ! (d.y - d.length <= bottom); }),
                 drops.end());

    for (const RainDrop& drop : drops)
    {
        const Rgb colour = paletteColour (palette, drop.colourPos);
        clearPoints();
        addPoint (drop.x, drop.y - drop.length);
        addColour (colour, 0.0f);
        addPoint (drop.x, drop.y);
        addColour (colour, 0.9f * drop.alpha);
        strokeColoured (ctx, 1.1f);
    }
}

} // namespace kavo
