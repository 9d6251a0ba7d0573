/*
 * Draws a two-channel oscilloscope. It first searches the mono mix for a trigger index, then
 * strokes a faint centre line. From the trigger it plots every second sample over 1023 samples for
 * the left and right channels, so both traces share one start.
 */
#include "visuals/V_Scope.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <algorithm>

namespace kavo
{

void V_Scope::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float x = ctx.x, w = ctx.w, h = ctx.h;
    const float cy = ctx.y + h / 2.0f;
    const float margin = 0.06f * std::min (w, h);

    ctx.batch->setAdditive (true);

    // Trigger on the latest rising zero crossing of the mono mix at or before 992.
    int start = 992;
    // The search runs backwards from 992 and stops at 93, which keeps i - 1 at 92 or more. If no
    // rising crossing is found, start stays 992.
    for (int i = 992; i >= 93; --i)
    {
        if (features.waveMono[i - 1] <= 0.0f && features.waveMono[i] > 0.0f)
        {
            start = i;
            break;
        }
    }

    clearPoints();
    addPoint (x + margin, cy);
    addPoint (x + w - margin, cy);
    strokePoints (ctx, 1.0f, paletteColour (palette, 0.5f), 0.1f, false);

    // At sensitivity 1 a sample of 1 reaches 0.42 h from the centre, and at sensitivity 0 it
    // reaches 0.252 h.
    const float gain = h * 0.42f * (0.6f + 0.4f * ctx.sensitivity);
    const float* waves[2] = { features.waveL, features.waveR };
    const Rgb colours[2] = { paletteColour (palette, 0.1f), paletteColour (palette, 0.85f) };
    const float alphas[2] = { 0.85f, 0.6f };
    for (int c = 0; c < 2; ++c)
    {
        clearPoints();
        // Even k from 0 to 1022 gives 512 points. Dividing by 1023 places the last one just short
        // of the right margin.
        for (int k = 0; k <= 1022; k += 2)
            addPoint (x + margin + (w - 2.0f * margin) * (float) k / 1023.0f, cy - waves[c][start + k] * gain);
        strokePoints (ctx, 1.3f, colours[c], alphas[c], false);
    }
}

} // namespace kavo
