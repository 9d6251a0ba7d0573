#pragma once

#include "visuals/TilePlacement.h"
#include "visuals/VBase.h"

namespace kavo
{

// Id 10: one body per band circling the centre on a circle of its own, the low
// bands inside, odd bands one way and even bands the other, each trailing its
// last 24 positions.
class V_Orbit : public VBase
{
public:
    static constexpr int bodies = 96;
    static constexpr int trailLength = 24;

    struct Position
    {
        float x = 0.0f, y = 0.0f;
    };

    void draw (const DrawContext& ctx) override;

    float angle[bodies] = {};                  // orbit angle of each band's body
    Position trail[bodies][trailLength] = {};  // ring buffer of each body's positions
    int head = 0;                              // slot of the newest position
    bool started = false;                      // set by the first draw
    TilePlacement placement;                   // the rectangle the trails stand in
};

} // namespace kavo
