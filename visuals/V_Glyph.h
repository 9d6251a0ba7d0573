#pragma once

#include "visuals/VBase.h"

class FeatureAnalyser;

namespace kavo
{

// Id 35: a phase portrait of the waveform: each sample against the sample a
// quarter period of the dominant band earlier, turning slowly, auto-scaled.
class V_Glyph : public VBase
{
public:
    static constexpr int numPoints = 1500;
    static constexpr int firstSample = 548;
    static constexpr int minDelay = 2;
    static constexpr int maxDelay = 400;

    void draw (const DrawContext& ctx) override;

    // The delay in samples: a quarter period of the band with the largest slow
    // envelope (the lowest such band on ties), limited to minDelay..maxDelay.
    static int delayFor (const FeatureAnalyser& features) noexcept;

    float gain = 2.0f;
};

} // namespace kavo
