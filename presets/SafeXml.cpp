/*
 * Turns XML bytes into a juce element tree through expat and decides whether a file is fit to be
 * read at all. parse repairs the UTF-8, feeds the whole text to expat in one call and hands back
 * the root. During that call expat's callbacks share one Builder, which holds the growing tree,
 * the chain of open elements and the flag that a limit was broken. parseUntrustedXml returns the
 * tree; setAsideUnlessSafeXml only asks whether there is one, and otherwise renames the file.
 */
#include "presets/SafeXml.h"

#include "presets/SafeFile.h"
#include "presets/SafeText.h"

#include <expat.h>

#include <cstdio>
#include <limits>
#include <sys/stat.h>
#include <vector>

namespace vltn
{
namespace
{
// Reached by the callbacks through expat's user data pointer. root owns the whole tree, while open
// holds bare pointers into it, so no element may be removed during a parse.
struct Builder
{
    XML_Parser parser;
    int maxElements;
    bool refusesInstructionsInContent;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<juce::XmlElement*> open; // the chain of elements from the root to the current one
    juce::String text;                   // character data not yet placed, which expat hands over in pieces
    int numElements = 0;
    bool refused = false;

    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    // Called at every accepted start tag and every end tag, so the pieces between two tags become
    // one text element: "x &amp; y" arrives as "x ", "&", " y" and is stored whole. Indentation
    // alone is dropped.
    void placeText()
    {
        if (!open.empty() && text.containsNonWhitespaceChars())
            open.back()->addChildElement (juce::XmlElement::createTextElement (text));
        text.clear();
    }

    static void start (void* user, const XML_Char* name, const XML_Char** attributes)
    {
        auto& b = *static_cast<Builder*> (user);
        // open.size() counts the ancestors of the new element, so with 64 open the 65th level is
        // refused.
        if ((int) b.open.size() >= maxXmlDepth || ++b.numElements > b.maxElements)
            return b.refuse();

        // Text read before this child belongs to the parent and must be added first to keep
        // document order.
        b.placeText();
        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
        for (auto** a = attributes; a[0] != nullptr; a += 2)
            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])), juce::String::fromUTF8 (a[1]));

        auto* made = element.get();
        if (b.open.empty())
            b.root = std::move (element);
        else
            b.open.back()->addChildElement (element.release());
        b.open.push_back (made);
    }

    static void end (void* user, const XML_Char*)
    {
        auto& b = *static_cast<Builder*> (user);
        // Must come before the pop, or the element's last text would land in its parent.
        b.placeText();
        b.open.pop_back();
    }

    static void characters (void* user, const XML_Char* s, int length)
    {
        static_cast<Builder*> (user)->text += juce::String::fromUTF8 (s, length);
    }

    // The framework's parser loops for ever on an instruction among an element's content.
    static void instruction (void* user, const XML_Char*, const XML_Char*)
    {
        auto& b = *static_cast<Builder*> (user);
        // root stays set after its end tag, so an instruction behind the root element is refused
        // too; one before it passes.
        if (b.refusesInstructionsInContent && b.root != nullptr)
            b.refuse();
    }

    // A document type may declare entities that expand without bound or reach outside; none of
    // our files has one.
    static void doctype (void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<Builder*> (user)->refuse();
    }
};
} // namespace

namespace
{
std::unique_ptr<juce::XmlElement> parse (const char* data, size_t numBytes, int maxElements, bool refusesInstructionsInContent)
{
    const auto text = withValidUtf8 (data, numBytes);
    // Checked after the repair, which can lengthen the text: one stray byte becomes the three of
    // U+FFFD.
    if (text.size() > (size_t) std::numeric_limits<int>::max())
        return {};

    // The encoding is fixed: a declaration naming another one cannot change how the bytes are read.
    const auto parser = XML_ParserCreate ("UTF-8");
    if (parser == nullptr)
        return {};

    Builder builder{parser, maxElements, refusesInstructionsInContent, {}, {}, {}};
    XML_SetUserData (parser, &builder);
    XML_SetElementHandler (parser, Builder::start, Builder::end);
    XML_SetCharacterDataHandler (parser, Builder::characters);
    XML_SetStartDoctypeDeclHandler (parser, Builder::doctype);
    XML_SetProcessingInstructionHandler (parser, Builder::instruction);
    XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);

    // XML_TRUE marks this as the last piece, so a document cut short is an error instead of a wait
    // for more.
    const auto status = XML_Parse (parser, text.data(), (int) text.size(), XML_TRUE);
    XML_ParserFree (parser);

    if (status != XML_STATUS_OK || builder.refused || !builder.open.empty())
        return {};
    return std::move (builder.root);
}
} // namespace

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* data, size_t numBytes, int maxElements)
{
    return parse (data, numBytes, maxElements, false);
}

bool setAsideUnlessSafeXml (const juce::File& file)
{
    struct stat info
    {
    };
    // lstat looks at the name itself, so a link with a missing target still counts as present.
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    constexpr juce::int64 maxBytes = 16 * 1024 * 1024;
    juce::MemoryBlock bytes;
    if (readRegularFileNoLargerThan (file, maxBytes, bytes) &&
        parse (static_cast<const char*> (bytes.getData()), bytes.getSize(), 100000, true) != nullptr)
        return false;

    const auto aside = file.getSiblingFile (file.getFileName() + ".refused");
    if (::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
        return false;
    std::fprintf (stderr, "Trell: \"%s\" could not be read safely; it was moved to \"%s\" and is not used.\n",
                  file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8());
    return true;
}
} // namespace vltn
