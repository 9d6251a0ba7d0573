/*
 * Rasterises printable ASCII in a monospaced and a sans-serif font into one white ARGB image, and
 * records for each glyph its advance, cell size and texture coordinates. A first pass measures and
 * places every cell so the image height is known. A second pass draws each character into its cell
 * and turns the pixel positions into 0..1 coordinates, which is why placements are kept between
 * the passes.
 */
#include "render/TextAtlas.h"

#include "platform/FontShim.h"

#include <algorithm>
#include <cmath>

namespace kavo
{

namespace
{
constexpr int firstChar = 32;
constexpr int lastChar = 126;
// This is the gap in pixels from a cell's left edge to the drawn glyph. Cells are 6 wider than the
// advance, so 3 spare pixels remain on the right.
constexpr float cellInset = 3.0f;

struct CellPlacement
{
    int x = 0, y = 0;
};

// Width a character takes when laid out alone as a line of text at x 0,
// whitespace included (a space has its advance width).
float advanceOf (const juce::Font& font, juce::juce_wchar c)
{
    juce::GlyphArrangement line;
    line.addLineOfText (font, juce::String::charToString (c), 0.0f, 0.0f);
    // A character that yields no glyph gets zero advance, and its cell is then just 6 pixels wide.
    if (line.getNumGlyphs() == 0)
        return 0.0f;
    return line.getBoundingBox (0, -1, true).getRight();
}
} // namespace

TextAtlas rasteriseTextAtlas()
{
    TextAtlas atlas;
    const juce::Font fonts[2] = { fontWithName ("<Monospaced>", atlasFontHeights[monoFont], 0),
                                  fontWithName ("<Sans-Serif>", atlasFontHeights[sansFont], 0) };
    const float* const heights = atlasFontHeights;

    // Layout: each font starts a new row; rows wrap at the atlas width.
    CellPlacement cells[2][lastChar - firstChar + 1];
    int y = 0;
    for (int f = 0; f < 2; ++f)
    {
        AtlasFont& table = atlas.fonts[f];
        table.height = heights[f];
        table.ascent = (float) juce::roundToInt (fonts[f].getAscent());

        int x = 0, rowHeight = 0;
        for (int c = firstChar; c <= lastChar; ++c)
        {
            AtlasGlyph& glyph = table.glyphs[c - firstChar];
            glyph.advance = advanceOf (fonts[f], (juce::juce_wchar) c);
            const int cellWidth = (int) std::ceil (glyph.advance) + 6;
            const int cellHeight = (int) std::ceil (heights[f]) + 2;
            // The layout wraps when the cell would cross the atlas width, moving down by the
            // tallest cell of the row just finished.
            if (x + cellWidth > TextAtlas::width)
            {
                x = 0;
                y += rowHeight;
                rowHeight = 0;
            }
            cells[f][c - firstChar] = { x, y };
            glyph.cellWidth = (float) cellWidth;
            glyph.cellHeight = (float) cellHeight;
            glyph.inset = cellInset;
            rowHeight = std::max (rowHeight, cellHeight);
            x += cellWidth;
        }
        // Closes the font's last row, so the next font starts below it.
        y += rowHeight;
    }

    // Rounds the height up to a multiple of 16: a y of 301 gives 304, while 320 stays 320.
    atlas.height = (y + 15) / 16 * 16;
    atlas.image = juce::Image (juce::Image::ARGB, TextAtlas::width, atlas.height, true);

    juce::Graphics g (atlas.image);
    g.setColour (juce::Colours::white);
    const float w = (float) TextAtlas::width;
    const float h = (float) atlas.height;
    for (int f = 0; f < 2; ++f)
    {
        AtlasFont& table = atlas.fonts[f];
        g.setFont (fonts[f]);
        for (int c = firstChar; c <= lastChar; ++c)
        {
            AtlasGlyph& glyph = table.glyphs[c - firstChar];
            const CellPlacement& cell = cells[f][c - firstChar];
            // The glyph's left edge sits at the inset, and its baseline sits one pixel below the
            // rounded ascent from the cell top.
            g.drawSingleLineText (juce::String::charToString ((juce::juce_wchar) c),
                                  cell.x + (int) cellInset, cell.y + (int) table.ascent + 1,
                                  juce::Justification::left);
            // These divide by the final image size, which is known only after the first pass. v
            // grows downwards, as the image rows do.
            glyph.uLeft = (float) cell.x / w;
            glyph.vTop = (float) cell.y / h;
            glyph.uRight = ((float) cell.x + glyph.cellWidth) / w;
            glyph.vBottom = ((float) cell.y + glyph.cellHeight) / h;
        }
    }

    return atlas;
}

} // namespace kavo
