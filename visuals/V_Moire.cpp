#include "visuals/V_Moire.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

void V_Moire::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    GlBatch& batch = *ctx.batch;
    const float w = ctx.w, h = ctx.h;
    const float cx = ctx.x + w / 2.0f, cy = ctx.y + h / 2.0f;
    const float m = std::min (w, h);
    const float time = ctx.time;

    batch.setAdditive (true);

    // The circles grow by 12 pixels per second; the offset wraps at one gap.
    const float gap = (1.0f + 0.2f * std::sin (0.5f * time) + 0.3f * features.high) * 0.028f * m;
    const float offset = std::fmod (12.0f * time, gap);
    const float separation = (features.low + 0.5f) * 0.09f * w;

    const float centreX[2] = { cx - separation, cx + separation };
    const Rgb colours[2] = { paletteColour (palette, 0.1f), paletteColour (palette, 0.9f) };
    for (int set = 0; set < 2; ++set)
    {
        const float centreY = cy + 0.04f * h * std::sin (3.0f * (float) set + 0.3f * time);
        for (int j = 0; j < circlesPerSet; ++j)
        {
            const float r = (float) j * gap + offset;
            // Circles under one pixel are skipped (written so that a NaN radius is too).
            if (! (r >= 1.0f))
                continue;
            batch.strokeCircle (centreX[set], centreY, r, 0.9f * ctx.lineWeight, colours[set], 0.22f, segments);
        }
    }
}

} // namespace kavo
