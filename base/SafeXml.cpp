#include "base/SafeXml.h"

#include "base/SafeFile.h"
#include "base/SafeNumber.h"
#include "base/SafeText.h"

#include <expat.h>

#include <cstdio>
#include <limits>
#include <string>
#include <unordered_set>
#include <sys/stat.h>
#include <vector>

namespace vltn
{
namespace
{
// The framework's element appends a child by walking its siblings and text by copying the whole
// string, so the tree is gathered here first: each open element's children in a vector, its text
// in one byte buffer. Each element's children are handed over when it closes, by prepending from
// the last, which costs nothing per sibling.
struct Builder
{
    struct Open
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    Builder (XML_Parser p, const XmlLimits& l, bool refusesInstructions) :
        parser (p), limits (l), refusesInstructionsInContent (refusesInstructions)
    {
    }

    XML_Parser parser;
    const XmlLimits& limits;
    bool refusesInstructionsInContent;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<Open> open; // the chain of elements from the root to the current one
    std::string text;       // character data not yet placed, which expat hands over in pieces
    std::unordered_set<std::string> names;
    int numElements = 0;
    bool refused = false;
    juce::String beyondLimits; // how the document went beyond the limits, when it did

    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    void refuseBeyondLimits (const juce::String& how)
    {
        beyondLimits = how;
        refuse();
    }

    void placeText()
    {
        if (!open.empty() && !text.empty())
        {
            auto content = juce::String::fromUTF8 (text.data(), (int) text.size());
            if (content.containsNonWhitespaceChars())
                open.back().children.emplace_back (juce::XmlElement::createTextElement (content));
        }
        text.clear();
    }

    bool isNameWithinLimits (const XML_Char* name)
    {
        return names.emplace (name).second ? (int) names.size() <= limits.maxDistinctNames : true;
    }

    void refuseDistinctNames()
    {
        refuseBeyondLimits ("it uses more than " + juce::String (limits.maxDistinctNames) + " distinct names");
    }

    static void start (void* user, const XML_Char* name, const XML_Char** attributes)
    {
        auto& b = *static_cast<Builder*> (user);
        if ((int) b.open.size() >= maxXmlDepth)
            return b.refuseBeyondLimits ("it nests elements deeper than " + juce::String (maxXmlDepth));
        if (++b.numElements > b.limits.maxElements)
            return b.refuseBeyondLimits ("it holds more than " + juce::String (b.limits.maxElements) + " elements");
        if (!b.isNameWithinLimits (name))
            return b.refuseDistinctNames();

        b.placeText();
        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
        int numAttributes = 0;
        for (auto** a = attributes; a[0] != nullptr; a += 2)
        {
            if (++numAttributes > b.limits.maxAttributesPerElement)
                return b.refuseBeyondLimits ("an element of it has more than " + juce::String (b.limits.maxAttributesPerElement) +
                                             " attributes");
            if (!b.isNameWithinLimits (a[0]))
                return b.refuseDistinctNames();
            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])), juce::String::fromUTF8 (a[1]));
        }
        b.open.push_back ({std::move (element), {}});
    }

    // Expat may still report the end of an element whose start was refused.
    static void end (void* user, const XML_Char*)
    {
        auto& b = *static_cast<Builder*> (user);
        if (b.refused)
            return;
        b.placeText();
        auto closed = std::move (b.open.back());
        b.open.pop_back();
        for (auto child = closed.children.rbegin(); child != closed.children.rend(); ++child)
            closed.element->prependChildElement (child->release());

        if (b.open.empty())
            b.root = std::move (closed.element);
        else
            b.open.back().children.push_back (std::move (closed.element));
    }

    static void characters (void* user, const XML_Char* s, int length)
    {
        auto& b = *static_cast<Builder*> (user);
        if (b.refused)
            return;
        if ((size_t) length > b.limits.maxTextBytes - b.text.size())
            return b.refuseBeyondLimits ("it holds a text longer than " + juce::String ((juce::int64) b.limits.maxTextBytes) +
                                         " bytes");
        b.text.append (s, (size_t) length);
    }

    // The framework's parser loops for ever on an instruction among an element's content.
    static void instruction (void* user, const XML_Char*, const XML_Char*)
    {
        auto& b = *static_cast<Builder*> (user);
        if (b.refusesInstructionsInContent && (!b.open.empty() || b.root != nullptr))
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
std::unique_ptr<juce::XmlElement> parse (const char* data, size_t numBytes, const XmlLimits& limits,
                                         bool refusesInstructionsInContent, juce::String* whyBeyondLimits)
{
    const auto text = withValidUtf8 (data, numBytes);
    if (text.size() > (size_t) std::numeric_limits<int>::max())
        return {};

    // The encoding is fixed: a declaration naming another one cannot change how the bytes are read.
    const auto parser = XML_ParserCreate ("UTF-8");
    if (parser == nullptr)
        return {};

    Builder builder (parser, limits, refusesInstructionsInContent);
    XML_SetUserData (parser, &builder);
    XML_SetElementHandler (parser, Builder::start, Builder::end);
    XML_SetCharacterDataHandler (parser, Builder::characters);
    XML_SetStartDoctypeDeclHandler (parser, Builder::doctype);
    XML_SetProcessingInstructionHandler (parser, Builder::instruction);
    XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);

    const auto status = XML_Parse (parser, text.data(), (int) text.size(), XML_TRUE);
    XML_ParserFree (parser);

    if (builder.beyondLimits.isNotEmpty() && whyBeyondLimits != nullptr)
        *whyBeyondLimits = builder.beyondLimits;
    if (status != XML_STATUS_OK || builder.refused || !builder.open.empty())
        return {};
    return std::move (builder.root);
}
} // namespace

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* data, size_t numBytes, const XmlLimits& limits,
                                                     juce::String* whyBeyondLimits)
{
    return parse (data, numBytes, limits, false, whyBeyondLimits);
}

namespace
{
// The framework reads the settings' numbers (window position, sample rate, buffer size) with its
// own reader, from the start of a value.
bool hasNumberBeyondReaderLimits (const juce::XmlElement& element)
{
    if (element.isTextElement())
        return !isWithinNumberReaderLimits (element.getText());
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (!isWithinNumberReaderLimits (element.getAttributeValue (i)))
            return true;
    for (const auto* child : element.getChildIterator())
        if (hasNumberBeyondReaderLimits (*child))
            return true;
    return false;
}
} // namespace

bool setAsideUnlessSafeXml (const juce::File& file)
{
    struct stat info
    {
    };
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    constexpr juce::int64 maxBytes = 16 * 1024 * 1024;
    // The frame keeps a handful of values; the framework files each one under its name by a search
    // through the others, which many would make cost their square.
    XmlLimits limits;
    limits.maxElements = 1000;
    juce::MemoryBlock bytes;
    if (readRegularFileNoLargerThan (file, maxBytes, bytes))
        if (const auto xml = parse (static_cast<const char*> (bytes.getData()), bytes.getSize(), limits, true, nullptr);
            xml != nullptr && !hasNumberBeyondReaderLimits (*xml))
            return false;

    const auto aside = file.getSiblingFile (file.getFileName() + ".refused");
    if (::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
        return false;
    std::fprintf (stderr, "Trell: \"%s\" could not be read safely; it was moved to \"%s\" and is not used.\n",
                  file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8());
    return true;
}
} // namespace vltn
