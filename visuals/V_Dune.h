#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 23: five layers of dunes, from the far, high layer driven by the treble to
// the near, low layer driven by the bass; each layer's opaque fill hides what
// lies behind it.
class V_Dune : public VBase
{
public:
    static constexpr int numLayers = 5;
    static constexpr int pointsPerLayer = 120;

    // The bands lo .. hi - 1 that layer k averages.
    struct BandGroup
    {
        int lo, hi;
    };
    static constexpr BandGroup bandGroup (int k) noexcept
    {
        const int a = 480 - 96 * k;
        return { (a - 96) / 5, a / 5 };
    }

    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
