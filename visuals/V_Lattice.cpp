#include "visuals/V_Lattice.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

namespace
{
// Whole cell-sized steps across span, within lo..hi. Compared as a float first,
// so a huge or NaN quotient never reaches the int conversion.
int gridCount (float span, float cell, int lo, int hi) noexcept
{
    const float steps = span / cell;
    if (steps >= (float) hi)
        return hi;
    return steps >= (float) lo ? (int) steps : lo;
}

struct GridPoint
{
    float x, y, moved;  // moved: displacement 0..1 that sets colour and alpha
};
} // namespace

void V_Lattice::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float x = ctx.x, y = ctx.y, w = ctx.w, h = ctx.h;
    const float cx = x + w / 2.0f, cy = y + h / 2.0f;
    const float m = std::min (w, h);
    const float time = ctx.time;

    ctx.batch->setAdditive (true);

    const float cell = 26.0f * ctx.uiScale;
    const int cols = gridCount (w, cell, minColumns, maxColumns);
    const int rows = gridCount (h, cell, minRows, maxRows);

    const float midAmount = 0.02f * m * features.mid;
    const float bassAmount = 0.06f * m * features.bassEnv;

    const auto gridPoint = [&] (int c, int r)
    {
        const float u = x + (float) c * w / (float) (cols - 1);
        const float t = y + (float) r * h / (float) (rows - 1);
        const float dx = u - cx, dy = t - cy;
        const float d = std::sqrt (dx * dx + dy * dy);
        const float B = d / (m / 2.0f) + 0.0001f;
        const float A = midAmount * std::sin (1.3f * time + 0.02f * u) * std::cos (0.02f * t - time)
                        + bassAmount * std::sin (7.5f * B - 5.0f * time) * std::exp (-0.7f * B);
        // dx / (0.5 m B) stays below 1 in size, so a point moves by at most |A|.
        const float along = A / (0.5f * m * B);
        return GridPoint { u + dx * along, t + dy * along, std::min (1.0f, std::abs (A) / (0.03f * m)) };
    };

    const auto addGridPoint = [&] (int c, int r)
    {
        const GridPoint p = gridPoint (c, r);
        addPoint (p.x, p.y);
        addColour (paletteColour (palette, p.moved), 0.18f + 0.6f * p.moved);
    };

    for (int r = 0; r < rows; ++r)
    {
        clearPoints();
        for (int c = 0; c < cols; ++c)
            addGridPoint (c, r);
        strokeColoured (ctx, 0.9f, false);
    }
    for (int c = 0; c < cols; ++c)
    {
        clearPoints();
        for (int r = 0; r < rows; ++r)
            addGridPoint (c, r);
        strokeColoured (ctx, 0.9f, false);
    }
}

} // namespace kavo
