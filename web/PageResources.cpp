/*
 * Turns a page request into bytes, a MIME type and, for the start page, a security policy, reading
 * from a zip archive held in memory. The request is cut at its query, percent-decoded and stripped
 * of leading slashes, then looked up as a member name. The start page is changed before it is
 * returned: a script goes into its head, and the policy is computed from the changed text. A
 * request that cannot be decoded or found yields nothing.
 */
#include "web/PageResources.h"

#include "BinaryData.h"

#include <juce_cryptography/juce_cryptography.h>

namespace vltn::web
{
namespace
{
// Accepts either case; -1 marks a character that is no hex digit, since 0 is a valid result.
int hexValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decodes a URL path; nothing for a malformed escape or a NUL, which no member name holds
// and which would cut the name short in any C string it later reached.
std::optional<juce::String> decodedPath (const juce::String& path)
{
    const std::string raw = path.toStdString();
    // Bytes are gathered before any text is built, since one character may span several escapes,
    // as "%C3%A9" does.
    std::string bytes;
    bytes.reserve (raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
    {
        char c = raw[i];
        if (c == '%')
        {
            // Both digits must be present: in "a%2" the escape starts at 1, and 1 + 2 reaches the
            // size 3, so it is refused.
            if (i + 2 >= raw.size())
                return std::nullopt;
            const int high = hexValue (raw[i + 1]), low = hexValue (raw[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            c = (char) (high * 16 + low);
            // Stepping over the digits decodes each escape once: "%2541" gives "%41", not "A".
            i += 2;
        }
        if (c == '\0')
            return std::nullopt;
        bytes += c;
    }
    if (!juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
        return std::nullopt;
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}
} // namespace

juce::String mimeTypeForPath (const juce::String& path)
{
    static constexpr const char* table[][2] = {
        {".html", "text/html"},        {".css", "text/css"},      {".png", "image/png"},
        {".json", "application/json"}, {".svg", "image/svg+xml"}, {".woff2", "font/woff2"},
    };
    for (const auto& row : table)
        if (path.endsWith (row[0]))
            return row[1];
    return "text/javascript";
}

juce::String startPagePolicy (const juce::String& page)
{
    const std::string html = page.toStdString();
    juce::String hashes;
    for (size_t open = html.find ("<script"); open != std::string::npos; open = html.find ("<script", open + 1))
    {
        const size_t tagEnd = html.find ('>', open);
        const size_t close = html.find ("</script>", tagEnd);
        if (tagEnd == std::string::npos || close == std::string::npos)
            break;
        // A script loaded by address is covered by 'self' in the policy and needs no digest.
        if (html.substr (open, tagEnd - open).find (" src=") != std::string::npos)
            continue;
        // The policy names each inline script by the SHA-256 digest of its text.
        const auto digest = juce::SHA256 (html.data() + tagEnd + 1, close - tagEnd - 1).getRawData();
        // The digest covers the exact bytes between the tag's ">" and "</script>", white space
        // included, so the page must be sent just as it was passed in.
        hashes << " 'sha256-" << juce::Base64::toBase64 (digest.getData(), digest.getSize()) << "'";
    }
    return "default-src 'self'; script-src 'self'" + hashes + "; object-src 'none'; base-uri 'none'; form-action 'none'";
}

std::optional<Resource> pageResource (const void* archiveData, size_t archiveSize, const juce::String& request)
{
    // The query is cut before decoding, so an escaped "%3F" stays part of the name.
    const auto decoded = decodedPath (request.upToFirstOccurrenceOf ("?", false, false));
    if (!decoded.has_value())
        return std::nullopt;

    auto path = *decoded;
    while (path.startsWithChar ('/'))
        path = path.substring (1);
    if (path.isEmpty())
        path = startPageName;

    // The stream refers to the caller's memory without copying it, so that memory must last until
    // this call returns; the result holds its own copy.
    juce::MemoryInputStream archiveStream (archiveData, archiveSize, false);
    juce::ZipFile archive (archiveStream);
    const int index = archive.getIndexOfFileName (path, false);
    if (index < 0)
        return std::nullopt;

    std::unique_ptr<juce::InputStream> member (archive.createStreamForEntry (index));
    if (member == nullptr)
        return std::nullopt;

    juce::MemoryBlock bytes;
    member->readIntoMemoryBlock (bytes);

    Resource resource;
    if (path == startPageName)
    {
        const auto page = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize())
                              .replaceFirstOccurrenceOf ("<head>", juce::String ("<head>") + editionHeadScript);
        // The policy must come after the insertion, or the head script's digest would be missing
        // and the browser would block it.
        resource.securityPolicy = startPagePolicy (page);
        const auto utf8 = page.toUTF8();
        // sizeInBytes counts the terminating zero, which must not be sent.
        bytes = juce::MemoryBlock (utf8.getAddress(), utf8.sizeInBytes() - 1);
    }

    const auto* first = static_cast<const std::byte*> (bytes.getData());
    resource.data.assign (first, first + bytes.getSize());
    resource.mimeType = mimeTypeForPath (path);
    return resource;
}

std::optional<Resource> embeddedPageResource (const juce::String& request)
{
    return pageResource (BinaryData::UI_zip, (size_t) BinaryData::UI_zipSize, request);
}
} // namespace vltn::web
