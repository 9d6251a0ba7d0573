#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavo
{
class Canvas;
}

// The display settings that are not part of a layout: five sliders (glow, speed,
// sensitivity, line weight, starfield), the auto-cycle period, the loudness target
// and a button that resets the meters. The controls take the canvas values once and
// write every change straight into the canvas, then call onChange (the reset calls
// nothing). The panel lives in a call-out box; once the component that owns the
// canvas is gone it writes nothing and calls nothing.
class SettingsPanel : public juce::Component
{
public:
    SettingsPanel (kavo::Canvas* canvas, juce::Component* canvasOwner, std::function<void()> onChange);

    void resized() override;
    void paint (juce::Graphics& g) override;

    kavo::Canvas* const canvas;
    const std::function<void()> onChange;

    juce::Slider glowSlider, speedSlider, sensitivitySlider, lineWeightSlider, starsSlider;
    juce::Label glowLabel, speedLabel, sensitivityLabel, lineWeightLabel, starsLabel;
    juce::Label autoCycleLabel, targetLabel;
    juce::ComboBox autoCycleBox, targetBox;
    juce::TextButton resetButton;

    static constexpr int width = 300;
    static constexpr int height = 396;

private:
    void addSliderRow (juce::Slider& slider, juce::Label& label, const juce::String& caption, double minimum,
                       double maximum, double initial);
    void setCaption (juce::Label& label, const juce::String& caption);
    // The canvas while its owner lives, else nullptr.
    kavo::Canvas* liveCanvas() const;
    void changed() const;

    juce::Component::SafePointer<juce::Component> owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};

namespace kavo
{
// The auto-cycle periods in bars of the settings panel's list, by item id - 1.
constexpr int autoCycleChoices[5] = { 0, 2, 4, 8, 16 };

// The item id of the auto-cycle list for a period: "off" (1) for any period not in
// the list.
int autoCycleItemId (int bars);

// The item id of the loudness target list for a target: its row + 1, or none (0)
// for a target outside the table.
int loudnessTargetItemId (int target);

// The text of a loudness target in the settings panel's list: its name, then, when
// it has a target, two spaces, the target in the shortest decimal form and " LUFS".
juce::String loudnessTargetItemText (int row);
} // namespace kavo
