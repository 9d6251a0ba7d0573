#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 28: eleven concentric rings that spread with the level, crossed by 64
// spokes that follow the spectrum, around a hub that flashes on kicks.
class V_Halo : public VBase
{
public:
    static constexpr int numSpokes = 64;

    // Band read by spoke j: the index rises from band 0 to 95 over 16 spokes and
    // falls back over the next 16, four times around the circle.
    static int spokeBand (int spoke) noexcept;

    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
