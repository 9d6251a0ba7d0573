#pragma once

#include "visuals/RowHistory.h"
#include "visuals/VBase.h"

namespace kavo
{

// Id 30: a scrolling waveform envelope, one column per frame with a brighter
// band for its RMS, newest at the right edge, auto-scaled to the recent peak.
class V_Tide : public VBase
{
public:
    static constexpr int maxColumns = 900;

    void draw (const DrawContext& ctx) override;

    // Appends the newest column, dropping the oldest once maxColumns are held.
    // A value that is not finite is kept as 0.
    void pushColumn (float min, float max, float rms) noexcept;
    int columnCount() const noexcept { return columns.size(); }

    float gain = 1.0f;

private:
    // Per frame: the range and RMS of the mono samples that arrived in it
    // (min <= 0 <= max), in this order.
    enum Field { minField, maxField, rmsField };
    RowHistory<3, maxColumns> columns;
};

} // namespace kavo
