#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The panel that asks for the name of a new user preset: a one-line name field and
// a SAVE button. It lives in a call-out box, which it closes after SAVE.
class NamePanel : public juce::Component
{
public:
    NamePanel();

    // SAVE: passes the trimmed name to onSave unless it is blank, then closes the
    // call-out box around the panel in any case.
    void submit();

    void visibilityChanged() override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    juce::TextEditor nameEditor;
    juce::TextButton saveButton { "SAVE" };
    std::function<void (const juce::String&)> onSave;

    static constexpr int width = 260;
    static constexpr int height = 82;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NamePanel)
};
