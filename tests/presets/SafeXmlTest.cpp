/*
 * Holds the XML parser for outside data to two duties: to build the same tree as the framework's
 * parser for ordinary documents, and to return null for input that is malformed, too deep, too
 * large or that declares entities. The last test covers a stricter check, for settings files that
 * the framework's own parser will read afterwards; it moves a file aside instead of parsing it for
 * the caller.
 */
#include "presets/SafeXml.h"

#include "tests/support/HostileInput.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
std::unique_ptr<juce::XmlElement> parse (const std::string& text) { return vltn::parseUntrustedXml (text.data(), text.size()); }

// Bare nesting with nothing around it, so the depth given is the depth of the whole document.
std::string nested (int depth) { return vltn::test::nestedXml ({}, depth, {}); }
} // namespace

TEST (SafeXml, BuildsTheTreeTheFrameworksParserBuildsForOurDocuments)
{
    // Between them these cover a declaration with CRLF line ends, named and numeric character
    // references, a comment, text content, an empty element and text made of white space only.
    const char* documents[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<veltane name=\"Round &amp; &lt;Trip&gt;\" version=\"1\">\r\n"
        "  <p id=\"cutoff\" v=\"0.5\"/>\r\n  <p id=\"reso\" v=\"-1.0e-3\"/>\r\n</veltane>\r\n",
        "<VELTANE preset=\"3\" modulesUpgraded=\"1\"><PARAM id=\"a\" value=\"1\"/><PARAM id=\"b\" "
        "value=\"&#233;&#x263a;\"/></VELTANE>",
        "<root><!-- note --><child>some text</child><empty></empty>\n  \n</root>",
    };
    for (const auto* text : documents)
    {
        SCOPED_TRACE (text);
        const auto ours = parse (text);
        const auto theirs = juce::parseXML (text);
        ASSERT_NE (ours, nullptr);
        ASSERT_NE (theirs, nullptr);
        // The false makes the order of the attributes count too.
        EXPECT_TRUE (ours->isEquivalentTo (theirs.get(), false)) << ours->toString() << theirs->toString();
    }
}

TEST (SafeXml, RefusesWhatCouldHangExhaustOrReachOutside)
{
    // The root and its 101 children make 102 elements. The root counts, so a limit of 101 refuses
    // this text and 102 accepts it.
    std::string many = "<r>";
    for (int i = 0; i < 101; ++i)
        many += "<p/>";
    many += "</r>";
    // The text with the zero byte is given its length of 10, or it would end at that byte and test
    // only an unclosed tag. The nesting of 100000 must come back as a refusal, not exhaust the
    // stack.
    const std::pair<const char*, std::string> refused[] = {
        {"nesting over the limit", nested (65)},
        {"nesting far over the limit", nested (100000)},
        {"a document type", "<!DOCTYPE r><r/>"},
        {"entities", "<!DOCTYPE r [<!ENTITY a \"aaaa\">]><r>&a;</r>"},
        {"an external entity", "<!DOCTYPE r [<!ENTITY e SYSTEM \"/etc/passwd\">]><r>&e;</r>"},
        {"an undeclared entity", "<r>&e;</r>"},
        {"not closed", "<r><p>"},
        {"two roots", "<r/><r/>"},
        {"a zero byte", std::string ("<r a=\"\0\"/>", 10)},
        {"nothing", ""},
        {"text only", "just text"},
    };
    for (const auto& [label, text] : refused)
        EXPECT_EQ (parse (text), nullptr) << label;

    // The deepest nesting allowed; 65 is refused above.
    EXPECT_NE (parse (nested (64)), nullptr);
    EXPECT_EQ (vltn::parseUntrustedXml (many.data(), many.size(), 101), nullptr);
    EXPECT_NE (vltn::parseUntrustedXml (many.data(), many.size(), 102), nullptr);
}

TEST (SafeXml, SkipsProcessingInstructionsAndMendsBadBytes)
{
    // The framework's parser looped for ever on both of these.
    for (const auto* text : {"<veltane name=\"x\"> <?pi?>text</veltane>", "<?a?><E t=\"\"><?b?>M</E>"})
        EXPECT_NE (parse (text), nullptr) << text;
    EXPECT_EQ (parse ("<?\?><E t=\"\"><?\?>M"), nullptr); // the 17 bytes of the state blob: not well-formed

    // Split so that "b" does not join the \xFF escape. FF gives one U+FFFD, and the cut sequence
    // E2 82 gives one for both bytes.
    const auto mended = parse ("<r n=\"a\xFF"
                               "b\xE2\x82\"/>");
    ASSERT_NE (mended, nullptr);
    EXPECT_EQ (mended->getStringAttribute ("n"), juce::String::fromUTF8 ("a\xEF\xBF\xBD"
                                                                         "b\xEF\xBF\xBD"));

    // A declared encoding does not change how the bytes are read.
    const auto declared = parse ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r n=\"\xC3\xA9\"/>");
    ASSERT_NE (declared, nullptr);
    // Read as ISO-8859-1 these two bytes would be two characters; read as UTF-8 they are one.
    EXPECT_EQ (declared->getStringAttribute ("n"), juce::String::fromUTF8 ("\xC3\xA9"));
}

TEST (SafeXml, SettingsTheFrameworksParserCannotReadAreSetAside)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("safe-xml-aside");
    // The folder has a fixed name, so whatever an interrupted run left there must go first.
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("app.settings"), aside = folder.getChildFile ("app.settings.refused");

    // False means that nothing was moved, which holds for a missing file as well as for a good
    // one.
    EXPECT_FALSE (vltn::setAsideUnlessSafeXml (file)); // nothing there
    EXPECT_FALSE (aside.exists());

    const std::string good =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"a\" val=\"1\"/>\n</PROPERTIES>\n";
    // The first row has the form that parseUntrustedXml accepts in the test above. Here it is
    // refused, because the framework's parser is the one that will read the file.
    const std::pair<const char*, std::string> refused[] = {
        {"instruction in content", "<PROPERTIES> <?pi?>text</PROPERTIES>"},
        {"instruction after the root", "<PROPERTIES/><?pi?>"},
        {"nested too deep", nested (65)},
        {"not XML", "\x01\x02 binary"},
    };
    // Every round uses the same aside name, so setting a file aside must replace the copy from the
    // round before.
    for (const auto& [label, text] : refused)
    {
        SCOPED_TRACE (label);
        ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
        EXPECT_TRUE (vltn::setAsideUnlessSafeXml (file));
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (aside.loadFileAsString().toStdString(), text); // kept whole beside it
    }
    // A pipe with no writer: opening it to read would wait for ever, so its kind has to be checked
    // before any read.
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE (vltn::setAsideUnlessSafeXml (file)); // would block the framework's reader
    EXPECT_FALSE (file.exists());

    ASSERT_TRUE (file.replaceWithData (good.data(), good.size()));
    EXPECT_FALSE (vltn::setAsideUnlessSafeXml (file));
    // A good file stays in place with its bytes unchanged.
    EXPECT_EQ (file.loadFileAsString().toStdString(), good);
    folder.deleteRecursively();
}
