#include "meters/M_Loudness.h"

#include "meters/MeterState.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kavo
{

int clampedTargetIndex (int targetIndex) noexcept
{
    return std::clamp (targetIndex, 0, numLoudnessTargets - 1);
}

void M_Loudness::draw (const DrawContext& ctx)
{
    GlBatch& batch = *ctx.batch;
    const MeterState& m = *ctx.meters;
    const Palette& palette = *ctx.palette;
    const float x = ctx.x, y = ctx.y, w = ctx.w, h = ctx.h;
    const float g = ctx.uiScale;
    const float trackedCaption = 1.2f * g;

    batch.setAdditive (false);

    // A value at or below -99 LUFS is no value yet.
    const auto reading = [this] (float lufs) { return lufs > -99.0f ? format ("%.1f", lufs) : "--.-"; };

    const bool wide = w >= 1.1f * h;
    float size = std::max (14.0f * g, wide ? std::min (0.3f * h, 0.11f * w) : std::min (0.22f * w, 0.16f * h));
    float column = (w - 36.0f * g) / 3.0f;
    float captionScale = 1.0f;
    if (wide)
    {
        // Where the text scale stops at its floor (small tiles) the three columns
        // would run into "RESET" and into each other. Then the columns close up
        // until the last caption clears "RESET", the captions shrink until each
        // fits its column, and the numbers until five characters and a blank do:
        // a gap of a few pixels reads as one run of digits at large sizes.
        const float gap = 4.0f * g;
        const float start = x + 18.0f * g;
        const float end = x + w - 18.0f * g - batch.textWidth ("RESET", 10.0f * g, sansFont, trackedCaption) - gap;
        float widestCaption = 0.0f;
        for (const char* caption : { "MOMENTARY", "SHORT TERM" })
            widestCaption = std::max (widestCaption, batch.textWidth (caption, 10.0f * g, sansFont, trackedCaption));
        const float lastCaption = batch.textWidth ("INTEGRATED", 10.0f * g, sansFont, trackedCaption);
        if (start + 2.0f * column + lastCaption > end)
        {
            captionScale = std::clamp ((end - start - 2.0f * gap) / (2.0f * widestCaption + lastCaption), 0.0f, 1.0f);
            column = std::max (0.0f, (end - start - captionScale * lastCaption) / 2.0f);
        }
        const float widestNumber = batch.textWidth ("-00.0", size, monoFont, 0.0f);
        const float blank = batch.textWidth (" ", size, monoFont, 0.0f);
        if (widestNumber + std::max (gap, blank) > column && widestNumber > 0.0f)
            size *= std::clamp (std::min (column / (widestNumber + blank), (column - gap) / widestNumber), 0.0f, 1.0f);
    }
    const float pitch = 1.05f * size + 22.0f * g;

    struct Reading
    {
        const char* caption;
        float value;
        bool highlighted;
    };
    const Reading readings[] = {
        { "MOMENTARY", m.momentary, false },
        { "SHORT TERM", m.shortTerm, false },
        { "INTEGRATED", m.integrated, true },
    };

    for (int i = 0; i < 3; ++i)
    {
        const Reading& r = readings[i];
        const float left = wide ? x + 18.0f * g + column * (float) i : x + 18.0f * g;
        const float captionTop = wide ? y + 18.0f * g : y + 18.0f * g + (float) i * pitch;
        const float valueTop = wide ? y + 32.0f * g : captionTop + 13.0f * g;
        batch.drawText (r.caption, left, captionTop, captionScale * 10.0f * g, meterInk, 0.45f, alignLeft, sansFont,
                        captionScale * trackedCaption);
        if (r.highlighted)
            batch.drawText (reading (r.value), left, valueTop, size, paletteColour (palette, 0.5f), 1.0f, alignLeft, monoFont, 0.0f);
        else
            batch.drawText (reading (r.value), left, valueTop, size, meterInk, 0.9f, alignLeft, monoFont, 0.0f);
    }

    // Lower row: caption, value, caption, value, ... each pair placed after the
    // last, and on a new line when it would cross the right margin.
    const float lineStart = x + 18.0f * g;
    const float lineEnd = x + w - 18.0f * g;
    float lowerTop = wide ? y + 32.0f * g + 1.25f * size : y + 18.0f * g + 3.0f * pitch;
    float pen = lineStart;
    const auto lowerItem = [&] (const char* caption, const char* value)
    {
        const float captionWidth = batch.textWidth (caption, 10.0f * g, sansFont, trackedCaption);
        const float valueWidth = batch.textWidth (value, 11.0f * g, monoFont, 0.0f);
        if (pen > lineStart && pen + captionWidth + 5.0f * g + valueWidth > lineEnd)
        {
            pen = lineStart;
            lowerTop += 16.0f * g;
        }
        batch.drawText (caption, pen, lowerTop + 2.0f * g, 10.0f * g, meterInk, 0.45f, alignLeft, sansFont, trackedCaption);
        pen += captionWidth + 5.0f * g;
        batch.drawText (value, pen, lowerTop, 11.0f * g, meterInk, 0.92f, alignLeft, monoFont, 0.0f);
        pen += valueWidth + 14.0f * g;
    };
    lowerItem ("LRA", format ("%.1f", m.loudnessRange));
    lowerItem ("PLR", m.integrated > -99.0f ? format ("%.1f", m.plr) : "--.-");
    lowerItem ("MAX S", reading (m.maxShortTerm));

    // Target line: the target's name, its loudness and the integrated deviation.
    const float lineTop = y + h - 32.0f * g;
    const LoudnessTarget& target = loudnessTargets[clampedTargetIndex (m.targetIndex)];
    char name[48] = {};
    for (size_t i = 0; i + 1 < sizeof (name) && target.name[i] != 0; ++i)
        name[i] = (char) std::toupper ((unsigned char) target.name[i]);

    pen = lineStart;
    pen += batch.drawText (name, pen, lineTop + 2.0f * g, 10.0f * g, meterInk, 0.6f, alignLeft, sansFont, trackedCaption);
    if (target.targetLufs != 0.0f)
    {
        pen += 8.0f * g;
        pen += batch.drawText (format ("%.0f LUFS", target.targetLufs), pen, lineTop, 11.0f * g, meterInk, 0.6f,
                               alignLeft, monoFont, 0.0f);
        if (m.integrated > -99.0f)
        {
            const float deviation = m.integrated - target.targetLufs;
            const Rgb colour = std::fabs (deviation) <= 1.0f ? paletteColour (palette, 0.5f)
                               : deviation > 1.0f             ? meterAlert
                                                              : meterInk;
            const char* deviationText = format ("%+.1f LU", deviation);
            // On a narrow tile the deviation goes to the line above rather than
            // past the tile's edge.
            float deviationLeft = pen + 12.0f * g, deviationTop = lineTop;
            if (deviationLeft + batch.textWidth (deviationText, 11.0f * g, monoFont, 0.0f) > lineEnd)
            {
                deviationLeft = lineStart;
                deviationTop = lineTop - 16.0f * g;
            }
            batch.drawText (deviationText, deviationLeft, deviationTop, 11.0f * g, colour, 1.0f, alignLeft, monoFont, 0.0f);
        }
    }
    ctx.addHotspot (x, lineTop - 8.0f * g, w, 30.0f * g, nextTargetAction);

    batch.drawText ("RESET", x + w - 18.0f * g, y + 18.0f * g, 10.0f * g, meterInk, 0.35f, alignRight, sansFont, trackedCaption);
    ctx.addHotspot (x + w - 68.0f * g, y, 68.0f * g, 30.0f * g, primaryAction);
}

} // namespace kavo
