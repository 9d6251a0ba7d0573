#pragma once

#include "meters/MBase.h"

namespace kavo
{

// Id 103: momentary and short-term loudness of the last 12 to 300 seconds (one
// 100 ms record per uiScale pixel) on a -42..0 LUFS plot, with the integrated
// loudness and the selected target as lines.
class M_LoudHist : public MBase
{
public:
    void draw (const DrawContext& ctx) override;

    // Records a plot of width plotWidth shows at text scale g: one per g pixels,
    // 120 to 3000 (12 s to 300 s).
    static int recordsShown (float plotWidth, float g) noexcept;
};

} // namespace kavo
