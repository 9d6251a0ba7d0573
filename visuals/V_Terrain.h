#pragma once

#include "visuals/RowHistory.h"
#include "visuals/VBase.h"

namespace kavo
{

// Id 6: a wire-frame landscape of the band profile over the last 36 frames, in
// perspective, swaying from side to side.
class V_Terrain : public VBase
{
public:
    static constexpr int rowLength = 48;
    static constexpr int maxRows = 36;
    static constexpr int columnStep = 4;  // every fourth column draws a depth line

    void draw (const DrawContext& ctx) override;

    RowHistory<rowLength, maxRows> history;  // band-profile rows, one per frame
};

} // namespace kavo
