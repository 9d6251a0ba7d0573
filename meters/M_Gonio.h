#pragma once

#include "meters/MBase.h"

namespace kavo
{

// Id 106: a goniometer of the newest 2,500 sample pairs with an automatic display
// gain, the correlation as a bar from -1 to +1, and the mean stereo width of the
// eight width bands. Mono rises vertically, a left-only signal runs up the
// diagonal marked "L", a right-only one up the one marked "R", and out-of-phase
// content lies horizontal.
class M_Gonio : public MBase
{
public:
    void draw (const DrawContext& ctx) override;

    // The gain the display moves towards for the largest absolute sample of the
    // trace: it brings that sample to 0.6, within 0.8..6.
    static float targetGain (float peak) noexcept;

    // Display gain of the trace, smoothed from frame to frame.
    float gain = 2.0f;

    static constexpr int traceSamples = 2500;
    // The smallest radius, in multiples of the text scale, with room for the "L"
    // and "R" labels beside the trace; below it they are left out.
    static constexpr float labelRadius = 60.0f;
    // Below this radius (same unit) the trace's discs shrink with the radius, in
    // size and weight, so that they do not pile up into one blob.
    static constexpr float fullTraceRadius = 80.0f;
};

} // namespace kavo
