#pragma once

#include "meters/MBase.h"

namespace kavo
{

// Id 110: PSR, PLR and crest factor as figures over the history of the
// peak-to-short-term ratio (0 to 24 LU).
class M_Dynamics : public MBase
{
public:
    void draw (const DrawContext& ctx) override;

    // The crest factor shown: the larger sample-peak hold over the mean RMS of
    // the two channels, or 0 until the left channel's hold has a value.
    static float crestFactor (float peakHoldL, float peakHoldR, float rmsL, float rmsR) noexcept;
};

} // namespace kavo
