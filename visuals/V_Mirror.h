#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 8: bars of 48 bands mirrored about the centre lines: low bands in the middle,
// high bands at the left and right edges, each bar reaching up and down from the
// horizontal centre line.
class V_Mirror : public VBase
{
public:
    static constexpr int bars = 48;  // per side; bar i shows band 2i

    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
