#pragma once

#include "visuals/TilePlacement.h"
#include "visuals/VBase.h"

#include <vector>

namespace kavo
{

// One expanding ring of V_Pulse.
struct PulseRing
{
    float radius = 0.0f;  // pixels
    float life = 0.0f;    // 1 at the birth of a kick ring, 0.7 of an onset ring; removed at 0 or below
    float weight = 0.0f;  // stroke factor
};

// Id 21: rings born on kicks and onsets expand outwards from the centre around a
// breathing hub. A trigger fires on its rising edge through 0.9 only, so a held
// pulse makes one ring.
class V_Pulse : public VBase
{
public:
    static constexpr int maxRings = 14;
    static constexpr float triggerLevel = 0.9f;

    V_Pulse() { rings.reserve (maxRings); }

    void draw (const DrawContext& ctx) override;

    std::vector<PulseRing> rings;  // oldest first
    TilePlacement placement;       // the rectangle the rings spread in

private:
    // Appends a ring when the trigger crossed triggerLevel since the previous
    // frame and there is room; remembers the trigger in every case.
    void fireOnEdge (float trigger, float& previous, const PulseRing& ring);
};

} // namespace kavo
