#include "editor/KavoEditor.h"

#include "editor/EditorText.h"
#include "editor/StateValues.h"
#include "engine/KavoProcessor.h"
#include "platform/KeyRepeat.h"
#include "platform/OpenGLSupport.h"
#include "platform/OutsideText.h"
#include "platform/RevealFile.h"
#include "render/Palette.h"

#include <algorithm>

namespace
{
// The auto-cycle periods in bars, in the order the AUTO button steps through them.
constexpr int autoCycleSteps[] = { 0, 4, 8, 16, 2 };

// The editors alive in this process, oldest first. The default look-and-feel is one
// of theirs while any exists.
std::vector<KavoEditor*>& livingEditors()
{
    static std::vector<KavoEditor*> editors;
    return editors;
}
} // namespace

KavoEditor::KavoEditor (KavoProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      proc (owner),
      canvas (&owner)
{
    setOpaque (true);

    setLookAndFeel (&lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    livingEditors().push_back (this);

    addAndMakeVisible (overlay);
    for (auto* button : barButtons)
        addAndMakeVisible (*button);

    prevButton.onClick = [this] { stepLayoutPreset (-1); };
    nextButton.onClick = [this] { stepLayoutPreset (1); };
    presetButton.onClick = [this] { showPresetMenu(); };
    layoutButton.onClick = [this] { showLayoutMenu(); };
    paletteButton.onClick = [this] { showPaletteMenu(); };
    autoButton.onClick = [this] { stepAutoCycle(); };
    filmButton.onClick = [] {};
    hideButton.onClick = [this] { setChromeHidden (true); };
    settingsButton.onClick = [this] { showSettingsPanel(); };
    aboutButton.onClick = [this] { showAboutPanel(); };

    filmButton.setVisible (false);
    setWantsKeyboardFocus (true);
    kavo::reportKeyRepeatsAsPresses();
    proc.addChangeListener (this);

    tiles = { 1 };
    loadSettings();
    applyStartupOverride();
    canvas.setTiles (tiles);

    openGL = kavo::openGLAvailable();
    if (openGL)
    {
        glContext.setRenderer (this);
        glContext.setComponentPaintingEnabled (true);
        glContext.setContinuousRepainting (true);
        glContext.attachTo (*this);
    }

    juce::var storedWidth, storedHeight;
    {
        const juce::ScopedLock lock (proc.stateLock);
        storedWidth = proc.state.getProperty ("w", defaultWidth);
        storedHeight = proc.state.getProperty ("h", defaultHeight);
    }
    int width = kavo::varToInt (storedWidth, defaultWidth);
    int height = kavo::varToInt (storedHeight, defaultHeight);
    // A size the resize limits cannot produce is not a stored size: a corrupt state
    // must not open a window too large to draw.
    if (width < minWidth || height < minHeight || width > maxSize || height > maxSize)
    {
        width = defaultWidth;
        height = defaultHeight;
    }

    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxSize, maxSize);
    startTimer (50);
    setSize (width, height);

    if (const auto film = FilmRequest::fromEnvironment())
        filmTrigger = std::make_unique<FilmTrigger> (proc, *film);
}

KavoEditor::~KavoEditor()
{
    dismissCallOuts();
    proc.removeChangeListener (this);
    glContext.detach();

    // Another open editor keeps the look: the default passes to the newest one left.
    auto& editors = livingEditors();
    editors.erase (std::remove (editors.begin(), editors.end(), this), editors.end());
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (editors.empty() ? nullptr : &editors.back()->lookAndFeel);
    setLookAndFeel (nullptr);
}

void KavoEditor::newOpenGLContextCreated()
{
    canvas.newOpenGLContextCreated();

    // JUCE leaves the new context current on its GL thread after this callback. When
    // the editor closes meanwhile, the first frame gives up before it has made the
    // context current itself, so nothing releases it there: the context is then
    // destroyed from the message thread while still current on the GL thread, and
    // the driver never frees its drawable, window-sized buffers included. Every
    // frame makes the context current again for itself.
    juce::OpenGLContext::deactivateCurrentContext();
}

void KavoEditor::renderOpenGL()
{
    canvas.renderOpenGL();
}

void KavoEditor::openGLContextClosing()
{
    canvas.openGLContextClosing();
}

double KavoEditor::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes() * 0.001;
}

void KavoEditor::applyStartupOverride()
{
    const auto tileText = kavo::environmentText ("KAVO_TILES");
    if (! tileText)
        return;

    tiles = kavo::parseTileList (*tileText);
    int shape = kavo::shapeForTileCount ((int) tiles.size());
    if (const auto layoutText = kavo::environmentText ("KAVO_LAYOUT"))
        shape = juce::jlimit (0, kavo::numLayoutShapes - 1, kavo::parseDecimalPrefix (*layoutText));
    setLayoutShape (shape);
    if (const auto paletteText = kavo::environmentText ("KAVO_PALETTE"))
        setPalette (kavo::parseDecimalPrefix (*paletteText));
    presetName = "debug";
}

void KavoEditor::paint (juce::Graphics& g)
{
    if (! openGL)
        paintOpenGLMissing (g);
    if (chromeHidden)
        return;

    g.setColour (barColour);
    g.fillRect (0, 0, getWidth(), barHeight);

    g.setColour (textColour);
    g.setFont (makeFont (12.5f, 1));
    drawTracked (g, "KAVO", 18.0f, 21.5f, 4.0f);

    // The accent square shows the palette the tiles are drawn in.
    g.setColour (opaqueColour (canvas.currentPalette().stop1));
    g.fillRect (70, 15, 4, 4);

    if (statusText.isNotEmpty())
    {
        g.setColour (dimColour);
        g.setFont (makeFont (10.5f, 0));
        const int left = nextButton.getRight() + 10;
        const int right = layoutButton.getX() - 10;
        g.drawText (statusText, left, 0, std::max (0, right - left), barHeight, juce::Justification::centred, true);
    }
}

void KavoEditor::paintOpenGLMissing (juce::Graphics& g)
{
    const int top = chromeHidden ? 0 : barHeight;
    const juce::Rectangle<int> area (0, top, getWidth(), std::max (0, getHeight() - top));
    g.setColour (findColour (juce::ResizableWindow::backgroundColourId));
    g.fillRect (area);
    g.setColour (dimColour);
    g.setFont (makeFont (14.0f, 0));
    g.drawFittedText ("OpenGL is not available on this display, so the visuals and meters cannot be drawn. "
                      "The audio passes through unchanged.",
                      area.reduced (24), juce::Justification::centred, 3);
}

void KavoEditor::resized()
{
    overlay.setBounds (getLocalBounds());
    for (auto* button : barButtons)
        button->setVisible (! chromeHidden && button != &filmButton);
    layoutBar();

    canvas.barHeight.exchange (barHeight);
    canvas.chromeHidden.exchange (chromeHidden);

    if (getWidth() >= minWidth && getHeight() >= minHeight)
    {
        const juce::ScopedLock lock (proc.stateLock);
        proc.state.setProperty ("w", getWidth(), nullptr);
        proc.state.setProperty ("h", getHeight(), nullptr);
        proc.stateEdits.fetch_add (1);
    }
}

void KavoEditor::layoutBar()
{
    int x = getWidth() - 14;
    for (auto* button : { &aboutButton, &settingsButton, &hideButton, &filmButton, &autoButton,
                          &paletteButton, &layoutButton })
    {
        if (! button->isVisible())
            continue;
        const int w = button->preferredWidth();
        x -= w;
        button->setBounds (x, 0, w, barHeight);
    }

    prevButton.setBounds (84, 0, 26, barHeight);
    presetButton.setBounds (106, 0, 156, barHeight);
    nextButton.setBounds (262, 0, 26, barHeight);
}

bool KavoEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool plain = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
    const int code = key.getKeyCode();
    const juce::juce_wchar character = key.getTextCharacter();

    if (plain && code == juce::KeyPress::escapeKey)
    {
        if (chromeHidden)
            setChromeHidden (false);
        return true;
    }
    // With control held, X11 reports the control character (8 for Ctrl+H) as the
    // text, so the key code decides as well.
    if (character == 'h' || character == 'H' || code == 'h' || code == 'H')
    {
        if (chromeKey.press())
            setChromeHidden (! chromeHidden);
        return true;
    }
    if (plain && code == juce::KeyPress::leftKey)
    {
        stepLayoutPreset (-1);
        return true;
    }
    if (plain && code == juce::KeyPress::rightKey)
    {
        stepLayoutPreset (1);
        return true;
    }
    if (character == 'f' || character == 'F' || code == 'f' || code == 'F')
    {
        if (filmKey.press())
            toggleFilm();
        return true;
    }
    return false;
}

bool KavoEditor::keyStateChanged (bool isKeyDown)
{
    // A held key's auto-repeat comes as presses alone (kavo::reportKeyRepeatsAsPresses),
    // so a key is up only once its own release has come.
    if (! isKeyDown)
    {
        filmKey.keyReleased();
        chromeKey.keyReleased();
    }
    return false;
}

void KavoEditor::focusLost (FocusChangeType)
{
    // A key released while the focus was elsewhere never reports its release here.
    filmKey.release();
    chromeKey.release();
}

void KavoEditor::toggleFilm()
{
    // A film runs while the processor keeps audio for it, up to the renderer taking
    // its stop. The trigger's thread may still be winding down after that: F then
    // starts the next film instead of stopping the one that has ended.
    if (filmTrigger != nullptr && proc.filming.load())
    {
        filmTrigger->stop();
        return;
    }
    filmTrigger.reset();
    filmTrigger = std::make_unique<FilmTrigger> (proc, FilmRequest::untilStopped());
}

void KavoEditor::setChromeHidden (bool hidden)
{
    // The tiles move with the bar: a tile menu still waiting would open on the wrong one.
    overlay.cancelPendingTileMenu();
    chromeHidden = hidden;
    resized();
    repaint();
    if (! hidden)
        grabKeyboardFocus();
}

void KavoEditor::showStatus (const juce::String& text, double seconds)
{
    statusText = text;
    statusUntil = now() + seconds;
    repaint();
}

void KavoEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    loadSettings();
}

void KavoEditor::timerCallback()
{
    const double t = now();

    if (statusText.isNotEmpty() && t > statusUntil)
    {
        statusText.clear();
        repaint();
    }

    // Without OpenGL there is no renderer to take a film's start: the film fails at
    // once instead of waiting for ever.
    if (! openGL && proc.filmStartRequest.exchange (false))
    {
        filmTrigger.reset();  // abandons the film, so no audio is kept for it
        proc.announceFinishedFilm ({});
    }
    checkFinishedFilm();

    if (proc.filming.load() && ! showingFilm)
    {
        showingFilm = true;
        filmButton.text = "STOP";
        filmButton.alert = true;
        layoutBar();
        filmButton.repaint();
    }

    const juce::String label = presetName.toUpperCase();
    if (presetButton.text != label)
    {
        presetButton.text = label;
        layoutBar();
        presetButton.repaint();
    }

    if (canvas.autoCycleBars.load() > 0)
        pullLiveTiles();

    // A click on the loudness meter's target line steps the target in the renderer;
    // it is saved as the settings panel's choice is.
    const uint32_t targetSteps = canvas.loudnessTargetSteps.load();
    if (targetSteps != seenTargetSteps)
    {
        seenTargetSteps = targetSteps;
        saveSettings();
    }

    if (chromeHidden)
        overlay.repaint();

    if (showingFilm && ((juce::int64) (t * 2.0)) % 2 != 0 && statusText != "filming...")
        showStatus ("filming...", 1.0);
}

void KavoEditor::checkFinishedFilm()
{
    if (! proc.filmFinished.exchange (false))
        return;

    // The finished film's own path: filmPath may already name a film started since.
    const juce::String path = proc.finishedFilmPath();
    const juce::File file = path.isNotEmpty() && juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    const bool usable = file != juce::File() && file.existsAsFile() && file.getSize() > 1000;
    if (usable)
    {
        // Frames the writer had no room for are named, so a film that skips is known.
        const int dropped = proc.finishedFilmDroppedFrames();
        const juce::String droppedText = dropped == 1 ? ", 1 frame dropped"
                                         : dropped > 1 ? ", " + juce::String (dropped) + " frames dropped"
                                                       : juce::String();
        showStatus ("saved " + file.getFileName() + droppedText, 5.0);
        kavo::revealFileToUser (file);
    }
    else
    {
        showStatus ("film failed, try again", 4.0);
    }

    showingFilm = false;
    filmButton.text = "FILM";
    filmButton.alert = false;
    layoutBar();
    filmButton.repaint();
}

void KavoEditor::pullLiveTiles()
{
    const std::vector<int> live = canvas.pullLiveTiles();
    if (live.size() != tiles.size() || live == tiles)
        return;
    tiles = live;
    saveSettings();
    overlay.repaint();
}

void KavoEditor::stepAutoCycle()
{
    const int current = canvas.autoCycleBars.load();
    const int count = (int) std::size (autoCycleSteps);
    int next = 0;
    for (int i = 0; i < count; ++i)
    {
        if (autoCycleSteps[i] == current)
        {
            next = autoCycleSteps[(i + 1) % count];
            break;
        }
    }

    canvas.autoCycleBars.exchange (next);
    setAutoLabel (next);
    layoutBar();
    autoButton.repaint();
    showStatus (next > 0 ? "visuals change every " + juce::String (next) + " bars" : juce::String ("auto cycle off"),
                2.5);
    saveSettings();
}

void KavoEditor::setAutoLabel (int bars)
{
    autoButton.lit = bars > 0;
    autoButton.text = bars > 0 ? "AUTO " + juce::String (bars) : juce::String ("AUTO");
}

void KavoEditor::launchCallOut (std::unique_ptr<juce::Component> panel, const juce::Component& target)
{
    // Boxes closed since the last launch have left empty pointers behind.
    callOuts.erase (std::remove_if (callOuts.begin(), callOuts.end(), [] (const auto& box) { return box == nullptr; }),
                   callOuts.end());
    callOuts.emplace_back (&juce::CallOutBox::launchAsynchronously (std::move (panel), target.getScreenBounds(), nullptr));
}

void KavoEditor::dismissCallOuts()
{
    // At once rather than by the box's posted dismissal: the panels point into this
    // editor. The framework deletes each box and its panel on a later message.
    for (auto& box : callOuts)
    {
        if (box != nullptr)
        {
            box->exitModalState (0);
            box->setVisible (false);
        }
    }
    callOuts.clear();
}
