/*
 * Follows the program list from the bare catalogue to a list with user presets at its end. The
 * list is a copy of both sources in which the Mix of every switched-off module becomes 0, while
 * the catalogue and the bank keep their own values. A change to the bank makes programs() hand out
 * a new list, so a holder of an earlier one is not disturbed. Each program also reports whether it
 * is a factory one and which file it came from.
 */
#include "presets/ProgramList.h"

#include "tests/support/FreshLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// The id must be a known one. For any other, find() gives the end, the index becomes 161 and at()
// throws.
float valueOf (const vltn::Preset& preset, const juce::String& id)
{
    const auto& ids = vltn::getPresetParamIds();
    return preset.values.at ((size_t) std::distance (ids.begin(), std::find (ids.begin(), ids.end(), id)));
}

// The program list of a library of the test's own, in an empty library folder.
class ProgramList : public ::testing::Test
{
protected:
    // Puts a file in the folder behind the bank's back, so the tests that use it call refresh()
    // before they ask for the programs.
    void writeUserFile (const juce::String& fileName, const juce::String& text)
    {
        auto folder = library.userBank().folder();
        ASSERT_TRUE (folder.createDirectory().wasOk());
        ASSERT_TRUE (folder.getChildFile (fileName).replaceWithText (text));
    }

    // GoogleTest builds a new fixture object for every test, so each one starts with its own
    // library.
    vltn::test::FreshLibrary library;
};

TEST_F (ProgramList, IsTheCatalogueWhenThereAreNoUserPresets)
{
    const auto all = library.programs();
    ASSERT_EQ (all->size(), 80u);
    for (size_t i = 0; i < all->size(); ++i)
    {
        EXPECT_EQ ((*all)[i].name, vltn::getPresets()[i].name);
        EXPECT_TRUE (all->originOf (i).isFactory) << i;
        // A factory program has no file and reports an empty juce::File.
        EXPECT_EQ (all->originOf (i).file, juce::File()) << i;
    }
    EXPECT_EQ (all->builtFrom(), 1);
    EXPECT_EQ (all, library.programs()) << "an unchanged bank gives the same list, not a copy";
}

TEST_F (ProgramList, SilencesModulesThatAreOff)
{
    const auto all = library.programs();
    const auto& choir = (*all)[27];
    ASSERT_EQ (choir.name, "Floating Choir");
    // In the table this preset has Delay off with Mix at 5, so the list shows 0. Vibe and Space
    // are on, as in entry 0, and keep their Mix.
    EXPECT_EQ (valueOf (choir, "mDelayMix"), 0.0f);
    EXPECT_EQ (valueOf (choir, "mVibeMix"), 5.0f);
    EXPECT_EQ (valueOf (choir, "mSpaceMix"), 2.528f);
    for (const juce::String prefix : {"mDrive", "mLofi", "mChop", "mGrain", "mScan"})
        EXPECT_EQ (valueOf (choir, prefix + "Mix"), 0.0f) << prefix;

    // The catalogue keeps the table's values; only the program list's copy changes.
    EXPECT_EQ (valueOf (vltn::getPresets()[27], "mDelayMix"), 5.0f);
    EXPECT_EQ (valueOf (vltn::getPresets()[27], "mDelayOn"), 0.0f);

    // The rule holds for every program and changes nothing else.
    for (size_t p = 0; p < all->size(); ++p)
    {
        const auto& original = vltn::getPresets()[p].values;
        for (size_t i = 0; i < original.size(); ++i)
        {
            const auto& id = vltn::getPresetParamIds()[i];
            // Mix is the last of a module's twelve columns, so its On value lies 11 places
            // earlier: "mDriveMix" at 76 looks at "mDriveOn" at 65. The test for 65 is needed
            // because the voice id "lfoSrcMix" at 44 also ends in "Mix" but belongs to no module.
            const bool silenced = i >= 65 && id.endsWith ("Mix") && original[i - 11] <= 0.5f;
            EXPECT_EQ ((*all)[p].values[i], silenced ? 0.0f : original[i]) << (*all)[p].name << " " << id;
        }
    }
}

TEST_F (ProgramList, AppendsUserPresetsByNameAndFollowsTheBank)
{
    // Written before Alpha's file, so the order in the list cannot come from the order of writing.
    writeUserFile ("b.veltane", "<veltane name=\"beta\" version=\"1\"/>");
    writeUserFile ("a.veltane",
                   "<veltane name=\"Alpha\" version=\"1\"><p id=\"mDelayOn\" v=\"1\"/><p id=\"mDelayMix\" v=\"7\"/></veltane>");
    auto& bank = library.userBank();
    bank.refresh();

    const auto all = library.programs();
    // The 80 factory programs come first, so the first user program has the index 80.
    ASSERT_EQ (all->size(), 82u);
    EXPECT_EQ ((*all)[80].name, "Alpha");
    EXPECT_EQ ((*all)[81].name, "beta");
    EXPECT_EQ ((*all)[80].category, "User");

    // On with Mix 7 keeps 7; a file without module ids takes entry 0's values, so every module
    // but Vibe and Space is off and silent, and those two keep their Mix of 0.
    EXPECT_EQ (valueOf ((*all)[80], "mDelayMix"), 7.0f);
    for (const juce::String prefix : {"mDrive", "mLofi", "mChop", "mGrain", "mScan", "mDelay", "mVibe", "mSpace"})
        EXPECT_EQ (valueOf ((*all)[81], prefix + "Mix"), 0.0f) << prefix;
    // The bank still holds the 5 for the same preset: silencing touches the list's copy and not
    // the bank's.
    EXPECT_EQ (valueOf (bank.presets()[1], "mDriveMix"), 5.0f);

    const std::vector<float> values (161, 1.0f);
    ASSERT_TRUE (bank.save ("Gamma", values));
    // No refresh() is needed here, because saving through the bank already makes the next
    // programs() call build a new list.
    EXPECT_EQ (library.programs()->size(), 83u);
    EXPECT_EQ ((*library.programs())[82].name, "Gamma");

    // A name of blanks and the removal of an unknown preset both report failure and leave the list
    // at 83.
    EXPECT_FALSE (bank.save ("   ", values));
    EXPECT_FALSE (bank.remove ("Nobody"));
    EXPECT_EQ (library.programs()->size(), 83u);

    ASSERT_TRUE (bank.remove ("Gamma"));
    ASSERT_EQ (library.programs()->size(), 82u);
    EXPECT_EQ ((*library.programs())[81].name, "beta");
}

TEST_F (ProgramList, AHeldListKeepsItsProgramsWhateverTheBankDoes)
{
    const auto held = library.programs();
    ASSERT_EQ (held->size(), 80u);
    // The address is kept so that the end of the test can tell a list left in place from one
    // rebuilt with equal contents.
    const auto* first = &(*held)[0];

    auto& bank = library.userBank();
    ASSERT_TRUE (bank.save ("Gamma", std::vector<float> (161, 1.0f)));
    EXPECT_EQ (library.programs()->size(), 81u);
    ASSERT_TRUE (bank.remove ("Gamma"));
    bank.refresh();
    EXPECT_EQ (library.programs()->size(), 80u);

    // Both lists have 80 programs again, yet they are separate objects: returning to the old
    // contents does not bring the old list back.
    EXPECT_NE (library.programs(), held);
    EXPECT_EQ (held->size(), 80u) << "a list taken before the save was rebuilt under its holder";
    EXPECT_EQ (&(*held)[0], first);
    EXPECT_EQ (held->builtFrom(), 1);
}

TEST_F (ProgramList, EachUserProgramKnowsItsFile)
{
    // A file renamed by hand keeps its preset's name, and a second name with the same file-name
    // base gets a numbered file: neither file follows from the name.
    writeUserFile ("renamed by hand.veltane", "<veltane name=\"Mid\" version=\"1\"/>");
    auto& bank = library.userBank();
    bank.refresh();
    const std::vector<float> values (161, 1.0f);
    // The colon does not go into the file name, so both presets want "Lead 1.veltane". The one
    // saved first gets it and the second gets "Lead 1 (2).veltane".
    ASSERT_TRUE (bank.save ("Lead: 1", values));
    ASSERT_TRUE (bank.save ("Lead 1", values));

    const auto folder = bank.folder();
    const auto all = library.programs();
    ASSERT_EQ (all->size(), 83u);
    struct Row
    {
        size_t program;
        const char* name;
        const char* file;
    };
    // The programs are in name order, not saving order: the space in "Lead 1" sorts before the
    // colon in "Lead: 1", so program 80 is the one with the numbered file.
    for (const auto& row : {Row{80, "Lead 1", "Lead 1 (2).veltane"}, Row{81, "Lead: 1", "Lead 1.veltane"},
                            Row{82, "Mid", "renamed by hand.veltane"}})
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ ((*all)[row.program].name, row.name);
        EXPECT_FALSE (all->originOf (row.program).isFactory);
        EXPECT_EQ (all->originOf (row.program).file, folder.getChildFile (row.file));
    }
    EXPECT_TRUE (all->originOf (0).isFactory);
    EXPECT_TRUE (all->originOf (79).isFactory);
    // The list has 83 programs, so 83 is one past the last index; it gives an empty file instead
    // of failing.
    EXPECT_EQ (all->originOf (83).file, juce::File()) << "past the end";
}
} // namespace
