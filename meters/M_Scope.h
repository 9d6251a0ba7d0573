#pragma once

#include "meters/MBase.h"

namespace kavo
{

// Id 109: a two-channel oscilloscope over the newest samples, started at the
// latest rising zero crossing of the mono sum. A click on the window label
// steps the window length.
class M_Scope : public MBase
{
public:
    void draw (const DrawContext& ctx) override;
    void action (int code) override;

    // Samples a window of windowMs spans at sampleRate, at most the 1984 that
    // the waveform leaves room for (32 newest samples stay out of the picture).
    static int windowSamples (float windowMs, double sampleRate) noexcept;
    // Index into waveMono (2048 samples) of the first sample shown in a window
    // of n samples: the latest rising zero crossing up to 1000 samples before
    // the newest possible start, else that start.
    static int triggerStart (const float* waveMono, int n) noexcept;

    int mode = 2;
    float windowsMs[4] = { 5.0f, 10.0f, 20.0f, 50.0f };
};

} // namespace kavo
