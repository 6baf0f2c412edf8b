/*
 * Scans decimal numbers byte by byte without computing them, and puts that scan to two uses. The
 * limits check looks only at the exponent's digit count, so text holding no number passes it. The
 * strict reader needs the scan to cover the whole trimmed text before the system's reader converts
 * it.
 */
#include "base/SafeNumber.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace vltn
{
namespace
{
bool isDigit (char c) { return c >= '0' && c <= '9'; }

// The system's reader is correct for every length of exponent and mantissa; the "C" locale makes
// the point the decimal separator whatever the user's locale says.
double readWithSystemReader (const char* text, const char** end)
{
    static const locale_t cLocale = ::newlocale (LC_ALL_MASK, "C", nullptr);
    char* stop = nullptr;
    const auto value = ::strtod_l (text, &stop, cLocale);
    *end = stop;
    return value;
}
} // namespace

NumberScan scanNumber (const char* text, size_t numBytes)
{
    NumberScan scan;
    size_t i = 0;
    if (i < numBytes && (text[i] == '+' || text[i] == '-'))
        ++i;
    int mantissaDigits = 0;
    bool isAfterPoint = false;
    for (; i < numBytes; ++i)
    {
        if (isDigit (text[i]))
        {
            ++mantissaDigits;
            if (!isAfterPoint)
                ++scan.integerDigits;
        }
        else if (text[i] == '.' && !isAfterPoint)
            isAfterPoint = true;
        else
            break;
    }
    if (mantissaDigits == 0)
        return {};
    // Set before the exponent is tried, so an "e" without digits stays outside: "5e+" scans as 1
    // byte of 3, which readNumber refuses.
    scan.length = i;

    if (i < numBytes && (text[i] == 'e' || text[i] == 'E'))
    {
        auto j = i + 1;
        if (j < numBytes && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < numBytes && isDigit (text[j]))
        {
            // A zero counts only after a nonzero digit: "1e-0070" gives 2.
            for (; j < numBytes && isDigit (text[j]); ++j)
                if (text[j] != '0' || scan.exponentDigits > 0)
                    ++scan.exponentDigits;
            scan.length = j;
        }
    }
    return scan;
}

bool isWithinNumberReaderLimits (const juce::String& text)
{
    // The same white space as the framework's reader skips, which is not only ASCII's.
    const auto start = text.getCharPointer().findEndOfWhitespace();
    const auto* bytes = start.getAddress();
    return scanNumber (bytes, std::strlen (bytes)).exponentDigits <= maxExponentDigits;
}

bool readNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();
    const auto* bytes = trimmed.toRawUTF8();
    const auto numBytes = std::strlen (bytes);
    const auto scan = scanNumber (bytes, numBytes);
    // strtod_l alone would accept "0x10" and "nan"; the scan takes 1 and 0 bytes of them, so
    // neither gets that far.
    if (scan.length == 0 || scan.length != numBytes)
        return false;

    const char* end = nullptr;
    const auto read = readWithSystemReader (bytes, &end);
    // Overflow comes back as infinity and is refused ("1e999"), while underflow to 0 passes. On
    // failure value keeps what it held.
    if (end != bytes + numBytes || !std::isfinite (read))
        return false;
    value = read;
    return true;
}
} // namespace vltn
