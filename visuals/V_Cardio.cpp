#include "visuals/V_Cardio.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

void V_Cardio::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    GlBatch& batch = *ctx.batch;
    const float x = ctx.x, y = ctx.y, w = ctx.w, h = ctx.h;

    // The trace pulls back against its own positive excursions, so a spike
    // overshoots and swings back. A frame with a non-finite feature repeats the
    // last value instead of feeding it back for ever.
    float v = features.kick + 0.45f * features.onset - 0.4f * std::max (lastValue, 0.0f)
              + 0.08f * (features.level - 0.3f);
    if (! std::isfinite (v))
        v = lastValue;
    lastValue = v;
    trace.push ({ v });
    const int n = trace.size();

    // Faint grid of one-pixel lines, over-blended. Never more than one line per
    // pixel, so the line count stays bounded whatever the scale.
    batch.setAdditive (false);
    const float cell = 28.0f * ctx.uiScale;
    const int cols = std::max (6, (int) std::min (w, w / cell));
    const int rows = std::max (4, (int) std::min (h, h / cell));
    const Rgb gridColour = paletteColour (palette, 0.5f);
    for (int i = 0; i <= cols; ++i)
        batch.fillRect (x + (float) i * w / (float) cols, y, 1.0f, h, gridColour, 0.05f);
    for (int i = 0; i <= rows; ++i)
        batch.fillRect (x, y + (float) i * h / (float) rows, w, 1.0f, gridColour, 0.05f);

    // The trace grows from the left edge until it fills the width, then scrolls.
    batch.setAdditive (true);
    const float margin = 0.06f * std::min (w, h);
    const float base = y + 0.62f * h;
    const auto pointX = [&] (int i) { return x + margin + (w - 2.0f * margin) * (float) i / 599.0f; };
    const auto pointY = [&] (int i) { return base - trace.fromOldest (i)[0] * h * 0.34f; };
    clearPoints();
    for (int i = 0; i < n; ++i)
        addPoint (pointX (i), pointY (i));
    strokePoints (ctx, 1.4f, paletteColour (palette, 0.5f), 0.85f, false);

    if (n > 0)
        batch.fillDisc (pointX (n - 1), pointY (n - 1), 2.5f, paletteColour (palette, 0.9f), 0.9f);
}

} // namespace kavo
