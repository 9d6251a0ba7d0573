#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 5: a stereo cloud of the newest 3,000 samples (mid upwards, side across)
// with automatic gain; older samples fainter.
class V_Stereo : public VBase
{
public:
    void draw (const DrawContext& ctx) override;

    float gain = 2.0f;
};

} // namespace kavo
