/*
 * Builds a small zip archive in memory, serves it through a real loopback bridge and checks the
 * status, MIME type and body of the HTTP replies. The fixture ties the bridge's resource provider
 * to its own archive, and the table of requests then runs through one fetch helper. The remaining
 * tests call the resource functions directly: the suffix lookup, the archive embedded in the
 * binary compared with its source files, and the security policy built for the start page.
 */
#include "web/PageResources.h"

#include "LoopbackClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "BinaryData.h"

#include <gtest/gtest.h>

namespace
{
// The second, empty head element inside the body shows that the script goes into the first one
// only.
const std::string startPage = "<!DOCTYPE html><html><head><title>t</title></head><body><head></head></body></html>";
const std::string otherPage = "<html><head></head></html>";

// A stored archive with one member for every row of the MIME table and the names the cases need.
juce::MemoryBlock makeArchive()
{
    const std::vector<std::pair<std::string, std::string>> members = {
        {"veltane-live.html", startPage},
        {"other.html", otherPage},
        {"juce/index.js", "export {};"},
        {"style.css", "a{}"},
        {"art.png", "PNG"},
        {"ART.PNG", "UPPER"},
        {"table.json", "{}"},
        {"knob.svg", "<svg/>"},
        {"face.woff2", "wOF2"},
        {"PanelLabel.ttf", "ttf"},
        {"README.md", "# md"},
        {"with space.js", "space"},
        {"q?mark.js", "literal question mark"},
    };
    // Zip dates start in 1980: for an earlier time the framework's writer shifts a negative year.
    const juce::Time stamp (2024, 0, 1, 0, 0);
    juce::ZipFile::Builder builder;
    // The stream keeps its own copy of the text (the true argument) and the builder takes
    // ownership of the stream; level 0 stores the bytes uncompressed.
    for (const auto& [name, text] : members)
        builder.addEntry (new juce::MemoryInputStream (text.data(), text.size(), true), 0, name, stamp);
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

// Members are built in declaration order and destroyed in reverse: JUCE starts first and stops
// last, and the archive outlives the bridge whose provider reads it through the captured this.
struct ResourceFixture : ::testing::Test
{
    ResourceFixture() :
        archive (makeArchive()),
        bridge (vltn::web::BridgeOptions().withResourceProvider (
            [this] (const juce::String& path) { return vltn::web::pageResource (archive.getData(), archive.getSize(), path); }))
    {
        const auto root = bridge.getResourceProviderRoot().toStdString();
        rootPath = root.substr (root.find ('/', 7));
    }

    vltn::test::HttpReply fetch (const std::string& path)
    {
        // The request runs inside whileDispatching because the bridge lives on this same thread;
        // the path is captured by value, so the callable holds its own copy.
        return vltn::test::whileDispatching ([this, path] { return vltn::test::get (bridge.getPort(), rootPath + path); });
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::MemoryBlock archive;
    vltn::web::LoopbackBridge bridge;
    std::string rootPath;
};

const std::string injectedStartPage =
    "<!DOCTYPE html><html><head><script>document.documentElement.classList.add('veltane-trell');"
    "window.VeltaneTrell=true;</script><title>t</title></head><body><head></head></body></html>";

// One row of the request table. The MIME type is null and the body empty for rows that expect an
// error, where neither is compared.
struct Case
{
    const char* request; // appended to the root's path, as a page would ask
    int status;
    const char* mimeType;
    std::string body;
};

TEST_F (ResourceFixture, ServesMembersByTheirExactNameWithTheirMimeType)
{
    // Leading slashes and the query are dropped before the lookup, and an empty remainder means
    // the start page: "//" and "?design=3" both reach it. Names match by exact case, so "ART.PNG"
    // finds its own member, while "art.PNG" matches neither spelling. A decoded zero byte must not
    // shorten a name, or "juce/index.js%00.png" would serve the script.
    const std::vector<Case> cases = {
        {"", 200, "text/html", injectedStartPage},
        {"/", 200, "text/html", injectedStartPage},
        {"//", 200, "text/html", injectedStartPage},
        {"?design=3", 200, "text/html", injectedStartPage},
        {"veltane-live.html?design=3", 200, "text/html", injectedStartPage},
        {"/veltane-live.html?design=3&x=/y", 200, "text/html", injectedStartPage},
        {"Veltane-live.html", 404, nullptr, {}},
        {"other.html", 200, "text/html", otherPage},
        {"juce/index.js?v=17", 200, "text/javascript", "export {};"},
        {"style.css", 200, "text/css", "a{}"},
        {"art.png", 200, "image/png", "PNG"},
        {"ART.PNG", 200, "text/javascript", "UPPER"},
        {"art.PNG", 404, nullptr, {}},
        {"table.json", 200, "application/json", "{}"},
        {"knob.svg", 200, "image/svg+xml", "<svg/>"},
        {"face.woff2", 200, "font/woff2", "wOF2"},
        {"PanelLabel.ttf", 200, "text/javascript", "ttf"},
        {"README.md", 200, "text/javascript", "# md"},
        {"missing.js", 404, nullptr, {}},
        {"juce", 404, nullptr, {}},
        // Escapes are decoded after the query is cut, so an escaped "?" is part of the name.
        {"with%20space.js", 200, "text/javascript", "space"},
        {"%6Auce%2Findex.js", 200, "text/javascript", "export {};"},
        {"q%3Fmark.js", 200, "text/javascript", "literal question mark"},
        {"with space.js", 400, nullptr, {}}, // a raw space ends the request target: not HTTP
        {"juce/index.js%00.png", 404, nullptr, {}},
        {"%00", 404, nullptr, {}},
        {"juce/index.js%", 404, nullptr, {}},
        {"juce/index.js%2", 404, nullptr, {}},
        {"juce/index.%zzjs", 404, nullptr, {}},
        {"%C3%28.js", 404, nullptr, {}}, // not UTF-8
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("request \"") + c.request + "\"");
        const auto reply = fetch (c.request);
        EXPECT_EQ (reply.status, c.status);
        // Error rows stop at the status, since their null MIME type has nothing to be compared
        // with.
        if (c.status == 200)
        {
            EXPECT_EQ (reply.headers.at ("content-type"), c.mimeType);
            EXPECT_EQ (reply.body, c.body);
        }
    }
}

TEST (PageResources, MimeTypeSuffixesAreCaseSensitive)
{
    EXPECT_EQ (vltn::web::mimeTypeForPath ("a.html"), "text/html");
    EXPECT_EQ (vltn::web::mimeTypeForPath ("a.HTML"), "text/javascript");
    // Only the end of the name counts, so the inner ".html" has no effect.
    EXPECT_EQ (vltn::web::mimeTypeForPath ("a.html.js"), "text/javascript");
    EXPECT_EQ (vltn::web::mimeTypeForPath ("a.json"), "application/json");
    EXPECT_EQ (vltn::web::mimeTypeForPath ("noSuffix"), "text/javascript");
}

TEST (PageResources, EmbeddedArchiveHoldsThePageStoredAsWritten)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto source = juce::File (TRELL_SOURCE_DIR).getChildFile ("web/page");

    for (const char* member : {"veltane-live.html", "juce/index.js"})
    {
        SCOPED_TRACE (member);
        const auto file = source.getChildFile (member);
        juce::MemoryBlock original;
        // An unreadable file must end the test here: an empty text is found in any string, so the
        // search below would pass without proving anything.
        ASSERT_TRUE (file.loadFileAsData (original));

        // Stored, not compressed: the member's bytes stand in the archive as they are.
        const std::string archive (static_cast<const char*> (BinaryData::UI_zip), (size_t) BinaryData::UI_zipSize);
        EXPECT_NE (archive.find (original.toString().toStdString()), std::string::npos);

        const auto served = vltn::web::embeddedPageResource (member);
        ASSERT_TRUE (served.has_value());
        // Only the script is compared byte for byte, because the HTML page is served with the head
        // script inserted and so differs from its source.
        if (std::string (member) == "juce/index.js")
        {
            EXPECT_EQ (served->data.size(), original.getSize());
            EXPECT_EQ (std::memcmp (served->data.data(), original.getData(), original.getSize()), 0);
        }
    }

    const auto start = vltn::web::embeddedPageResource ("");
    ASSERT_TRUE (start.has_value());
    const std::string page (reinterpret_cast<const char*> (start->data.data()), start->data.size());
    EXPECT_EQ (start->mimeType, "text/html");
    // Searching for the tag and the script as one string also proves that nothing stands between
    // them.
    EXPECT_NE (page.find (std::string ("<head>") + vltn::web::editionHeadScript), std::string::npos);
}
} // namespace

TEST (PageResources, StartPagePolicyAllowsOnlyTheArchiveAndThePagesOwnInlineScripts)
{
    // Digests from an independent SHA-256 (Python's hashlib): of "", of "abc" and of 100 times "x",
    // which needs a second block. Scripts with a source are covered by 'self' and are not hashed.
    const juce::String page = "<head><script></script><script type=\"module\">abc</script>"
                              "<script src=\"a.js\"></script><script>" +
                              juce::String::repeatedString ("x", 100) + "</script></head>";
    // Four script elements give three digests, in page order. The whole string is compared, so a
    // change in directive order or spacing fails too.
    EXPECT_EQ (vltn::web::startPagePolicy (page),
               "default-src 'self'; script-src 'self' 'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"
               " 'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=' 'sha256-Cey268i878cz9vLsRPeRq+7WqZ7fDMMVGWN4mK69Utg='"
               "; object-src 'none'; base-uri 'none'; form-action 'none'");

    juce::ScopedJuceInitialiser_GUI juce;
    const auto start = vltn::web::embeddedPageResource ("veltane-live.html");
    ASSERT_TRUE (start.has_value());
    // Only the beginning is fixed here, as the digests change with the embedded page's inline
    // scripts.
    EXPECT_TRUE (start->securityPolicy.startsWith ("default-src 'self'; script-src 'self' 'sha256-"));
    EXPECT_TRUE (vltn::web::embeddedPageResource ("juce/index.js")->securityPolicy.isEmpty());
}
