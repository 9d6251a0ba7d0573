#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 14: a grid whose crossings are pushed along their rays from the centre by a
// slow interference pattern (mid band) and by rings travelling outwards (bass);
// the lines light up where they move.
class V_Lattice : public VBase
{
public:
    static constexpr int minColumns = 8, maxColumns = 40;
    static constexpr int minRows = 6, maxRows = 30;

    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
