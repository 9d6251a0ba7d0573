#pragma once

#include "visuals/RowHistory.h"
#include "visuals/TilePlacement.h"
#include "visuals/VBase.h"

#include <vector>

namespace kavo
{

// A spark thrown by the comet: position in pixels, velocity in pixels per second,
// life from 1 at birth down to 0.
struct CometSpark
{
    float x = 0.0f, y = 0.0f;
    float vx = 0.0f, vy = 0.0f;
    float life = 1.0f;
};

// Id 17: a comet on a looping path whose speed follows the level, trailing its
// last 300 positions and throwing ten sparks at every onset.
class V_Comet : public VBase
{
public:
    static constexpr int maxTrail = 300;
    static constexpr int sparksPerBurst = 10;
    // Sparks age only with a positive dt. With dt > 0 at the slowest speed
    // setting (0.2) and onsets at most every 0.07 s, about 52 bursts are alive at
    // once; a dt of 0 (speed 0) or below would let them pile up without end, so
    // beyond this many the oldest make room for the newest.
    static constexpr int maxSparks = 600;
    // Every frequency of the path is a multiple of 0.1, so the path repeats
    // after a phase of 20 pi.
    static constexpr float pathPeriod = 62.831853f;
    static constexpr float sparkFade = 1.4f;  // life a spark loses per second

    V_Comet();
    void draw (const DrawContext& ctx) override;

    RowHistory<2, maxTrail> trail;  // head positions (x, y), read oldest first
    float phase = 0.0f;             // path parameter
    std::vector<CometSpark> sparks; // in flight, oldest first
    TilePlacement placement;        // the rectangle the trail and the sparks stand in
};

} // namespace kavo
