#pragma once

#include "editor/BarButton.h"
#include "editor/FilmTrigger.h"
#include "editor/HeldKey.h"
#include "editor/KavoLookAndFeel.h"
#include "editor/TileOverlay.h"
#include "render/Canvas.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include <functional>
#include <memory>
#include <vector>

class KavoProcessor;

// The editor window of the plug-in and the standalone program: one OpenGL view drawn
// by the canvas and divided into tiles, a 34-pixel top bar with the title, ten bar
// buttons and a status message, and the tile overlay over everything. The bar can be
// hidden so the tiles fill the window. Its settings live in the processor's state
// tree. Everything here runs on the message thread, except the renderer callbacks,
// which JUCE calls with the GL context current, mostly on its GL thread.
class KavoEditor : public juce::AudioProcessorEditor,
                   public juce::ChangeListener,
                   public juce::Timer,
                   private juce::OpenGLRenderer
{
public:
    explicit KavoEditor (KavoProcessor& owner);
    ~KavoEditor() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType cause) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    // Shows text in the bar for the given number of seconds.
    void showStatus (const juce::String& text, double seconds);
    void setChromeHidden (bool hidden);
    // Places the bar buttons; called whenever a label may have changed width.
    void layoutBar();
    // AUTO: the next auto-cycle period of 0, 4, 8, 16, 2.
    void stepAutoCycle();
    // F: starts a film, or stops the one running.
    void toggleFilm();

    // Layouts and settings (EditorSettings.cpp).
    void stepLayoutPreset (int direction);
    void setPalette (int index);
    void setLayoutShape (int shape);
    void applyLayoutPreset (int row);
    void saveSettings();
    void loadSettings();

    // Menus (Menus.cpp): built afresh on every opening and shown asynchronously.
    void showPresetMenu();
    void showLayoutMenu();
    void showPaletteMenu();
    // The tile menu of a tile index, at a screen position; nothing for an index
    // outside the tile list.
    void showTileMenu (int tile, juce::Point<int> screenPosition);
    // Options of the menus that open from a bar button.
    juce::PopupMenu::Options popupOptionsFor (BarButton& button);

    // Panels in call-out boxes.
    void showSettingsPanel(); // SettingsPanel.cpp
    void showAboutPanel();    // AboutPanel.cpp
    // User presets (UserPresets.cpp): the listed names, sorted; load a listed file,
    // which names the preset; delete a listed file; the call-out that asks for a name
    // and saves (NamePanel.cpp).
    juce::StringArray listPresets() const;
    bool loadPreset (const juce::File& file);
    void deletePreset (const juce::File& file);
    void showNamePanel();
    // The settings panel changed a setting: refresh the AUTO button and save.
    void onSettingsChanged();

    // Seconds of the high-resolution clock, or of clock when a test sets it.
    double now() const;
    std::function<double()> clock;

    KavoProcessor& proc;
    kavo::Canvas canvas;
    bool chromeHidden = false;
    // False when the display offers no OpenGL: the tiles are not drawn and a
    // message says why (the bar and the audio work as ever).
    bool openGL = false;
    std::vector<int> tiles;
    KavoLookAndFeel lookAndFeel;
    juce::OpenGLContext glContext;
    TileOverlay overlay { *this };
    BarButton prevButton { "<" };
    BarButton nextButton { ">" };
    BarButton presetButton { "CONTROL ROOM" };
    BarButton layoutButton { "LAYOUT" };
    BarButton paletteButton { "PALETTE" };
    BarButton autoButton { "AUTO" };
    BarButton filmButton { "FILM" };
    BarButton hideButton { "HIDE" };
    BarButton settingsButton { "SETTINGS" };
    BarButton aboutButton { "?" };
    juce::String presetName { "control room" };
    juce::String statusText;
    double statusUntil = 0.0;
    bool showingFilm = false;
    // The keys that toggle (F the film, H the chrome) act once per press: a held
    // key's auto-repeat presses toggle nothing until it is released.
    HeldKey filmKey { 'f' };
    HeldKey chromeKey { 'h' };
    // The renderer's count of loudness targets stepped to on the meter when the
    // editor last looked (see timerCallback).
    uint32_t seenTargetSteps = 0;
    // The film being made: the first seconds when the environment asks for it
    // (KAVO_FILM), or the one the F key started and stops.
    std::unique_ptr<FilmTrigger> filmTrigger;

    static constexpr int barHeight = 34;
    static constexpr int defaultWidth = 1100;
    static constexpr int defaultHeight = 680;
    static constexpr int minWidth = 520;
    static constexpr int minHeight = 320;
    static constexpr int maxSize = 8192;

private:
    BarButton* const barButtons[10] = { &prevButton, &nextButton, &presetButton, &layoutButton,
                                        &paletteButton, &autoButton, &filmButton, &hideButton,
                                        &settingsButton, &aboutButton };

    // Opens panel in a call-out box on the desktop pointing at target; the box owns
    // the panel. Boxes still open when the editor closes are dismissed with it.
    void launchCallOut (std::unique_ptr<juce::Component> panel, const juce::Component& target);
    void dismissCallOuts();
    std::vector<juce::Component::SafePointer<juce::CallOutBox>> callOuts;

    // The GL context's renderer: the canvas's callbacks, and the context released
    // from the GL thread once it is created (see newOpenGLContextCreated).
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    void applyStartupOverride();
    void paintOpenGLMissing (juce::Graphics& g);
    void checkFinishedFilm();
    void pullLiveTiles();
    void setAutoLabel (int bars);
    void setAccent (int palette);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavoEditor)
};
