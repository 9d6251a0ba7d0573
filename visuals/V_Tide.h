#pragma once

#include "visuals/VBase.h"

#include <array>

namespace kavo
{

// The range and RMS of the mono samples that arrived in one frame (min <= 0 <= max).
struct TideColumn
{
    float min = 0.0f;
    float max = 0.0f;
    float rms = 0.0f;
};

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
    int columnCount() const noexcept { return count; }
    // k = 0 is the newest column, columnCount() - 1 the oldest.
    const TideColumn& fromNewest (int k) const noexcept;

    float gain = 1.0f;

private:
    // A ring inside the object, so drawing never allocates.
    std::array<TideColumn, maxColumns> columns {};
    int head = maxColumns - 1;
    int count = 0;
};

} // namespace kavo
