/*
 * Plots the display spectrum on a log-frequency axis over a -84..+6 dB grid. The smoothed spectrum
 * is drawn as a filled area with a line, and the peak spectrum as a thinner, fainter line. Both
 * are tilted about 1 kHz by the slope the mode selects. tiltedCurve refills the member points
 * buffer, so each fill or line call must come right after the tiltedCurve for its spectrum. A
 * click on the mode label steps the mode through action.
 */
#include "meters/M_Spectrum.h"

#include "engine/FeatureAnalyser.h"
#include "meters/FrequencyGrid.h"
#include "meters/PlotArea.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

namespace
{
// The plot spans -84 to +6 dB.
float levelPosition (float db) noexcept
{
    // Example: -84 dB maps to 0, +6 dB to 1 and -39 dB to 0.5; anything outside is pinned to the
    // edges.
    return std::clamp ((db + 84.0f) / 90.0f, 0.0f, 1.0f);
}
} // namespace

void M_Spectrum::action (int code)
{
    // Steps 0 → 1 → 2 → 0, which is flat, 3 and 4.5 dB per octave.
    if (code == primaryAction)
        mode = (mode + 1) % 3;
}

void M_Spectrum::tiltedCurve (const FeatureAnalyser& features, const float* spectrum, float slope,
                              float left, float width, float bottom, float height)
{
    // points holds interleaved x, y pairs, 2n floats; clearing first lets every call reuse the
    // storage.
    points.clear();
    for (int i = 0; i < FeatureAnalyser::numDisplayPoints; ++i)
    {
        const float f = features.displayFreq[i];
        points.push_back (left + logFrequencyPosition (f) * width);
        // Example: at 4 kHz with slope 4.5 the level is raised by 9 dB; y is measured up from the
        // bottom edge.
        points.push_back (bottom - levelPosition (spectrum[i] + std::log2 (f / 1000.0f) * slope) * height);
    }
}

void M_Spectrum::draw (const DrawContext& ctx)
{
    GlBatch& batch = *ctx.batch;
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float x = ctx.x, y = ctx.y, w = ctx.w;
    const float g = ctx.uiScale;

    batch.setAdditive (false);

    const PlotArea plot = plotArea (ctx, 14.0f, 28.0f, 54.0f, 56.0f);
    const float left = plot.left, top = plot.top, width = plot.width, height = plot.height;
    const float bottom = plot.bottom();
    // The clamp keeps a stray mode from indexing past the three slopes.
    const float slope = slopes[std::clamp (mode, 0, 2)];

    LabelSpacing spacing;
    for (const GridFrequency& f : frequencyGrid)
    {
        const float fx = left + logFrequencyPosition (f.hz) * width;
        batch.fillRect (fx, top, 1.0f, height, meterInk, 0.08f);
        const float labelWidth = batch.textWidth (f.label, 9.0f * g, sansFont, 1.2f * g);
        // A label is drawn only when its centred span is claimed, which keeps labels from
        // overlapping; the grid line is drawn either way.
        if (spacing.claim (fx - labelWidth / 2.0f, fx + labelWidth / 2.0f, 2.0f * g))
            batch.drawText (f.label, fx, bottom + 6.0f * g, 9.0f * g, meterInk, 0.4f, alignCentre, sansFont, 1.2f * g);
    }

    // Seven level lines, from -72 to 0 dB in 12 dB steps.
    for (int v = -72; v <= 0; v += 12)
    {
        const float lineY = bottom - levelPosition ((float) v) * height;
        batch.fillRect (left, lineY, width, 1.0f, meterInk, 0.08f);
        batch.drawText (format ("%.0f", (double) v), left + width + 6.0f * g, lineY - 5.0f * g, 9.0f * g, meterInk,
                        0.4f, alignLeft, monoFont, 0.0f);
    }

    const int n = FeatureAnalyser::numDisplayPoints;
    tiltedCurve (features, features.spectrumSmooth, slope, left, width, bottom, height);
    batch.fillToBaseline (points.data(), n, bottom, paletteColour (palette, 0.3f), 0.3f, 0.0f);
    batch.polylineSolid (points.data(), n, 1.5f * ctx.lineWeight, paletteColour (palette, 0.65f), 0.95f, false);

    // Refilling the buffer here overwrites the smoothed curve, which is why the fill and line
    // above must already be drawn.
    tiltedCurve (features, features.spectrumPeak, slope, left, width, bottom, height);
    batch.polylineSolid (points.data(), n, ctx.lineWeight, paletteColour (palette, 0.95f), 0.4f, false);

    batch.drawText ("SPECTRUM", x + 14.0f * g, y + 14.0f * g, 10.0f * g, meterInk, 0.45f, alignLeft, sansFont, 1.2f * g);
    // Example: mode 1 reads "3.0 DB/OCT".
    const char* label = mode == 0 ? "FLAT" : format ("%.1f DB/OCT", slope);
    batch.drawText (label, x + w - 14.0f * g, y + 14.0f * g, 10.0f * g, meterInk, 0.5f, alignRight, sansFont, 1.2f * g);
    // The 104 g wide strip at the top right covers the right-aligned mode label.
    ctx.addHotspot (x + w - 104.0f * g, y, 104.0f * g, 30.0f * g, primaryAction);
}

} // namespace kavo
