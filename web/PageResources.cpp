#include "web/PageResources.h"

#include "BinaryData.h"

#include <array>

namespace vltn::web
{
namespace
{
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
    std::string bytes;
    bytes.reserve (raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
    {
        char c = raw[i];
        if (c == '%')
        {
            if (i + 2 >= raw.size())
                return std::nullopt;
            const int high = hexValue (raw[i + 1]), low = hexValue (raw[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            c = (char) (high * 16 + low);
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

// SHA-256 of a byte string: the start page's policy names its inline scripts by their digests.
std::array<uint8_t, 32> sha256 (const std::string& text)
{
    static constexpr uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01,
        0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc,
        0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
        0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08,
        0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
        0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

    std::string message = text;
    const uint64_t bits = (uint64_t) text.size() * 8;
    message += (char) 0x80;
    while (message.size() % 64 != 56)
        message += '\0';
    for (int i = 7; i >= 0; --i)
        message += (char) ((bits >> (i * 8)) & 0xff);

    const auto rotr = [] (uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (size_t chunk = 0; chunk < message.size(); chunk += 64)
    {
        uint32_t w[64];
        for (size_t i = 0; i < 16; ++i)
        {
            const auto* word = reinterpret_cast<const uint8_t*> (message.data() + chunk + 4 * i);
            w[i] = (uint32_t) word[0] << 24 | (uint32_t) word[1] << 16 | (uint32_t) word[2] << 8 | (uint32_t) word[3];
        }
        for (int i = 16; i < 64; ++i)
        {
            const uint32_t s0 = rotr (w[i - 15], 7) ^ rotr (w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr (w[i - 2], 17) ^ rotr (w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i)
        {
            const uint32_t t1 = hh + (rotr (e, 6) ^ rotr (e, 11) ^ rotr (e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const uint32_t t2 = (rotr (a, 2) ^ rotr (a, 13) ^ rotr (a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        const uint32_t next[8] = {a, b, c, d, e, f, g, hh};
        for (int i = 0; i < 8; ++i)
            h[i] += next[i];
    }

    std::array<uint8_t, 32> digest;
    for (int i = 0; i < 32; ++i)
        digest[(size_t) i] = (uint8_t) (h[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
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
        if (html.substr (open, tagEnd - open).find (" src=") != std::string::npos)
            continue;
        const auto digest = sha256 (html.substr (tagEnd + 1, close - tagEnd - 1));
        hashes << " 'sha256-" << juce::Base64::toBase64 (digest.data(), digest.size()) << "'";
    }
    return "default-src 'self'; script-src 'self'" + hashes + "; object-src 'none'; base-uri 'none'; form-action 'none'";
}

std::optional<Resource> pageResource (const void* archiveData, size_t archiveSize, const juce::String& request)
{
    const auto decoded = decodedPath (request.upToFirstOccurrenceOf ("?", false, false));
    if (!decoded.has_value())
        return std::nullopt;

    auto path = *decoded;
    while (path.startsWithChar ('/'))
        path = path.substring (1);
    if (path.isEmpty())
        path = startPageName;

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

    if (path == startPageName)
    {
        const auto page = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize())
                              .replaceFirstOccurrenceOf ("<head>", juce::String ("<head>") + editionHeadScript);
        const auto utf8 = page.toUTF8();
        bytes = juce::MemoryBlock (utf8.getAddress(), utf8.sizeInBytes() - 1);
    }

    Resource resource;
    const auto* first = static_cast<const std::byte*> (bytes.getData());
    resource.data.assign (first, first + bytes.getSize());
    resource.mimeType = mimeTypeForPath (path);
    if (path == startPageName)
        resource.securityPolicy =
            startPagePolicy (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()));
    return resource;
}

std::optional<Resource> embeddedPageResource (const juce::String& request)
{
    return pageResource (BinaryData::UI_zip, (size_t) BinaryData::UI_zipSize, request);
}
} // namespace vltn::web
