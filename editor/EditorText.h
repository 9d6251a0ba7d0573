#pragma once

#include "render/Rgb.h"

#include <juce_graphics/juce_graphics.h>

#include <limits>

// Colours of the editor's own painting (bar, overlay, panels), ARGB.
inline const juce::Colour barColour { (juce::uint32) 0xff0b0b0f };
inline const juce::Colour textColour { (juce::uint32) 0xffe8e8ee };
inline const juce::Colour dimColour { (juce::uint32) 0xff9a9aa6 };
inline const juce::Colour alertColour { (juce::uint32) 0xffff5c5c };

// A drawing colour as an opaque JUCE colour (the palette accents of bar and menus).
inline juce::Colour opaqueColour (const kavo::Rgb& c)
{
    return juce::Colour::fromFloatRGBA (c.r, c.g, c.b, 1.0f);
}

// The default sans-serif typeface at the given height; style flags 0 plain, 1 bold.
juce::Font makeFont (float height, int styleFlags);

// Draws text one character at a time in g's current font and colour, starting at x
// on the baseline y and adding tracking after each character. Returns the width:
// the character widths plus the tracking between them (an empty text gives minus
// the tracking). With measureOnly nothing is drawn. Once the width exceeds
// maxWidth the remaining characters are neither measured nor drawn, and the width
// returned is the one that exceeded it.
float drawTracked (juce::Graphics& g, const juce::String& text, float x, float y,
                   float tracking, bool measureOnly = false,
                   float maxWidth = std::numeric_limits<float>::max());

// Width of one character's glyph bounding box in font, white space included.
float glyphWidth (const juce::Font& font, juce::juce_wchar character);

// The text as drawTracked would draw it within maxWidth: unchanged when it fits,
// otherwise cut after the last character that leaves room for an ellipsis, with the
// ellipsis appended. Only the characters up to maxWidth are measured.
juce::String elideTracked (const juce::Font& font, const juce::String& text, float tracking, float maxWidth);
