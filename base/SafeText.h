#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// Platform workaround: the framework's JSON parser is unsafe on text from outside.
// Framework: Debian's JUCE 7.0.5, JSON::parse (juce_JSON.cpp).
// Symptom: it recurses once per array level (about 52,000 overflow a worker thread's stack), and
// gathers a number's integer digits in a 64-bit integer that a long run overflows, so release builds
// misread it; a page's request could crash the instrument or set a wrong value.
// No longer needed when: the framework parses nesting without recursion and reads numbers without
// overflow; the hostile cases of tests/base/SafeTextTest.cpp then pass through it alone.

namespace vltn
{
/** Bytes from outside as text: valid UTF-8 sequences are kept, every invalid one (a stray
    continuation byte, a cut or overlong sequence, an encoded surrogate, a value above U+10FFFF)
    becomes U+FFFD, so nothing that reads the result meets malformed UTF-8. */
std::string withValidUtf8 (const char* data, size_t numBytes);

/** True for a character a name keeps as it is: neither a control character (C0, DEL, C1) nor a
    value that is no character (a lone surrogate, anything past U+10FFFF), which would be written
    as bytes that are not UTF-8. */
bool isNameCharacter (juce::juce_wchar c);

/** A name as it can be shown and stored: lone surrogates and other values that are no character
    become U+FFFD, control characters (C0, DEL, C1) are dropped. Not trimmed. */
juce::String cleanName (const juce::String& name);

/** The deepest nesting of arrays and objects any JSON text may have before it is parsed; the
    framework's parser recurses once per level and would run out of stack on a deep one. */
inline constexpr int maxJsonDepth = 64;

/** The most digits the integer part of a JSON number may have: the framework's parser gathers
    them in a 64-bit integer, which more would overflow. */
inline constexpr int maxJsonIntegerDigits = 18;

/** True when the framework's JSON parser can take the text safely: arrays and objects nested at
    most maxDepth deep; every number (outside strings) with a digit right after its minus, at most
    maxJsonIntegerDigits digits before its fraction or exponent and an exponent of at most
    maxExponentDigits digits. Says nothing else about whether the text is valid. */
bool isJsonWithinParserLimits (const char* data, size_t numBytes, int maxDepth = maxJsonDepth);

/** JSON from outside (a request body) parsed by the framework's parser once it is known to be safe
    for it: invalid UTF-8 becomes U+FFFD first (the parser would read stray bytes as other
    characters), then the text must be within isJsonWithinParserLimits. Void when refused or not
    valid JSON. */
juce::var parseUntrustedJson (const char* data, size_t numBytes);
} // namespace vltn
