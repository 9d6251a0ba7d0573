/*
 * Drives the editor's three call-out panels (settings, about and the preset name panel) through
 * the editor's own buttons and methods, on the fixture from TempHomeEditorTest, which supplies the
 * editor, its processor and the presets folder. Panels are found on the desktop rather than
 * through the editor, because each call-out box is a window of its own. Tests then type, click or
 * move controls with synchronous notifications and check what reaches the canvas, the stored state
 * and the presets folder. The framework deletes a dismissed box on a later message, so tests and
 * TearDown pump the message loop until no box is left and the next lookup cannot find a stale
 * panel.
 */
#include "editor/AboutPanel.h"
#include "editor/EditorText.h"
#include "editor/KavoEditor.h"
#include "editor/NamePanel.h"
#include "editor/SettingsPanel.h"
#include "support/MessageLoop.h"
#include "support/StandInOpener.h"
#include "support/TempHomeEditor.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace
{
using kavo::test::deliverMessagesUntil;

std::vector<juce::CallOutBox*> callOutBoxes()
{
    // Scans every top-level desktop component; a dismissed box can stay on this list, hidden,
    // until the framework deletes it, which is why shownPanel also checks visibility.
    std::vector<juce::CallOutBox*> boxes;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            boxes.push_back (box);
    return boxes;
}

// The panel of that type in a call-out box that is showing, or nullptr.
template <typename Panel>
Panel* shownPanel()
{
    // Returns the first match in desktop order; with panels of different types open at once, as in
    // PanelLayouts, each type still finds its own.
    for (auto* box : callOutBoxes())
        if (box->isVisible())
            for (auto* child : box->getChildren())
                if (auto* panel = dynamic_cast<Panel*> (child))
                    return panel;
    return nullptr;
}

class PanelTest : public kavo::test::TempHomeEditorTest
{
protected:
    void TearDown() override
    {
        // The editor goes first so that its destruction dismisses any panel still open; the wait
        // then lets the framework delete the boxes, so none outlives the test.
        editor.reset();
        EXPECT_TRUE (deliverMessagesUntil ([] { return callOutBoxes().empty(); }));
    }

    SettingsPanel& openSettings()
    {
        // onClick is called directly rather than through a simulated click, and the panel is
        // looked up straight after it returns.
        editor->settingsButton.onClick();
        auto* panel = shownPanel<SettingsPanel>();
        EXPECT_NE (panel, nullptr);
        return *panel;
    }
};

// ---------------------------------------------------------------------------
// Opening and closing

TEST_F (PanelTest, BarButtonsAndThePresetMenuOpenThePanelsInCallOutBoxes)
{
    struct Case
    {
        const char* label;
        std::function<void (KavoEditor&)> open;
        std::function<juce::Component*()> find;
        // Width and height only: the two-argument Rectangle sits at 0, 0, which is what
        // getLocalBounds is compared with.
        juce::Rectangle<int> size;
    };
    const Case cases[] = {
        { "settings", [] (KavoEditor& e) { e.settingsButton.onClick(); }, [] { return shownPanel<SettingsPanel>(); },
          { 300, 396 } },
        { "about", [] (KavoEditor& e) { e.aboutButton.onClick(); }, [] { return shownPanel<AboutPanel>(); }, { 460, 262 } },
        { "name", [] (KavoEditor& e) { e.showNamePanel(); }, [] { return shownPanel<NamePanel>(); }, { 260, 82 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        c.open (*editor);
        juce::Component* panel = c.find();
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getLocalBounds(), c.size);
        auto* box = panel->findParentComponentOfClass<juce::CallOutBox>();
        ASSERT_NE (box, nullptr);
        EXPECT_TRUE (box->isOnDesktop());  // a window of its own, no parent component
        EXPECT_TRUE (box->isCurrentlyModal());

        // Every panel is filled with the panels' dark colour.
        const juce::Image image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
        // Samples a pixel near the top-left corner and one two pixels in from the right edge, so
        // the fill is checked across each panel's own width.
        EXPECT_EQ (image.getPixelAt (1, 1), juce::Colour (0xff111118));
        EXPECT_EQ (image.getPixelAt (c.size.getWidth() - 2, 3), juce::Colour (0xff111118));

        box->dismiss();
        // Waiting for the box to be deleted before the next case keeps shownPanel from finding
        // this panel again.
        EXPECT_TRUE (deliverMessagesUntil ([] { return callOutBoxes().empty(); }));
    }
}

TEST_F (PanelTest, ClosingTheEditorDismissesItsPanelsAndLeavesThemInert)
{
    // Each panel is touched after its editor is gone, as a late click would: nothing
    // is written into the old canvas (AddressSanitizer would see it) and nothing is saved.
    struct Case
    {
        const char* label;
        std::function<void (KavoEditor&)> open;
        std::function<void (juce::Component&)> touch;
    };
    const Case cases[] = {
        { "settings", [] (KavoEditor& e) { e.settingsButton.onClick(); },
          [] (juce::Component& c)
          {
              auto& panel = dynamic_cast<SettingsPanel&> (c);
              panel.glowSlider.setValue (0.3, juce::sendNotificationSync);
              panel.autoCycleBox.setSelectedId (5, juce::sendNotificationSync);
              panel.targetBox.setSelectedId (3, juce::sendNotificationSync);
              panel.resetButton.onClick();
          } },
        { "name", [] (KavoEditor& e) { e.showNamePanel(); },
          [] (juce::Component& c)
          {
              auto& panel = dynamic_cast<NamePanel&> (c);
              panel.nameEditor.setText ("late");
              panel.submit();
          } },
        { "about", [] (KavoEditor& e) { e.aboutButton.onClick(); }, [] (juce::Component&) {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Each case needs an editor of its own because the previous one was destroyed at the end
        // of the last case; the fixture's editor is replaced here.
        editor = std::make_unique<KavoEditor> (processor);
        c.open (*editor);
        ASSERT_EQ (callOutBoxes().size(), 1u);
        // A SafePointer turns null when its component is deleted, which is how the wait below sees
        // the framework remove the box and its panel.
        juce::Component::SafePointer<juce::CallOutBox> box (callOutBoxes()[0]);
        juce::Component::SafePointer<juce::Component> panel (box->getChildComponent (0));

        editor.reset();
        ASSERT_NE (box, nullptr);  // the framework deletes it on a later message
        EXPECT_FALSE (box->isVisible());
        EXPECT_FALSE (box->isCurrentlyModal());
        ASSERT_NE (panel, nullptr);
        // touch runs after the editor is gone but while the panel still exists: the settings case
        // moves a slider, both lists and the reset button with synchronous callbacks, and the name
        // case submits a name that would save late.json.
        c.touch (*panel);

        EXPECT_TRUE (deliverMessagesUntil ([&] { return box == nullptr && panel == nullptr; }));
        // The late submit must not have saved the typed name.
        EXPECT_FALSE (presetsFolder().getChildFile ("late.json").exists());
    }
}

TEST_F (PanelTest, PanelLayouts)
{
    // All three panels are opened together; each gets a box of its own, and shownPanel tells them
    // apart by type.
    editor->showNamePanel();
    editor->settingsButton.onClick();
    editor->aboutButton.onClick();
    auto* name = shownPanel<NamePanel>();
    auto* settings = shownPanel<SettingsPanel>();
    auto* about = shownPanel<AboutPanel>();
    ASSERT_TRUE (name != nullptr && settings != nullptr && about != nullptr);

    using R = juce::Rectangle<int>;
    // Rows step down by a 16-pixel label plus 2 and a 24-pixel slider plus 2: glowLabel at 14,
    // glowSlider at 32, speedLabel at 58. Widths are the panel width less both margins: 300 - 2 *
    // 18 = 264 and 260 - 2 * 16 = 228.
    const std::pair<juce::Component*, R> cases[] = {
        { &name->nameEditor, R (16, 14, 228, 26) },
        { &name->saveButton, R (16, 48, 228, 20) },
        { &settings->glowLabel, R (18, 14, 264, 16) },
        { &settings->glowSlider, R (18, 32, 264, 24) },
        { &settings->speedLabel, R (18, 58, 264, 16) },
        { &settings->speedSlider, R (18, 76, 264, 24) },
        { &settings->sensitivityLabel, R (18, 102, 264, 16) },
        { &settings->sensitivitySlider, R (18, 120, 264, 24) },
        { &settings->lineWeightLabel, R (18, 146, 264, 16) },
        { &settings->lineWeightSlider, R (18, 164, 264, 24) },
        { &settings->starsLabel, R (18, 190, 264, 16) },
        { &settings->starsSlider, R (18, 208, 264, 24) },
        { &settings->autoCycleLabel, R (18, 234, 264, 16) },
        { &settings->autoCycleBox, R (18, 256, 264, 26) },
        { &settings->targetLabel, R (18, 296, 264, 16) },
        { &settings->targetBox, R (18, 318, 264, 26) },
        { &settings->resetButton, R (18, 368, 264, 14) },  // only 14 of its 28 pixels are left
        { &about->linkButton, R (226, 220, 212, 26) },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (cases[i].first->getBounds(), cases[i].second) << "row " << i;

    // A smaller panel gives its controls what is left, never a negative size.
    settings->setSize (300, 150);
    // At 150 pixels high the space runs out inside the sensitivity slider, which keeps 14 of its
    // 24 pixels; rows further down, such as lineWeightLabel and the reset button, get height 0.
    EXPECT_EQ (settings->sensitivitySlider.getBounds(), R (18, 120, 264, 14));
    EXPECT_EQ (settings->lineWeightLabel.getHeight(), 0);
    EXPECT_EQ (settings->resetButton.getHeight(), 0);
}

// ---------------------------------------------------------------------------
// Name panel

TEST_F (PanelTest, SaveTakesTheTrimmedNameAndClosesThePanelInAnyCase)
{
    struct Case
    {
        const char* typed;
        bool byReturnKey;
        const char* saved;  // nullptr: nothing saved
    };
    const Case cases[] = {
        { "  Night Mix \t", false, "Night Mix" },
        { "Dawn", true, "Dawn" },
        { "   ", false, nullptr },
        { "", true, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // presetName and statusText are reset for each case, so the blank cases can show that a
        // refused name leaves both untouched.
        editor->presetName = "custom";
        editor->statusText = "";
        editor->showNamePanel();
        auto* panel = shownPanel<NamePanel>();
        ASSERT_NE (panel, nullptr);
        // Focus arrives through the message loop after the panel opens, so the test waits for it
        // before typing.
        EXPECT_TRUE (deliverMessagesUntil ([&] { return panel->nameEditor.hasKeyboardFocus (false); }));

        panel->nameEditor.setText (c.typed);
        // Both the return key and the save button must submit the same way; the cases alternate
        // between them.
        if (c.byReturnKey)
            panel->nameEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        else
            panel->saveButton.triggerClick();
        EXPECT_TRUE (deliverMessagesUntil ([] { return callOutBoxes().empty(); }));

        if (c.saved != nullptr)
        {
            // The name is trimmed of spaces and tabs at both ends before it becomes a file name: "
            // Night Mix \t" saves Night Mix.json.
            EXPECT_TRUE (presetsFolder().getChildFile (juce::String (c.saved) + ".json").existsAsFile());
            EXPECT_EQ (editor->presetName, c.saved);
            EXPECT_EQ (editor->statusText, juce::String ("saved ") + c.saved);
            // The status lasts exactly three seconds from the fixture's clockSeconds, compared
            // with EXPECT_EQ rather than within a tolerance.
            EXPECT_EQ (editor->statusUntil, clockSeconds + 3.0);
        }
        else
        {
            EXPECT_EQ (editor->presetName, "custom");
            EXPECT_EQ (editor->statusText, "");
        }
    }
    // Dawn is listed before Night Mix although it was saved after it; the refused blank names add
    // no entries.
    EXPECT_EQ (editor->listPresets(), juce::StringArray ({ "Dawn", "Night Mix" }));
}

// ---------------------------------------------------------------------------
// Settings panel

TEST_F (PanelTest, SlidersShowTheCanvasValuesWithinTheirRanges)
{
    editor->canvas.glow.store (5.0f);
    editor->canvas.speed.store (1.0f);
    editor->canvas.sensitivity.store (0.1f);
    editor->canvas.lineWeight.store (1.234f);
    editor->canvas.stars.store (0.6f);
    SettingsPanel& panel = openSettings();

    struct Case
    {
        juce::Slider& slider;
        juce::Label& label;
        const char* caption;
        double minimum, maximum, shown;
    };
    const Case cases[] = {
        { panel.glowSlider, panel.glowLabel, "GLOW", 0.0, 2.0, 2.0 },
        { panel.speedSlider, panel.speedLabel, "SPEED", 0.2, 3.0, 1.0 },
        { panel.sensitivitySlider, panel.sensitivityLabel, "SENSITIVITY", 0.5, 1.8, 0.5 },
        { panel.lineWeightSlider, panel.lineWeightLabel, "LINE WEIGHT", 0.5, 2.5, 1.23 },
        { panel.starsSlider, panel.starsLabel, "STARFIELD", 0.0, 1.0, 0.6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.caption);
        EXPECT_EQ (c.label.getText(), c.caption);
        EXPECT_EQ (c.label.findColour (juce::Label::textColourId), dimColour);
        EXPECT_EQ (c.slider.getMinimum(), c.minimum);
        EXPECT_EQ (c.slider.getMaximum(), c.maximum);
        EXPECT_EQ (c.slider.getInterval(), 0.01);
        EXPECT_EQ (c.slider.getSliderStyle(), juce::Slider::LinearHorizontal);
        EXPECT_EQ (c.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
        // Sliders show canvas values snapped to their range and interval: glow 5.0 shows 2.0,
        // sensitivity 0.1 shows 0.5 and line weight 1.234 shows 1.23.
        EXPECT_NEAR (c.slider.getValue(), c.shown, 1e-9);
    }

    // Values out of range are shown clamped but stay in the canvas until moved.
    EXPECT_EQ (editor->canvas.glow.load(), 5.0f);
    EXPECT_EQ (editor->canvas.sensitivity.load(), 0.1f);
}

TEST_F (PanelTest, OpeningAndClosingWritesAndSavesNothing)
{
    editor->canvas.glow.store (5.0f);
    editor->canvas.autoCycleBars.store (3);
    editor->canvas.loudnessTarget.store (12);
    // The copy is taken before opening, so setting the controls up from out-of-range canvas values
    // must neither store a clamped value nor trigger a save.
    const juce::ValueTree before = storedCopy();

    SettingsPanel& panel = openSettings();
    EXPECT_EQ (panel.autoCycleBox.getSelectedId(), 1);  // a period not in the list shows "off"
    EXPECT_EQ (panel.targetBox.getSelectedId(), 0);     // a target outside the table selects nothing
    panel.findParentComponentOfClass<juce::CallOutBox>()->dismiss();
    EXPECT_TRUE (deliverMessagesUntil ([] { return callOutBoxes().empty(); }));

    // Neither the stored tree nor the canvas changes, so opening with glow 5.0 did not write back
    // the slider's clamped 2.0.
    EXPECT_TRUE (storedCopy().isEquivalentTo (before));
    EXPECT_EQ (editor->canvas.glow.load(), 5.0f);
    EXPECT_EQ (editor->canvas.autoCycleBars.load(), 3);
    EXPECT_EQ (editor->canvas.loudnessTarget.load(), 12);
}

TEST_F (PanelTest, MovingASliderWritesTheCanvasAndSaves)
{
    SettingsPanel& panel = openSettings();
    struct Case
    {
        juce::Slider& slider;
        double moveTo;
        std::atomic<float>& field;
        const char* property;
        float expected;
    };
    auto& canvas = editor->canvas;
    // Each value goes through the slider, so range and interval apply before the canvas sees it:
    // 9.0 becomes the maximum 1.8, and 1.234 becomes 0.2 + 103 * 0.01 = 1.23.
    const Case cases[] = {
        { panel.glowSlider, 1.5, canvas.glow, "glow", 1.5f },
        { panel.speedSlider, 1.234, canvas.speed, "speed", 1.23f },  // 0.2 plus whole steps of 0.01
        { panel.sensitivitySlider, 9.0, canvas.sensitivity, "sens", 1.8f },
        { panel.lineWeightSlider, 0.5, canvas.lineWeight, "lineW", 0.5f },
        { panel.starsSlider, 0.25, canvas.stars, "stars", 0.25f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.property);
        c.slider.setValue (c.moveTo, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (c.field.load(), c.expected);
        // The stored property, under its short name, must equal what the canvas holds, showing
        // that each move is saved as well as applied.
        EXPECT_EQ ((double) stored (c.property), (double) c.field.load());
    }
}

TEST_F (PanelTest, ListsSetAutoCycleAndLoudnessTarget)
{
    SettingsPanel& panel = openSettings();

    const juce::StringArray autoItems { "off", "every 2 bars", "every 4 bars", "every 8 bars", "every 16 bars" };
    const juce::StringArray targetItems { "Spotify  -14 LUFS",   "Apple Music  -16 LUFS", "YouTube  -14 LUFS",
                                          "Amazon Music  -14 LUFS", "Tidal  -14 LUFS",       "Deezer  -15 LUFS",
                                          "Club  -7 LUFS",       "Broadcast R128  -23 LUFS", "No target" };
    // The counts are asserted so that the per-item loops below never read past a list.
    ASSERT_EQ (panel.autoCycleBox.getNumItems(), autoItems.size());
    for (int i = 0; i < autoItems.size(); ++i)
        EXPECT_EQ (panel.autoCycleBox.getItemText (i), autoItems[i]);
    ASSERT_EQ (panel.targetBox.getNumItems(), targetItems.size());
    for (int i = 0; i < targetItems.size(); ++i)
        EXPECT_EQ (panel.targetBox.getItemText (i), targetItems[i]);

    struct AutoCase
    {
        int id, bars;
        const char* label;
    };
    // Item ids are list positions plus one, so ids 1 to 5 choose 0, 2, 4, 8 and 16 bars. The AUTO
    // button shows the bar count, lights only when a period is set and is resized to its new
    // preferred width.
    for (const AutoCase& c : { AutoCase { 5, 16, "AUTO 16" }, AutoCase { 3, 4, "AUTO 4" }, AutoCase { 1, 0, "AUTO" } })
    {
        panel.autoCycleBox.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (editor->canvas.autoCycleBars.load(), c.bars);
        EXPECT_EQ (editor->autoButton.text, c.label);
        EXPECT_EQ (editor->autoButton.lit, c.bars > 0);
        EXPECT_EQ (editor->autoButton.getWidth(), editor->autoButton.preferredWidth());
        EXPECT_EQ ((int) stored ("auto"), c.bars);
    }

    // Targets are zero-based table rows while ids count from one: id 9, the last item, stores 8.
    for (const auto& [id, target] : { std::pair (9, 8), std::pair (1, 0), std::pair (8, 7) })
    {
        panel.targetBox.setSelectedId (id, juce::sendNotificationSync);
        EXPECT_EQ (editor->canvas.loudnessTarget.load(), target);
        EXPECT_EQ ((int) stored ("target"), target);
    }
}

TEST_F (PanelTest, ListsOpenOnTheCurrentChoice)
{
    // Bar counts that are not in the list, such as 3 or -4, map to id 1, the off item.
    const std::pair<int, int> autoCases[] = { { 0, 1 }, { 2, 2 }, { 4, 3 }, { 8, 4 }, { 16, 5 }, { 3, 1 }, { -4, 1 } };
    for (const auto& [bars, id] : autoCases)
        EXPECT_EQ (kavo::autoCycleItemId (bars), id) << bars;

    // Only targets 0 to 8 select an item, at id target + 1; 9, -1, INT_MAX and INT_MIN all select
    // nothing (id 0).
    const std::pair<int, int> targetCases[] = { { 0, 1 }, { 8, 9 }, { 9, 0 }, { -1, 0 }, { INT_MAX, 0 }, { INT_MIN, 0 } };
    for (const auto& [target, id] : targetCases)
    {
        editor->canvas.loudnessTarget.store (target);
        // A panel built straight from the canvas, outside any box, is enough to see which item it
        // opens on.
        SettingsPanel panel (&editor->canvas, editor.get(), {});
        EXPECT_EQ (panel.targetBox.getSelectedId(), id) << target;
    }
}

TEST_F (PanelTest, ResetMetersOnlyRequestsTheReset)
{
    SettingsPanel& panel = openSettings();
    const juce::ValueTree before = storedCopy();
    const juce::String autoLabel = editor->autoButton.text;

    panel.resetButton.onClick();
    EXPECT_TRUE (editor->canvas.resetMetersRequested.load());
    EXPECT_TRUE (storedCopy().isEquivalentTo (before));
    EXPECT_EQ (editor->autoButton.text, autoLabel);
}

// ---------------------------------------------------------------------------
// About panel

TEST_F (PanelTest, AboutPanelTextsAndLink)
{
    const juce::String body = AboutPanel::bodyText();
    EXPECT_EQ (body, "Audio-reactive visuals and real metering for your master bus.\n"
                     "36 visuals, 14 meters, 14 palettes, film export. It never touches the audio.\n"
                     "\n"
                     "Version 1.0.0   -   Tavorine\n"
                     "\n"
                     "\n"
                     "Keys:  H hide chrome   -   ESC show   -   F film   -   double-click a tile to hide");
    juce::StringArray lines;
    // addLines splits at line breaks, giving seven lines here: two lines of text, an empty line,
    // the version line, two empty lines and the key help.
    lines.addLines (body);
    ASSERT_EQ (lines.size(), 7);
    EXPECT_TRUE (lines[4].isEmpty() && lines[5].isEmpty());  // two empty lines before the key help

    editor->aboutButton.onClick();
    AboutPanel* panel = shownPanel<AboutPanel>();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->linkButton.getButtonText(), "kavo.example");

    juce::StringArray opened;
    // openWebPage is replaced so that the click records the address it would open; the click
    // arrives through the message loop, hence the wait.
    panel->openWebPage = [&] (const juce::URL& url) { opened.add (url.toString (false)); };
    panel->linkButton.triggerClick();
    EXPECT_TRUE (deliverMessagesUntil ([&] { return ! opened.isEmpty(); }));
    EXPECT_EQ (opened, juce::StringArray (JucePlugin_ManufacturerWebsite));
}

// The link starts the desktop's opener itself, with the address as its one
// argument, and reaps what it started: a click leaves no child process behind,
// which in a host would stay until the host ends.
TEST_F (PanelTest, AboutPanelLinkStartsTheOpenerAndLeavesNoChildBehind)
{
    editor->aboutButton.onClick();
    AboutPanel* panel = shownPanel<AboutPanel>();
    ASSERT_NE (panel, nullptr);

    // Clicking twice checks that every launch is reaped, not only the first, with a new opener
    // object set up for each click.
    for (const char* click : { "the first click", "the second click" })
    {
        SCOPED_TRACE (click);
        kavo::test::StandInOpener opener;
        panel->linkButton.triggerClick();
        // The record file appearing shows that the opener ran; waitForArguments then gives its
        // argument list, which must hold the address and nothing else.
        ASSERT_TRUE (deliverMessagesUntil ([&] { return opener.recordFile().existsAsFile(); }))
            << "the opener was not started";
        const auto arguments = opener.waitForArguments();
        ASSERT_TRUE (arguments.has_value());
        EXPECT_EQ (*arguments, std::vector<juce::String> { JucePlugin_ManufacturerWebsite });
        EXPECT_TRUE (opener.waitUntilNoOtherChildProcess()) << "a child process was left behind";
    }
}

} // namespace
