/*
 * Checks the XML parser for untrusted text, and the function that moves an unreadable settings
 * file out of the way. For ordinary documents the tree must equal the one JUCE builds; hostile
 * ones must give null, with a reason only when a limit was hit. Limits are tested at the last
 * allowed and the first refused value. The timed tests use inputs so large that any quadratic step
 * overshoots the bound by far, and scale that bound by a shared slowdown factor.
 */
#include "base/SafeXml.h"

#include "tests/support/CapShapes.h"
#include "tests/support/HostileInput.h"
#include "tests/support/Slowdown.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// Uses the default limits. Tests that set their own limits or want the reason call
// parseUntrustedXml directly.
std::unique_ptr<juce::XmlElement> parse (const std::string& text) { return vltn::parseUntrustedXml (text.data(), text.size()); }

std::string nested (int depth) { return vltn::test::nestedXml ({}, depth, {}); }
} // namespace

TEST (SafeXml, BuildsTheTreeTheFrameworksParserBuildsForOurDocuments)
{
    // Between them the samples cover a declaration, blank lines, named and numeric entities, a
    // comment, an empty element and text of white space only, where two parsers could easily build
    // different trees.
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
        // The false makes the order of attributes count as well.
        EXPECT_TRUE (ours->isEquivalentTo (theirs.get(), false)) << ours->toString() << theirs->toString();
    }
}

TEST (SafeXml, RefusesWhatCouldHangExhaustOrReachOutside)
{
    // The root counts too: 101 children make 102 elements, hence the refusal at {101} and the
    // success at {102} below.
    std::string many = "<r>";
    for (int i = 0; i < 101; ++i)
        many += "<p/>";
    many += "</r>";
    // The zero-byte case gives its length, 10, because the literal would otherwise be cut at the
    // zero and test an unclosed tag instead.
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
    EXPECT_EQ (vltn::parseUntrustedXml (many.data(), many.size(), {101}), nullptr);
    EXPECT_NE (vltn::parseUntrustedXml (many.data(), many.size(), {102}), nullptr);
}

TEST (SafeXml, SkipsProcessingInstructionsAndMendsBadBytes)
{
    // The framework's parser looped for ever on both of these.
    for (const auto* text : {"<veltane name=\"x\"> <?pi?>text</veltane>", "<?a?><E t=\"\"><?b?>M</E>"})
        EXPECT_NE (parse (text), nullptr) << text;
    // The backslashes keep the compiler from reading a trigraph and add no byte. The instructions
    // have no name and E is never closed.
    EXPECT_EQ (parse ("<?\?><E t=\"\"><?\?>M"), nullptr); // the 17 bytes of the state blob: not well-formed

    // The literal is split because a "b" straight after \xFF would be read as part of the hex
    // escape. FF and the cut sequence E2 82 become one U+FFFD each.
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

TEST (SafeXml, SettingsTheFrameworksParserCannotReadAreSetAside)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("safe-xml-aside");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("app.settings"), aside = folder.getChildFile ("app.settings.refused");

    // False means that nothing was moved, be it because the file is acceptable or, as here,
    // because there is none.
    EXPECT_FALSE (vltn::setAsideUnlessSafeXml (file)); // nothing there
    EXPECT_FALSE (aside.exists());

    // Looks risky but has to pass: the long exponent in filterState comes after a letter that
    // already ended the number, and the long row of ones has no exponent at all.
    const std::string good =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"a\" val=\"1\"/>\n"
        "  <VALUE name=\"filterState\" val=\"9876.VkMyIQ5e12345678901234\"/>\n  <VALUE name=\"audioSetup\">\n"
        "    <DEVICESETUP audioDeviceRate=\"48000.0\" audioDeviceOutChans=\"1111111111111111111111111111\"/>\n"
        "  </VALUE>\n</PROPERTIES>\n";
    std::string manyValues = "<PROPERTIES>";
    for (int i = 0; i < 1000; ++i)
        manyValues += "<VALUE name=\"v" + std::to_string (i) + "\" val=\"1\"/>";
    manyValues += "</PROPERTIES>";
    // Values are checked in attributes and in text alike. In " 1E+0012345678901" the space and the
    // leading zeros are skipped, which still leaves an exponent of 11 digits, too large for an
    // int.
    const std::pair<const char*, std::string> refused[] = {
        {"instruction in content", "<PROPERTIES> <?pi?>text</PROPERTIES>"},
        {"instruction after the root", "<PROPERTIES/><?pi?>"},
        {"nested too deep", nested (65)},
        {"not XML", "\x01\x02 binary"},
        {"a number the framework's reader overflows on",
         "<PROPERTIES><VALUE name=\"windowX\" val=\"5e-4294967296\"/></PROPERTIES>"},
        {"one in a child's text", "<PROPERTIES><VALUE name=\"x\"><A> 1E+0012345678901</A></VALUE></PROPERTIES>"},
        {"more values than the framework files cheaply", manyValues}, // 1,001 elements with the root
    };
    // From the second round on, a refused file from the round before is already there, so setting
    // aside must replace it.
    for (const auto& [label, text] : refused)
    {
        SCOPED_TRACE (label);
        ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
        EXPECT_TRUE (vltn::setAsideUnlessSafeXml (file));
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (aside.loadFileAsString().toStdString(), text); // kept whole beside it
    }
    // The name is free again because the last round moved the file away; mkfifo would fail
    // otherwise.
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE (vltn::setAsideUnlessSafeXml (file)); // would block the framework's reader
    EXPECT_FALSE (file.exists());

    ASSERT_TRUE (file.replaceWithData (good.data(), good.size()));
    EXPECT_FALSE (vltn::setAsideUnlessSafeXml (file));
    // An accepted file stays in place with its bytes unchanged.
    EXPECT_EQ (file.loadFileAsString().toStdString(), good);
    folder.deleteRecursively();
}

namespace
{
// Hands back the time as the result and the tree through the reference. Assigning it frees the
// previous tree within the measured span, so later timings include that too.
double secondsToParse (const std::string& text, std::unique_ptr<juce::XmlElement>& tree)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    tree = parse (text);
    return (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
}

} // namespace

TEST (SafeXml, BuildsTheTreeInTimeLinearInTheText)
{
    // Documents of a state blob's largest size (4 MiB). Built in a linear way each takes about
    // 50 ms here; text gathered piece by piece in a string took 110 s, children appended by walking
    // their siblings 5 s, entities 3 s. A second is far above the first and far below the others.
    constexpr size_t blobBytes = 4 * 1024 * 1024;
    const auto lines = vltn::test::filledTo (blobBytes, "<VELTANE>", "a\n", "</VELTANE>");
    // With the root this makes 100,000 elements.
    const auto children = vltn::test::repeated ("<VELTANE>", "<p/>", 99999, "</VELTANE>"); // as many elements as allowed
    const auto entities = vltn::test::filledTo (blobBytes, "<VELTANE>", "&amp;", "</VELTANE>");

    std::unique_ptr<juce::XmlElement> tree;
    EXPECT_LT (secondsToParse (lines, tree), 1.0 * vltn::test::slowdown);
    ASSERT_NE (tree, nullptr);
    // All the lines have to end up in a single text element, not one per line.
    ASSERT_EQ (tree->getNumChildElements(), 1);
    // 19 is the length of the two VELTANE tags, 9 and 10 bytes; the rest must come back as text,
    // one character per byte.
    EXPECT_EQ (tree->getFirstChildElement()->getText().length(), (int) (lines.size() - 19));

    EXPECT_LT (secondsToParse (children, tree), 1.0 * vltn::test::slowdown);
    ASSERT_NE (tree, nullptr);
    EXPECT_EQ (tree->getNumChildElements(), 99999);
    EXPECT_EQ (tree->getChildElement (99998)->getTagName(), "p");

    EXPECT_LT (secondsToParse (entities, tree), 1.0 * vltn::test::slowdown);
    ASSERT_NE (tree, nullptr);
    // Each "&amp;" takes 5 bytes and yields one character.
    EXPECT_EQ (tree->getAllSubText().length(), (int) ((entities.size() - 19) / 5));
}

TEST (SafeXml, RefusesAttributesAndNamesBeyondWhatTheFrameworkBuildsCheaply)
{
    // Attributes named a<first> to a<first + n - 1>.
    const auto attributes = [] (int n, int first)
    {
        std::string list;
        for (int i = first; i < first + n; ++i)
            list += " a" + std::to_string (i) + "=\"\"";
        return list;
    };
    // Element i gets 60 attributes starting at number i * namesApart. With 60, every element
    // brings new names (a0 to a59, then a60 to a119); with 0, all of them share the same 60.
    const auto elements = [&attributes] (int n, int namesApart)
    {
        std::string text = "<r>";
        for (int i = 0; i < n; ++i)
            text += "<p" + attributes (60, i * namesApart) + "/>";
        return text + "</r>";
    };
    // Turns the outcome into one string, so that a test can compare either the acceptance or the
    // exact reason.
    const auto refusal = [] (const std::string& text)
    {
        juce::String why;
        const auto tree = vltn::parseUntrustedXml (text.data(), text.size(), {}, &why);
        return tree == nullptr ? why : juce::String ("accepted");
    };

    EXPECT_EQ (refusal ("<r" + attributes (64, 0) + "/>"), "accepted");
    EXPECT_EQ (refusal ("<r" + attributes (65, 0) + "/>"), "an element of it has more than 64 attributes");
    EXPECT_EQ (refusal (elements (4, 60)), "accepted"); // 240 names and two tags
    // Five times 60 names and two tags make 302, over the 256 allowed.
    EXPECT_EQ (refusal (elements (5, 60)), "it uses more than 256 distinct names");
    // 60,000 attributes, yet only 62 distinct names.
    EXPECT_EQ (refusal (elements (1000, 0)), "accepted"); // what costs is each new name, not each use

    vltn::XmlLimits shortText;
    shortText.maxTextBytes = 8;
    // The limit applies to each text by itself: two runs of 8 bytes parted by an element pass,
    // although they add up to 16, while a single run of 9 fails.
    const std::string eight = "<r>12345678<p/>12345678</r>", nine = "<r>123456789</r>";
    EXPECT_NE (vltn::parseUntrustedXml (eight.data(), eight.size(), shortText), nullptr);
    juce::String why;
    EXPECT_EQ (vltn::parseUntrustedXml (nine.data(), nine.size(), shortText, &why), nullptr);
    EXPECT_EQ (why, "it holds a text longer than 8 bytes");

    // The string still holds the reason from the call before, which would spoil the check for
    // emptiness.
    why.clear();
    // An unclosed element is bad syntax, not a limit, so null comes back without a reason.
    EXPECT_EQ (vltn::parseUntrustedXml ("<r>", 3, {}, &why), nullptr);
    EXPECT_TRUE (why.isEmpty()) << "only limits are named";
}

TEST (SafeXml, SettingsOfTheLargestSizeAreCheckedInLinearTime)
{
    // A settings file of 16 MiB, the most the check reads, of text lines: checked in linear time
    // it takes about 0.2 s here; with text gathered piece by piece a file of 1 MiB took 26 s.
    // Three seconds leaves room for a busy machine and none for a square.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("safe-xml-large");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("app.settings");
    // One value holds all the text, so its length, not the number of elements, is what is put to
    // the test.
    const auto text =
        vltn::test::filledTo (16 * 1024 * 1024, "<PROPERTIES><VALUE name=\"notes\">", "a\n", "</VALUE></PROPERTIES>");
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    // False, with the file still in place afterwards, shows that it was read and accepted and not
    // refused for its size.
    EXPECT_FALSE (vltn::setAsideUnlessSafeXml (file));
    EXPECT_LT ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 3.0 * vltn::test::slowdown);
    EXPECT_TRUE (file.existsAsFile());
    folder.deleteRecursively();
}
