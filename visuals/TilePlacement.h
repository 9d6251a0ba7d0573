#pragma once

#include "render/Content.h"

#include <algorithm>
#include <optional>

namespace kavo
{

// The inset tile rectangle a content was handed for one draw, with its text scale.
struct DrawnRect
{
    float x = 0.0f, y = 0.0f, w = 1.0f, h = 1.0f;
    float uiScale = 1.0f;

    static DrawnRect of (const DrawContext& ctx) noexcept { return { ctx.x, ctx.y, ctx.w, ctx.h, ctx.uiScale }; }

    bool sameRectangle (const DrawnRect& other) const noexcept
    {
        return x == other.x && y == other.y && w == other.w && h == other.h;
    }

    float centreX() const noexcept { return x + w / 2.0f; }
    float centreY() const noexcept { return y + h / 2.0f; }
    float shorterSide() const noexcept { return std::min (w, h); }
};

// A tile's step from one rectangle to another. A content is drawn in another
// rectangle when a film starts or ends, when the window is resized and when a
// layout change moves its tile; positions and lengths that a visual keeps in
// pixels from frame to frame are carried over with this, so that they stand
// where they would had the tile always been in the new rectangle.
struct TileChange
{
    DrawnRect from, to;

    // A position that keeps its share of the tile's width or height.
    float mapX (float px) const noexcept { return to.x + (px - from.x) * widthRatio(); }
    float mapY (float py) const noexcept { return to.y + (py - from.y) * heightRatio(); }

    // The factors for lengths that follow the width, the height, the shorter
    // side or the text scale.
    float widthRatio() const noexcept { return to.w / from.w; }
    float heightRatio() const noexcept { return to.h / from.h; }
    float shorterSideRatio() const noexcept { return to.shorterSide() / from.shorterSide(); }
    float uiScaleRatio() const noexcept { return to.uiScale / from.uiScale; }
};

// Remembers the rectangle of a content's previous draw.
class TilePlacement
{
public:
    // Records this draw's rectangle and gives the step from the previous one when
    // that stood elsewhere or had another size. The first draw and every draw in
    // the same rectangle as the one before give nothing, so a tile that stays in
    // place draws exactly as if nothing were remembered.
    std::optional<TileChange> moved (const DrawContext& ctx) noexcept
    {
        const DrawnRect now = DrawnRect::of (ctx);
        const bool changed = placed && ! now.sameRectangle (last);
        const DrawnRect before = last;
        last = now;
        placed = true;
        if (! changed)
            return std::nullopt;
        return TileChange { before, now };
    }

private:
    DrawnRect last;
    bool placed = false;
};

} // namespace kavo
