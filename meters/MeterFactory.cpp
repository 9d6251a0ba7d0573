#include "meters/M_Level.h"
#include "meters/M_TruePeak.h"

namespace kavo
{

std::unique_ptr<Content> createMeter (int id)
{
    switch (id)
    {
        case 100: return std::make_unique<M_Level>();
        case 101: return std::make_unique<M_TruePeak>();
        default:  break;
    }

    // Meters that do not exist yet leave the tile empty. Once they all do, every
    // id outside 100..112 gives the numbers meter.
    return nullptr;
}

} // namespace kavo
