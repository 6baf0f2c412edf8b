/*
 * Checks the table that carries old preset names to new ones, both through the lookup by name and
 * row by row. The row test joins the table to the factory presets by name, so a change of name or
 * order in either one shows up here. Names that are no old name come back unchanged, down to case
 * and trailing spaces.
 */
#include "presets/PresetRenames.h"

#include "presets/Presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

TEST (PresetRenames, MigrateOneStepExactly)
{
    struct Case
    {
        // "Tin Tine" becomes "Honey Alcove", which is itself an old name for "Mellow Lattice"; the
        // lookup must stop after the first step.
        const char* given;
        const char* expected;
    };
    const Case cases[] = {
        {"Amber Cabinet", "Copper Suitcase"},   {"Amber Parlour", "Silver Hammer"},
        {"Honey Alcove", "Mellow Lattice"},     {"Tin Tine", "Honey Alcove"},
        {"Cedar Pasture", "Hushed Veil"},       {"Honey Basin", "Floating Choir"},
        {"Amber Shuttle", "Iron Shuttle"},      {"Winter Sediment", "Powder Surface"},
        {"Copper Suitcase", "Copper Suitcase"}, {"amber cabinet", "amber cabinet"},
        {"Amber Cabinet ", "Amber Cabinet "},   {"Default", "Default"},
        {"Floating Choir", "Floating Choir"},   {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ (vltn::migratedPresetName (c.given), c.expected) << c.given;
}

TEST (PresetRenames, TableMapsEveryFactoryPresetOnceInCategoryBlocks)
{
    ASSERT_EQ (vltn::numPresetRenames(), 516);
    const auto& table = vltn::getFactoryPresets();
    std::map<juce::String, int> entryOf;
    for (size_t i = 0; i < table.size(); ++i)
        entryOf[table[i].name] = (int) i;

    struct Block
    {
        int first, last;
        const char* category;
    };
    // Rows are inclusive and run on without gaps. Keys has 122 rows for entries 1 to 122; Pad has
    // 96 rows but two of them lie outside the factory table, leaving 94 for entries 289 to 382.
    const Block blocks[] = {{0, 121, "Keys"},    {122, 195, "Bass"},    {196, 287, "Lead"},  {288, 383, "Pad"},
                            {384, 412, "Brass"}, {413, 425, "Strings"}, {426, 445, "Organ"}, {446, 461, "Sequence"},
                            {462, 497, "Synth"}, {498, 515, "Texture"}};
    const std::set<int> newNamesOutsideTheTable{297, 356, 433, 446, 479};

    std::set<juce::String> olds, news;
    int nextEntry = 1;
    for (const auto& block : blocks)
    {
        for (int row = block.first; row <= block.last; ++row)
        {
            const auto r = vltn::presetRename (row);
            SCOPED_TRACE (r.oldName);
            EXPECT_STRNE (r.oldName, r.newName);
            olds.insert (r.oldName);
            news.insert (r.newName);
            if (row > block.first)
            {
                // Old names ascend strictly in byte order inside a block and start over at the
                // next one, so the first row has no neighbour to compare with.
                EXPECT_LT (std::strcmp (vltn::presetRename (row - 1).oldName, r.oldName), 0);
            }

            const auto found = entryOf.find (r.newName);
            if (newNamesOutsideTheTable.count (row) != 0)
            {
                EXPECT_EQ (found, entryOf.end());
                continue;
            }
            // The new names walk the factory table in order, entry 1 to 511.
            ASSERT_NE (found, entryOf.end());
            EXPECT_EQ (found->second, nextEntry++);
            EXPECT_EQ (table[(size_t) found->second].category, block.category);
        }
    }
    EXPECT_EQ (nextEntry, 512);
    EXPECT_EQ (olds.size(), 516u);
    EXPECT_EQ (news.size(), 516u);
    EXPECT_EQ (olds.count ("Default"), 0u);
    EXPECT_EQ (olds.count ("Floating Choir"), 0u);
    // Rows past either end give empty strings, not null.
    EXPECT_STREQ (vltn::presetRename (516).oldName, "");
    EXPECT_STREQ (vltn::presetRename (-1).newName, "");
}
