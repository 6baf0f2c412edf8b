// The web editor: a web view showing the page from the embedded archive, served through the
// editor's loopback bridge. The page reaches the processor only through the native function
// "veltane"; everything here runs on the message thread.
#include "web/Native.h"

#include "web/BridgeWebView.h"
#include "web/NativeMac.h"
#include "web/PageCommands.h"
#include "web/PageResources.h"
#include "web/PageSize.h"

#include <set>

#if !JUCE_MAC
// WebKitGTK runs in its own process and receives key releases as it does presses, so there is
// nothing to forward; reporting success stops the editor from trying again.
bool forwardWebViewKeyUps (void*) { return true; }
#endif

namespace
{
class Editor : public juce::AudioProcessorEditor
{
public:
    explicit Editor (TarnwickProcessor& p) : juce::AudioProcessorEditor (p), processor (p)
    {
        const auto options =
            vltn::web::BridgeOptions()
                .withResourceProvider ([] (const juce::String& path) { return vltn::web::embeddedPageResource (path); })
                .withNativeFunction ("veltane",
                                     [this] (const juce::Array<juce::var>& args, vltn::web::NativeFunctionCompletion done) {
                                         vltn::web::PageCommands (processor, *this, gestures, stateChooser).command (args, done);
                                     });

        webView = std::make_unique<vltn::web::BridgeWebView> (options);
        webView->setWantsKeyboardFocus (false);
        addAndMakeVisible (*webView);

        setOpaque (true);
        setResizable (true, true);
        vltn::web::applyPageSizeLimits (*this, vltn::web::pageSizeLimits (vltn::web::primaryUserArea()));

        webView->goToURL (webView->getResourceProviderRoot() + "veltane-live.html?design=3");
    }

    ~Editor() override { vltn::web::closePage (processor, gestures); }

    void parentHierarchyChanged() override
    {
        juce::MessageManager::callAsync (
            [safe = juce::Component::SafePointer<Editor> (this)]
            {
                if (safe != nullptr)
                    safe->hookKeyUps();
            });
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff10110f)); }

    void resized() override
    {
        if (webView != nullptr)
            webView->setBounds (getLocalBounds());
        hookKeyUps();
    }

private:
    void hookKeyUps()
    {
        if (keyUpHooked)
            return;
        if (auto* peer = getPeer())
            keyUpHooked = forwardWebViewKeyUps (peer->getNativeHandle());
    }

    bool keyUpHooked = false;
    // The base's processor reference is the same object; this one has the concrete type.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow-field")
    TarnwickProcessor& processor;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    std::unique_ptr<vltn::web::BridgeWebView> webView;
    std::set<juce::String> gestures;
    std::unique_ptr<juce::FileChooser> stateChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};
} // namespace

juce::AudioProcessorEditor* createWebEditor (TarnwickProcessor& processor) { return new Editor (processor); }

juce::AudioProcessorEditor* TarnwickProcessor::createEditor() { return createWebEditor (*this); }
