/*
 * Collects a preset name in a one-line field and hands it to onSave when SAVE is clicked or Return
 * is pressed, then closes the call-out box around the panel. showNamePanel gives it an onSave that
 * saves through a SafePointer to the editor, so a panel that outlives the editor passes null to
 * savePreset.
 */
#include "editor/NamePanel.h"

#include "editor/EditorText.h"
#include "editor/KavoEditor.h"
#include "editor/UserPresets.h"

namespace
{
const juce::Colour panelColour { (juce::uint32) 0xff111118 };
const juce::Colour fieldColour { (juce::uint32) 0xff1c1c22 };
const juce::Colour outlineColour { (juce::uint32) 0xff2c2c34 };
} // namespace

NamePanel::NamePanel()
{
    nameEditor.setMultiLine (false);
    nameEditor.setFont (makeFont (12.0f, 0));
    nameEditor.setColour (juce::TextEditor::backgroundColourId, fieldColour);
    nameEditor.setColour (juce::TextEditor::textColourId, textColour);
    nameEditor.setColour (juce::TextEditor::outlineColourId, outlineColour);
    nameEditor.setTextToShowWhenEmpty ("preset name", dimColour);
    // Return does what SAVE does.
    nameEditor.onReturnKey = [this] { saveButton.triggerClick(); };

    saveButton.setColour (juce::TextButton::buttonColourId, fieldColour);
    saveButton.setColour (juce::TextButton::textColourOffId, textColour);
    saveButton.onClick = [this] { submit(); };

    addAndMakeVisible (nameEditor);
    addAndMakeVisible (saveButton);
    setSize (width, height);
}

void NamePanel::submit()
{
    // Surrounding white space is trimmed first, so a name of only spaces counts as blank and is
    // not saved, though the box is still dismissed.
    const juce::String name = nameEditor.getText().trim();
    if (name.isNotEmpty() && onSave)
        onSave (name);

    // Outside a call-out box there is nothing to dismiss and the panel stays.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void NamePanel::visibilityChanged()
{
    // Typing can start at once.
    if (isVisible())
        nameEditor.grabKeyboardFocus();
}

void NamePanel::resized()
{
    auto area = getLocalBounds().reduced (16, 14);
    nameEditor.setBounds (area.removeFromTop (26));
    area.removeFromTop (8);
    saveButton.setBounds (area.removeFromTop (24));
}

void NamePanel::paint (juce::Graphics& g)
{
    g.fillAll (panelColour);
}

void KavoEditor::showNamePanel()
{
    auto panel = std::make_unique<NamePanel>();
    // The SafePointer turns null once the editor is deleted, and savePreset returns at once for a
    // null editor.
    panel->onSave = [editor = juce::Component::SafePointer<KavoEditor> (this)] (const juce::String& name)
    { kavo::savePreset (editor.getComponent(), name); };
    launchCallOut (std::move (panel), presetButton);
}
