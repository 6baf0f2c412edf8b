/*
 * Checks which page addresses the web view may show: those under the bridge's root with its token
 * directory pass, and with an empty root even a loopback address is refused.
 */
#include "web/BridgeWebView.h"

#include <gtest/gtest.h>

namespace
{
TEST (BridgeWebView, ShowsOnlyPagesUnderTheRoot)
{
    const juce::String root = "http://127.0.0.1:4242/0123abcd/";
    struct Case
    {
        const char* url;
        bool allowed;
    };
    // The near misses differ from the root in one place: the final slash, the token's last digit
    // or the port.
    for (const auto& c :
         {Case{"http://127.0.0.1:4242/0123abcd/veltane-live.html?design=3", true}, Case{"http://127.0.0.1:4242/0123abcd/", true},
          Case{"about:blank", false}, Case{"http://127.0.0.1:4242/0123abcd", false},
          Case{"http://127.0.0.1:4242/0123abce/veltane-live.html", false},
          Case{"http://127.0.0.1:4243/0123abcd/veltane-live.html", false}, Case{"https://example.com/", false},
          Case{"file:///etc/passwd", false}, Case{"about:blank#x", false}, Case{"javascript:alert(1)", false},
          Case{"data:text/plain,error", false}, Case{"file:///home/user/preset.xml", false}})
    {
        SCOPED_TRACE (c.url);
        EXPECT_EQ (vltn::web::isAllowedPageUrl (root, c.url), c.allowed);
    }
    EXPECT_FALSE (vltn::web::isAllowedPageUrl ({}, "http://127.0.0.1:4242/"));
}
} // namespace
