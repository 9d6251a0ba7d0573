#include "visuals/V_Tide.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"
#include "render/TimeStep.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

namespace
{
float finiteOrZero (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }
} // namespace

void V_Tide::pushColumn (float min, float max, float rms) noexcept
{
    // A non-finite feature would stay in the window for 900 frames and hold the
    // gain at NaN all that time; it shows as an empty column instead.
    columns.push ({ finiteOrZero (min), finiteOrZero (max), finiteOrZero (rms) });
}

void V_Tide::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    GlBatch& batch = *ctx.batch;
    const float x = ctx.x, w = ctx.w, h = ctx.h;
    const float cy = ctx.y + h / 2.0f;

    batch.setAdditive (true);

    pushColumn (features.newMin, features.newMax, features.newRms);

    // Visible columns: one per two ui pixels, 60 to 900. Limited as a float so
    // that no tile size can overflow the conversion.
    const float wanted = std::trunc (w / (2.0f * ctx.uiScale));
    const int visible = (int) std::fmax (std::fmin (wanted, (float) maxColumns), 60.0f);
    const int shown = std::min (visible, columns.size());

    float peak = 0.05f;
    for (int i = 0; i < shown; ++i)
    {
        const auto& c = columns.fromNewest (i);
        peak = std::max (peak, std::max (c[maxField], -c[minField]));
    }

    const float target = std::min (0.9f / peak, 8.0f);
    gain += (target - gain) * smoothingCoefficient (1.5f, ctx.dt);

    const float columnWidth = w / (float) visible;
    const float barWidth = std::max (0.8f * columnWidth, 1.0f);
    const float scale = 0.46f * h * gain;

    // Newest at the right edge; with fewer columns than fit, the left stays empty.
    for (int i = 0; i < shown; ++i)
    {
        const auto& c = columns.fromNewest (i);
        const float lo = c[minField], hi = c[maxField], rms = c[rmsField];
        const float left = x + w - (float) (i + 1) * columnWidth;
        const Rgb colour = paletteColour (palette, std::min (std::max (hi, -lo) * gain, 1.0f));
        batch.fillRect (left, cy - hi * scale, barWidth, (hi - lo) * scale, colour, 0.45f);
        batch.fillRect (left, cy - rms * scale, barWidth, 2.0f * rms * scale, colour, 0.7f);
    }
}

} // namespace kavo
