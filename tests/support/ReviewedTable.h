#pragma once

#include <string>
#include <vector>

// A table that a person reads and approves: the build renders it as text, and a test compares the
// rendering with the copy kept beside the tests. A change to the table then shows as a diff of that
// copy, to review and commit, instead of as edits to lists retyped in several tests.
namespace vltn::test
{
/** The fields of every line of a tab-separated file that is neither empty nor a # comment, with
    cell's "-" read back as an empty field; empty when the file cannot be read. */
std::vector<std::vector<std::string>> readTable (const std::string& path);

/** Expects rendered (lines ending in newlines) to equal the file at reviewedPath byte for byte,
    naming the first lines that differ. On a difference the rendering is written to
    reviewedPath's file name with ".built" appended, in the working folder, to compare and copy. */
void expectMatchesReviewed (const std::string& rendered, const std::string& reviewedPath);

/** A field as the reviewed files write it: "-" for an empty one, so no line ends in a tab that an
    editor might strip. */
std::string cell (const std::string& text);

/** The shortest plain text that reads back to the same float (%g up to nine digits). */
std::string shortest (float value);
} // namespace vltn::test
