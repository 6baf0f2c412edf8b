/*
 * Reads tab-separated tables and holds a freshly rendered table against a reviewed file. cell and
 * shortest produce the field texts that readTable can take back: an empty field travels as a dash,
 * and a float as digits that read back to the same value. On a mismatch the rendered text is saved
 * and the first differing lines are reported.
 */
#include "tests/support/ReviewedTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vltn::test
{
namespace
{
std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in (text);
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    return lines;
}

// A file that cannot be opened reads as empty text, so readTable then returns no rows.
std::string fileText (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

std::vector<std::vector<std::string>> readTable (const std::string& path)
{
    std::vector<std::vector<std::string>> rows;
    for (const auto& line : linesOf (fileText (path)))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        // Undoes cell: a lone dash becomes an empty field.
        const auto add = [&fields] (std::string field) { fields.push_back (field == "-" ? std::string() : std::move (field)); };
        std::string::size_type from = 0;
        for (auto tab = line.find ('\t'); tab != std::string::npos; tab = line.find ('\t', from))
        {
            add (line.substr (from, tab - from));
            from = tab + 1;
        }
        // The last field has no tab after it; a line ending in a tab gets an empty one here.
        add (line.substr (from));
        rows.push_back (std::move (fields));
    }
    return rows;
}

void expectMatchesReviewed (const std::string& rendered, const std::string& reviewedPath)
{
    const auto reviewed = fileText (reviewedPath);
    // Compares whole texts, so a missing final newline also fails, though the line by line listing
    // below shows no difference for it.
    if (rendered == reviewed)
        return;

    const auto built =
        (std::filesystem::current_path() / (reviewedPath.substr (reviewedPath.find_last_of ('/') + 1) + ".built")).string();
    std::ofstream (built, std::ios::binary) << rendered;
    EXPECT_FALSE (reviewed.empty()) << "no reviewed table at " << reviewedPath;
    const auto a = linesOf (rendered), b = linesOf (reviewed);
    int shown = 0;
    for (size_t i = 0; i < std::max (a.size(), b.size()) && shown < 8; ++i)
    {
        const auto& got = i < a.size() ? a[i] : std::string ("(none)");
        const auto& want = i < b.size() ? b[i] : std::string ("(none)");
        if (got != want)
        {
            ADD_FAILURE() << "line " << i + 1 << "\n  built:    " << got << "\n  reviewed: " << want;
            ++shown;
        }
    }
    ADD_FAILURE() << "the built table differs from " << reviewedPath << "; it is written to " << built
                  << ": review the difference and, when it is meant, copy it over the reviewed file";
}

std::string cell (const std::string& text) { return text.empty() ? "-" : text; }

std::string shortest (float value)
{
    // Plain notation where it reads back (10, not 1e+01), for the eye.
    char text[32];
    for (int digits = 1; digits <= 9; ++digits)
    {
        std::snprintf (text, sizeof (text), "%.*g", digits, (double) value);
        if (std::strtof (text, nullptr) == value && std::strchr (text, 'e') == nullptr)
            return text;
    }
    // Reached when no precision gave plain notation, as for 1e10, which prints as 1e+10. Nine
    // digits are enough to read any finite float back exactly.
    std::snprintf (text, sizeof (text), "%.9g", (double) value);
    return text;
}
} // namespace vltn::test
