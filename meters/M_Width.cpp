#include "meters/M_Width.h"

#include "render/GlBatch.h"
#include "render/GradedRect.h"

#include <algorithm>

namespace kavo
{

const char* const widthBandLabels[FeatureAnalyser::numWidthBands] = {
    "20-80", "80-160", "160-320", "320-640", "640-1.3k", "1.3-2.5k", "2.5-5k", "5-20k",
};

void M_Width::draw (const DrawContext& ctx)
{
    GlBatch& batch = *ctx.batch;
    const FeatureAnalyser& features = *ctx.features;
    const Palette& palette = *ctx.palette;
    const float x = ctx.x, y = ctx.y, w = ctx.w, h = ctx.h;
    const float g = ctx.uiScale;
    const float tracking = 1.2f * g;

    batch.setAdditive (false);

    batch.drawText ("STEREO WIDTH", x + 16.0f * g, y + 16.0f * g, 10.0f * g, meterInk, 0.45f, alignLeft, sansFont, tracking);
    const float monoSum = features.monoCompat;
    batch.drawText (format ("MONO %+.1f dB", monoSum), x + w - 16.0f * g, y + 16.0f * g, 10.0f * g,
                    monoSum >= -3.0f ? meterInk : meterAlert, 0.6f, alignRight, sansFont, tracking);

    // Bars run from mono on the left to wide on the right; on a tile too small
    // for the margins the bar area shrinks to nothing.
    const float barLeft = x + 68.0f * g;
    const float barLength = std::max (0.0f, w - 84.0f * g);
    const float barRight = barLeft + barLength;
    const float rowsTop = y + 38.0f * g;
    const float pitch = std::max (0.0f, h - 54.0f * g) / (float) FeatureAnalyser::numWidthBands;
    const float thickness = std::min (12.0f * g, pitch / 2.0f);

    // The ends of the scale sit 12 g above the first track, where they read as
    // the bars' labels; 12 g above the rows' top they would hang under the
    // heading on a tall tile and touch it.
    const float endsTop = rowsTop + pitch / 2.0f - thickness / 2.0f - 12.0f * g;
    batch.drawText ("MONO", barLeft, endsTop, 8.0f * g, meterInk, 0.3f, alignLeft, sansFont, tracking);
    batch.drawText ("WIDE", barRight, endsTop, 8.0f * g, meterInk, 0.3f, alignRight, sansFont, tracking);

    for (int i = 0; i < FeatureAnalyser::numWidthBands; ++i)
    {
        const float centre = rowsTop + (float) i * pitch + pitch / 2.0f;
        batch.drawText (widthBandLabels[i], x + 16.0f * g, centre - 6.0f * g, 9.0f * g, meterInk, 0.45f, alignLeft,
                        sansFont, tracking);
        batch.fillRect (barLeft, centre - thickness / 2.0f, barLength, thickness, meterInk, 0.05f);

        // A width outside 0..1 (or NaN) would draw the bar outside its track.
        const float width = features.bandWidth[i];
        const float fraction = width > 0.0f ? std::min (width, 1.0f) : 0.0f;
        if (fraction > 0.0f)
            gradedRectHorizontal (batch, barLeft, centre - thickness / 2.0f, barLength * fraction, thickness,
                                  paletteColour (palette, 0.2f), 0.6f,
                                  paletteColour (palette, (float) i / 7.0f), 0.95f);

        batch.fillRect (barLeft + barLength / 2.0f, centre - 0.8f * thickness, 1.0f, 1.6f * thickness, meterInk, 0.15f);
    }
}

} // namespace kavo
