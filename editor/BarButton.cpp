#include "editor/BarButton.h"

#include "editor/EditorText.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float labelHeight = 11.0f;
constexpr float labelTracking = 1.2f;
// A label cut to fit keeps this much room on either side, clear of its neighbours.
constexpr float elidedLabelMargin = 8.0f;
} // namespace

BarButton::BarButton (const juce::String& label)
    : text (label)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

int BarButton::preferredWidth() const
{
    const juce::Font font = makeFont (labelHeight, 0);
    float width = 0.0f;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        width += glyphWidth (font, juce::CharacterFunctions::toUpperCase (p.getAndAdvance())) + labelTracking;
    return (int) std::ceil (width) + 26;
}

void BarButton::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void BarButton::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void BarButton::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

juce::Colour BarButton::labelColour() const
{
    if (alert)
        return alertColour;
    if (lit)
        return accent;
    return hover ? textColour : dimColour;
}

void BarButton::paint (juce::Graphics& g)
{
    const juce::Colour colour = labelColour();
    g.setFont (makeFont (labelHeight, 0));
    g.setColour (colour);

    // A label too wide for the button (a long preset name) ends in an ellipsis and
    // keeps clear of the buttons beside it; nothing past the width is measured.
    juce::String label = text.toUpperCase();
    const float width = (float) getWidth();
    float tw = drawTracked (g, label, 0.0f, 0.0f, labelTracking, true, width);
    if (tw > width)
    {
        label = elideTracked (g.getCurrentFont(), label, labelTracking, width - 2.0f * elidedLabelMargin);
        tw = drawTracked (g, label, 0.0f, 0.0f, labelTracking, true, width);
    }
    const float x = std::max (0.0f, (width - tw) * 0.5f);
    drawTracked (g, label, x, (float) getHeight() * 0.5f + 4.0f, labelTracking, false, width - x);

    if (lit)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 230));
        g.fillRect (x, (float) getHeight() - 8.0f, std::min (tw, width), 1.0f);
    }
}
