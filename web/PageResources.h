#pragma once

#include "web/Bridge.h"

namespace vltn::web
{
/** The page the editor opens; it alone receives the edition's head script. */
inline constexpr const char* startPageName = "veltane-live.html";

/** The script put first into the start page's head, so the page knows its edition before its own scripts run. */
inline constexpr const char* editionHeadScript =
    "<script>document.documentElement.classList.add('veltane-trell');window.VeltaneTrell=true;</script>";

/** MIME type of an archive member by its suffix (case-sensitive); "text/javascript" for anything unlisted. */
juce::String mimeTypeForPath (const juce::String& path);

/** The archive member for a request path as the bridge passes it ("/name?query", percent-encoded):
    the query is dropped, escapes are decoded, leading "/" are trimmed, and an empty path means the
    start page. Names are matched exactly. Nothing for a missing member, a malformed escape or a NUL.
    The archive's members must be stored (not compressed): they are read in place. */
std::optional<Resource> pageResource (const void* archiveData, size_t archiveSize, const juce::String& request);

/** The start page's Content-Security-Policy: everything from the archive only, and of inline scripts
    only those the page itself holds (by their SHA-256), so no text the page shows can become a script. */
juce::String startPagePolicy (const juce::String& page);

/** pageResource over the archive embedded in the executable. */
std::optional<Resource> embeddedPageResource (const juce::String& request);
} // namespace vltn::web
