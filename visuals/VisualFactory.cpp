#include "visuals/V_Burst.h"
#include "visuals/V_Eclipse.h"
#include "visuals/V_Floor.h"
#include "visuals/V_Glyph.h"
#include "visuals/V_Loom.h"
#include "visuals/V_Prism.h"
#include "visuals/V_Ridges.h"
#include "visuals/V_Ring.h"
#include "visuals/V_Scope.h"
#include "visuals/V_Static.h"
#include "visuals/V_Stereo.h"
#include "visuals/V_Tide.h"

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
        case 30: return std::make_unique<V_Tide>();
        case 31: return std::make_unique<V_Prism>();
        case 32: return std::make_unique<V_Static>();
        case 33: return std::make_unique<V_Eclipse>();
        case 34: return std::make_unique<V_Loom>();
        case 35: return std::make_unique<V_Glyph>();
        default: break;
    }

    // Visual ids whose visual does not exist yet leave the tile empty; every
    // other id, negative ones included, shows the burst.
    if (id >= 0 && id < numVisuals)
        return nullptr;
    return std::make_unique<V_Burst>();
}

} // namespace kavo
