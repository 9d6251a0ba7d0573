/*
 * Draws a perspective floor of waveform rows. On frames where countHistoryFrame returns true, the
 * newest mono samples are reduced to one 128-point row, smoothed and pushed into history. Every
 * frame, all stored rows are stroked from the oldest to the newest, and each row's age sets a
 * depth factor d for its width, baseline, height, stroke weight, colour and alpha.
 */
#include "visuals/V_Floor.h"

#include "engine/FeatureAnalyser.h"
#include "render/GlBatch.h"

#include <cmath>

namespace kavo
{

void V_Floor::draw (const DrawContext& ctx)
{
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float x = ctx.x, y = ctx.y, w = ctx.w, h = ctx.h;
    const float cx = x + w / 2.0f;

    ctx.batch->setAdditive (true);

    if (countHistoryFrame (frameCount))
    {
        // The 2,048 newest mono samples in means of 16, smoothed twice.
        decltype (history)::Row row;
        // Row point i averages samples 16i..16i+15, so samples 0..2047 are read.
        for (int i = 0; i < rowLength; ++i)
        {
            float sum = 0.0f;
            for (int k = 0; k < 16; ++k)
                sum += features.waveMono[16 * i + k];
            row[(size_t) i] = sum / 16.0f;
        }
        for (int pass = 0; pass < 2; ++pass)
        {
            // Copying the row first means each pass reads only values from before that pass; the
            // two end points are never smoothed.
            const auto before = row;
            for (size_t j = 1; j < (size_t) rowLength - 1; ++j)
                row[j] = 0.25f * before[j - 1] + 0.5f * before[j] + 0.25f * before[j + 1];
        }
        history.push (row);
    }

    // Oldest row first, so the newest lies on top.
    for (int n = history.size() - 1; n >= 0; --n)
    {
        const auto& row = history.fromNewest (n);
        // d is 1 for the newest row (n = 0) and 0 for n = 15.
        const float d = 1.0f - (float) n / 15.0f;
        const float halfWidth = (0.42f + 0.56f * d) * w / 2.0f;
        const float base = y + h * (0.2f + 0.64f * std::pow (d, 1.35f));
        const float amplitude = (0.25f + 0.75f * d) * 0.16f * h * (features.level + 0.6f);

        clearPoints();
        // Point 127 lands at cx + halfWidth; samples are subtracted because y grows downwards.
        for (int i = 0; i < rowLength; ++i)
            addPoint (cx - halfWidth + (float) i * 2.0f * halfWidth / 127.0f,
                      base - 2.5f * amplitude * row[(size_t) i]);
        strokePoints (ctx, 0.9f + 0.9f * d, paletteColour (palette, 0.15f + 0.8f * d), 0.16f + 0.7f * d, false);
    }
}

} // namespace kavo
