#pragma once

#include "web/Bridge.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace vltn::web
{
/** True for the URLs the page's view may show: those under root alone. The framework's view opens
    on about:blank before it is given the page, and a way back to that would leave the window empty. */
bool isAllowedPageUrl (const juce::String& root, const juce::String& url);

/** The platform's web view with the page's bridge: it serves the resources and native functions of
    its options, shows nothing outside the bridge's root and opens no other window. */
class BridgeWebView : public juce::WebBrowserComponent
{
public:
    explicit BridgeWebView (BridgeOptions options);
    ~BridgeWebView() override;

    /** "http://127.0.0.1:PORT/TOKEN/": the page's URLs start here. */
    juce::String getResourceProviderRoot() const { return bridge.getResourceProviderRoot(); }

    bool pageAboutToLoad (const juce::String& newURL) override;
    void newWindowAttemptingToLoad (const juce::String& newURL) override;

private:
    LoopbackBridge bridge;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BridgeWebView)
};
} // namespace vltn::web
