#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 16: seven wavy layers, one for each seventh of the 96 bands, the low bands
// at the bottom, each lifted by its bands' level and glowing faintly down to the
// bottom of the tile.
class V_Strata : public VBase
{
public:
    static constexpr int layers = 7;
    static constexpr int pointsPerLayer = 96;

    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
