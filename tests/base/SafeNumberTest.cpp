#include "base/SafeNumber.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

TEST (SafeNumber, ScanTakesTheNumberTheFrameworksReaderTakes)
{
    struct Case
    {
        std::string text;
        size_t length;
        int integerDigits, exponentDigits;
    };
    const Case cases[] = {
        {"0.5", 3, 1, 0},
        {"-12.25e+3,", 9, 2, 1},
        {"+7", 2, 1, 0},
        {".5", 2, 0, 0},
        {"5.", 2, 1, 0},
        {"1.2.3", 3, 1, 0}, // a second point ends the number
        {"5e", 1, 1, 0},    // no digit after "e": no exponent
        {"5E-x", 1, 1, 0},
        {"1e0000000000000000007", 21, 1, 1}, // leading zeros of an exponent do not count
        {"5e-4294967296", 13, 1, 10},
        {"0e99999999999", 13, 1, 11}, // the reader takes the exponent of a zero too
        {"-", 0, 0, 0},
        {"-x123", 0, 0, 0},
        {"e5", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto scan = vltn::scanNumber (c.text.data(), c.text.size());
        EXPECT_EQ (scan.length, c.length);
        EXPECT_EQ (scan.integerDigits, c.integerDigits);
        EXPECT_EQ (scan.exponentDigits, c.exponentDigits);
    }
    EXPECT_EQ (vltn::scanNumber ("123", 2).length, 2u); // never reads past the bytes given
}

TEST (SafeNumber, ReaderLimitsAreTheExponentsThatOverflowTheFrameworksReader)
{
    // Within the limits the framework's reader gives what the system's correct reader gives.
    for (const auto* text : {"0.5", " -1.0e-3", "1e-999999999", "7e000000000000000001", "abc", "", "5e", "12 apples"})
    {
        SCOPED_TRACE (text);
        EXPECT_TRUE (vltn::isWithinNumberReaderLimits (text));
        double read = 0.0;
        if (vltn::readNumber (text, read))
        {
            EXPECT_EQ (juce::String (text).getDoubleValue(), read);
        }
    }
    for (const auto* text : {"5e-4294967296", "2e-4294967297", "  1e1234567890", "-0e+99999999999x"})
        EXPECT_FALSE (vltn::isWithinNumberReaderLimits (text)) << text;

    // In a UTF-8 locale (the toolkit sets the user's) the framework skips more than ASCII's white
    // space before a number, and so does the check.
    const std::string before = std::setlocale (LC_CTYPE, nullptr);
    ASSERT_NE (std::setlocale (LC_CTYPE, "C.UTF-8"), nullptr);
    ASSERT_TRUE (juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) 0x2003));
    EXPECT_FALSE (vltn::isWithinNumberReaderLimits (juce::String::fromUTF8 ("\xE2\x80\x83") + "5e-4294967296"));
    std::setlocale (LC_CTYPE, before.c_str());
}

TEST (SafeNumber, ReadsWholeNumbersCorrectlyWhateverTheirExponent)
{
    const std::string longMantissa = "1" + std::string (400, '0') + "e-400";
    const std::pair<std::string, double> numbers[] = {
        {"0.5", 0.5},           {" -1.0e-3 ", -1.0e-3}, {"+2", 2.0},
        {"5e-4294967296", 0.0}, // the framework's reader: 5
        {"2e-4294967297", 0.0}, // the framework's reader: 0.2
        {"1e-400", 0.0},        {longMantissa, 1.0},    {"4.9e-324", 4.9e-324},
        {".25", 0.25},
    };
    for (const auto& [text, expected] : numbers)
    {
        double read = -99.0;
        EXPECT_TRUE (vltn::readNumber (text, read)) << text;
        EXPECT_EQ (read, expected) << text;
    }

    for (const auto* text : {"", " ", "abc", "1x", "5e", "1e+", "-", ".", "nan", "inf", "-inf", "0x10", "1,5", "1 2", "1e400",
                             "-1e99999999999", "1e4294967296"})
    {
        double read = -99.0;
        EXPECT_FALSE (vltn::readNumber (text, read)) << text;
        EXPECT_EQ (read, -99.0) << text;
    }
}
