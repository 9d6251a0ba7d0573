#pragma once

#include "meters/MBase.h"

namespace kavo
{

// Id 100: vertical sample-peak and RMS bars per channel with peak holds, a dB
// scale from -60 to +3 and the over counters.
class M_Level : public MBase
{
public:
    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
