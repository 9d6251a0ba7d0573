/*
 * Sizes the grid of star cells and turns a mark image of one RGBA pixel per cell into quads over
 * the marked cells alone, which the star pass then shades. The column and row counts passed to
 * appendStarCellQuads must be those of the mark image, since they set how it is indexed.
 */
#include "render/StarCells.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

int starCellColumns (int width, int height) noexcept
{
    const float aspect = (float) std::max (width, 1) / (float) std::max (height, 1);
    // For 1920 × 1080 the aspect is 1.778, giving 124.4 cells, rounded up to 125, plus one spare:
    // 126 columns. Zero sizes count as 1.
    return (int) std::ceil (aspect * starCellsPerHeight) + 1;
}

int starCellRows() noexcept
{
    // Rows depend only on the cells per height: 70 + 1 = 71.
    return (int) starCellsPerHeight + 1;
}

void appendStarCellQuads (const uint8_t* marks, int columns, int rows, int width, int height,
                          std::vector<float>& out)
{
    // A cell is cellSize pixels square: the composite's coordinate across the
    // width is scaled by the aspect ratio, so cells are square on screen.
    const float cellSize = (float) std::max (height, 1) / starCellsPerHeight;
    const float w = (float) std::max (width, 1), h = (float) std::max (height, 1);
    for (int row = 0; row < rows; ++row)
    {
        for (int column = 0; column < columns; ++column)
        {
            // Each cell takes four bytes, and only the red byte is read, so marks must hold at
            // least columns × rows × 4 bytes.
            if (marks[((size_t) row * (size_t) columns + (size_t) column) * 4] == 0)
                continue;
            const float left = std::clamp ((float) column * cellSize - 1.0f, 0.0f, w);
            const float right = std::clamp ((float) (column + 1) * cellSize + 1.0f, 0.0f, w);
            const float bottom = std::clamp ((float) row * cellSize - 1.0f, 0.0f, h);
            const float top = std::clamp ((float) (row + 1) * cellSize + 1.0f, 0.0f, h);
            // A cell whose clamped span is empty lies wholly beyond the target, as the spare
            // columns and rows can.
            if (right <= left || top <= bottom)
                continue;
            const float c = (float) column, r = (float) row;
            const float quad[] = { left, bottom, c, r, right, bottom, c, r, right, top, c, r,
                                   left, bottom, c, r, right, top, c, r, left, top, c, r };
            out.insert (out.end(), std::begin (quad), std::end (quad));
        }
    }
}

} // namespace kavo
