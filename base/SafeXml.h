#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <limits>
#include <memory>

// Platform workaround: the framework's XML parser is unsafe on text from outside.
// Framework: Debian's JUCE 7.0.5, XmlDocument (juce_XmlDocument.cpp).
// Symptom: it never returns on a processing instruction followed by text (`<??><E t=""><??>M`) and
// recurses once per level of nesting (about 26,000 levels overflow the stack), so a preset file,
// a state blob or the settings file could hang or crash the instrument.
// No longer needed when: the framework's parser returns on every input and nests without
// recursion; the hostile texts in tests/support/HostileInput.h then pass through it.

namespace vltn
{
/** The deepest nesting of elements an untrusted document may have; ours have two levels. */
inline constexpr int maxXmlDepth = 64;

/** What an untrusted document may hold before it is refused. Two costs of the framework grow
    with the square and are capped instead of paid: its element keeps its attributes in a list
    that every addition walks, and every distinct tag or attribute name becomes a pooled
    identifier inserted into one sorted array. None of our documents has more than a handful of
    either. */
struct XmlLimits
{
    int maxElements = 100000;
    int maxAttributesPerElement = 64;
    int maxDistinctNames = 256;                               // tag and attribute names together
    size_t maxTextBytes = std::numeric_limits<size_t>::max(); // per run of text between two tags
};

/** Parses XML that comes from outside (preset files, state blobs) with a hardened parser and
    builds the framework's element tree from it, so the framework's own parser never sees the
    text. The tree is built in time linear in the text. Refused, with nothing returned: text that
    is not well-formed, a DOCTYPE (and with it every entity beyond the five predefined ones),
    nesting deeper than maxXmlDepth, anything beyond limits. Invalid UTF-8 becomes U+FFFD first.
    Processing instructions and comments are skipped; text that is not white space becomes text
    elements, as the framework's parser makes them. When the document goes beyond limits and
    whyBeyondLimits is given, it is set to a short phrase saying how ("it holds more than 100000
    elements"); it stays as it was for every other refusal. */
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* data, size_t numBytes, const XmlLimits& limits = {},
                                                     juce::String* whyBeyondLimits = nullptr);
} // namespace vltn

namespace vltn
{
/** For a file the framework's own XML parser will read (the application's settings file): when it
    is there but not a regular file of at most 16 MiB holding XML that parseUntrustedXml accepts
    with at most 1,000 elements, that has no processing instruction after its root element's start
    (the framework's parser loops for ever on one among an element's content) and no value that
    starts with a number beyond the framework's number reader (isWithinNumberReaderLimits), it
    is renamed to its name plus ".refused" (replacing an older one) and this is said on standard
    error, so the program starts as without it and nothing is lost. True when it was set aside. */
bool setAsideUnlessSafeXml (const juce::File& file);
} // namespace vltn
