#include "visuals/V_Burst.h"
#include "visuals/V_Comet.h"
#include "visuals/V_Contour.h"
#include "visuals/V_Floor.h"
#include "visuals/V_Harmonograph.h"
#include "visuals/V_Lattice.h"
#include "visuals/V_Moire.h"
#include "visuals/V_Ridges.h"
#include "visuals/V_Ring.h"
#include "visuals/V_Scope.h"
#include "visuals/V_Stereo.h"
#include "visuals/V_Strata.h"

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
        case 12: return std::make_unique<V_Moire>();
        case 13: return std::make_unique<V_Harmonograph>();
        case 14: return std::make_unique<V_Lattice>();
        case 15: return std::make_unique<V_Contour>();
        case 16: return std::make_unique<V_Strata>();
        case 17: return std::make_unique<V_Comet>();
        default: break;
    }

    // Visual ids whose visual does not exist yet leave the tile empty; every
    // other id, negative ones included, shows the burst.
    if (id >= 0 && id < numVisuals)
        return nullptr;
    return std::make_unique<V_Burst>();
}

} // namespace kavo
