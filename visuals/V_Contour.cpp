#include "visuals/V_Contour.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <algorithm>

namespace kavo
{

namespace
{
// Where a level crosses the edge from a to b, as a fraction of the edge. The
// small term keeps an exactly level edge from dividing by zero; a difference
// close to minus that term would still throw the point far off the edge, so
// the fraction is held to the edge (and a NaN corner counts as its start).
float crossing (float level, float a, float b) noexcept
{
    const float f = (level - a) / (b - a + 0.000001f);
    return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
}

struct Crossing
{
    float x, y;
};

// The edges of a cell whose crossings each marching-squares case joins, as
// pairs (from, to); a case has at most two segments.
enum Edge
{
    top,
    right,
    bottom,
    left,
    none
};

struct CaseSegments
{
    Edge from0, to0, from1, to1;
};

// Indexed by 8 (bl above) + 4 (br above) + 2 (tr above) + 1 (tl above).
constexpr CaseSegments caseSegments[16] = {
    { none, none, none, none },     // 0
    { left, top, none, none },      // 1
    { top, right, none, none },     // 2
    { left, right, none, none },    // 3
    { right, bottom, none, none },  // 4
    { left, top, right, bottom },   // 5
    { top, bottom, none, none },    // 6
    { left, bottom, none, none },   // 7
    { left, bottom, none, none },   // 8
    { top, bottom, none, none },    // 9
    { top, right, left, bottom },   // 10
    { right, bottom, none, none },  // 11
    { left, right, none, none },    // 12
    { top, right, none, none },     // 13
    { left, top, none, none },      // 14
    { none, none, none, none },     // 15
};
} // namespace

void V_Contour::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float x = ctx.x, y = ctx.y, w = ctx.w, h = ctx.h;
    const float m = std::min (w, h);

    ctx.batch->setAdditive (true);

    if (countHistoryFrame (frameCount))
    {
        decltype (history)::Row row;
        for (int j = 0; j < rowLength; ++j)
            row[(size_t) j] = band (features, (float) j / 55.0f);
        history.push (row);
    }

    const int n = history.size();
    if (n < 2)
        return;

    // Fractional column and row positions to pixels; the newest row lies at the bottom.
    const float e = 0.05f * m;
    const auto X = [&] (float q) { return x + e + (w - 2.0f * e) * q / 55.0f; };
    const auto Y = [&] (float q) { return y + e + (q + (float) (maxRows - n)) * (h - 2.0f * e) / 35.0f; };

    for (const float level : levels)
    {
        const Rgb colour = paletteColour (palette, level);
        const float alpha = 0.25f + 0.65f * level;

        for (int r = 0; r + 1 < n; ++r)
        {
            const auto& upper = history.fromOldest (r);
            const auto& lower = history.fromOldest (r + 1);
            for (int j = 0; j + 1 < rowLength; ++j)
            {
                const float tl = upper[(size_t) j], tr = upper[(size_t) j + 1];
                const float bl = lower[(size_t) j], br = lower[(size_t) j + 1];
                const int cellCase = (bl > level ? 8 : 0) + (br > level ? 4 : 0) + (tr > level ? 2 : 0)
                                     + (tl > level ? 1 : 0);
                const CaseSegments& segments = caseSegments[cellCase];
                if (segments.from0 == none)
                    continue;

                const float fr = (float) r, fj = (float) j;
                const Crossing crossings[4] = {
                    { X (fj + crossing (level, tl, tr)), Y (fr) },
                    { X (fj + 1.0f), Y (fr + crossing (level, tr, br)) },
                    { X (fj + crossing (level, bl, br)), Y (fr + 1.0f) },
                    { X (fj), Y (fr + crossing (level, tl, bl)) },
                };
                const Edge ends[4] = { segments.from0, segments.to0, segments.from1, segments.to1 };
                for (int s = 0; s < 4 && ends[s] != none; s += 2)
                {
                    clearPoints();
                    addPoint (crossings[ends[s]].x, crossings[ends[s]].y);
                    addPoint (crossings[ends[s + 1]].x, crossings[ends[s + 1]].y);
                    strokePoints (ctx, 1.1f, colour, alpha, false);
                }
            }
        }
    }
}

} // namespace kavo
