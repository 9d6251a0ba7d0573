#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 9: a double helix running down the tile, its width following the band
// profile from the low bands at the top to the high bands at the bottom, with
// rungs.
class V_Helix : public VBase
{
public:
    static constexpr int strandPoints = 160;
    static constexpr int rungStep = 8;  // a rung at every eighth strand point

    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
