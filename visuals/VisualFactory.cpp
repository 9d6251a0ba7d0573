#include "visuals/V_Burst.h"
#include "visuals/V_Cardio.h"
#include "visuals/V_Constellation.h"
#include "visuals/V_Floor.h"
#include "visuals/V_Halo.h"
#include "visuals/V_Ribbon.h"
#include "visuals/V_Ridges.h"
#include "visuals/V_Ring.h"
#include "visuals/V_Rose.h"
#include "visuals/V_Scope.h"
#include "visuals/V_Spiral.h"
#include "visuals/V_Stereo.h"

namespace kavo
{

std::unique_ptr<Content> createVisual (int id)
{
    switch (id)
    {
        case 0: return std::make_unique<V_Floor>();
        case 1: return std::make_unique<V_Burst>();
        case 2: return std::make_unique<V_Ridges>();
        case 3: return std::make_unique<V_Ring>();
        case 4: return std::make_unique<V_Scope>();
        case 5: return std::make_unique<V_Stereo>();
        case 24: return std::make_unique<V_Constellation>();
        case 25: return std::make_unique<V_Spiral>();
        case 26: return std::make_unique<V_Ribbon>();
        case 27: return std::make_unique<V_Cardio>();
        case 28: return std::make_unique<V_Halo>();
        case 29: return std::make_unique<V_Rose>();
        default: break;
    }

    // Visual ids whose visual does not exist yet leave the tile empty; every
    // other id, negative ones included, shows the burst.
    if (id >= 0 && id < numVisuals)
        return nullptr;
    return std::make_unique<V_Burst>();
}

} // namespace kavo
