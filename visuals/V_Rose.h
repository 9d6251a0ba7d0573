#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 29: a ten-petal rose whose opposite petals follow one fifth of the spectrum
// and whose outline trembles with the waveform, drawn large and again smaller
// with its petals turned on by one, so each takes the next band group.
class V_Rose : public VBase
{
public:
    static constexpr int numPoints = 500;
    static constexpr int numGroups = 5;

    // First and last band of petal group l (0 to 4): an even split of the 96
    // bands in integers, 19 bands in the first group and 20 in the last.
    static int firstBand (int group) noexcept { return 96 * group / numGroups; }
    static int lastBand (int group) noexcept { return (96 * group + 96) / numGroups - 1; }

    // Petal group of the point at angle g = 5 (a + phase): the petals of
    // |cos g| are centred on multiples of pi.
    static int petalGroup (float g) noexcept;

    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
