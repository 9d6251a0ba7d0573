#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kavo
{

// A font by typeface name, height and style flags (0 plain, 1 bold). JUCE 8 builds
// fonts from FontOptions; JUCE 7 has only the older constructor.
inline juce::Font fontWithName (const juce::String& typefaceName, float height, int styleFlags)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (typefaceName, height, styleFlags));
#else
    return juce::Font (typefaceName, height, styleFlags);
#endif
}

// The advance width of a line of text in font. JUCE 8 measures through
// GlyphArrangement and deprecates the Font method.
inline float stringWidth (const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth (font, text);
#else
    return font.getStringWidthFloat (text);
#endif
}

} // namespace kavo
