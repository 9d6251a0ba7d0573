#pragma once

#include "visuals/VBase.h"

#include <vector>

namespace kavo
{

// One mote of V_Nebula.
struct NebulaParticle
{
    float x = 0.0f, y = 0.0f;  // fractions 0..1 of the tile width and height
    int band = 0;              // 0..95
};

// Id 22: 1400 drifting motes in a slowly turning flow field; each mote belongs
// to one band, which sets its speed, size, colour and brightness.
class V_Nebula : public VBase
{
public:
    static constexpr int numParticles = 1400;

    void draw (const DrawContext& ctx) override;

    // Brings a position back into 0..1 across the opposite edge, however far a
    // step carried it.
    static float wrapUnit (float v) noexcept;

    // Direction (radians, y down) in which the flow carries a mote of the band
    // at (x, y), fractions of the tile, at the given time.
    static float flowAngle (float x, float y, int band, float time) noexcept;

    std::vector<NebulaParticle> particles;  // filled on the first draw, never shrinks
};

} // namespace kavo
