#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's dark look-and-feel. The editor installs it as its own and as JUCE's
// default, so popup menus, call-out boxes, the panels' controls and the standalone
// window use it too. Only the popup-menu frame, section headers and sizes are drawn
// here; everything else is LookAndFeel_V4 with the colours set in the constructor.
class KavoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KavoLookAndFeel();

    // The font of popup menu items, for menus that fit their texts to it.
    static juce::Font menuItemFont();

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    int getPopupMenuBorderSize() override;
};
