#include "visuals/V_Glyph.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"
#include "render/TimeStep.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

int V_Glyph::delayFor (const FeatureAnalyser& features) noexcept
{
    int best = 0;
    for (int k = 1; k < FeatureAnalyser::numBands; ++k)
        if (features.bandSlow[k] > features.bandSlow[best])
            best = k;

    // Limited while still a double: a band frequency of 0 (before the analyser is
    // prepared) gives an infinite quotient, which must never reach the integer.
    const double quarterPeriod = std::trunc (features.sampleRate / ((double) features.bandFreq[best] * 4.0));
    double delay = quarterPeriod < (double) maxDelay ? quarterPeriod : (double) maxDelay;  // NaN counts as too long
    delay = std::max (delay, (double) minDelay);
    return (int) delay;
}

void V_Glyph::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float* wave = features.waveMono;
    const float cx = ctx.x + ctx.w / 2.0f, cy = ctx.y + ctx.h / 2.0f;

    ctx.batch->setAdditive (true);

    const int delay = delayFor (features);
    const int delayed = firstSample - delay;

    // The peak of the delayed window; a NaN sample is passed over.
    float peak = 0.02f;
    for (int k = 0; k < numPoints; ++k)
        peak = std::max (peak, std::abs (wave[delayed + k]));
    const float target = std::min (std::max (0.6f / peak, 0.8f), 8.0f);
    gain += (target - gain) * smoothingCoefficient (2.0f, ctx.dt);

    const float radius = 0.42f * std::min (ctx.w, ctx.h);
    const float theta = 0.1f * ctx.time;
    const float ct = std::cos (theta), st = std::sin (theta);

    // The newest samples are the brightest.
    clearPoints();
    for (int i = 0; i < numPoints; ++i)
    {
        const float d = gain * wave[delayed + i];
        const float c = gain * wave[firstSample + i];
        const float age = (float) i / (float) numPoints;
        addPoint (cx + (d * ct - c * st) * radius, cy + (d * st + c * ct) * radius);
        addColour (paletteColour (palette, age), 0.5f * age * age + 0.05f);
    }
    strokeColoured (ctx, 1.0f, false);
}

} // namespace kavo
