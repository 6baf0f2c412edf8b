#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace vltn
{
/** The most digits an exponent may have, after its leading zeros, where the framework's number
    reader takes it: the reader gathers the exponent in an int, which ten digits overflow (then
    "5e-4294967296" reads as 5). Nine keep it in range, also with the digits the reader drops
    from a long mantissa added, and already reach far past every double. */
inline constexpr int maxExponentDigits = 9;

/** The number at the start of a text as the framework's readers take it: an optional sign, digits
    with at most one point, then an exponent when digits follow "e" or "E" and its optional sign. */
struct NumberScan
{
    size_t length = 0;      // bytes taken; 0 when no digit stands before the exponent
    int integerDigits = 0;  // digits before the point
    int exponentDigits = 0; // digits of the exponent after its leading zeros
};

/** Scans the number that starts at text[0]; nothing before it is skipped. */
NumberScan scanNumber (const char* text, size_t numBytes);

/** True when the framework's floating-point reader (String::getDoubleValue, a var's conversion,
    an XML attribute read as a number) reads text without overflowing: the number it starts with,
    after white space, has an exponent of at most maxExponentDigits digits. */
bool isWithinNumberReaderLimits (const juce::String& text);

/** Reads a text that is one decimal number and nothing else (white space around it allowed),
    correctly whatever the length of its exponent: "5e-4294967296" is 0. False for any other text
    ("", "abc", "1x", "nan", "inf", "0x10") and for a value beyond the range of a double. */
bool readNumber (const juce::String& text, double& value);
} // namespace vltn
