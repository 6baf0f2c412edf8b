#pragma once

// Documents at the size caps shaped to make a reader that is not linear take the square of their
// size: shared by the tests that bound the time to read them and the benchmarks that measure it.
#include <string>
#include <vector>

namespace vltn::test
{
/** open, then piece as often as the whole stays within numBytes, then close. */
inline std::string filledTo (size_t numBytes, const std::string& open, const std::string& piece, const std::string& close)
{
    std::string text = open;
    while (text.size() + piece.size() + close.size() <= numBytes)
        text += piece;
    return text + close;
}

/** open, then count copies of piece, then close. */
inline std::string repeated (const std::string& open, const std::string& piece, int count, const std::string& close)
{
    std::string text = open;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text + close;
}

struct CapShape
{
    const char* label;
    std::string text;
};

/** Preset files of the largest size read (1 MiB): text lines, a long name, 45,000 values and as
    many elements as a document may have. The first two are beyond what a preset holds. */
inline std::vector<CapShape> presetShapesAtCap()
{
    constexpr size_t maxBytes = 1024 * 1024;
    return {
        {"lines", filledTo (maxBytes, "<veltane name=\"Lines\">", "x\n", "</veltane>")},
        {"name", filledTo (maxBytes, "<veltane name=\"", "n", "\"/>")},
        {"values", filledTo (maxBytes, "<veltane name=\"Values\">", "<p id=\"cutoff\" v=\"0.25\"/>", "</veltane>")},
        {"elements", repeated ("<veltane name=\"Elements\">", "<p/>", 99999, "</veltane>")},
    };
}

/** State texts of the largest blob restored (4 MiB with the wrapper's 9 bytes), each ending in a
    cutoff of 7 where it is read: text lines, as many elements and parameters as a document may
    have, and two shapes beyond what a state holds: 400,000 attributes on one element and 400,000
    distinct attribute names. */
inline std::vector<CapShape> stateShapesAtCap()
{
    constexpr size_t maxBytes = 4 * 1024 * 1024 - 9;
    const std::string last = "<PARAM id=\"cutoff\" value=\"7\"/></VELTANE>";
    std::string attributes = "<VELTANE";
    for (int i = 400000; attributes.size() < maxBytes - 64; --i)
        attributes += " a" + std::to_string (i) + "=\"\"";
    attributes += "/>";
    std::string names = "<VELTANE>";
    for (int i = 400000; names.size() < maxBytes - 1024;)
    {
        names += "<p";
        for (int j = 0; j < 60; ++j, --i)
            names += " a" + std::to_string (i) + "=\"\"";
        names += "/>";
    }
    names += "</VELTANE>";
    return {
        {"lines", filledTo (maxBytes, "<VELTANE>", "a\n", last)},
        {"elements", repeated ("<VELTANE>", "<p/>", 99998, last)},
        {"parameters", repeated ("<VELTANE>", "<PARAM id=\"reso\" value=\"x\"/><PARAM id=\"reso\" value=\"1\"/>", 49999, last)},
        {"attributes", attributes},
        {"names", names},
    };
}
} // namespace vltn::test
