#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 13: a damped harmonograph figure of 2,400 points from two pendulums on each
// axis; the frequencies drift with time and the spectral centroid, the phases
// creep forward and onsets nudge one of them.
class V_Harmonograph : public VBase
{
public:
    static constexpr int pointCount = 2400;

    void draw (const DrawContext& ctx) override;

    float phase[4] = { 0.0f, 1.0f, 2.0f, 3.0f };  // phases of the pendulums x1, x2, y1, y2
};

} // namespace kavo
