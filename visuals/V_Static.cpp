#include "visuals/V_Static.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <cmath>

namespace kavo
{

namespace
{
// trunc (length / cell) limited to at most hi and then at least lo; limited as a
// float so that no tile size can overflow the conversion.
int cellCount (float length, float cell, float lo, float hi) noexcept
{
    return (int) std::fmax (std::fmin (std::trunc (length / cell), hi), lo);
}
} // namespace

void V_Static::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    GlBatch& batch = *ctx.batch;
    const float x = ctx.x, y = ctx.y, uiScale = ctx.uiScale;

    batch.setAdditive (true);

    const float cell = 16.0f * uiScale;
    const int cols = cellCount (ctx.w, cell, 12.0f, 64.0f);
    const int rows = cellCount (ctx.h, cell, 6.0f, 40.0f);
    const float cellWidth = ctx.w / (float) cols;
    const float cellHeight = ctx.h / (float) rows;
    const float dashHeight = 1.2f * uiScale;

    // Row by row, left to right: two generator draws per dash, length first.
    for (int r = 0; r < rows; ++r)
    {
        const Rgb colour = paletteColour (palette, (float) r / (float) (rows - 1));
        const float top = y + ((float) r + 0.5f) * cellHeight - 0.6f * uiScale;
        for (int c = 0; c < cols; ++c)
        {
            const float o = std::pow (features.bandFast[(95 * c) / (cols - 1)], 0.6f);
            const float u1 = random();
            const float u2 = random();
            const float length = (0.12f + 0.8f * o * u1) * cellWidth;
            const float alpha = (0.35f + 0.65f * u2) * (0.1f + 0.9f * o) * 0.7f;
            batch.fillRect (x + ((float) c + 0.5f) * cellWidth - length / 2.0f, top, length, dashHeight, colour, alpha);
        }
    }
}

} // namespace kavo
