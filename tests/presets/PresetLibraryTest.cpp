/*
 * Checks that the free functions all reach one shared library, while libraries built directly keep
 * a bank and ratings of their own. Such libraries meet only through the files in the library
 * folder, so a change made by one shows in another after a rescan. Each test that touches the disk
 * declares its EmptiedLibraryFolder first, so that the libraries are built after it and destroyed
 * before it.
 */
#include "presets/PresetLibrary.h"

#include "tests/support/FreshLibrary.h"

#include <gtest/gtest.h>

namespace
{
TEST (PresetLibrary, TheFreeFunctionsReachTheApplicationsLibrary)
{
    auto& library = vltn::presetLibrary();
    EXPECT_EQ (&library, &vltn::presetLibrary());
    EXPECT_EQ (&vltn::userBank(), &library.userBank());
    EXPECT_EQ (&vltn::ratings(), &library.ratings());
    // The two addresses agree only while both calls reach the same list, which programs() keeps
    // handing out as long as the bank is unchanged.
    EXPECT_EQ (&vltn::getAllPresets(), &library.programs()->presets());
    EXPECT_EQ (&library.catalogue(), &vltn::getPresets());
}

TEST (PresetLibrary, LibrariesShareNothingButTheirFolder)
{
    vltn::test::EmptiedLibraryFolder emptied;
    vltn::PresetLibrary a, b;
    EXPECT_NE (&a.userBank(), &b.userBank());
    EXPECT_NE (&a.ratings(), &b.ratings());

    // Each bank sees another's file only when it rescans, as two instances of the application do.
    ASSERT_TRUE (a.userBank().save ("Mine", std::vector<float> (161, 1.0f)));
    // 80 catalogue programs and the one just saved make 81.
    EXPECT_EQ (a.programs()->size(), 81u);
    EXPECT_EQ (b.programs()->size(), 80u);
    b.userBank().refresh();
    EXPECT_EQ (b.programs()->size(), 81u);

    a.ratings().set ("Floating Choir", vltn::Ratings::up);
    EXPECT_EQ (a.ratings().get ("Floating Choir"), vltn::Ratings::up);
    EXPECT_EQ (b.ratings().get ("Floating Choir"), vltn::Ratings::none);
}

TEST (PresetLibrary, LoadsTheRatingsAtTheirFirstUse)
{
    vltn::test::EmptiedLibraryFolder emptied;
    const auto file = vltn::libraryFolder().getChildFile ("ratings.tsv");
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText ("Honey Basin\t+1\r\n"));

    // An old name moves at the load, which rewrites the file: nothing is written before it.
    vltn::PresetLibrary library;
    library.programs();
    EXPECT_EQ (file.loadFileAsString(), "Honey Basin\t+1\r\n");
    EXPECT_EQ (library.ratings().get ("Floating Choir"), vltn::Ratings::up);
    EXPECT_EQ (file.loadFileAsString(), "Floating Choir\t+1\r\n");
}
} // namespace
