/*
 * Builds the display settings panel from the canvas's atomics and writes each user change straight
 * back into them, then calls the change handler. Every control first asks liveCanvas, which yields
 * the canvas only while the owning component, tracked by a SafePointer, still exists.
 * showSettingsPanel passes the editor's own canvas and the editor as owner, so the canvas pointer
 * is valid only while that owner lives. The item-id helpers map stored auto-cycle periods and
 * loudness targets to list ids.
 */
#include "editor/SettingsPanel.h"

#include "editor/EditorText.h"
#include "editor/KavoEditor.h"
#include "meters/MeterState.h"
#include "render/Canvas.h"

#include <cstdio>

namespace
{
const juce::Colour panelColour { (juce::uint32) 0xff111118 };
const juce::Colour controlColour { (juce::uint32) 0xff1c1c22 };
const juce::Colour outlineColour { (juce::uint32) 0xff2c2c34 };
const juce::Colour trackColour { (juce::uint32) 0xff3a3a44 };

constexpr int numAutoCycleChoices = (int) std::size (kavo::autoCycleChoices);
} // namespace

namespace kavo
{
// Index 0 of autoCycleChoices is the "off" entry, so the search starts at 1. A period of 4 bars is
// found at index 2 and gives id 3, while 0, 3 or any other unlisted period gives id 1.
int autoCycleItemId (int bars)
{
    for (int i = 1; i < numAutoCycleChoices; ++i)
        if (autoCycleChoices[i] == bars)
            return i + 1;
    return 1;
}

int loudnessTargetItemId (int target)
{
    // Id 0 matches no list item, so an out-of-range stored target leaves the list with nothing
    // selected.
    return target >= 0 && target < numLoudnessTargets ? target + 1 : 0;
}

juce::String loudnessTargetItemText (int row)
{
    const LoudnessTarget& target = loudnessTargets[juce::jlimit (0, numLoudnessTargets - 1, row)];
    juce::String text (target.name);
    // A target of exactly 0 is taken as no target and shows the name alone. %g drops trailing
    // zeros, so -14.0 shows as "-14 LUFS".
    if (target.targetLufs != 0.0f)
    {
        char number[32];
        std::snprintf (number, sizeof (number), "%g", (double) target.targetLufs);
        text << "  " << number << " LUFS";
    }
    return text;
}
} // namespace kavo

SettingsPanel::SettingsPanel (kavo::Canvas* canvasToEdit, juce::Component* canvasOwner, std::function<void()> changeHandler)
    : canvas (canvasToEdit), onChange (std::move (changeHandler)), owner (canvasOwner)
{
    // Row holds references so that one loop can set up all five sliders. rows lives only for the
    // constructor, so the lambdas capture the slider and atomic addresses, never the Row.
    struct Row
    {
        juce::Slider& slider;
        juce::Label& label;
        const char* caption;
        double minimum, maximum;
        std::atomic<float>& value;
    };
    const Row rows[] = {
        { glowSlider, glowLabel, "GLOW", 0.0, 2.0, canvas->glow },
        { speedSlider, speedLabel, "SPEED", 0.2, 3.0, canvas->speed },
        { sensitivitySlider, sensitivityLabel, "SENSITIVITY", 0.5, 1.8, canvas->sensitivity },
        { lineWeightSlider, lineWeightLabel, "LINE WEIGHT", 0.5, 2.5, canvas->lineWeight },
        { starsSlider, starsLabel, "STARFIELD", 0.0, 1.0, canvas->stars },
    };
    for (const Row& row : rows)
    {
        addSliderRow (row.slider, row.label, row.caption, row.minimum, row.maximum, (double) row.value.load());
        std::atomic<float>* value = &row.value;
        juce::Slider* slider = &row.slider;
        row.slider.onValueChange = [this, value, slider]
        {
            // Once the owner is gone, value points into a destroyed canvas, so the slider writes
            // nothing.
            if (liveCanvas() == nullptr)
                return;
            value->exchange ((float) slider->getValue());
            changed();
        };
    }

    setCaption (autoCycleLabel, "AUTO CYCLE VISUALS");
    autoCycleBox.addItem ("off", 1);
    for (int i = 1; i < numAutoCycleChoices; ++i)
        autoCycleBox.addItem ("every " + juce::String (kavo::autoCycleChoices[i]) + " bars", i + 1);
    autoCycleBox.setSelectedId (kavo::autoCycleItemId (canvas->autoCycleBars.load()), juce::dontSendNotification);
    autoCycleBox.onChange = [this]
    {
        if (auto* c = liveCanvas())
        {
            // The id is turned back into an index and clamped, so a missing selection (id 0) reads
            // as the "off" entry.
            const int index = juce::jlimit (0, numAutoCycleChoices - 1, autoCycleBox.getSelectedId() - 1);
            c->autoCycleBars.exchange (kavo::autoCycleChoices[index]);
            changed();
        }
    };
    addAndMakeVisible (autoCycleLabel);
    addAndMakeVisible (autoCycleBox);

    setCaption (targetLabel, "LOUDNESS TARGET");
    for (int row = 0; row < kavo::numLoudnessTargets; ++row)
        targetBox.addItem (kavo::loudnessTargetItemText (row), row + 1);
    targetBox.setSelectedId (kavo::loudnessTargetItemId (canvas->loudnessTarget.load()), juce::dontSendNotification);
    targetBox.onChange = [this]
    {
        if (auto* c = liveCanvas())
        {
            // Item ids are row + 1, so subtracting 1 stores the table row.
            c->loudnessTarget.exchange (targetBox.getSelectedId() - 1);
            changed();
        }
    };
    targetBox.setColour (juce::ComboBox::backgroundColourId, controlColour);
    targetBox.setColour (juce::ComboBox::outlineColourId, outlineColour);
    targetBox.setColour (juce::ComboBox::textColourId, textColour);
    addAndMakeVisible (targetLabel);
    addAndMakeVisible (targetBox);

    resetButton.setButtonText ("RESET METERS");
    resetButton.setColour (juce::TextButton::buttonColourId, controlColour);
    resetButton.setColour (juce::TextButton::textColourOffId, textColour);
    resetButton.onClick = [this]
    {
        // This only sets a request flag on the canvas. Unlike the other controls it calls no
        // change handler, so nothing is saved.
        if (auto* c = liveCanvas())
            c->resetMetersRequested.exchange (true);
    };
    addAndMakeVisible (resetButton);

    setSize (width, height);
}

void SettingsPanel::setCaption (juce::Label& label, const juce::String& caption)
{
    label.setText (caption, juce::dontSendNotification);
    label.setFont (makeFont (10.5f, 0));
    label.setColour (juce::Label::textColourId, dimColour);
}

void SettingsPanel::addSliderRow (juce::Slider& slider, juce::Label& label, const juce::String& caption,
                                  double minimum, double maximum, double initial)
{
    setCaption (label, caption);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (minimum, maximum, 0.01);
    // Shown clamped and snapped to the step; nothing is written back.
    slider.setValue (initial, juce::dontSendNotification);
    slider.setColour (juce::Slider::trackColourId, trackColour);
    slider.setColour (juce::Slider::backgroundColourId, controlColour);
    slider.setColour (juce::Slider::thumbColourId, textColour);
    addAndMakeVisible (label);
    addAndMakeVisible (slider);
}

kavo::Canvas* SettingsPanel::liveCanvas() const
{
    // owner is a SafePointer, so this turns null when the owning component is deleted, even though
    // canvas still holds the old address.
    return owner != nullptr ? canvas : nullptr;
}

void SettingsPanel::changed() const
{
    if (onChange)
        onChange();
}

void SettingsPanel::resized()
{
    // Stacks the rows top to bottom inside an 18 by 14 pixel margin. Each slider row takes 44
    // pixels: a 16-pixel caption, a 2-pixel gap and the slider. Each list block takes 62, and a
    // 10-pixel gap comes before the reset button.
    auto area = getLocalBounds().reduced (18, 14);

    const std::pair<juce::Label*, juce::Slider*> sliderRows[] = {
        { &glowLabel, &glowSlider },           { &speedLabel, &speedSlider },
        { &sensitivityLabel, &sensitivitySlider }, { &lineWeightLabel, &lineWeightSlider },
        { &starsLabel, &starsSlider },
    };
    for (const auto& [label, slider] : sliderRows)
    {
        auto row = area.removeFromTop (44);
        label->setBounds (row.removeFromTop (16));
        row.removeFromTop (2);
        // Two free pixels at the foot of a full row.
        slider->setBounds (row.withTrimmedBottom (juce::jmin (2, row.getHeight())));
    }

    const std::pair<juce::Label*, juce::ComboBox*> listBlocks[] = { { &autoCycleLabel, &autoCycleBox },
                                                                     { &targetLabel, &targetBox } };
    for (const auto& [label, list] : listBlocks)
    {
        auto block = area.removeFromTop (62);
        label->setBounds (block.removeFromTop (16));
        block.removeFromTop (6);
        list->setBounds (block.removeFromTop (26));
    }

    area.removeFromTop (10);
    resetButton.setBounds (area.removeFromTop (28));
}

void SettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (panelColour);
}

void KavoEditor::showSettingsPanel()
{
    // The panel gets the editor's canvas, the editor itself as the owner that liveCanvas checks,
    // and onSettingsChanged as its change handler.
    launchCallOut (std::make_unique<SettingsPanel> (&canvas, this, [this] { onSettingsChanged(); }), settingsButton);
}

void KavoEditor::onSettingsChanged()
{
    // Runs after every slider or list change. It reads the auto-cycle period back from the canvas
    // to refresh the bar's auto label and layout, then saves the settings.
    const int bars = canvas.autoCycleBars.load();
    setAutoLabel (bars);
    layoutBar();
    autoButton.repaint();
    saveSettings();
}
