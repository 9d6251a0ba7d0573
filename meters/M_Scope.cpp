/*
 * Draws a triggered oscilloscope of the left and right waveforms over a 10 x 4 grid.
 * primaryAction, the code of the hotspot over the window label, steps mode through the four
 * windowsMs entries. windowSamples turns the chosen window into a sample count, and triggerStart
 * picks where that window starts in the waveform. Both traces are built in the points member,
 * which is cleared before each one.
 */
#include "meters/M_Scope.h"

#include "engine/FeatureAnalyser.h"
#include "meters/PlotArea.h"
#include "render/GlBatch.h"

#include <algorithm>

namespace kavo
{

namespace
{
// Set to 2016 - 32, so latestStartEnd - n never falls below 32.
constexpr int maxWindow = 1984;
constexpr int latestStartEnd = 2016;  // a window ends at most here, 32 samples before the newest
constexpr int triggerSearch = 1000;
} // namespace

void M_Scope::action (int code)
{
    if (code == primaryAction)
        mode = (mode + 1) % 4;
}

int M_Scope::windowSamples (float windowMs, double sampleRate) noexcept
{
    // 20 ms at 48000 Hz gives 960 samples; 50 ms gives 2400, capped at 1984.
    const double samples = (double) windowMs * sampleRate / 1000.0;
    // Compared before the conversion so a NaN or huge rate cannot overflow it.
    return samples >= (double) maxWindow ? maxWindow : samples >= 0.0 ? (int) samples : 0;
}

int M_Scope::triggerStart (const float* waveMono, int n) noexcept
{
    // Walks back from the latest start looking for a rise from at most 0 to above 0. It checks up
    // to 1000 starts and none below 2; if none is found, as in silence, the latest start is used.
    // For n = 960 it searches from 1056 down to 57.
    const int latest = latestStartEnd - n;
    for (int j = latest; j >= latest - (triggerSearch - 1) && j >= 2; --j)
        if (waveMono[j - 1] <= 0.0f && waveMono[j] > 0.0f)
            return j;
    return latest;
}

void M_Scope::draw (const DrawContext& ctx)
{
    GlBatch& batch = *ctx.batch;
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float x = ctx.x, y = ctx.y, w = ctx.w;
    const float g = ctx.uiScale;

    batch.setAdditive (false);

    const PlotArea plot = plotArea (ctx, 14.0f, 28.0f, 28.0f, 42.0f);
    const float left = plot.left, top = plot.top, width = plot.width, height = plot.height;

    for (int i = 0; i <= 10; ++i)
        batch.fillRect (left + (float) i * width / 10.0f, top, 1.0f, height, meterInk, i == 5 ? 0.15f : 0.06f);
    for (int j = 0; j <= 4; ++j)
        batch.fillRect (left, top + (float) j * height / 4.0f, width, 1.0f, meterInk, j == 2 ? 0.15f : 0.06f);

    const float windowMs = windowsMs[std::clamp (mode, 0, 3)];
    const int n = windowSamples (windowMs, features.sampleRate);
    // A window of 0 samples draws no trace.
    if (n > 0)
    {
        const int start = triggerStart (features.waveMono, n);
        const float centre = top + height / 2.0f;

        struct Trace
        {
            const float* samples;
            float paletteAt, alpha;
        };
        const Trace traces[] = { { features.waveL, 0.15f, 0.9f }, { features.waveR, 0.85f, 0.6f } };
        for (const Trace& trace : traces)
        {
            points.clear();
            for (int i = 0; i < n; ++i)
            {
                points.push_back (left + (float) i * width / (float) n);
                // A sample of ±1 lies 48% of the height from the centre.
                points.push_back (centre - height * trace.samples[start + i] * 0.48f);
            }
            batch.polylineSolid (points.data(), n, 1.3f * ctx.lineWeight, paletteColour (palette, trace.paletteAt),
                                 trace.alpha, false);
        }
    }

    batch.drawText ("OSCILLOSCOPE", x + 14.0f * g, y + 14.0f * g, 10.0f * g, meterInk, 0.45f, alignLeft, sansFont, 1.2f * g);
    // The label names the selected window, so every click changes it, even where
    // the waveform's length holds the span drawn shorter (high sample rates).
    batch.drawText (format ("%.0f MS", windowMs), x + w - 14.0f * g, y + 14.0f * g, 10.0f * g, meterInk, 0.5f,
                    alignRight, sansFont, 1.2f * g);
    ctx.addHotspot (x + w - 74.0f * g, y, 74.0f * g, 30.0f * g, primaryAction);
}

} // namespace kavo
