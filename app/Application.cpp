// The application frame: the framework's standalone window around the processor, plus a path for
// machines without a display, where the window cannot be built and the plug-in holder runs alone
// (for example against a JACK server with its dummy driver). Both paths keep the settings file
// and the processor's saved state the same way, take their MIDI from JACK as well when they play
// through it, and quit the same way on a signal as by the close button. What the frame does only
// because of the framework or the platform lives in app/platform/, one workaround a file.

#include "app/AudioHost.h"
#include "app/platform/NoFallbackDisplay.h"
#include "app/platform/QuitSignals.h"
#include "app/platform/SettingsSaver.h"
#include "base/SafeXml.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <iostream>

namespace
{
class TrellApplication : public juce::JUCEApplication
{
public:
    TrellApplication()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#endif
        // The framework's own parser reads this file; it loops for ever or runs out of stack on some texts.
        vltn::setAsideUnlessSafeXml (options.getDefaultFile());
        SettingsSaver::leaveSavingToUs (options);
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return "Tarnwick Veltane Trell"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });

        // Without saved settings, a running JACK server is the device a Linux musician means: it is
        // set up as if chosen in the Options menu, outputs only, as the instrument has no inputs.
        auto* settings = appProperties.getUserSettings();
        settingsSaver = std::make_unique<SettingsSaver> (*settings);
        const auto jackOutput = AudioHost::findJackOutput();
        if (!settings->containsKey ("audioSetup") && jackOutput.isNotEmpty())
        {
            juce::XmlElement setup ("DEVICESETUP");
            setup.setAttribute ("deviceType", "JACK");
            setup.setAttribute ("audioOutputDeviceName", jackOutput);
            setup.setAttribute ("audioInputDeviceName", "");
            settings->setValue ("audioSetup", &setup);
        }

        AudioHost::setJackQuiet (true);
        if (hasDisplay())
        {
            mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
                getApplicationName(),
                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId), settings,
                false);
            mainWindow->setVisible (true);
        }
        else
        {
            headlessHolder = std::make_unique<juce::StandalonePluginHolder> (settings, false);
        }
        AudioHost::setJackQuiet (false);
        audioHost = std::make_unique<AudioHost> (*pluginHolder());

        reportMissingDevice (jackOutput.isEmpty());
    }

    void shutdown() override
    {
        // A quit that did not come through the close button (a signal, say) still keeps the state.
        if (auto* holder = pluginHolder())
            holder->savePluginState();
        audioHost = nullptr;
        mainWindow = nullptr;
        headlessHolder = nullptr;
        if (settingsSaver != nullptr)
            settingsSaver->saveIfNeeded();
        settingsSaver = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (auto* holder = pluginHolder())
            holder->savePluginState();

        // Modal windows must be dismissed before the frame can go; try again shortly.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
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

private:
    void reportMissingDevice (bool isJackMissing)
    {
        if (pluginHolder()->deviceManager.getCurrentAudioDevice() != nullptr)
            return;

        const auto text =
            getApplicationName() + ": no audio device could be opened. " +
            (isJackMissing ? "No JACK server is running; start one (for example: jackd -d dummy -r 48000 "
                             "-p 256) or "
                           : "") +
            (mainWindow != nullptr ? "choose a device in the window's Options menu." : "connect a sound card, then start again.");
        std::cerr << text << std::endl;

        // Without a window nothing could ever choose a device: end instead of waiting forever.
        if (mainWindow == nullptr)
        {
            setApplicationReturnValue (1);
            quit();
            return;
        }

        // A musician who started it from a desktop never sees standard error: the window says it
        // too, and offers the settings where a device is chosen. It stays open to be mended.
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle ("No audio device")
                                          .withMessage (text)
                                          .withButton ("Audio/MIDI Settings...")
                                          .withButton ("Close")
                                          .withAssociatedComponent (mainWindow.get()),
                                      [this] (int button)
                                      {
                                          if (button == 1 && mainWindow != nullptr)
                                              mainWindow->pluginHolder->showAudioSettingsDialog();
                                      });
    }

    static bool hasDisplay() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr; }

    juce::StandalonePluginHolder* pluginHolder() const
    {
        if (mainWindow != nullptr)
            return mainWindow->pluginHolder.get();
        return headlessHolder.get();
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<SettingsSaver> settingsSaver;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> headlessHolder;
    std::unique_ptr<AudioHost> audioHost;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    // The framework's main calls this before the application's initialise, where the desktop and
    // with it the display are first asked for.
    keepToTheNamedDisplay();
    return new TrellApplication();
}
