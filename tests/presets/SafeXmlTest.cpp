#include "presets/SafeXml.h"

#include <gtest/gtest.h>

namespace
{
std::unique_ptr<juce::XmlElement> parse (const std::string& text) { return vltn::parseUntrustedXml (text.data(), text.size()); }

std::string nested (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}
} // namespace

TEST (SafeXml, BuildsTheTreeTheFrameworksParserBuildsForOurDocuments)
{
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
        EXPECT_TRUE (ours->isEquivalentTo (theirs.get(), false)) << ours->toString() << theirs->toString();
    }
}

TEST (SafeXml, RefusesWhatCouldHangExhaustOrReachOutside)
{
    std::string many = "<r>";
    for (int i = 0; i < 101; ++i)
        many += "<p/>";
    many += "</r>";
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

    const auto mended = parse ("<r n=\"a\xFF"
                               "b\xE2\x82\"/>");
    ASSERT_NE (mended, nullptr);
    EXPECT_EQ (mended->getStringAttribute ("n"), juce::String::fromUTF8 ("a\xEF\xBF\xBD"
                                                                         "b\xEF\xBF\xBD"));

    // A declared encoding does not change how the bytes are read.
    const auto declared = parse ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r n=\"\xC3\xA9\"/>");
    ASSERT_NE (declared, nullptr);
    EXPECT_EQ (declared->getStringAttribute ("n"), juce::String::fromUTF8 ("\xC3\xA9"));
}
