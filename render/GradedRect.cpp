/*
 * Builds colour-graded rectangles as two triangles in a GlBatch. gradedQuad takes one colour and
 * alpha per corner, and the three public functions only choose which corners share a colour: the
 * vertical ones pair the top corners and the bottom corners, and the horizontal one pairs the left
 * corners and the right corners.
 */
#include "render/GradedRect.h"

#include "render/GlBatch.h"

namespace kavo
{

namespace
{
void gradedQuad (GlBatch& batch, float left, float top, float right, float bottom,
                 const Rgb& topLeft, float topLeftAlpha, const Rgb& topRight, float topRightAlpha,
                 const Rgb& bottomRight, float bottomRightAlpha, const Rgb& bottomLeft, float bottomLeftAlpha)
{
    const auto corner = [&batch] (float px, float py, const Rgb& c, float a)
    {
        // Edge coordinate and feather are zero, because a flat command shapes nothing by them.
        batch.pushVertex (px, py, c.r, c.g, c.b, a, 0.0f, 0.0f, 0.0f);
    };

    // The same two triangles as GlBatch::fillRect.
    batch.beginCommand (flatMode, 0);
    // The first triangle is top-left, top-right, bottom-right and the second is top-left,
    // bottom-right, bottom-left, so the two share the top-left to bottom-right diagonal.
    corner (left, top, topLeft, topLeftAlpha);
    corner (right, top, topRight, topRightAlpha);
    corner (right, bottom, bottomRight, bottomRightAlpha);
    corner (left, top, topLeft, topLeftAlpha);
    corner (right, bottom, bottomRight, bottomRightAlpha);
    corner (left, bottom, bottomLeft, bottomLeftAlpha);
}
} // namespace

void gradedRectVertical (GlBatch& batch, float x, float y, float w, float h,
                         const Rgb& top, float topAlpha, const Rgb& bottom, float bottomAlpha)
{
    // The size is turned into edges here, so both vertical entry points push identical vertices
    // for identical edges.
    gradedRectVerticalBetween (batch, x, y, x + w, y + h, top, topAlpha, bottom, bottomAlpha);
}

void gradedRectVerticalBetween (GlBatch& batch, float left, float top, float right, float bottom,
                                const Rgb& topColour, float topAlpha, const Rgb& bottomColour, float bottomAlpha)
{
    gradedQuad (batch, left, top, right, bottom, topColour, topAlpha, topColour, topAlpha,
                bottomColour, bottomAlpha, bottomColour, bottomAlpha);
}

void gradedRectHorizontal (GlBatch& batch, float x, float y, float w, float h,
                           const Rgb& left, float leftAlpha, const Rgb& right, float rightAlpha)
{
    // The left colour goes to both left corners and the right colour to both right corners, so the
    // fade runs along x alone.
    gradedQuad (batch, x, y, x + w, y + h, left, leftAlpha, right, rightAlpha, right, rightAlpha, left, leftAlpha);
}

} // namespace kavo
