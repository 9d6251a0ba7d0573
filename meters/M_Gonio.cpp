#include "meters/M_Gonio.h"

#include "engine/FeatureAnalyser.h"
#include "meters/MeterState.h"
#include "render/GlBatch.h"
#include "render/TimeStep.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

float M_Gonio::targetGain (float peak) noexcept
{
    return std::clamp (0.6f / std::max (peak, 0.02f), 0.8f, 6.0f);
}

void M_Gonio::draw (const DrawContext& ctx)
{
    GlBatch& batch = *ctx.batch;
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float x = ctx.x, y = ctx.y, w = ctx.w;
    const float g = ctx.uiScale;
    const float tracking = 1.2f * g;

    batch.setAdditive (false);

    // A tile too small for the plot gets a plot of radius 0 rather than a
    // negative one.
    const float radius = 0.47f * std::max (0.0f, std::min (ctx.h - 84.0f * g, w - 28.0f * g));
    const float cx = x + w / 2.0f, cy = y + 28.0f * g + radius;

    // The largest absolute sample of the trace; NaN samples are passed over.
    constexpr int first = FeatureAnalyser::longSize - traceSamples;
    float peak = 0.02f;
    for (int k = first; k < FeatureAnalyser::longSize; ++k)
    {
        const float l = std::abs (features.longL[k]), r = std::abs (features.longR[k]);
        if (l > peak)
            peak = l;
        if (r > peak)
            peak = r;
    }
    // Two per second; a zero, negative or NaN time step holds the gain.
    gain += (targetGain (peak) - gain) * smoothingCoefficient (2.0f, integrationStep (ctx.dt));

    if (radius > 0.0f)
    {
        batch.strokeCircle (cx, cy, radius, 1.0f, meterInk, 0.1f, 128);
        for (int k = 0; k < 4; ++k)
        {
            const float a = (float) k * 0.78539816f;
            const float dx = radius * std::cos (a), dy = radius * std::sin (a);
            const float diameter[] = { cx - dx, cy - dy, cx + dx, cy + dy };
            batch.polylineSolid (diameter, 2, 1.0f, meterInk, k % 2 == 0 ? 0.06f : 0.12f, false);
        }
        // On a small plot the channel labels would sit on the trace.
        if (radius >= labelRadius * g)
        {
            batch.drawText ("L", cx - 0.72f * radius, cy - 0.85f * radius, 10.0f * g, meterInk, 0.4f, alignCentre, sansFont, tracking);
            batch.drawText ("R", cx + 0.72f * radius, cy - 0.85f * radius, 10.0f * g, meterInk, 0.4f, alignCentre, sansFont, tracking);
        }
        batch.drawText ("M", cx, cy - radius - 12.0f * g, 10.0f * g, meterInk, 0.4f, alignCentre, sansFont, tracking);

        // The trace, oldest first and fading with age. Side runs towards the left
        // channel's label, mid upwards.
        batch.setAdditive (true);
        const Rgb colour = paletteColour (palette, 0.5f);
        const float scale = 0.7071f * 0.92f * radius;
        // The same samples on a smaller plot lie closer together: smaller and
        // fainter discs keep the trace as dense as on a plot of full radius.
        const float shrink = radius >= fullTraceRadius * g ? 1.0f : radius / (fullTraceRadius * g);
        for (int i = 0; i < traceSamples; ++i)
        {
            const float l = gain * features.longL[first + i], r = gain * features.longR[first + i];
            const float px = cx + (r - l) * scale, py = cy - (l + r) * scale;
            if (! (std::isfinite (px) && std::isfinite (py)))
                continue;
            const float age = (float) i / (float) traceSamples;
            batch.fillDisc (px, py, 0.9f * g * shrink, colour, age * age * 0.6f * shrink * shrink);
        }
        batch.setAdditive (false);
    }

    // Correlation bar from -1 to +1; on a tile narrower than its margins it
    // shrinks to its middle.
    const float correlation = ctx.meters->correlation;
    const float span = std::max (0.0f, w - 80.0f * g);
    const float left = x + (w - span) / 2.0f, right = left + span;
    const float middle = (left + right) / 2.0f;
    const float top = cy + radius + 16.0f * g;
    const float thickness = 9.1f * g;
    batch.fillRect (left, top, span, thickness, meterInk, 0.06f);
    // Measured from the middle, so a correlation of 0 lands on it exactly.
    const float position = middle + (std::clamp ((correlation + 1.0f) / 2.0f, 0.0f, 1.0f) - 0.5f) * span;
    const bool negative = correlation < 0.0f;
    if (position != middle)
        batch.fillRect (std::min (position, middle), top, std::abs (position - middle), thickness,
                        negative ? meterAlert : paletteColour (palette, 0.6f), 0.9f);
    batch.fillRect (middle, top - 3.0f * g, 1.0f, thickness + 6.0f * g, meterInk, 0.3f);
    batch.drawText ("-1", left - 6.0f * g, top - 3.0f * g, 9.0f * g, meterInk, 0.4f, alignRight, monoFont, 0.0f);
    batch.drawText ("+1", right + 6.0f * g, top - 3.0f * g, 9.0f * g, meterInk, 0.4f, alignLeft, monoFont, 0.0f);
    batch.drawText (format ("%+.2f", correlation), middle, top + thickness + 6.0f * g, 11.0f * g,
                    negative ? meterAlert : meterInk, 0.9f, alignCentre, monoFont, 0.0f);

    float widthSum = 0.0f;
    for (float bandWidth : features.bandWidth)
        widthSum += bandWidth;
    batch.drawText (format ("WIDTH %.0f%%", widthSum / (float) FeatureAnalyser::numWidthBands * 100.0f),
                    x + w - 14.0f * g, y + 14.0f * g, 10.0f * g, meterInk, 0.45f, alignRight, sansFont, tracking);
    batch.drawText ("GONIOMETER", x + 14.0f * g, y + 14.0f * g, 10.0f * g, meterInk, 0.45f, alignLeft, sansFont, tracking);
}

} // namespace kavo
