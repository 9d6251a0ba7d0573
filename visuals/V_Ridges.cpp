/*
 * Draws a stack of ridge lines, one per stored band-profile row, with the oldest at the top and
 * each newer row lower. A new row is pushed only on frames that countHistoryFrame accepts for
 * frameCount. Each row is first filled below its line with the background colour in non-additive
 * mode, hiding the rows behind it, and is then stroked additively. The blend mode switches twice
 * per row in that order.
 */
#include "visuals/V_Ridges.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

void V_Ridges::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    GlBatch& batch = *ctx.batch;
    const float x = ctx.x, y = ctx.y, w = ctx.w, h = ctx.h;
    const float m = std::min (w, h);

    if (countHistoryFrame (frameCount))
    {
        decltype (history)::Row row;
        for (int i = 0; i < rowLength; ++i)
        {
            const float u = (float) i / 55.0f;
            // Each point is a 1-2-1 weighted mix of the bands at u and u ± 0.02, which smooths it
            // with its neighbours.
            row[(size_t) i] = 0.5f * band (features, u) + 0.25f * band (features, u - 0.02f)
                              + 0.25f * band (features, u + 0.02f);
        }
        history.push (row);
    }

    const int rows = history.size();
    const float margin = 0.08f * m;
    const float height = h - 2.0f * margin;
    const float rowStep = 0.8f * height / 25.0f;
    const float amplitude = 0.45f * height;

    // Oldest row at the top; each newer row's fill hides the rows behind it. The
    // draw starts in the canvas's over-blending with the first fill.
    for (int i = 0; i < rows; ++i)
    {
        const auto& row = history.fromOldest (i);
        // The slot 26 - rows + i always puts the newest row (i = rows - 1) at slot 25, so a partly
        // filled stack sits low. Slot 0 is at 0.16 of the height and slot 25 at 0.96.
        const float base = y + margin + 0.16f * height + (float) (26 - rows + i) * rowStep;

        clearPoints();
        for (int j = 0; j < rowLength; ++j)
            addPoint (x + margin + (w - 2.0f * margin) * (float) j / 55.0f,
                      base - std::pow (std::sin (3.14159f * (float) j / 55.0f), 0.6f) * amplitude * row[(size_t) j]);

        batch.setAdditive (false);
        // The fill reaches 1.4 row steps below the base, so it covers the line of the row drawn
        // just before.
        batch.fillToBaseline (points.data(), rowLength, base + 1.4f * rowStep, palette.background, 1.0f, 1.0f);

        batch.setAdditive (true);
        // t is 0 for the oldest row and 1 for the newest. The max avoids a division by zero when
        // there is one row.
        const float t = (float) i / (float) std::max (rows - 1, 1);
        strokePoints (ctx, 1.1f, paletteColour (palette, 0.1f + 0.8f * t), 0.35f + 0.6f * t, false);
    }
}

} // namespace kavo
