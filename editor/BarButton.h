#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A flat text button of the editor's top bar. It acts on the press and paints no
// background, so the bar's colour shows through. The editor sets text, lit, alert
// and accent directly and repaints; the button itself only tracks hover.
class BarButton : public juce::Component
{
public:
    explicit BarButton (const juce::String& label);

    // The width the bar gives this button: the tracked label plus 26.
    int preferredWidth() const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

    // The colour of the label under the current state.
    juce::Colour labelColour() const;

    juce::String text;
    std::function<void()> onClick;
    bool lit = false;
    bool alert = false;
    juce::Colour accent { (juce::uint32) 0xffdcd0ff };
    bool hover = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarButton)
};
