/*
 * Draws the left and right channels as two vertical bars on one -60..+3 dBFS scale. Each bar has a
 * faint sample-peak fill, the RMS fill over it, a marker at the peak, and the hold line with its
 * number at the tile's top. A strip appears above the bar once that channel has overs. All values
 * are read from MeterState each frame, and nothing is kept between frames. When either channel has
 * counted overs, their total is shown and the whole tile becomes a hotspot.
 */
#include "meters/M_Level.h"

#include "meters/MeterState.h"
#include "render/GlBatch.h"
#include "render/GradedRect.h"

#include <algorithm>

namespace kavo
{

void M_Level::draw (const DrawContext& ctx)
{
    GlBatch& batch = *ctx.batch;
    const MeterState& m = *ctx.meters;
    const Palette& palette = *ctx.palette;
    const float x = ctx.x, y = ctx.y, w = ctx.w, h = ctx.h;
    const float g = ctx.uiScale;

    batch.setAdditive (false);

    // Takes 13% of the tile width, kept between 8 g and 42 g: w = 200 at g = 1 gives 26.
    const float barWidth = std::min (42.0f * g, std::max (8.0f * g, 0.13f * w));
    const float top = y + 38.0f * g;
    const float bottom = y + h - 32.0f * g;
    // Equal to bottom - top, so pos maps -60 dBFS onto bottom and +3 onto top.
    const float height = h - 70.0f * g;
    const float leftX = x + w / 2.0f - barWidth + 6.0f * g;
    const float rightX = leftX + barWidth + 8.0f * g;

    // The scale spans -60 to +3 dBFS.
    const auto pos = [&] (float db) { return bottom - std::clamp ((db + 60.0f) / 63.0f, 0.0f, 1.0f) * height; };

    static constexpr float marks[] = { 0.0f, -6.0f, -12.0f, -18.0f, -24.0f, -36.0f, -48.0f, -60.0f };
    for (float mark : marks)
    {
        batch.fillRect (leftX - 6.0f * g, pos (mark), 2.0f * barWidth + 14.0f * g, 1.0f, meterInk, 0.1f);
        batch.drawText (format ("%.0f", mark), leftX - 10.0f * g, pos (mark) - 5.0f * g, 9.0f * g,
                        meterInk, 0.4f, alignRight, monoFont, 0.0f);
    }

    struct Channel
    {
        float barX, peak, hold, rms;
        uint64_t overs;
        const char* label;
    };
    const Channel channels[] = {
        { leftX, m.peakL, m.peakHoldL, m.rmsL, m.oversL, "L" },
        { rightX, m.peakR, m.peakHoldR, m.rmsR, m.oversR, "R" },
    };

    for (const Channel& c : channels)
    {
        batch.fillRect (c.barX, top, barWidth, height, meterInk, 0.05f);

        // Levels below -60 clamp to bottom and give a fill of height 0.
        const float peakY = pos (c.peak);
        gradedRectVertical (batch, c.barX, peakY, barWidth, bottom - peakY,
                            paletteColour (palette, 0.8f), 0.28f, paletteColour (palette, 0.2f), 0.1f);

        // Drawn after the peak fill, so the stronger RMS colour lies over it.
        const float rmsY = pos (c.rms);
        gradedRectVertical (batch, c.barX, rmsY, barWidth, bottom - rmsY,
                            paletteColour (palette, 0.7f), 0.95f, paletteColour (palette, 0.15f), 0.6f);

        batch.fillRect (c.barX, peakY - g, barWidth, 2.0f * g, paletteColour (palette, 0.95f), 0.95f);

        // A hold at or below -99 is no value yet. The line turns to the alert colour only above 0
        // dBFS.
        if (c.hold > -99.0f)
            batch.fillRect (c.barX, pos (c.hold) - 0.5f * g, barWidth, 1.2f * g,
                            c.hold > 0.0f ? meterAlert : meterInk, 0.9f);

        // The number already turns to the alert colour above -0.1 dBFS; a missing hold shows as
        // "--.-" in ink.
        const char* holdText = c.hold > -99.0f ? format ("%.1f", c.hold) : "--.-";
        batch.drawText (holdText, c.barX + barWidth / 2.0f, y + 16.0f * g, 11.0f * g,
                        c.hold > -0.1f ? meterAlert : meterInk, 0.85f, alignCentre, monoFont, 0.0f);

        batch.drawText (c.label, c.barX + barWidth / 2.0f, bottom + 5.0f * g, 10.0f * g,
                        meterInk, 0.5f, alignCentre, sansFont, 1.2f * g);

        if (c.overs > 0)
            batch.fillRect (c.barX, top - 4.0f * g, barWidth, 2.0f * g, meterAlert, 0.9f);
    }

    const uint64_t overs = m.oversL + m.oversR;
    if (overs >= 1)
    {
        batch.drawText (format ("%.0f OVERS", (double) overs), x + w - 16.0f * g, y + 16.0f * g, 10.0f * g,
                        meterInk, 0.7f, alignRight, sansFont, 1.2f * g);
        // A click anywhere on the tile resets all meters.
        ctx.addHotspot (x, y, w, h, primaryAction);
    }
}

} // namespace kavo
