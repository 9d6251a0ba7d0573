#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kavo
{

enum TextFont
{
    monoFont = 0,
    sansFont = 1
};

// One printable character's cell in the atlas.
struct AtlasGlyph
{
    float uLeft = 0.0f, vTop = 0.0f, uRight = 0.0f, vBottom = 0.0f;
    float cellWidth = 0.0f, cellHeight = 0.0f;
    float advance = 0.0f;
    float inset = 3.0f;  // from the cell's left edge to the pen position, atlas pixels
};

// Font heights at atlas size, indexed by TextFont.
inline constexpr float atlasFontHeights[2] = { 88.0f, 44.0f };

struct AtlasFont
{
    float height = 0.0f;   // font height at atlas size (atlasFontHeights)
    float ascent = 0.0f;   // rounded ascent at atlas size; baseline = top + ascent + 1
    AtlasGlyph glyphs[95]; // characters 32..126
};

// The glyph atlas: characters 32..126 of the monospaced and the sans-serif font,
// white with coverage in alpha, 1024 pixels wide.
struct TextAtlas
{
    static constexpr int width = 1024;
    AtlasFont fonts[2];
    juce::Image image;  // ARGB, width x height; null until rasterised
    int height = 0;

    bool isRasterised() const noexcept { return image.isValid(); }
};

// Lays out and draws the atlas. Uses JUCE's font rendering, which is not
// thread-safe on Linux: call it on the message thread.
TextAtlas rasteriseTextAtlas();

} // namespace kavo
