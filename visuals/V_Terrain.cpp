/*
 * Draws a scrolling perspective wireframe of the spectrum. Each frame pushes a row of band values
 * into the history, newest first, then strokes every row and every columnStep-th column.
 * TerrainView projects grid coordinates through a slow yaw sway, a fixed pitch and a perspective
 * divide. Row n sits at depth rowDepth(n), so new rows appear at the front and older ones move
 * back.
 */
#include "visuals/V_Terrain.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

namespace
{
// The grid seen from above and in front: turned by yaw about the vertical axis,
// tilted by pitch, divided by depth.
struct TerrainView
{
    float cx, cy, scale;
    float cosYaw, sinYaw, cosPitch, sinPitch;

    void project (float across, float depth, float value, float& sx, float& sy) const noexcept
    {
        const float xr = across * cosYaw - depth * sinYaw;
        const float zr = across * sinYaw + depth * cosYaw;
        // A value of 0.5 lies at model height zero, and larger values give a negative up.
        const float up = 0.5f - value;
        // The 3.2 offset keeps the perspective divisor away from zero.
        const float d = zr * cosPitch + up * sinPitch + 3.2f;
        sx = cx + xr * scale / d;
        sy = cy + (up * cosPitch - zr * sinPitch) * scale / d;
    }
};

// Row 0 maps to depth -1 and row 35 to 1.4.
float rowDepth (int n) noexcept { return 2.4f * (float) n / 35.0f - 1.0f; }
// Column 0 maps to -1.45 and column 47 to 1.45.
float columnAcross (int j) noexcept { return 2.9f * (float) j / 47.0f - 1.45f; }
} // namespace

void V_Terrain::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;

    ctx.batch->setAdditive (true);

    // One row per frame, newest first.
    decltype (history)::Row row;
    // u = j / 47 spans band positions 0 to 1 across the row.
    for (int j = 0; j < rowLength; ++j)
        row[(size_t) j] = band (features, (float) j / 47.0f);
    history.push (row);

    // The yaw sways within ±0.28 rad with a period of about 78.5 seconds.
    const float yaw = 0.28f * std::sin (0.08f * ctx.time);
    constexpr float pitch = -0.62f;
    const TerrainView view { ctx.x + ctx.w / 2.0f, ctx.y + ctx.h / 2.0f, 1.15f * std::min (ctx.w, ctx.h),
                             std::cos (yaw), std::sin (yaw), std::cos (pitch), std::sin (pitch) };
    const int rows = history.size();

    for (int n = 0; n < rows; ++n)
    {
        const auto& values = history.fromNewest (n);
        const float age = (float) n / 35.0f;
        clearPoints();
        for (int j = 0; j < rowLength; ++j)
        {
            const float v = values[(size_t) j];
            float sx, sy;
            view.project (columnAcross (j), rowDepth (n), v, sx, sy);
            addPoint (sx, sy);
            // Alpha is higher for larger values and fades with age, by a factor falling from 0.9
            // at age 0 to 0.15 at age 1.
            addColour (paletteColour (palette, v), (0.35f + 0.65f * v) * (0.9f - 0.75f * age));
        }
        // The line width falls from 1.6 for the front row to 1.0 at age 1.
        strokeColoured (ctx, 1.0f + 0.6f * (1.0f - age));
    }

    // A column of one row has one point and draws nothing.
    for (int j = 0; j < rowLength; j += columnStep)
    {
        clearPoints();
        for (int n = 0; n < rows; ++n)
        {
            const float v = history.fromNewest (n)[(size_t) j];
            float sx, sy;
            view.project (columnAcross (j), rowDepth (n), v, sx, sy);
            addPoint (sx, sy);
            // Column lines fade from alpha 0.25 at the front to 0 at row 35.
            addColour (paletteColour (palette, v), 0.25f * (1.0f - (float) n / 35.0f));
        }
        strokeColoured (ctx, 0.8f);
    }
}

} // namespace kavo
