#include "meters/M_CorrHist.h"
#include "meters/M_Gonio.h"
#include "meters/M_Level.h"
#include "meters/M_LoudHist.h"
#include "meters/M_Loudness.h"
#include "meters/M_Scope.h"
#include "meters/M_Spectrogram.h"
#include "meters/M_Spectrum.h"
#include "meters/M_TruePeak.h"
#include "meters/M_Width.h"

namespace kavo
{

std::unique_ptr<Content> createMeter (int id)
{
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
        default:  break;
    }

    // Meters that do not exist yet leave the tile empty. Once they all do, every
    // id outside 100..112 gives the numbers meter.
    return nullptr;
}

} // namespace kavo
