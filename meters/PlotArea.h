#pragma once

#include "render/Content.h"

#include <algorithm>

namespace kavo
{

// The rectangle of a meter's plot inside its tile, in target pixels.
struct PlotArea
{
    float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;

    float right() const noexcept { return left + width; }
    float bottom() const noexcept { return top + height; }
};

// The plot of a tile inset by leftInset and topInset and narrower and shorter
// than the tile by widthLess and heightLess, all in multiples of the text scale.
// On a tile too small for it the plot shrinks to nothing rather than turning
// inside out.
inline PlotArea plotArea (const DrawContext& ctx, float leftInset, float topInset, float widthLess, float heightLess)
{
    const float g = ctx.uiScale;
    return { ctx.x + leftInset * g, ctx.y + topInset * g, std::max (0.0f, ctx.w - widthLess * g),
             std::max (0.0f, ctx.h - heightLess * g) };
}

} // namespace kavo
