/*
 * Maps a visual id to a newly built visual. Ids 0 to 35 each select one class, and any other id
 * falls back to the burst. The caller owns the returned object, and nothing here is shared between
 * calls.
 */
#include "visuals/V_Bands.h"
#include "visuals/V_Bloom.h"
#include "visuals/V_Burst.h"
#include "visuals/V_Cardio.h"
#include "visuals/V_Comet.h"
#include "visuals/V_Constellation.h"
#include "visuals/V_Contour.h"
#include "visuals/V_Dune.h"
#include "visuals/V_Eclipse.h"
#include "visuals/V_Floor.h"
#include "visuals/V_Glyph.h"
#include "visuals/V_Halo.h"
#include "visuals/V_Harmonograph.h"
#include "visuals/V_Helix.h"
#include "visuals/V_Lattice.h"
#include "visuals/V_Loom.h"
#include "visuals/V_Mirror.h"
#include "visuals/V_Moire.h"
#include "visuals/V_Nebula.h"
#include "visuals/V_Orbit.h"
#include "visuals/V_Prism.h"
#include "visuals/V_Pulse.h"
#include "visuals/V_Rain.h"
#include "visuals/V_Ribbon.h"
#include "visuals/V_Ridges.h"
#include "visuals/V_Ring.h"
#include "visuals/V_Rose.h"
#include "visuals/V_Scope.h"
#include "visuals/V_Spiral.h"
#include "visuals/V_Static.h"
#include "visuals/V_Stereo.h"
#include "visuals/V_Strata.h"
#include "visuals/V_Terrain.h"
#include "visuals/V_Tide.h"
#include "visuals/V_Tunnel.h"
#include "visuals/V_Weave.h"

namespace kavo
{

// Every path ends in make_unique, so the result is never null. Allocation failure throws instead.
std::unique_ptr<Content> createVisual (int id)
{
    switch (id)
    {
        // Each call builds a fresh object, so two tiles with the same id keep separate state, such
        // as V_Tunnel's rings or V_Tide's columns.
        case 0: return std::make_unique<V_Floor>();
        // Id 1 is also the fallback below, so an unknown id and id 1 give the same visual type.
        case 1: return std::make_unique<V_Burst>();
        case 2: return std::make_unique<V_Ridges>();
        case 3: return std::make_unique<V_Ring>();
        case 4: return std::make_unique<V_Scope>();
        case 5: return std::make_unique<V_Stereo>();
        // The numbers here match the Id in each class's header comment, for example V_Terrain 6,
        // V_Tunnel 7, V_Weave 20 and V_Tide 30. Keep both in step when renumbering.
        case 6: return std::make_unique<V_Terrain>();
        case 7: return std::make_unique<V_Tunnel>();
        case 8: return std::make_unique<V_Mirror>();
        case 9: return std::make_unique<V_Helix>();
        case 10: return std::make_unique<V_Orbit>();
        case 11: return std::make_unique<V_Rain>();
        case 12: return std::make_unique<V_Moire>();
        case 13: return std::make_unique<V_Harmonograph>();
        case 14: return std::make_unique<V_Lattice>();
        case 15: return std::make_unique<V_Contour>();
        case 16: return std::make_unique<V_Strata>();
        case 17: return std::make_unique<V_Comet>();
        case 18: return std::make_unique<V_Bands>();
        case 19: return std::make_unique<V_Bloom>();
        case 20: return std::make_unique<V_Weave>();
        case 21: return std::make_unique<V_Pulse>();
        case 22: return std::make_unique<V_Nebula>();
        case 23: return std::make_unique<V_Dune>();
        case 24: return std::make_unique<V_Constellation>();
        case 25: return std::make_unique<V_Spiral>();
        case 26: return std::make_unique<V_Ribbon>();
        case 27: return std::make_unique<V_Cardio>();
        case 28: return std::make_unique<V_Halo>();
        case 29: return std::make_unique<V_Rose>();
        case 30: return std::make_unique<V_Tide>();
        case 31: return std::make_unique<V_Prism>();
        case 32: return std::make_unique<V_Static>();
        case 33: return std::make_unique<V_Eclipse>();
        case 34: return std::make_unique<V_Loom>();
        case 35: return std::make_unique<V_Glyph>();
        // Breaking out, rather than returning here, sends unknown ids to the single fallback after
        // the switch.
        default: break;
    }

    // Every other id, negative ones included, shows the burst.
    return std::make_unique<V_Burst>();
}

} // namespace kavo
