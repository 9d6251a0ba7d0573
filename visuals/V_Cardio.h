#pragma once

#include "visuals/RowHistory.h"
#include "visuals/VBase.h"

namespace kavo
{

// Id 27: a heart-monitor trace over a faint grid; kicks and onsets make spikes
// that overshoot and swing back.
class V_Cardio : public VBase
{
public:
    static constexpr int maxValues = 600;

    void draw (const DrawContext& ctx) override;

    RowHistory<1, maxValues> trace;  // one value per frame
    float lastValue = 0.0f;          // the newest value
};

} // namespace kavo
