/*
 * Pins down how foreign text is made valid before use: broken UTF-8 is mended, names lose their
 * control characters, and JSON is measured against the parser's limits before it is parsed. The
 * tables mostly pair the last accepted value with the first refused one, so a limit that shifts by
 * one fails here. The last test joins the steps, since parseUntrustedJson has to both mend the
 * bytes and apply the limits.
 */
#include "base/SafeText.h"

#include <gtest/gtest.h>

TEST (SafeText, InvalidUtf8BecomesReplacementCharacters)
{
    const std::string r = "\xEF\xBF\xBD";
    // One replacement stands for a whole malformed sequence, not for each byte: the three bytes E0
    // 80 AF give one, while FF FE, two bytes that can start nothing, give two.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}, // 2, 3 and 4 bytes
        {"a\x80z", "a" + r + "z"},                                                        // stray continuation
        {"a\xC3z", "a" + r + "z"},                                                        // cut sequence
        {"a\xE2\x82", "a" + r},                                                           // cut at the end
        {"\xC0\xAF", r},                                                                  // overlong
        {"\xE0\x80\xAF", r},                                                              // overlong, three bytes
        {"\xED\xA0\x80", r},                                                              // encoded surrogate
        {"\xF4\x90\x80\x80", r},                                                          // above U+10FFFF
        {"\xFF\xFE", r + r},
        {std::string ("a\0b", 3), std::string ("a\0b", 3)},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (vltn::withValidUtf8 (in.data(), in.size()), out) << in;
}

TEST (SafeText, CleanNamesHoldOnlyCharacters)
{
    // Half of a surrogate pair is no character by itself, so it is replaced, whereas the control
    // characters below are dropped.
    const auto lone = juce::String ("a") + juce::String::charToString ((juce::juce_wchar) 0xD83D) + "b";
    EXPECT_EQ (vltn::cleanName (lone), juce::String::fromUTF8 ("a\xEF\xBF\xBD"
                                                               "b"));
    // The spaces in the result were in the input already; a removed control leaves no gap.
    EXPECT_EQ (vltn::cleanName (juce::String::fromUTF8 ("\tTab\x7F Del\xC2\x85 Nel\r\n")), "Tab Del Nel");
    // Spaces at either end stay: cleaning does not trim.
    EXPECT_EQ (vltn::cleanName (juce::String::fromUTF8 ("  \xC3\xA9t\xC3\xA9  ")),
               juce::String::fromUTF8 ("  \xC3\xA9t\xC3\xA9  "));
}

TEST (SafeText, NameCharactersEndAtEachControlAndNonCharacterRange)
{
    struct Case
    {
        juce::juce_wchar c;
        bool kept;
    };
    // The values sit on both sides of each boundary, such as 0x9F refused and 0xA0 kept. The -1
    // guards against a negative value slipping under an upper bound.
    for (const auto& [c, kept] :
         {Case{0x00, false}, Case{0x1F, false}, Case{0x20, true}, Case{0x7E, true}, Case{0x7F, false}, Case{0x9F, false},
          Case{0xA0, true}, Case{0xD7FF, true}, Case{0xD800, false}, Case{0xDFFF, false}, Case{0xE000, true}, Case{0xFFFD, true},
          Case{0x10FFFF, true}, Case{0x110000, false}, Case{-1, false}})
        EXPECT_EQ (vltn::isNameCharacter (c), kept) << std::hex << (int) c;
}

TEST (SafeText, JsonNestingAndNumbersBeyondTheParserAreFoundOutsideStrings)
{
    // Nests n arrays, so n is the depth. An enclosing object or array adds one: deep (63) inside
    // braces reaches the permitted 64, deep (64) exceeds it.
    const auto deep = [] (int n) { return std::string ((size_t) n, '[') + std::string ((size_t) n, ']'); };
    const std::pair<std::string, bool> cases[] = {
        {deep (64), true},
        {deep (65), false},
        {deep (52500), false},
        {"{\"a\":" + deep (63) + "}", true},
        {"{\"a\":" + deep (64) + "}", false},
        {"[\"" + std::string (100, '[') + "\"]", true},                    // brackets inside a string
        {"[\"\\\"" + std::string (100, '[') + "\"]", true},                // after an escaped quote
        {"[" + deep (30) + "," + deep (30) + "," + deep (63) + "]", true}, // siblings do not add up
        {std::string (100, ']') + deep (64), true},                        // stray closers do not lend depth
        {"[123456789012345678,-0.5e-308,1E+000000000007,0]", true},
        {"[1234567890123456789]", false}, // overflows the parser's 64-bit integer
        {"[-1234567890123456789.5]", false},
        {"[5e-4294967296]", false}, // overflows its int exponent: read as 5
        {"[2.5E+1234567890]", false},
        {"[-x123456789012345678]", false}, // the parser takes the x as a digit and overflows
        {"[-.5]", false},
        {"[- 5]", false},
        {"[\"-x123456789012345678 5e-4294967296\"]", true}, // inside a string: text, not numbers
    };
    // Only the first 80 characters are printed, as the deepest case is 105,000 long.
    for (const auto& [text, within] : cases)
        EXPECT_EQ (vltn::isJsonWithinParserLimits (text.data(), text.size()), within) << text.substr (0, 80);
}

TEST (SafeText, UntrustedJsonIsParsedOnlyWhenSafe)
{
    const auto parse = [] (const std::string& text) { return vltn::parseUntrustedJson (text.data(), text.size()); };
    EXPECT_EQ (juce::JSON::toString (parse (R"(["set","cutoff",0.5,{"a":[1,2]}])"), true),
               R"(["set", "cutoff", 0.5, {"a": [1, 2]}])");
    // The brackets balance at 71 levels, so depth is the only reason to refuse.
    EXPECT_TRUE (parse ("[" + std::string (70, '[') + std::string (71, ']')).isVoid());
    EXPECT_TRUE (parse ("[5555555555555555555]").isVoid());
    // This one is within the limits and fails in the parser; the caller gets the same void result.
    EXPECT_TRUE (parse ("[1,").isVoid());

    // Stray bytes read as plain characters would hide digits and brackets from the checks; they
    // arrive as U+FFFD instead.
    const auto mended = parse ("[\"a\xB5\xB5\", \xB5]");
    // Outside a string U+FFFD is no JSON value, so the whole text is refused.
    EXPECT_TRUE (mended.isVoid());
    // Inside a string the mended character is ordinary text, and the array survives.
    const auto inString = parse ("[\"a\xB5\"]");
    ASSERT_TRUE (inString.isArray());
    EXPECT_EQ (inString[0].toString(), juce::String::fromUTF8 ("a\xEF\xBF\xBD"));
}
