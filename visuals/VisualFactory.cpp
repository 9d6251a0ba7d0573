#include "visuals/V_Burst.h"
#include "visuals/V_Floor.h"
#include "visuals/V_Helix.h"
#include "visuals/V_Mirror.h"
#include "visuals/V_Orbit.h"
#include "visuals/V_Rain.h"
#include "visuals/V_Ridges.h"
#include "visuals/V_Ring.h"
#include "visuals/V_Scope.h"
#include "visuals/V_Stereo.h"
#include "visuals/V_Terrain.h"
#include "visuals/V_Tunnel.h"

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
        case 6: return std::make_unique<V_Terrain>();
        case 7: return std::make_unique<V_Tunnel>();
        case 8: return std::make_unique<V_Mirror>();
        case 9: return std::make_unique<V_Helix>();
        case 10: return std::make_unique<V_Orbit>();
        case 11: return std::make_unique<V_Rain>();
        default: break;
    }

    // Visual ids whose visual does not exist yet leave the tile empty; every
    // other id, negative ones included, shows the burst.
    if (id >= 0 && id < numVisuals)
        return nullptr;
    return std::make_unique<V_Burst>();
}

} // namespace kavo
