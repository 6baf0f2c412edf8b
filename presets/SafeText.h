#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace vltn
{
/** Bytes from outside as text: valid UTF-8 sequences are kept, every invalid one (a stray
    continuation byte, a cut or overlong sequence, an encoded surrogate, a value above U+10FFFF)
    becomes U+FFFD, so nothing that reads the result meets malformed UTF-8. */
std::string withValidUtf8 (const char* data, size_t numBytes);

/** A name as it can be shown and stored: lone surrogates and other values that are no character
    become U+FFFD, control characters (C0, DEL, C1) are dropped. Not trimmed. */
juce::String cleanName (const juce::String& name);

/** The deepest nesting of arrays and objects any JSON text may have before it is parsed; the
    framework's parser recurses once per level and would run out of stack on a deep one. */
inline constexpr int maxJsonDepth = 64;

/** True when the JSON text nests arrays and objects at most maxDepth deep (brackets inside
    strings do not count). Says nothing else about whether the text is valid. */
bool isJsonNestingWithin (const char* data, size_t numBytes, int maxDepth = maxJsonDepth);
} // namespace vltn
