/*
 * Checks that the library folder is worked out from HOME on each call, not remembered from the
 * first one, and that asking for it leaves the disk alone.
 */
#include "presets/LibraryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST (LibraryFolder, IsVeltaneTrellInTheUsersConfigFolder)
{
    const auto home = juce::File (juce::String (::getenv ("HOME")));
    ASSERT_TRUE (home.getFullPathName().startsWith ("/tmp/"));
    EXPECT_EQ (vltn::libraryFolder(), home.getChildFile (".config").getChildFile ("VELTANE Trell"));
}

TEST (LibraryFolder, FollowsHomeAtEveryCall)
{
    // Copied into a juce::String because setenv may invalidate the pointer that getenv returned.
    const juce::String saved = ::getenv ("HOME");
    const auto other = juce::File (saved).getChildFile ("elsewhere");
    ::setenv ("HOME", other.getFullPathName().toRawUTF8(), 1);
    const auto moved = vltn::libraryFolder();
    ::setenv ("HOME", saved.toRawUTF8(), 1);

    EXPECT_EQ (moved, other.getChildFile (".config/VELTANE Trell"));
    EXPECT_FALSE (moved.exists()); // asking creates nothing
}
