#pragma once

// The web editor's page side without a web view: the commands, the open gestures and the size
// limits on an editor that has no window, reached through a bridge of its own. Tests and the test
// host use it where the platform's web view cannot be made.
#include "web/Bridge.h"
#include "web/PageCommands.h"
#include "web/PageSize.h"

#include <set>

namespace vltn::test
{
class HeadlessPageEditor : public juce::AudioProcessorEditor
{
public:
    /** base supplies the resource provider and any further native functions; "veltane" is added.
        Without a display the limits are those of no primary display. */
    HeadlessPageEditor (
        TarnwickProcessor& p, vltn::web::BridgeOptions base, vltn::web::PageCommands::DialogOpener opener = [] (bool) {}) :
        juce::AudioProcessorEditor (p),
        tarnwick (p), openDialog (std::move (opener))
    {
        setResizable (true, true);
        vltn::web::applyPageSizeLimits (*this, vltn::web::pageSizeLimits (std::nullopt));
        bridge = std::make_unique<vltn::web::LoopbackBridge> (
            base.withNativeFunction ("veltane",
                                     [this] (const juce::Array<juce::var>& args, vltn::web::NativeFunctionCompletion done)
                                     {
                                         if (watchCall != nullptr)
                                             done = watchCall (args, std::move (done));
                                         vltn::web::PageCommands commands (tarnwick, *this, gestures, stateChooser);
                                         commands.setDialogOpener (openDialog);
                                         commands.command (args, done);
                                     }));
    }

    ~HeadlessPageEditor() override
    {
        bridge = nullptr;
        vltn::web::closePage (tarnwick, gestures);
    }

    vltn::web::LoopbackBridge& getBridge() { return *bridge; }
    int getPort() const { return bridge->getPort(); }

    /** "/TOKEN/": the root's path, to which a member or "__native" is appended. */
    std::string rootPath() const
    {
        const auto root = bridge->getResourceProviderRoot();
        return root.fromFirstOccurrenceOf ("127.0.0.1:", false, false).fromFirstOccurrenceOf ("/", true, false).toStdString();
    }

    /** Sees every "veltane" call before it runs and may replace its completion (to log or delay the reply). */
    std::function<vltn::web::NativeFunctionCompletion (const juce::Array<juce::var>&, vltn::web::NativeFunctionCompletion)>
        watchCall;

    TarnwickProcessor& tarnwick;
    std::set<juce::String> gestures;
    std::unique_ptr<juce::FileChooser> stateChooser;

private:
    vltn::web::PageCommands::DialogOpener openDialog;
    std::unique_ptr<vltn::web::LoopbackBridge> bridge;
};
} // namespace vltn::test
