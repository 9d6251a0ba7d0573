#pragma once

#include "visuals/RowHistory.h"
#include "visuals/VBase.h"

namespace kavo
{

// Id 2: ridge lines of the band profile stacked upwards into the past, each
// hiding the rows behind it.
class V_Ridges : public VBase
{
public:
    static constexpr int rowLength = 56;
    static constexpr int maxRows = 26;

    void draw (const DrawContext& ctx) override;

    RowHistory<rowLength, maxRows> history;  // band-profile rows
    int frameCount = 0;
};

} // namespace kavo
