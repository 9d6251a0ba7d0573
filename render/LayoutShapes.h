#pragma once

#include <vector>

namespace kavo
{

struct TileRect
{
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};

// The most tiles any layout shape holds.
constexpr int maxLayoutTiles = 9;

// One of the 20 tile arrangements: up to nine rectangles as fractions of the area.
struct LayoutShape
{
    const char* name;
    int count;
    TileRect rects[maxLayoutTiles];
};

constexpr int numLayoutShapes = 20;
extern const LayoutShape layoutShapes[numLayoutShapes];

// Tile rectangles of a shape (clamped to 0..19) over the given area, in table order.
void layoutShapeRects (int shape, float x0, float y0, float width, float height,
                       std::vector<TileRect>& out);

} // namespace kavo
