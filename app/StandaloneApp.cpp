// The standalone program's application class. It replaces JUCE's default one so that
// a HOME JUCE cannot read is dropped first, the settings default can be written
// before the standalone wrapper reads its settings, which it does while the window
// (and with it the processor) is built, and the plug-in state is saved on every way
// out and soon after each change.
//
// Compiled into the shared code, but only the standalone program refers to
// juce_CreateApplication, so only it links this file.

#include <juce_core/juce_core.h>

#if JucePlugin_Build_Standalone && JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP

#include "app/AuditionDriver.h"
#include "app/StandaloneSettings.h"
#include "engine/KavoProcessor.h"
#include "platform/HomeVariable.h"
#include "platform/QuitSignals.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#if __has_include(<juce_audio_plugin_client/detail/juce_CreatePluginFilter.h>)
 #include <juce_audio_plugin_client/detail/juce_CreatePluginFilter.h>
#else
 #include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#endif
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <type_traits>

namespace
{
// JUCE's standalone window, except that the keyboard focus it receives (when it
// opens, or when the user comes back to it and nothing inside held the focus) goes
// on to the editor, so the editor's keys work without a first click.
class KavoStandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    using juce::StandaloneFilterWindow::StandaloneFilterWindow;

    void focusGained (FocusChangeType cause) override
    {
        juce::StandaloneFilterWindow::focusGained (cause);
        if (auto* processor = getAudioProcessor())
            if (auto* editor = processor->getActiveEditor())
                if (editor->isShowing() && ! editor->hasKeyboardFocus (true))
                    editor->grabKeyboardFocus();
    }
};

// JUCE 7's window builds its plug-in holder from the settings; later versions may
// take the holder ready-made. Whichever constructor exists is used.
template <typename Window = KavoStandaloneWindow>
Window* makeStandaloneWindow (const juce::String& title, juce::Colour background, juce::PropertySet* settings)
{
    if constexpr (std::is_constructible_v<Window, const juce::String&, juce::Colour, juce::PropertySet*, bool>)
        return new Window (title, background, settings, false);
    else
        return new Window (title, background, std::make_unique<juce::StandalonePluginHolder> (settings, false));
}
} // namespace

class KavoStandaloneApp : public juce::JUCEApplication,
                          private juce::Timer
{
public:
    KavoStandaloneApp()
        : settingsOptions (standaloneSettingsOptions())
    {
        // Before anything of JUCE reads HOME: its start-up so far made only the message
        // manager, and the options above only name the settings folder.
        kavo::removeUnusableHomeVariable();
        appProperties.setStorageParameters (settingsOptions);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        kavo::quitOnTerminationSignals();
        writeStandaloneSettingsDefault (settingsOptions);
        mainWindow.reset (createWindow());
        windowCreated();
        mainWindow->setVisible (true);
        startTimer (saveCheckMs);
    }

    void shutdown() override
    {
        kavo::quitSignalsFindTheQuitUnderWay();
        stopTimer();
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
        auditionDriver = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

protected:
    // The window titled with the application name, built as JUCE's own standalone
    // application builds it; building it creates the processor.
    virtual juce::StandaloneFilterWindow* createWindow()
    {
        return makeStandaloneWindow (getApplicationName(),
                                     juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                     windowSettings());
    }

    // The settings file, or, when something other than a regular file lies at its
    // place, settings in memory that start as a first start does and are never saved.
    juce::PropertySet* windowSettings()
    {
        if (isStandaloneSettingsFileUsable (settingsOptions))
            return appProperties.getUserSettings();
        setStandaloneSettingsDefault (unsavedSettings);
        return &unsavedSettings;
    }

    // Start-up steps that need the window and its processor run here, before the
    // window is shown.
    virtual void windowCreated()
    {
        auditionDriver = AuditionDriver::createForAudition (mainWindow->getDeviceManager(),
                                                            mainWindow->getPluginHolder()->player);
    }

    juce::PropertiesFile::Options settingsOptions;
    juce::ApplicationProperties appProperties;
    juce::PropertySet unsavedSettings;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    // Plays the audition file when no audio device runs.
    std::unique_ptr<AuditionDriver> auditionDriver;

private:
    static constexpr int saveCheckMs = 500;

    // Saves the plug-in state soon after it changed, so that a program that is
    // killed loses at most the last moment.
    void timerCallback() override
    {
        auto* processor = dynamic_cast<KavoProcessor*> (mainWindow->getAudioProcessor());
        if (processor == nullptr)
            return;
        // "Reset to default state" puts a new processor in place, with a count of its own.
        const juce::uint32 edits = processor->stateEdits.load();
        if (processor == savedProcessor && edits == savedEdits)
            return;
        savedProcessor = processor;
        savedEdits = edits;
        mainWindow->pluginHolder->savePluginState();
        appProperties.saveIfNeeded();
    }

    const KavoProcessor* savedProcessor = nullptr;
    juce::uint32 savedEdits = 0;
};

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new KavoStandaloneApp();
}

#endif
