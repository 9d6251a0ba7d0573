#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 31: three spinning triangles, one per energy range (low, mid, high), each
// with a smaller inverted triangle inside; all swell with the kick.
class V_Prism : public VBase
{
public:
    void draw (const DrawContext& ctx) override;

private:
    // Clears the lists and adds the corners of an equilateral triangle.
    void addTriangle (float cx, float cy, float radius, float rotation);
};

} // namespace kavo
