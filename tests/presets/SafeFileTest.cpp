/*
 * Runs the file helpers against real files: atomic replacement, the test for temporary names, the
 * bounded check and read of regular files, and the sweep of stale temporaries. Each test starts
 * with a fresh "safe" folder and compares both the bytes of a file and the full listing of the
 * folder, so a leftover temporary shows as a failure. TearDown deletes the whole library folder,
 * not just "safe", so these tests must run where that folder holds nothing of value.
 */
#include "presets/SafeFile.h"

#include "presets/LibraryFolder.h"
#include "tests/support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
class SafeFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = vltn::libraryFolder().getChildFile ("safe");
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    void TearDown() override { vltn::libraryFolder().deleteRecursively(); }

    // An unreadable file gives "<missing>" rather than an empty string, so a test can tell a lost
    // file from an empty one. The size is passed along, so zero bytes inside the file survive the
    // comparison.
    std::string contents (const juce::String& name) const
    {
        juce::MemoryBlock data;
        if (!folder.getChildFile (name).loadFileAsData (data))
            return "<missing>";
        return std::string (static_cast<const char*> (data.getData()), data.getSize());
    }

    // Lists hidden files and folders as well, since the temporaries begin with a dot. Sorting with
    // case respected makes the result independent of the order in which the directory is read.
    juce::StringArray files() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    juce::File folder;
};
} // namespace

TEST_F (SafeFile, WritesAndReplacesExactBytes)
{
    const auto target = folder.getChildFile ("data.txt");
    // The count 14 covers the zero byte and the five letters after it; without it the string would
    // end after "two", at 8 bytes.
    const std::string first ("one\r\ntwo\0three", 14);
    ASSERT_TRUE (vltn::replaceFileAtomically (target, first.data(), first.size()));
    EXPECT_EQ (contents ("data.txt"), first);

    // One byte over fourteen: nothing of the longer content may remain behind it.
    ASSERT_TRUE (vltn::replaceFileAtomically (target, "x", 1));
    EXPECT_EQ (contents ("data.txt"), "x");

    // A null pointer is accepted together with a length of zero and gives an empty file.
    ASSERT_TRUE (vltn::replaceFileAtomically (target, nullptr, 0));
    EXPECT_EQ (contents ("data.txt"), "");
    EXPECT_EQ (files(), juce::StringArray ({"data.txt"}));
}

TEST_F (SafeFile, FailureLeavesTheOldFileAndNoTemporary)
{
    const auto target = folder.getChildFile ("data.txt");
    ASSERT_TRUE (vltn::replaceFileAtomically (target, "old", 3));

    const std::string big (4096, 'n');
    {
        // 4096 bytes do not fit under a limit of 1000, so the write fails after the target already
        // exists. The inner scope keeps the limit to this one call.
        vltn::test::FileSizeLimit limit (1000);
        ASSERT_TRUE (limit.active());
        EXPECT_FALSE (vltn::replaceFileAtomically (target, big.data(), big.size()));
    }
    EXPECT_EQ (contents ("data.txt"), "old");
    EXPECT_EQ (files(), juce::StringArray ({"data.txt"}));

    // A missing folder, or a folder where the file should be, fails the same way.
    EXPECT_FALSE (vltn::replaceFileAtomically (folder.getChildFile ("absent/data.txt"), "x", 1));
    ASSERT_TRUE (folder.getChildFile ("dir").createDirectory().wasOk());
    // The folder must survive the refusal, which is why "dir" is in the listing below.
    EXPECT_FALSE (vltn::replaceFileAtomically (folder.getChildFile ("dir"), "x", 1));
    EXPECT_EQ (files(), juce::StringArray ({"data.txt", "dir"}));
}

TEST_F (SafeFile, TemporaryNamesAreRecognised)
{
    // A name needs the leading dot, the prefix and the ".tmp" ending together; the first two names
    // after this one lack one of them each.
    EXPECT_TRUE (vltn::isTemporaryFileName (".trell-12-3.tmp"));
    EXPECT_FALSE (vltn::isTemporaryFileName ("trell-12-3.tmp"));
    EXPECT_FALSE (vltn::isTemporaryFileName (".trell-12-3.veltane"));
    EXPECT_FALSE (vltn::isTemporaryFileName ("Pad.veltane"));
}

TEST_F (SafeFile, RegularFileTestFollowsLinksAndLimitsSize)
{
    const auto small = folder.getChildFile ("small");
    ASSERT_TRUE (small.replaceWithText ("12345"));
    // The limit is inclusive: five bytes pass with 5 and fail with 4.
    EXPECT_TRUE (vltn::isRegularFileNoLargerThan (small, 5));
    EXPECT_FALSE (vltn::isRegularFileNoLargerThan (small, 4));
    // 1 << 20 is far more than needed, so this and the next two refusals come from what the path
    // is, not from its size.
    EXPECT_FALSE (vltn::isRegularFileNoLargerThan (folder, 1 << 20));
    EXPECT_FALSE (vltn::isRegularFileNoLargerThan (folder.getChildFile ("absent"), 1 << 20));
    EXPECT_FALSE (vltn::isRegularFileNoLargerThan (juce::File ("/dev/null"), 1 << 20));

    const auto link = folder.getChildFile ("link");
    ASSERT_TRUE (small.createSymbolicLink (link, false));
    EXPECT_TRUE (vltn::isRegularFileNoLargerThan (link, 5));
}

TEST_F (SafeFile, BoundedReadTakesOnlyRegularFilesWithinTheLimit)
{
    const auto small = folder.getChildFile ("small");
    ASSERT_TRUE (small.replaceWithText ("12345"));
    juce::MemoryBlock bytes;
    EXPECT_TRUE (vltn::readRegularFileNoLargerThan (small, 5, bytes));
    EXPECT_EQ (bytes, juce::MemoryBlock ("12345", 5));

    for (const auto& [file, limit] :
         std::initializer_list<std::pair<juce::File, juce::int64>>{{small, 4},
                                                                   {folder, 1 << 20},
                                                                   {folder.getChildFile ("absent"), 1 << 20},
                                                                   {juce::File ("/dev/zero"), 1 << 20},
                                                                   // Listed as an empty regular file, yet it reads as more: the
                                                                   // size seen before the read does not bound what is read.
                                                                   {juce::File ("/proc/self/status"), 8}})
    {
        SCOPED_TRACE (file.getFullPathName());
        juce::MemoryBlock refused;
        EXPECT_FALSE (vltn::readRegularFileNoLargerThan (file, limit, refused));
        // One byte past the limit is enough to know that a file is too large, so with a limit of 8
        // at most 9 bytes may be read. This also makes the read of /dev/zero end.
        EXPECT_LE (refused.getSize(), (size_t) limit + 1);
    }
}

TEST_F (SafeFile, StaleTemporaryFilesGoAndNothingElse)
{
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (61 + 5);
    const auto outside = vltn::libraryFolder().getChildFile ("outside.txt");
    ASSERT_TRUE (outside.replaceWithText ("mine"));
    ASSERT_TRUE (outside.setLastModificationTime (old));
    // Two names match the temporary pattern. "keep.tmp" has only the ending and ".trell-notes.txt"
    // only the prefix.
    for (const auto* name : {".trell-5-1.tmp", ".trell-5-2.tmp", "keep.tmp", ".trell-notes.txt"})
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));
    // ".trell-5-2.tmp" is left out and stays new, as the file of a save in progress would be.
    for (const auto* name : {".trell-5-1.tmp", "keep.tmp", ".trell-notes.txt"})
        ASSERT_TRUE (folder.getChildFile (name).setLastModificationTime (old));
    ASSERT_TRUE (folder.getChildFile (".trell-5-3.tmp").createDirectory().wasOk());
    ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile (".trell-5-4.tmp"), false));
    // Access and modification time, both an hour back. AT_SYMLINK_NOFOLLOW ages the link itself,
    // so the folder and the link are old enough to go and can survive only because they are not
    // regular files.
    const timespec aged[2] = {{std::time (nullptr) - 3600, 0}, {std::time (nullptr) - 3600, 0}};
    for (const auto* name : {".trell-5-3.tmp", ".trell-5-4.tmp"})
        ASSERT_EQ (::utimensat (AT_FDCWD, folder.getChildFile (name).getFullPathName().toRawUTF8(), aged, AT_SYMLINK_NOFOLLOW),
                   0);

    vltn::removeStaleTemporaryFiles (folder);
    // Only ".trell-5-1.tmp" is gone: it alone is old, regular and named like a temporary.
    EXPECT_EQ (files(),
               juce::StringArray ({".trell-5-2.tmp", ".trell-5-3.tmp", ".trell-5-4.tmp", ".trell-notes.txt", "keep.tmp"}));
    EXPECT_EQ (outside.loadFileAsString(), "mine");
    vltn::removeStaleTemporaryFiles (folder.getChildFile ("missing")); // no folder: nothing to do
}
