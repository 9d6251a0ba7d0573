#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 12: two sets of 26 concentric circles growing outwards without end; the
// bass pushes their centres apart and the overlap makes moire patterns.
class V_Moire : public VBase
{
public:
    static constexpr int circlesPerSet = 26;
    static constexpr int segments = 72;

    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
