#pragma once

#include "render/Rgb.h"

namespace kavo
{

class GlBatch;

// One flat command of two triangles (those of GlBatch::fillRect) whose top and
// bottom edges, or left and right edges, carry their own colour and alpha: bars
// that fade along their length, for meters and visuals alike.
void gradedRectVertical (GlBatch& batch, float x, float y, float w, float h,
                         const Rgb& top, float topAlpha, const Rgb& bottom, float bottomAlpha);
void gradedRectHorizontal (GlBatch& batch, float x, float y, float w, float h,
                           const Rgb& left, float leftAlpha, const Rgb& right, float rightAlpha);

// As gradedRectVertical, given by its edges: a bar standing on a base line ends
// exactly on that line (y + (base - y) can miss it by a rounding step).
void gradedRectVerticalBetween (GlBatch& batch, float left, float top, float right, float bottom,
                                const Rgb& topColour, float topAlpha, const Rgb& bottomColour, float bottomAlpha);

} // namespace kavo
