#include "editor/EditorText.h"

#include "platform/FontShim.h"

#include <cmath>

juce::Font makeFont (float height, int styleFlags)
{
    return kavo::fontWithName (juce::Font::getDefaultSansSerifFontName(), height, styleFlags);
}

float glyphWidth (const juce::Font& font, juce::juce_wchar character)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, juce::String::charToString (character), 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

juce::String elideTracked (const juce::Font& font, const juce::String& text, float tracking, float maxWidth)
{
    constexpr juce::juce_wchar ellipsis = 0x2026;
    const float ellipsisWidth = glyphWidth (font, ellipsis);

    // Walks the text while it fits, remembering the longest start that still leaves
    // room for the ellipsis after it.
    auto p = text.getCharPointer();
    auto cut = p;
    float width = -tracking;  // the width of the characters so far, as drawTracked counts it
    while (! p.isEmpty())
    {
        width += tracking + glyphWidth (font, *p);
        if (width > maxWidth)
            return juce::String (text.getCharPointer(), cut).trimEnd() + juce::String::charToString (ellipsis);
        ++p;
        if (width + tracking + ellipsisWidth <= maxWidth)
            cut = p;
    }
    return text;
}
float drawTracked (juce::Graphics& g, const juce::String& text, float x, float y,
                   float tracking, bool measureOnly, float maxWidth)
{
    const juce::Font font = g.getCurrentFont();
    const float x0 = x;
    // The width so far (without the tracking after the last character) decides.
    for (auto p = text.getCharPointer(); ! p.isEmpty() && x - x0 - tracking <= maxWidth;)
    {
        const juce::juce_wchar c = p.getAndAdvance();
        if (! measureOnly)
            g.drawSingleLineText (juce::String::charToString (c), (int) std::round (x), (int) std::round (y),
                                  juce::Justification::left);
        x += glyphWidth (font, c) + tracking;
    }
    return x - x0 - tracking;
}
