#pragma once

#include "meters/MBase.h"

namespace kavo
{

// Id 101: horizontal true-peak bars per channel with holds, the largest true
// peak as a large number, the true-peak overs and the target's ceiling.
class M_TruePeak : public MBase
{
public:
    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
