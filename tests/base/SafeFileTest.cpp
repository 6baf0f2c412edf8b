/*
 * Exercises the atomic writers, the bounded reader and the clean-up of temporary files on a real
 * folder. The fixture hands every test an empty folder; the writing tests then compare both the
 * bytes of the target and the names left in the folder, so a forgotten temporary file fails a test
 * just as wrong data does. Two cases that might hang or kill the process run in a forked child,
 * and the parent judges its exit status. Pipes, renameat2 and the /proc paths tie the tests to
 * Linux.
 */
#include "base/SafeFile.h"

#include "tests/support/FileSizeLimit.h"
#include "tests/support/ForkedChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
/** A scratch folder in the test's temporary home. */
juce::File scratch() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("scratch"); }

// Holds the folder under test, one level below scratch(), so that a test can also put files
// outside it.
class SafeFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = scratch().getChildFile ("safe");
        // An interrupted run may have left files here, and the listings compared below must start
        // from nothing.
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    // Removes the parent, not just the folder, because a test may have put a file beside it.
    void TearDown() override { scratch().deleteRecursively(); }

    // Returns "<missing>" when the file can't be loaded, which keeps a missing file apart from an
    // empty one. The explicit size preserves zero bytes.
    std::string contents (const juce::String& name) const
    {
        juce::MemoryBlock data;
        if (!folder.getChildFile (name).loadFileAsData (data))
            return "<missing>";
        return std::string (static_cast<const char*> (data.getData()), data.getSize());
    }

    // Hidden entries are listed too, as no flag leaves them out; the temporary names begin with a
    // dot and would otherwise go unseen. Sorting is needed because a folder is read in no fixed
    // order.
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
    // The length is spelled out because the literal holds a zero byte: without it the string would
    // end after "two", at 8 bytes instead of 14.
    const std::string first ("one\r\ntwo\0three", 14);
    ASSERT_TRUE (vltn::replaceFileAtomically (target, first.data(), first.size()));
    EXPECT_EQ (contents ("data.txt"), first);

    // Going from 14 bytes to 1 would expose a tail of the old contents.
    ASSERT_TRUE (vltn::replaceFileAtomically (target, "x", 1));
    EXPECT_EQ (contents ("data.txt"), "x");

    // A null pointer is accepted with size 0 and gives an empty file, not a missing one.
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
        // The guard lives only in this block, and 4096 bytes against 1000 make the write itself
        // fail, after the target already exists.
        vltn::test::FileSizeLimit limit (1000);
        ASSERT_TRUE (limit.active());
        EXPECT_FALSE (vltn::replaceFileAtomically (target, big.data(), big.size()));
    }
    EXPECT_EQ (contents ("data.txt"), "old");
    EXPECT_EQ (files(), juce::StringArray ({"data.txt"}));

    // A missing folder, or a folder where the file should be, fails the same way.
    EXPECT_FALSE (vltn::replaceFileAtomically (folder.getChildFile ("absent/data.txt"), "x", 1));
    ASSERT_TRUE (folder.getChildFile ("dir").createDirectory().wasOk());
    EXPECT_FALSE (vltn::replaceFileAtomically (folder.getChildFile ("dir"), "x", 1));
    // Neither refused call left a temporary file, and the folder "dir" is still there.
    EXPECT_EQ (files(), juce::StringArray ({"data.txt", "dir"}));
}

// The leading dot, the prefix and the ending all count: the second name lacks only the dot, the
// third differs only in its ending.
TEST_F (SafeFile, TemporaryNamesAreRecognised)
{
    EXPECT_TRUE (vltn::isTemporaryFileName (".trell-12-3.tmp"));
    EXPECT_FALSE (vltn::isTemporaryFileName ("trell-12-3.tmp"));
    EXPECT_FALSE (vltn::isTemporaryFileName (".trell-12-3.veltane"));
    EXPECT_FALSE (vltn::isTemporaryFileName ("Pad.veltane"));
}

TEST_F (SafeFile, BoundedReadTakesOnlyRegularFilesWithinTheLimit)
{
    const auto small = folder.getChildFile ("small");
    // Five bytes: a limit of 5 accepts the file and a limit of 4, further down, refuses it, so the
    // limit is inclusive.
    ASSERT_TRUE (small.replaceWithText ("12345"));
    const auto link = folder.getChildFile ("link");
    // A link to a regular file counts as the file it leads to.
    ASSERT_TRUE (small.createSymbolicLink (link, false));
    for (const auto& file : {small, link})
    {
        juce::MemoryBlock bytes ("x", 1);
        EXPECT_TRUE (vltn::readRegularFileNoLargerThan (file, 5, bytes));
        EXPECT_EQ (bytes, juce::MemoryBlock ("x12345", 6)); // appended
    }

    const auto pipe = folder.getChildFile ("pipe");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    for (const auto& [file, limit] :
         std::initializer_list<std::pair<juce::File, juce::int64>>{{small, 4},
                                                                   {folder, 1 << 20},
                                                                   {folder.getChildFile ("absent"), 1 << 20},
                                                                   {pipe, 1 << 20}, // opened, it would wait for a writer
                                                                   {juce::File ("/dev/null"), 1 << 20},
                                                                   {juce::File ("/dev/zero"), 1 << 20},
                                                                   // Listed as empty regular files, yet made as they are
                                                                   // read: such a read may never end (/proc/kmsg).
                                                                   {juce::File ("/proc/self/status"), 8},
                                                                   {juce::File ("/proc/self/status"), 1 << 20},
                                                                   {juce::File ("/sys/kernel/uevent_seqnum"), 1 << 20}})
    {
        SCOPED_TRACE (file.getFullPathName() + " " + juce::String (limit));
        // The block starts with one byte so that a refusal which cleared it, or left part of a
        // read in it, would show.
        juce::MemoryBlock refused ("x", 1);
        EXPECT_FALSE (vltn::readRegularFileNoLargerThan (file, limit, refused));
        EXPECT_EQ (refused, juce::MemoryBlock ("x", 1));
    }
}

TEST_F (SafeFile, AFileSwappedForAPipeAfterALookIsNeverOpenedAsOne)
{
    // The name flips between a regular file and a pipe as fast as the kernel swaps them; a reader
    // that checks the name and then opens it waits for ever on a pipe without writer.
    const auto path = folder.getChildFile ("flipping").getFullPathName();
    // Both names must exist before the swapping starts, since an exchange needs two existing
    // entries.
    const auto spare = folder.getChildFile ("spare").getFullPathName();
    ASSERT_TRUE (juce::File (path).replaceWithText ("regular"));
    ASSERT_EQ (::mkfifo (spare.toRawUTF8(), 0600), 0);

    // The reader is a separate process because an open that waits on a pipe would stall the whole
    // test, including the loop that swaps the names.
    vltn::test::ForkedChild reader (
        [&]
        {
            for (int i = 0; i < 3000; ++i)
            {
                juce::MemoryBlock bytes;
                // A refusal is a valid outcome, as the name may be the pipe at that moment. Only a
                // successful read with other bytes is an error.
                if (vltn::readRegularFileNoLargerThan (juce::File (path), 100, bytes) &&
                    bytes != juce::MemoryBlock ("regular", 7))
                    return 1;
            }
            return 0;
        },
        10);
    ASSERT_TRUE (reader.started());
    // RENAME_EXCHANGE swaps both names in one step, so the path is at no time absent and each
    // attempt meets either the file or the pipe. The swapping goes on until the child has ended.
    while (!reader.ended())
        ASSERT_EQ (::renameat2 (AT_FDCWD, path.toRawUTF8(), AT_FDCWD, spare.toRawUTF8(), RENAME_EXCHANGE), 0);
    EXPECT_TRUE (vltn::test::exitedCleanly (reader.status())) << "status " << reader.status();
}

TEST_F (SafeFile, AWritePastAFileSizeLimitFailsAndTheProcessLives)
{
    const auto target = folder.getChildFile ("data.txt");
    ASSERT_TRUE (vltn::replaceFileAtomically (target, "old", 3));

    // Only the limit is set here: the signal it raises must already be ignored by the process.
    vltn::test::ForkedChild saver (
        [&]
        {
            // Only the soft limit is lowered. A write that starts at the limit raises SIGXFSZ,
            // which ends a process by default; with the signal ignored, the write returns an error
            // instead, and that is what the save has to report.
            const rlimit limit{1000, RLIM_INFINITY};
            if (::setrlimit (RLIMIT_FSIZE, &limit) != 0)
                return 2;
            const std::string big (4096, 'n');
            // The child's codes tell the outcomes apart: 0 for the expected refusal, 1 for a save
            // that claimed success, 2 for a limit that could not be set.
            return vltn::replaceFileAtomically (target, big.data(), big.size()) ? 1 : 0;
        });
    ASSERT_TRUE (saver.started());
    const auto status = saver.wait();
    EXPECT_TRUE (vltn::test::exitedCleanly (status)) << "status " << status;
    EXPECT_EQ (contents ("data.txt"), "old");
    EXPECT_EQ (files(), juce::StringArray ({"data.txt"}));
}

TEST_F (SafeFile, ANewFileNeverReplacesAnything)
{
    const auto target = folder.getChildFile ("new.txt");
    EXPECT_EQ (vltn::createFileAtomically (target, "first", 5), vltn::Created::yes);
    EXPECT_EQ (contents ("new.txt"), "first");

    // What a check found free may be taken by the time the file is placed: it stays as it is.
    EXPECT_EQ (vltn::createFileAtomically (target, "second", 6), vltn::Created::nameTaken);
    EXPECT_EQ (contents ("new.txt"), "first");
    // A dangling link occupies its name although the file it points to does not exist. A check
    // that follows links would call the name free.
    ASSERT_EQ (::symlink ("nowhere", folder.getChildFile ("dangling").getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (vltn::createFileAtomically (folder.getChildFile ("dangling"), "x", 1), vltn::Created::nameTaken);
    // Writing through the link would have created its target.
    EXPECT_FALSE (folder.getChildFile ("nowhere").exists());

    EXPECT_EQ (vltn::createFileAtomically (folder.getChildFile ("absent/new.txt"), "x", 1), vltn::Created::failed);
    {
        // Four bytes against a limit of three: one byte too many is enough to fail.
        vltn::test::FileSizeLimit limit (3);
        ASSERT_TRUE (limit.active());
        EXPECT_EQ (vltn::createFileAtomically (folder.getChildFile ("big.txt"), "four", 4), vltn::Created::failed);
    }
    EXPECT_EQ (files(), juce::StringArray ({"dangling", "new.txt"}));
}

TEST_F (SafeFile, StaleTemporaryFilesGoAndNothingElse)
{
    // 66 seconds back. The files given this time are old enough to go if their name and kind match
    // as well.
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (61 + 5);
    const auto outside = scratch().getChildFile ("outside.txt");
    ASSERT_TRUE (outside.replaceWithText ("mine"));
    ASSERT_TRUE (outside.setLastModificationTime (old));
    // Two names fit the pattern, one has only the ending and one only the beginning.
    // ".trell-5-2.tmp" is not aged below, so its recent time alone must save it.
    for (const auto* name : {".trell-5-1.tmp", ".trell-5-2.tmp", "keep.tmp", ".trell-notes.txt"})
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));
    for (const auto* name : {".trell-5-1.tmp", "keep.tmp", ".trell-notes.txt"})
        ASSERT_TRUE (folder.getChildFile (name).setLastModificationTime (old));
    ASSERT_TRUE (folder.getChildFile (".trell-5-3.tmp").createDirectory().wasOk());
    // The link has a matching name and leads to an old regular file, so judging it by its target
    // would mark it for removal.
    ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile (".trell-5-4.tmp"), false));
    // An hour old, set on the link itself through AT_SYMLINK_NOFOLLOW. Otherwise the folder and
    // the link could survive merely for being new, and not for being no regular files.
    const timespec aged[2] = {{std::time (nullptr) - 3600, 0}, {std::time (nullptr) - 3600, 0}};
    for (const auto* name : {".trell-5-3.tmp", ".trell-5-4.tmp"})
        ASSERT_EQ (::utimensat (AT_FDCWD, folder.getChildFile (name).getFullPathName().toRawUTF8(), aged, AT_SYMLINK_NOFOLLOW),
                   0);

    vltn::removeStaleTemporaryFiles (folder);
    // Only ".trell-5-1.tmp" is gone: it alone has the right name, the age and the kind.
    EXPECT_EQ (files(),
               juce::StringArray ({".trell-5-2.tmp", ".trell-5-3.tmp", ".trell-5-4.tmp", ".trell-notes.txt", "keep.tmp"}));
    EXPECT_EQ (outside.loadFileAsString(), "mine");
    vltn::removeStaleTemporaryFiles (folder.getChildFile ("missing")); // no folder: nothing to do
}
