/*
 * Builds the About call-out, a fixed 460 x 262 panel. It paints the product name, a body text with
 * the version, maker and key help, and a link button labelled with the web page's domain. The
 * button opens that page through the replaceable openWebPage callback. KavoEditor::showAboutPanel
 * launches a new panel on each call, anchored on the about button.
 */
#include "editor/AboutPanel.h"

#include "editor/EditorText.h"
#include "editor/KavoEditor.h"

namespace
{
const juce::Colour panelColour { (juce::uint32) 0xff111118 };
} // namespace

AboutPanel::AboutPanel()
{
    linkButton.setButtonText (webPage().getDomain());
    linkButton.onClick = [this]
    {
        // A cleared callback turns the click into a no-op instead of a call to an empty function.
        if (openWebPage)
            openWebPage (webPage());
    };
    addAndMakeVisible (linkButton);
    setSize (width, height);
}

juce::String AboutPanel::bodyText()
{
    const juce::String about = juce::String ("Audio-reactive visuals and real metering for your master bus.\n"
                                             "36 visuals, 14 meters, 14 palettes, film export. It never touches the audio.\n\n")
                               + "Version " + JucePlugin_VersionString + "   -   " + JucePlugin_Manufacturer + "\n";
    const juce::String keys ("\n\nKeys:  H hide chrome   -   ESC show   -   F film   -   double-click a tile to hide");
    return about + keys;
}

juce::URL AboutPanel::webPage()
{
    return juce::URL (JucePlugin_ManufacturerWebsite);
}

void AboutPanel::resized()
{
    auto row = getLocalBounds().reduced (22, 16).removeFromBottom (26);
    // The button takes the bottom 26 px row inside the 22/16 margins and starts 204 px into that
    // row.
    linkButton.setBounds (row.withTrimmedLeft (204));
}

void AboutPanel::paint (juce::Graphics& g)
{
    g.fillAll (panelColour);

    g.setColour (textColour);
    g.setFont (makeFont (13.0f, 1));
    drawTracked (g, "KAVO", 22.0f, 34.0f, 4.0f);

    g.setColour (dimColour);
    g.setFont (makeFont (11.0f, 0));
    g.drawFittedText (bodyText(), { 22, 48, 416, 150 }, juce::Justification::topLeft, 9);
}

void KavoEditor::showAboutPanel()
{
    launchCallOut (std::make_unique<AboutPanel>(), aboutButton);
}
