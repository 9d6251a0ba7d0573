/*
 * Draws six figures from MeterState in a grid shaped by gridFor and filled row by row. Each figure
 * is a small caption over a large number centred in its cell. A figure without a value shows
 * dashes. All captions share one shrink factor, so they stay equal in size.
 */
#include "meters/M_Numbers.h"

#include "meters/MeterState.h"
#include "meters/TextFit.h"
#include "render/GlBatch.h"

#include <algorithm>
#include <cstdio>

namespace kavo
{

M_Numbers::Grid M_Numbers::gridFor (float w, float h) noexcept
{
    // Rows round up: 3 columns give 2 rows, 2 give 3, and 1 gives 6. A 500 x 250 tile gets 3
    // columns.
    const int columns = w > 1.6f * h ? 3 : w > 0.6f * h ? 2 : 1;
    return { columns, (numItems + columns - 1) / columns };
}

void M_Numbers::draw (const DrawContext& ctx)
{
    GlBatch& batch = *ctx.batch;
    const MeterState& m = *ctx.meters;
    const Palette& palette = *ctx.palette;
    const float x = ctx.x, y = ctx.y, w = ctx.w, h = ctx.h;
    const float g = ctx.uiScale;

    batch.setAdditive (false);

    struct Item
    {
        const char* caption;
        const char* format;
        float value;
        bool hasValue;
        Rgb colour;
    };
    const Item items[numItems] = {
        { "SHORT TERM LUFS", "%.1f", m.shortTerm, m.shortTerm > -99.0f, meterInk },
        { "INTEGRATED LUFS", "%.1f", m.integrated, m.integrated > -99.0f, paletteColour (palette, 0.5f) },
        { "TRUE PEAK dBTP", "%.2f", m.truePeakMax, m.truePeakMax > -99.0f, m.truePeakMax > -0.05f ? meterAlert : meterInk },
        { "PLR", "%.1f", m.plr, m.integrated > -99.0f && m.plr > -99.0f, meterInk },
        { "CORRELATION", "%+.2f", m.correlation, m.correlation > -99.0f, m.correlation < 0.0f ? meterAlert : meterInk },
        { "LRA", "%.1f", m.loudnessRange, m.loudnessRange > -99.0f, meterInk },
    };

    const Grid grid = gridFor (w, h);
    // Keeps a 16 g margin on each side; a tile smaller than the margins gives cells and numbers of
    // size 0.
    const float cellWidth = std::max (0.0f, w - 32.0f * g) / (float) grid.columns;
    const float cellHeight = std::max (0.0f, h - 32.0f * g) / (float) grid.rows;
    // A 150 x 100 cell gives min (42, 45) = 42.
    const float size = std::min (0.28f * cellWidth, 0.45f * cellHeight);

    // Captions shrink together until the longest fits its cell (small tiles),
    // keeping their distance above the values.
    const float captionSize = 9.0f * g, tracking = 1.2f * g;
    float widestCaption = 0.0f;
    for (const Item& item : items)
        widestCaption = std::max (widestCaption, batch.textWidth (item.caption, captionSize, sansFont, tracking));
    const float captionScale = fitScale (widestCaption, cellWidth - 6.0f * g);

    for (int i = 0; i < numItems; ++i)
    {
        const Item& item = items[i];
        // Row-major order: with two columns, item 4 lands in column 0, row 2.
        const int column = i % grid.columns, row = i / grid.columns;
        const float left = x + 16.0f * g + (float) column * cellWidth;
        const float valueTop = y + 16.0f * g + (float) row * cellHeight + cellHeight / 2.0f - size / 2.0f;

        char value[24];
        if (item.hasValue)
            std::snprintf (value, sizeof (value), item.format, (double) item.value);
        else
            std::snprintf (value, sizeof (value), "%s", i == 2 ? "--.--" : "--.-");

        // Lowered by (1 - captionScale) x captionSize, so a shrunk caption keeps its bottom where
        // a full one's would be: scale 0.5 at size 9 moves it 4.5 down.
        batch.drawText (item.caption, left, valueTop - 14.0f * g + (1.0f - captionScale) * captionSize,
                        captionScale * captionSize, meterInk, 0.4f, alignLeft, sansFont, captionScale * tracking);
        batch.drawText (value, left, valueTop, size, item.colour, 0.95f, alignLeft, monoFont, 0.0f);
    }
}

} // namespace kavo
