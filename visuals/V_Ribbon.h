#pragma once

#include "visuals/RowHistory.h"
#include "visuals/VBase.h"

namespace kavo
{

// Id 26: a twisted ribbon in perspective whose height profile is the recent
// history of the signal peak; the newest value sits at one end and scrolls along.
class V_Ribbon : public VBase
{
public:
    static constexpr int maxValues = 96;

    void draw (const DrawContext& ctx) override;

    RowHistory<1, maxValues> history;  // smoothed envelope, one value per frame, newest first
    float envelope = 0.0f;             // smoothed peak envelope
};

} // namespace kavo
