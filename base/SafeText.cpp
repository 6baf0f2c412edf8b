#include "base/SafeText.h"

#include "base/SafeNumber.h"

#include <limits>
#include <vector>

namespace vltn
{
namespace
{
constexpr const char* replacement = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

bool isContinuation (unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid sequence starting at data[0], or 0 when it is not one. Follows the
// table of well-formed byte sequences: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t validSequenceLength (const unsigned char* s, size_t left)
{
    const auto c = s[0];
    if (c < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF)
    {
        length = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    }
    else
        return 0;

    if (left < length || s[1] < low || s[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (!isContinuation (s[i]))
            return 0;
    return length;
}

bool isControl (juce::juce_wchar c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }
} // namespace

bool isNameCharacter (juce::juce_wchar c) { return !isControl (c) && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF; }

std::string withValidUtf8 (const char* data, size_t numBytes)
{
    std::string text;
    text.reserve (numBytes);
    const auto* s = reinterpret_cast<const unsigned char*> (data);
    for (size_t i = 0; i < numBytes;)
    {
        if (const auto length = validSequenceLength (s + i, numBytes - i); length > 0)
        {
            text.append (data + i, length);
            i += length;
            continue;
        }
        // One replacement per maximal bad stretch that starts here: the lead byte and the
        // continuation bytes that follow it.
        text += replacement;
        ++i;
        while (i < numBytes && isContinuation (s[i]))
            ++i;
    }
    return text;
}

juce::String cleanName (const juce::String& name)
{
    // Gathered as code points and made into a string once: appending to a string finds its end
    // each time, which makes a long name cost the square of its length.
    std::vector<juce::juce_wchar> clean;
    clean.reserve ((size_t) name.length() + 1);
    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (!isControl (c))
            clean.push_back (isNameCharacter (c) ? c : (juce::juce_wchar) 0xFFFD);
    }
    clean.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (clean.data()));
}

bool isJsonWithinParserLimits (const char* data, size_t numBytes, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < numBytes; ++i)
    {
        const auto c = data[i];
        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
        else if (c == '-' || (c >= '0' && c <= '9'))
        {
            // The parser takes whatever follows a minus as the first digit, and gathers the
            // integer part in a 64-bit integer and the exponent in an int.
            const auto number = scanNumber (data + i, numBytes - i);
            if (number.length == 0 || (c == '-' && number.integerDigits == 0) || number.integerDigits > maxJsonIntegerDigits ||
                number.exponentDigits > maxExponentDigits)
                return false;
            i += number.length - 1;
        }
    }
    return true;
}

juce::var parseUntrustedJson (const char* data, size_t numBytes)
{
    const auto text = withValidUtf8 (data, numBytes);
    if (text.size() > (size_t) std::numeric_limits<int>::max() || !isJsonWithinParserLimits (text.data(), text.size()))
        return {};
    juce::var result;
    if (juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()), result).failed())
        return {};
    return result;
}
} // namespace vltn
