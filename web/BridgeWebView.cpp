/*
 * Lets the web view load only pages under its bridge's root.
 */
#include "web/BridgeWebView.h"

namespace vltn::web
{
// An empty root must be refused first, because every URL starts with the empty string.
bool isAllowedPageUrl (const juce::String& root, const juce::String& url) { return root.isNotEmpty() && url.startsWith (root); }

BridgeWebView::BridgeWebView (BridgeOptions options) : bridge (std::move (options)) {}

BridgeWebView::~BridgeWebView() = default;

bool BridgeWebView::pageAboutToLoad (const juce::String& newURL)
{
    return isAllowedPageUrl (bridge.getResourceProviderRoot(), newURL);
}

void BridgeWebView::newWindowAttemptingToLoad (const juce::String&) {}
} // namespace vltn::web
