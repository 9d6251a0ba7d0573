#pragma once

#include "platform/RevealFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The About panel: the product name, its description with version and maker, the
// editor's key help, and a button that opens the product's web page. It changes
// nothing in the editor.
class AboutPanel : public juce::Component
{
public:
    AboutPanel();

    void resized() override;
    void paint (juce::Graphics& g) override;

    // The description, the version line and the key help, as drawn.
    static juce::String bodyText();
    // The product's web page; the link button shows its domain.
    static juce::URL webPage();

    juce::TextButton linkButton;
    // Opens a web page; the desktop's browser unless replaced.
    std::function<void (const juce::URL&)> openWebPage = [] (const juce::URL& url) { kavo::openWebPage (url); };

    static constexpr int width = 460;
    static constexpr int height = 262;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutPanel)
};
