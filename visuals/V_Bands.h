#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 18: a spectrum of 64 vertical bars fading from a bright top to a faint foot,
// with peak ticks. Bar e shows band floor(1.5 e), so every third band is skipped.
class V_Bands : public VBase
{
public:
    static constexpr int numBars = 64;

    // The band that bar e shows.
    static constexpr int bandOfBar (int e) noexcept { return (3 * e) / 2; }

    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
