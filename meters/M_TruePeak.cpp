/*
 * Draws the true-peak tile from MeterState. It shows the largest true peak as a large number, the
 * true-peak overs count and two horizontal bars, L above R, on a -36..+3 dBTP scale with hold
 * markers. When the selected loudness target has a nonzero target loudness, its ceiling is marked
 * on the scale. The whole tile is one hotspot that sends the primary action.
 */
#include "meters/M_TruePeak.h"

#include "meters/MeterState.h"
#include "render/GlBatch.h"
#include "render/GradedRect.h"

#include <algorithm>

namespace kavo
{

void M_TruePeak::draw (const DrawContext& ctx)
{
    GlBatch& batch = *ctx.batch;
    const MeterState& m = *ctx.meters;
    const Palette& palette = *ctx.palette;
    const float x = ctx.x, y = ctx.y, w = ctx.w, h = ctx.h;
    const float g = ctx.uiScale;

    batch.setAdditive (false);

    batch.drawText ("TRUE PEAK", x + 16.0f * g, y + 16.0f * g, 10.0f * g, meterInk, 0.45f,
                    alignLeft, sansFont, 1.2f * g);

    // The largest true peak as a large number with its unit after it.
    const float size = std::min (0.22f * h, 34.0f * g);
    // At or below -99 dBTP no peak is shown, only the "--.--" placeholder.
    const char* maxText = m.truePeakMax > -99.0f ? format ("%.2f", m.truePeakMax) : "--.--";
    const float maxWidth = batch.textWidth (maxText, size, monoFont, 0.0f);
    batch.drawText (maxText, x + 16.0f * g, y + 30.0f * g, size,
                    m.truePeakMax > -0.05f ? meterAlert : meterInk, 0.95f, alignLeft, monoFont, 0.0f);
    // The unit follows the measured number width with an 8 g gap and is lowered by 0.55 of the
    // number's size.
    batch.drawText ("dBTP MAX", x + 16.0f * g + maxWidth + 8.0f * g, y + 30.0f * g + 0.55f * size, 10.0f * g,
                    meterInk, 0.45f, alignLeft, sansFont, 1.2f * g);

    // The overs count appears only once at least one over has been counted.
    if (m.truePeakOvers > 0)
        batch.drawText (format ("%.0f OVERS", (double) m.truePeakOvers), x + w - 16.0f * g, y + 16.0f * g,
                        10.0f * g, meterInk, 0.8f, alignRight, sansFont, 1.2f * g);

    // The thickness is 10 % of the height, kept between 6 g and 26 g; example: h = 120 at g = 1
    // gives 12.
    const float thickness = std::min (26.0f * g, std::max (0.1f * h, 6.0f * g));
    // The R bar starts at this centre line and the L bar ends 10 g above it.
    const float centre = y + 0.58f * h;
    const float barX = x + 30.0f * g;
    const float length = w - 46.0f * g;

    // The scale spans -36 to +3 dBTP.
    const auto px = [&] (float db) { return barX + std::clamp ((db + 36.0f) / 39.0f, 0.0f, 1.0f) * length; };

    static constexpr float marks[] = { -36.0f, -24.0f, -18.0f, -12.0f, -6.0f, -3.0f, 0.0f, 3.0f };
    for (float mark : marks)
    {
        // Each tick spans both bars and reaches 14 g above the L bar.
        batch.fillRect (px (mark), centre - thickness - 14.0f * g, 1.0f, 2.0f * thickness + 18.0f * g, meterInk, 0.1f);
        batch.drawText (format ("%.0f", mark), px (mark), centre + thickness + 8.0f * g, 9.0f * g,
                        meterInk, 0.4f, alignCentre, monoFont, 0.0f);
    }

    // The target index is kept in range by the meter update; clamp it anyway so a
    // stray value cannot read outside the table.
    const LoudnessTarget& target = loudnessTargets[std::clamp (m.targetIndex, 0, numLoudnessTargets - 1)];
    // The ceiling mark is drawn only when the target's targetLufs is nonzero.
    if (target.targetLufs != 0.0f)
        batch.fillRect (px (target.ceilingDbtp) - 0.5f, centre - thickness - 16.0f * g, 1.5f * g,
                        2.0f * thickness + 20.0f * g, paletteColour (palette, 0.5f), 0.7f);

    struct Channel
    {
        float barTop, truePeak, hold;
        const char* label;
    };
    const Channel channels[] = {
        { centre - thickness - 10.0f * g, m.truePeakL, m.truePeakHoldL, "L" },
        { centre, m.truePeakR, m.truePeakHoldR, "R" },
    };

    for (const Channel& c : channels)
    {
        batch.fillRect (barX, c.barTop, length, thickness, meterInk, 0.05f);
        // The clamp in px keeps the filled width between 0 and the track length.
        gradedRectHorizontal (batch, barX, c.barTop, px (c.truePeak) - barX, thickness,
                              paletteColour (palette, 0.15f), 0.55f, paletteColour (palette, 0.75f), 0.95f);
        // The hold marker is 2 g wide, centred on its level, and drawn only above -99 dB.
        if (c.hold > -99.0f)
            batch.fillRect (px (c.hold) - g, c.barTop, 2.0f * g, thickness,
                            c.hold > -0.05f ? meterAlert : meterInk, 0.95f);
        batch.drawText (c.label, x + 16.0f * g, c.barTop + thickness / 2.0f - 6.0f * g, 10.0f * g,
                        meterInk, 0.5f, alignLeft, sansFont, 1.2f * g);
    }

    // A click anywhere on the tile resets all meters.
    ctx.addHotspot (x, y, w, h, primaryAction);
}

} // namespace kavo
