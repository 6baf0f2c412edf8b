#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vltn
{
/** The deepest nesting of elements an untrusted document may have; ours have two levels. */
inline constexpr int maxXmlDepth = 64;

/** Parses XML that comes from outside (preset files, state blobs) with a hardened parser and
    builds the framework's element tree from it, so the framework's own parser never sees the
    text. Refused, with nothing returned: text that is not well-formed, a DOCTYPE (and with it
    every entity beyond the five predefined ones), nesting deeper than maxXmlDepth, more than
    maxElements elements. Invalid UTF-8 becomes U+FFFD first. Processing instructions and
    comments are skipped; text that is not white space becomes text elements, as the
    framework's parser makes them. */
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* data, size_t numBytes, int maxElements = 100000);
} // namespace vltn

namespace vltn
{
/** For a file the framework's own XML parser will read (the application's settings file): when it
    is there but not a regular file of at most 16 MiB holding XML that parseUntrustedXml accepts
    and that has no processing instruction after its root element's start (the framework's parser
    loops for ever on one among an element's content), it
    is renamed to its name plus ".refused" (replacing an older one) and this is said on standard
    error, so the program starts as without it and nothing is lost. True when it was set aside. */
bool setAsideUnlessSafeXml (const juce::File& file);
} // namespace vltn
