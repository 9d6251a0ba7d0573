#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 33: a dark disc in front of a mirrored corona of spectrum rays, with a soft
// glow ring and a bright rim. One generator draw per ray and frame.
class V_Eclipse : public VBase
{
public:
    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
