#pragma once

#include "visuals/VBase.h"

#include <vector>

namespace kavo
{

// One ring of the tunnel: a relative radius per spoke, its depth (1 at birth, 0 at
// the viewer) and the turn it was born with.
struct TunnelRing
{
    static constexpr int spokes = 48;

    float radius[spokes] = {};
    float depth = 1.0f;
    float angle = 0.0f;
};

// Id 7: rings shaped by the band profile fly out of the centre towards the viewer,
// turning as they come.
class V_Tunnel : public VBase
{
public:
    // Rings in flight at most. Full energy gives 7.2 births a second and a ring
    // lives 2.33 s, so about 17 fly at once; the bound only acts on time steps or
    // features far outside their ranges, whose extra births could not survive
    // their own frame anyway.
    static constexpr int maxRings = 24;

    V_Tunnel();
    void draw (const DrawContext& ctx) override;

    std::vector<TunnelRing> rings;  // oldest (nearest) first
    float spawn = 0.0f;             // birth accumulator
};

} // namespace kavo
