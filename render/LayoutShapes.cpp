/*
 * Maps a shape index to a list of tile rectangles. The table holds each arrangement as fractions
 * of a unit square, with count tiles per entry. layoutShapeRects scales the chosen entry onto a
 * pixel area, so one table serves any size of area.
 */
#include "render/LayoutShapes.h"

#include <algorithm>

namespace kavo
{

namespace
{
// twoThirds is its own rounding of 2/3 rather than third added to itself, so the last column or
// row starts at the float nearest two thirds.
constexpr float third = 1.0f / 3.0f;
constexpr float twoThirds = 2.0f / 3.0f;
} // namespace

// Each entry holds a name, a tile count, then tiles as x, y, width and height in 0..1 of the area.
// Rects past the count keep TileRect's zero defaults, and layoutShapeRects never reads them.
const LayoutShape layoutShapes[numLayoutShapes] = {
    { "single", 1, { { 0, 0, 1, 1 } } },
    { "two columns", 2, { { 0, 0, 0.5f, 1 }, { 0.5f, 0, 0.5f, 1 } } },
    { "two rows", 2, { { 0, 0, 1, 0.5f }, { 0, 0.5f, 1, 0.5f } } },
    { "wide + narrow", 2, { { 0, 0, 0.68f, 1 }, { 0.68f, 0, 0.32f, 1 } } },
    { "tall + short", 2, { { 0, 0, 1, 0.7f }, { 0, 0.7f, 1, 0.3f } } },
    { "one + two", 3, { { 0, 0, 0.62f, 1 }, { 0.62f, 0, 0.38f, 0.5f }, { 0.62f, 0.5f, 0.38f, 0.5f } } },
    { "two + one", 3, { { 0, 0, 0.38f, 0.5f }, { 0, 0.5f, 0.38f, 0.5f }, { 0.38f, 0, 0.62f, 1 } } },
    { "three columns", 3, { { 0, 0, third, 1 }, { third, 0, third, 1 }, { twoThirds, 0, third, 1 } } },
    { "three rows", 3, { { 0, 0, 1, third }, { 0, third, 1, third }, { 0, twoThirds, 1, third } } },
    { "2 x 2", 4, { { 0, 0, 0.5f, 0.5f }, { 0.5f, 0, 0.5f, 0.5f }, { 0, 0.5f, 0.5f, 0.5f }, { 0.5f, 0.5f, 0.5f, 0.5f } } },
    { "one + three", 4, { { 0, 0, 0.66f, 1 }, { 0.66f, 0, 0.34f, third }, { 0.66f, third, 0.34f, third },
                          { 0.66f, twoThirds, 0.34f, third } } },
    { "one + four", 5, { { 0, 0, 0.6f, 1 }, { 0.6f, 0, 0.2f, 0.5f }, { 0.8f, 0, 0.2f, 0.5f },
                         { 0.6f, 0.5f, 0.2f, 0.5f }, { 0.8f, 0.5f, 0.2f, 0.5f } } },
    { "3 x 2", 6, { { 0, 0, third, 0.5f }, { third, 0, third, 0.5f }, { twoThirds, 0, third, 0.5f },
                    { 0, 0.5f, third, 0.5f }, { third, 0.5f, third, 0.5f }, { twoThirds, 0.5f, third, 0.5f } } },
    { "2 x 3", 6, { { 0, 0, 0.5f, third }, { 0.5f, 0, 0.5f, third }, { 0, third, 0.5f, third },
                    { 0.5f, third, 0.5f, third }, { 0, twoThirds, 0.5f, third }, { 0.5f, twoThirds, 0.5f, third } } },
    { "3 x 3", 9, { { 0, 0, third, third }, { third, 0, third, third }, { twoThirds, 0, third, third },
                    { 0, third, third, third }, { third, third, third, third }, { twoThirds, third, third, third },
                    { 0, twoThirds, third, third }, { third, twoThirds, third, third },
                    { twoThirds, twoThirds, third, third } } },
    { "hero + strip", 4, { { 0, 0, 1, 0.74f }, { 0, 0.74f, third, 0.26f }, { third, 0.74f, third, 0.26f },
                           { twoThirds, 0.74f, third, 0.26f } } },
    { "strip + hero", 4, { { 0, 0, third, 0.26f }, { third, 0, third, 0.26f }, { twoThirds, 0, third, 0.26f },
                           { 0, 0.26f, 1, 0.74f } } },
    { "two + three", 5, { { 0, 0, 0.5f, 0.56f }, { 0.5f, 0, 0.5f, 0.56f }, { 0, 0.56f, third, 0.44f },
                          { third, 0.56f, third, 0.44f }, { twoThirds, 0.56f, third, 0.44f } } },
    { "four columns", 4, { { 0, 0, 0.25f, 1 }, { 0.25f, 0, 0.25f, 1 }, { 0.5f, 0, 0.25f, 1 }, { 0.75f, 0, 0.25f, 1 } } },
    { "wide + column", 4, { { 0, 0, 0.7f, 1 }, { 0.7f, 0, 0.3f, third }, { 0.7f, third, 0.3f, third },
                            { 0.7f, twoThirds, 0.3f, third } } },
};

void layoutShapeRects (int shape, float x0, float y0, float width, float height, std::vector<TileRect>& out)
{
    // An out-of-range index picks the nearest end of the table: -3 gives "single" and 25 gives
    // "wide + column".
    const LayoutShape& s = layoutShapes[std::clamp (shape, 0, numLayoutShapes - 1)];
    // The vector is cleared first, so a reused one holds only this shape's tiles while keeping its
    // capacity between calls.
    out.clear();
    for (int i = 0; i < s.count; ++i)
    {
        const TileRect& f = s.rects[i];
        // Fractions are scaled by the area's size and offset by its origin. For example, "two
        // columns" over width 800 and height 600 at (10, 20) gives (10, 20, 400, 600) and (410,
        // 20, 400, 600).
        out.push_back ({ x0 + f.x * width, y0 + f.y * height, f.w * width, f.h * height });
    }
}

} // namespace kavo
