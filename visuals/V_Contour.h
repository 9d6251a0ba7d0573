#pragma once

#include "visuals/RowHistory.h"
#include "visuals/VBase.h"

namespace kavo
{

// Id 15: contour lines at five levels over the band-profile history, the past
// above, the present at the bottom, low bands on the left.
class V_Contour : public VBase
{
public:
    static constexpr int rowLength = 56;
    static constexpr int maxRows = 36;
    static constexpr float levels[5] = { 0.18f, 0.32f, 0.47f, 0.62f, 0.78f };

    void draw (const DrawContext& ctx) override;

    RowHistory<rowLength, maxRows> history;  // band-profile rows, read oldest first
    int frameCount = 0;
};

} // namespace kavo
