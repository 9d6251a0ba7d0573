#pragma once

#include "visuals/TilePlacement.h"
#include "visuals/VBase.h"

namespace kavo
{

// Id 24: stars at the local maxima of the slow band levels, linked by faint
// lines when they lie near each other.
class V_Constellation : public VBase
{
public:
    static constexpr int numBands = 96;

    void draw (const DrawContext& ctx) override;

    float starY[numBands] {};  // smoothed screen y of each band's star (1 to 94 used)
    bool primed = false;       // set at the end of the first draw
    TilePlacement placement;   // the rectangle the stars stand in
};

} // namespace kavo
