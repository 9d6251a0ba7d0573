#pragma once

#include "visuals/VBase.h"

namespace kavo
{

// Id 20: four sine threads across the tile, each carrying the waveform of one
// channel (left for the even threads, right for the odd ones).
class V_Weave : public VBase
{
public:
    static constexpr int numThreads = 4;
    static constexpr int pointsPerThread = 200;
    static constexpr int firstSample = 848;   // of the 2048-sample window
    static constexpr int sampleStride = 6;    // so the last point reads sample 2042

    void draw (const DrawContext& ctx) override;
};

} // namespace kavo
