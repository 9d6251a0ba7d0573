/*
 * Maps a meter id to a newly made meter object. Ids 100 to 112 each select one class, and any
 * other id gets M_Numbers. Each call returns a fresh object owned by the caller, so no state is
 * shared between the meters made.
 */
#include "meters/M_Balance.h"
#include "meters/M_CorrHist.h"
#include "meters/M_Dynamics.h"
#include "meters/M_Gonio.h"
#include "meters/M_Level.h"
#include "meters/M_LoudHist.h"
#include "meters/M_Loudness.h"
#include "meters/M_Numbers.h"
#include "meters/M_Scope.h"
#include "meters/M_Spectrogram.h"
#include "meters/M_Spectrum.h"
#include "meters/M_Status.h"
#include "meters/M_TruePeak.h"
#include "meters/M_Width.h"

namespace kavo
{

std::unique_ptr<Content> createMeter (int id)
{
    // Every case returns at once; only ids outside 100..112 reach the code after the switch.
    switch (id)
    {
        case 100: return std::make_unique<M_Level>();
        case 101: return std::make_unique<M_TruePeak>();
        case 102: return std::make_unique<M_Loudness>();
        case 103: return std::make_unique<M_LoudHist>();
        case 104: return std::make_unique<M_Spectrum>();
        case 105: return std::make_unique<M_Spectrogram>();
        case 106: return std::make_unique<M_Gonio>();
        case 107: return std::make_unique<M_CorrHist>();
        case 108: return std::make_unique<M_Width>();
        case 109: return std::make_unique<M_Scope>();
        case 110: return std::make_unique<M_Dynamics>();
        case 111: return std::make_unique<M_Status>();
        case 112: return std::make_unique<M_Balance>();
        // Falls through to the M_Numbers return, so an unknown id still yields a usable meter
        // rather than null.
        default:  break;
    }

    // Id 113 and every id outside the table.
    return std::make_unique<M_Numbers>();
}

} // namespace kavo
