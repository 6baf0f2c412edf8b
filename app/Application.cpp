// The application frame: the framework's standalone window around the processor, plus a path for
// machines without a display, where the window cannot be built and the plug-in holder runs alone
// (for example against a JACK server with its dummy driver). Both paths keep the settings file
// and the processor's saved state the same way.

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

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
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return "Tarnwick Veltane Trell"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        if (hasDisplay())
        {
            mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
                getApplicationName(),
                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                appProperties.getUserSettings(), false);
            mainWindow->setVisible (true);
        }
        else
        {
            headlessHolder = std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false);
        }
    }

    void shutdown() override
    {
        // A quit that did not come through the close button (an interrupt, say) still keeps the state.
        if (auto* holder = pluginHolder())
            holder->savePluginState();
        mainWindow = nullptr;
        headlessHolder = nullptr;
        appProperties.saveIfNeeded();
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
    static bool hasDisplay() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr; }

    juce::StandalonePluginHolder* pluginHolder() const
    {
        if (mainWindow != nullptr)
            return mainWindow->pluginHolder.get();
        return headlessHolder.get();
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> headlessHolder;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new TrellApplication(); }
