#pragma once

#include "visuals/RowHistory.h"
#include "visuals/VBase.h"

namespace kavo
{

// Id 0: a floor of waveform rows in perspective, the newest row in front at the
// bottom, older rows narrower, higher and dimmer.
class V_Floor : public VBase
{
public:
    static constexpr int rowLength = 128;
    static constexpr int maxRows = 16;

    void draw (const DrawContext& ctx) override;

    RowHistory<rowLength, maxRows> history;  // waveform rows
    int frameCount = 0;
};

} // namespace kavo
