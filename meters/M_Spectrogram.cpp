/*
 * Keeps a scrolling spectrogram: each draw adds the frame time to timeAccumulator,
 * spectrogramColumnsDue turns it into a whole number of 1/30 s columns, and spectrogramColumn
 * colours one column from the current spectrum. That column is uploaded that many times starting
 * at the ring position `column`, which then advances. Two textured quads split at that position
 * show the ring with its oldest column on the left. A frequency scale on the right edge and the
 * heading follow. The pixel buffer, ring position and remainder persist between draws, and the
 * texture is made only once a GL context is present.
 */
#include "meters/M_Spectrogram.h"

#include "engine/FeatureAnalyser.h"
#include "meters/FrequencyGrid.h"
#include "meters/PlotArea.h"
#include "render/GlBatch.h"
#include "render/Palette.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

int spectrogramColumnsDue (double& accumulator, float dt) noexcept
{
    if (dt > 0.0f && std::isfinite (dt))
        accumulator += (double) dt;

    // Example: a remainder of 0.05 s holds 1.5 column spans, so whole is 1 and 0.0167 s stays
    // behind.
    const double whole = std::floor (accumulator / M_Spectrogram::columnSeconds);
    // The negated test returns 0 both for fewer than one column and for a NaN quotient.
    if (! (whole >= 1.0))
        return 0;

    // Clamped at zero so rounding in the subtraction cannot leave a slightly negative remainder.
    accumulator = std::max (0.0, accumulator - whole * M_Spectrogram::columnSeconds);
    // Example: a 20 s stall gives 600 columns, which is capped at the 512 the image holds.
    return whole >= (double) M_Spectrogram::columns ? M_Spectrogram::columns : (int) whole;
}

void spectrogramColumn (const FeatureAnalyser& features, const Palette& palette, uint8_t* rgba) noexcept
{
    const Rgb low = paletteColour (palette, 0.0f);
    const Rgb high = paletteColour (palette, 1.0f);
    const Rgb dark { 0.05f * low.r, 0.05f * low.g, 0.05f * low.b };

    const int lastRow = M_Spectrogram::rows - 1;
    const int lastBin = FeatureAnalyser::numDisplayPoints - 1;
    for (int k = 0; k < M_Spectrogram::rows; ++k)
    {
        // Spreads the rows over the bins with integer division, so row 0 reads bin 0 and the last
        // row reads the last bin.
        const int j = lastBin * k / lastRow;
        // The tilt is 0 dB at 1 kHz, +4.5 dB at 2 kHz and -4.5 dB at 500 Hz.
        const float tilt = std::log2 (features.displayFreq[j] / 1000.0f) * 4.5f;
        // Example: -39 dB at 1 kHz gives c = 0.5, d = 0.25, a colour halfway from dark to the
        // palette start, and brightness 0.45.
        const float c = std::clamp ((tilt + features.spectrumRaw[j] + 78.0f) / 78.0f, 0.0f, 1.0f);
        const float d = c * c;
        const Rgb colour = d < 0.5f ? mix (dark, low, 2.0f * d) : mix (low, high, 2.0f * d - 1.0f);
        // The 0.15 floor keeps silence from going fully black; brightness reaches 1 at d ≈ 0.71.
        const float brightness = std::min (1.0f, 1.2f * d + 0.15f);

        // Row k sits at byte 4k, so row 0, the lowest frequency, is the first pixel of the column.
        uint8_t* pixel = rgba + k * 4;
        pixel[0] = (uint8_t) (brightness * colour.r * 255.0f);
        pixel[1] = (uint8_t) (brightness * colour.g * 255.0f);
        pixel[2] = (uint8_t) (brightness * colour.b * 255.0f);
        pixel[3] = 255;
    }
}

void M_Spectrogram::draw (const DrawContext& ctx)
{
    GlBatch& batch = *ctx.batch;
    const float x = ctx.x, y = ctx.y;
    const float g = ctx.uiScale;

    batch.setAdditive (false);

    if (pixels.empty())
        pixels.assign ((size_t) columnBytes, 0);
    // Without a GL context (geometry tests) the columns are still counted and
    // computed; only the texture is missing.
    if (texture == 0 && batch.context != nullptr)
        texture = createSpectrogramTexture();

    // The columns of one frame are alike: the spectrum changes once per frame.
    const int due = spectrogramColumnsDue (timeAccumulator, ctx.dt);
    if (due > 0)
    {
        // One column is computed per frame even when several are due, and each due column receives
        // the same bytes.
        spectrogramColumn (*ctx.features, *ctx.palette, pixels.data());
        if (texture != 0)
            uploadSpectrogramColumns (texture, column, due, pixels.data());
        // Example: at column 510 with 3 columns due, columns 510, 511 and 0 are written and the
        // position becomes 1.
        column = (column + due) % columns;
    }

    const PlotArea image = plotArea (ctx, 14.0f, 28.0f, 58.0f, 42.0f);
    const float left = image.left, top = image.top, width = image.width, height = image.height;

    // The ring's oldest column (the next to write) at the left edge.
    const float m = (float) column / (float) columns;
    const Rgb white { 1.0f, 1.0f, 1.0f };
    // The vertical texture coordinates run from 1 at the top to 0 at the bottom, which puts row 0
    // at the bottom.
    batch.texturedQuad (texture, left, top, (1.0f - m) * width, height, m, 1.0f, 1.0f, 0.0f, white, 1.0f);
    batch.texturedQuad (texture, left + (1.0f - m) * width, top, m * width, height, 0.0f, 1.0f, m, 0.0f, white, 1.0f);

    LabelSpacing spacing;
    for (const GridFrequency& f : frequencyGrid)
    {
        // A position of 0 from logFrequencyPosition lands on the bottom edge, so ticks rise with
        // frequency like the image rows.
        const float tickY = top + (1.0f - logFrequencyPosition (f.hz)) * height;
        batch.fillRect (left + width, tickY, 4.0f * g, 1.0f, meterInk, 0.4f);
        // The label cell spans 5 g above the tick to about 4.5 g below it.
        if (spacing.claim (tickY - 5.0f * g, tickY + 4.5f * g, g))
            batch.drawText (f.label, left + width + 7.0f * g, tickY - 5.0f * g, 9.0f * g, meterInk, 0.4f, alignLeft,
                            sansFont, 1.2f * g);
    }

    batch.drawText ("SPECTROGRAM", x + 14.0f * g, y + 14.0f * g, 10.0f * g, meterInk, 0.45f, alignLeft, sansFont, 1.2f * g);
}

} // namespace kavo
