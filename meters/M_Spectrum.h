#pragma once

#include "meters/MBase.h"

namespace kavo
{

// Id 104: the smoothed display spectrum on a log-frequency axis, tilted about
// 1 kHz by a selectable slope, filled down to the floor, with its peak trace.
// A click on the mode label steps the tilt.
class M_Spectrum : public MBase
{
public:
    void draw (const DrawContext& ctx) override;
    void action (int code) override;

    int mode = 2;
    float slopes[3] = { 0.0f, 3.0f, 4.5f };  // dB per octave about 1 kHz, per mode

private:
    // Fills points with the 256 display points of spectrum, tilted by slope.
    void tiltedCurve (const FeatureAnalyser& features, const float* spectrum, float slope,
                      float left, float width, float bottom, float height);
};

} // namespace kavo
