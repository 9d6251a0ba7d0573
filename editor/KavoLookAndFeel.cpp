/*
 * Gives every JUCE widget the editor uses a dark colour scheme and shapes its popup menus. JUCE
 * calls the overrides whenever a popup menu is laid out or painted. The background is filled and
 * framed, section headers are drawn in small uppercase text, and item sizes are measured with the
 * same font that menuItemFont hands to menu builders.
 */
#include "editor/KavoLookAndFeel.h"

#include "editor/EditorText.h"
#include "platform/FontShim.h"

#include <cmath>

KavoLookAndFeel::KavoLookAndFeel()
{
    using C = juce::Colour;
    setColour (juce::PopupMenu::backgroundColourId, C (0xff101016));
    setColour (juce::PopupMenu::textColourId, C (0xffc8c8d0));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, C (0xff22222c));
    setColour (juce::PopupMenu::highlightedTextColourId, C (0xffffffff));
    setColour (juce::PopupMenu::headerTextColourId, dimColour);
    setColour (juce::ComboBox::backgroundColourId, C (0xff1c1c22));
    setColour (juce::ComboBox::outlineColourId, C (0xff2c2c34));
    setColour (juce::ComboBox::textColourId, textColour);
    setColour (juce::ComboBox::arrowColourId, dimColour);
    setColour (juce::TextButton::buttonColourId, C (0xff1c1c22));
    setColour (juce::TextButton::textColourOffId, textColour);
    setColour (juce::Slider::trackColourId, C (0xff3a3a44));
    setColour (juce::Slider::backgroundColourId, C (0xff1c1c22));
    setColour (juce::Slider::thumbColourId, textColour);
    setColour (juce::TextEditor::backgroundColourId, C (0xff1c1c22));
    setColour (juce::TextEditor::textColourId, textColour);
    setColour (juce::TextEditor::outlineColourId, C (0xff2c2c34));
    setColour (juce::TextEditor::focusedOutlineColourId, C (0xff4a4a58));
    setColour (juce::Label::textColourId, dimColour);
    setColour (juce::ResizableWindow::backgroundColourId, C (0xff101016));
}

void KavoLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    // White at alpha 26 of 255 gives a faint one-pixel frame around the menu.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 26));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), 1.0f);
}

void KavoLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                  const juce::String& sectionName)
{
    g.setFont (makeFont (10.0f, 0));
    g.setColour (dimColour);
    // The header text is placed 14 pixels in from the area's left edge, at a baseline 8 pixels
    // above the area's bottom.
    drawTracked (g, sectionName.toUpperCase(), (float) area.getX() + 14.0f,
                 (float) (area.getY() + area.getHeight() - 8), 1.4f);
}

juce::Font KavoLookAndFeel::menuItemFont()
{
    return makeFont (12.5f, 0);
}

juce::Font KavoLookAndFeel::getPopupMenuFont()
{
    // This returns the same font as menuItemFont, so names measured or elided elsewhere with
    // menuItemFont match what the menu draws.
    return menuItemFont();
}

void KavoLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                 int standardMenuItemHeight, int& idealWidth,
                                                 int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        // A tenth of the item height: separators stay thin lines.
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 10 : 10;
        return;
    }

    juce::Font font = getPopupMenuFont();
    int h = 0;
    if (standardMenuItemHeight > 0)
    {
        // The font is capped at the item height divided by 1.3. For a height of 22 the cap is
        // about 16.9, so the 12.5-point font stays as it is.
        const float limit = (float) standardMenuItemHeight / 1.3f;
        if (font.getHeight() > limit)
            font.setHeight (limit);
        h = standardMenuItemHeight;
    }
    else
    {
        // With no standard height, the height comes from the font: round(12.5 × 1.3) gives 16.
        h = (int) std::nearbyint (font.getHeight() * 1.3f);
    }

    // The width is the text width plus twice the item height plus 14. For example, a 60-pixel text
    // at height 22 gives 60 + 44 + 14 = 118.
    idealWidth = (int) std::ceil (kavo::stringWidth (font, text)) + 2 * h + 14;
    // Items are never shorter than 22 pixels, so the 16 computed without a standard height becomes
    // 22.
    idealHeight = juce::jmax (h, 22);
}

int KavoLookAndFeel::getPopupMenuBorderSize()
{
    return 6;
}
