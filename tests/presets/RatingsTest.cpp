/*
 * Exercises the ratings store against a real file, from single verdicts up to two processes
 * writing at once. A store loads the file when it is built, and each accepted set() merges what
 * others have written since and rewrites the whole file. Most tests therefore compare the exact
 * bytes on disk, then build a second store to see what a later start would read. Some put
 * contents, pipes or links in place by hand to show what is skipped, and what is refused and left
 * untouched.
 */
#include "presets/Ratings.h"

#include "base/SafeText.h"
#include "presets/LibraryFolder.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/Slowdown.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Verdict = vltn::Ratings::Verdict;

// Deletes the library folder before and after every test. The folder lies under HOME, so the tests
// need a HOME whose library folder may be lost.
class Ratings : public ::testing::Test
{
protected:
    void SetUp() override { vltn::libraryFolder().deleteRecursively(); }
    void TearDown() override { vltn::libraryFolder().deleteRecursively(); }

    static juce::File ratingsFile() { return vltn::libraryFolder().getChildFile ("ratings.tsv"); }

    // Reads raw bytes so that line ends and encoding are compared exactly. The marker for a
    // missing file keeps it apart from an empty one.
    static std::string bytes()
    {
        juce::MemoryBlock data;
        if (!ratingsFile().loadFileAsData (data))
            return "<missing>";
        return std::string (static_cast<const char*> (data.getData()), data.getSize());
    }

    // Writes past the store, which makes it possible to set up contents that the store itself
    // would not produce.
    static void writeBytes (const std::string& text)
    {
        ASSERT_TRUE (vltn::libraryFolder().createDirectory().wasOk());
        ASSERT_TRUE (ratingsFile().replaceWithData (text.data(), text.size()));
    }
};
} // namespace

TEST_F (Ratings, FileLiesInTheLibraryFolder)
{
    const auto home = juce::File (juce::String (::getenv ("HOME")));
    EXPECT_EQ (vltn::Ratings().file(), home.getChildFile (".config/VELTANE Trell/ratings.tsv"));
    EXPECT_EQ (&vltn::ratings(), &vltn::ratings());
}

TEST_F (Ratings, EverySetRewritesTheWholeFileInNameOrder)
{
    vltn::Ratings store;
    EXPECT_TRUE (store.verdicts().empty());

    store.set ("Zeta", Verdict::up);
    EXPECT_EQ (bytes(), "Zeta\t+1\r\n");

    store.set ("alpha", Verdict::down);
    store.set ("Beta", Verdict::up);
    store.set ("Mu", Verdict::up);
    // Capitals have lower code points than small letters, so "alpha" comes after "Zeta".
    EXPECT_EQ (bytes(), "Beta\t+1\r\nMu\t+1\r\nZeta\t+1\r\nalpha\t-1\r\n");

    store.set ("Beta", Verdict::up); // the same verdict again clears it
    store.set ("Mu", Verdict::down); // a different one replaces it
    EXPECT_EQ (bytes(), "Mu\t-1\r\nZeta\t+1\r\nalpha\t-1\r\n");
    EXPECT_EQ (store.get ("Beta"), Verdict::none);
    EXPECT_EQ (store.get ("Mu"), Verdict::down);
    EXPECT_EQ (store.verdicts().count ("Beta"), 1u); // a cleared name keeps its entry
    EXPECT_EQ (store.count (Verdict::up), 1);
    EXPECT_EQ (store.count (Verdict::down), 2);
    EXPECT_EQ (store.count (Verdict::none), 1);

    store.set ("Mu", Verdict::down);
    store.set ("Zeta", Verdict::up);
    store.set ("alpha", Verdict::down);
    // Each repeated verdict clears its name. With nothing left to store, the file is not deleted
    // but holds a single line end.
    EXPECT_EQ (bytes(), "\r\n");
    // All four names stay as entries without a verdict, so they still count under none.
    EXPECT_EQ (store.count (Verdict::none), 4);
}

TEST_F (Ratings, NamesKeepTheirBytesAndOrderByCodePoint)
{
    vltn::Ratings store;
    const auto accented = juce::String::fromUTF8 ("\xc3\x89toile");
    store.set ("  Two Spaces ", Verdict::up);
    store.set (accented, Verdict::down);
    store.set ("zed", Verdict::up);
    store.set ("Zed", Verdict::down);
    // The accented capital starts with the byte C3, above every ASCII letter, so it comes last.
    // The spaces around the first name are part of it and are not trimmed.
    EXPECT_EQ (bytes(), "  Two Spaces \t+1\r\nZed\t-1\r\nzed\t+1\r\n\xc3\x89toile\t-1\r\n");

    vltn::Ratings again;
    EXPECT_EQ (again.get ("  Two Spaces "), Verdict::up);
    EXPECT_EQ (again.get (accented), Verdict::down);
}

TEST_F (Ratings, SettingNoneOnAnUnknownNameWritesNothing)
{
    vltn::Ratings store;
    store.set ("Nobody", Verdict::none);
    EXPECT_EQ (store.get ("Nobody"), Verdict::none);
    EXPECT_FALSE (ratingsFile().exists());
}

TEST_F (Ratings, NamesWithControlCharactersAndUnknownVerdictsAreNotStored)
{
    vltn::Ratings store;
    // A tab divides name from verdict and a line break ends an entry, so a name holding either
    // could not be read back as the same name. The bell shows that other control characters are
    // refused too.
    for (const auto* name : {"Tab\tInside", "Line\nBreak", "Carriage\rReturn", "Bell\x07"})
    {
        store.set (name, Verdict::up);
        EXPECT_EQ (store.get (name), Verdict::none) << name;
    }
    // 7 matches no verdict, so neither an entry nor a file comes of it.
    store.set ("Unknown Verdict", static_cast<Verdict> (7));
    EXPECT_TRUE (store.verdicts().empty());
    EXPECT_FALSE (ratingsFile().exists());
}

TEST_F (Ratings, LoadSkipsOddLinesAndLeavesTheFileAlone)
{
    // Ten lines, of which three names survive. Blanks around the verdict are dropped but those
    // before the name stay. A lone \n or \r ends a line as \r\n does, and the last line needs no
    // end. "Twice" appears twice and the later verdict wins. Lines without a tab, with a tab too
    // many, with an empty name, an unsigned verdict or a control character are skipped.
    const std::string text = "  Two Spaces\t +1 \r\n"
                             "NoTab\r\n"
                             "\tLeading Tab\t+1\r\n"
                             "Unsigned\t1\r\n"
                             "Twice\t+1\n"
                             "Twice\t-1\r"
                             "Split\tName\t+1\r\n"
                             "Bell\x07\t+1\r\n"
                             "\r\n"
                             "Copper Suitcase\t-1";
    writeBytes (text);

    vltn::Ratings store;
    EXPECT_EQ (store.get ("  Two Spaces"), Verdict::up);
    EXPECT_EQ (store.get ("Twice"), Verdict::down);
    EXPECT_EQ (store.get ("Copper Suitcase"), Verdict::down);
    EXPECT_EQ (store.verdicts().size(), 3u);
    EXPECT_EQ (bytes(), text); // nothing moved, so nothing was rewritten

    // The next change drops the skipped lines.
    store.set ("Twice", Verdict::down);
    // "Twice" was already rated down, so the same verdict again clears it and its line goes too.
    // The blanks around the first verdict are not written back.
    EXPECT_EQ (bytes(), "  Two Spaces\t+1\r\nCopper Suitcase\t-1\r\n");
}

TEST_F (Ratings, LoadMovesOldNamesOneStepAndRewrites)
{
    // Three old names: "Honey Basin" becomes "Floating Choir" and "Tin Tine" becomes "Honey
    // Alcove", while "Amber Cabinet" has a verdict that cannot be read, so its line is dropped.
    writeBytes ("Honey Basin\t+1\r\nTin Tine\t-1\r\nAmber Cabinet\tbad\r\n");
    vltn::Ratings store;
    EXPECT_EQ (store.get ("Floating Choir"), Verdict::up);
    EXPECT_EQ (store.get ("Honey Basin"), Verdict::none);
    EXPECT_EQ (store.get ("Honey Alcove"), Verdict::down); // one step, not on to "Mellow Lattice"
    EXPECT_EQ (store.get ("Mellow Lattice"), Verdict::none);
    EXPECT_EQ (store.get ("Copper Suitcase"), Verdict::none); // a bad value moves nothing
    EXPECT_EQ (bytes(), "Floating Choir\t+1\r\nHoney Alcove\t-1\r\n");

    // The verdict now sits under a current preset's name and stays there at every later load.
    vltn::Ratings later;
    EXPECT_EQ (later.get ("Honey Alcove"), Verdict::down);
    EXPECT_EQ (later.get ("Mellow Lattice"), Verdict::none);
    EXPECT_EQ (bytes(), "Floating Choir\t+1\r\nHoney Alcove\t-1\r\n");
}

TEST_F (Ratings, OnlyARegularFileIsRead)
{
    ASSERT_TRUE (vltn::libraryFolder().createDirectory().wasOk());
    ASSERT_EQ (::mkfifo (ratingsFile().getFullPathName().toRawUTF8(), 0600), 0);
    vltn::Ratings fromPipe; // would block forever if the pipe were opened
    EXPECT_TRUE (fromPipe.verdicts().empty());
    // The pipe has to go before writeBytes can put an ordinary file under the same name.
    ratingsFile().deleteFile();

    std::string huge (4 * 1024 * 1024, 'x');
    // A valid line stands at the front, so an empty store shows that a file this large is refused
    // as a whole and not read up to some limit.
    huge = "Copper Suitcase\t+1\r\n" + huge;
    writeBytes (huge);
    vltn::Ratings fromHugeFile;
    EXPECT_TRUE (fromHugeFile.verdicts().empty());
}

TEST_F (Ratings, FailedWriteKeepsTheOldFile)
{
    vltn::Ratings store;
    store.set ("Kept", Verdict::up);
    ASSERT_EQ (bytes(), "Kept\t+1\r\n");

    {
        // The old file takes 9 bytes and fits within 12; both entries together would take 54, so
        // the write has to fail partway. The block ends the limit before the checks that follow.
        vltn::test::FileSizeLimit limit (12);
        ASSERT_TRUE (limit.active());
        store.set ("A much longer name than the limit allows", Verdict::down);
        EXPECT_FALSE (store.save());
    }

    EXPECT_EQ (bytes(), "Kept\t+1\r\n");
    // The verdict stays in memory after the failed write, which is why the save() at the end can
    // still store it.
    EXPECT_EQ (store.get ("A much longer name than the limit allows"), Verdict::down);
    juce::StringArray names;
    for (const auto& f : vltn::libraryFolder().findChildFiles (juce::File::findFiles, false, "*"))
        names.add (f.getFileName());
    names.sort (false);
    // The lock file stays in the folder between saves and is expected here; a leftover temporary
    // file would add a third name.
    EXPECT_EQ (names, juce::StringArray ({".ratings.lock", "ratings.tsv"})); // no temporary file left
    EXPECT_TRUE (store.save());
}

TEST_F (Ratings, AFileThatCannotBeReadIsNeverWrittenOver)
{
    // Each used to be replaced by a one-line file at the next rating.
    struct Case
    {
        const char* label;
        std::function<void()> make;
    };
    const std::string huge = "Copper Suitcase\t+1\r\n" + std::string (4 * 1024 * 1024, 'x');
    const auto path = ratingsFile().getFullPathName().toStdString();
    // Each make function runs inside the loop, after the folder has been emptied, so no case meets
    // what the one before it left.
    const Case cases[] = {
        {"larger than the limit", [&] { writeBytes (huge); }},
        {"a pipe", [&] { ASSERT_EQ (::mkfifo (path.c_str(), 0600), 0); }},
        {"a folder", [&] { ASSERT_TRUE (ratingsFile().createDirectory().wasOk()); }},
        {"a link to itself", [&] { ASSERT_EQ (::symlink (path.c_str(), path.c_str()), 0); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        vltn::libraryFolder().deleteRecursively();
        ASSERT_TRUE (vltn::libraryFolder().createDirectory().wasOk());
        c.make();
        struct stat before
        {
        };
        // lstat looks at the entry itself. stat would follow the link that points to itself and
        // fail.
        ASSERT_EQ (::lstat (path.c_str(), &before), 0);

        ::testing::internal::CaptureStderr();
        vltn::Ratings store;
        // Two ratings, so that the single message checked below covers a repeated refusal and not
        // just the first.
        store.set ("Night Pad", Verdict::up);
        store.set ("Tin Tine", Verdict::down);
        const auto said = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ (store.get ("Night Pad"), Verdict::up); // kept for the session
        EXPECT_EQ (store.get ("Tin Tine"), Verdict::down);
        EXPECT_FALSE (store.save());
        struct stat after
        {
        };
        ASSERT_EQ (::lstat (path.c_str(), &after), 0);
        // Replacing a file by renaming a new one over it gives the path another inode, so an equal
        // inode, mode and size mean that the entry was neither replaced nor written to.
        EXPECT_EQ (after.st_ino, before.st_ino);
        EXPECT_EQ (after.st_mode, before.st_mode);
        EXPECT_EQ (after.st_size, before.st_size);
        EXPECT_NE (said.find (path), std::string::npos) << said;
        // The first line end is also the last character, so the output is exactly one line.
        EXPECT_EQ (said.find ('\n'), said.size() - 1) << said; // said once
    }
    vltn::libraryFolder().deleteRecursively();
}

TEST_F (Ratings, TwoInstancesOnOneFolderKeepEachOthersVerdicts)
{
    // Each store loads before the other rates, as two instances started together do.
    vltn::Ratings a, b;
    a.set ("Alpha", Verdict::up);
    // This write takes in "Alpha" from the file as rated up. That is why b's later up for "Alpha"
    // counts as a repeat and clears it, although b never rated that name before.
    b.set ("Beta", Verdict::down);
    a.set ("Gamma", Verdict::up);
    EXPECT_EQ (bytes(), "Alpha\t+1\r\nBeta\t-1\r\nGamma\t+1\r\n");
    EXPECT_EQ (a.get ("Beta"), Verdict::down); // a store that writes also learns the others' verdicts

    // The verdict given now is the newest for its name, however old the store's others are: b
    // clears "Alpha", and a, which still holds it as rated up, does not bring it back.
    b.set ("Alpha", Verdict::up);
    // By now a has learnt "Beta" as rated down, so up replaces that verdict. The same write finds
    // "Alpha" gone from the file and clears it in a.
    a.set ("Beta", Verdict::up);
    EXPECT_EQ (bytes(), "Beta\t+1\r\nGamma\t+1\r\n");
    EXPECT_EQ (a.get ("Alpha"), Verdict::none);
    EXPECT_EQ (a.verdicts().count ("Alpha"), 1u); // cleared elsewhere, it keeps its entry
}

TEST_F (Ratings, TwoProcessesRatingAtOnceLoseNothing)
{
    // Without a lock around the read and the write, two saves that read the same old file each
    // write it back with only their own new verdict.
    ASSERT_TRUE (vltn::libraryFolder().createDirectory().wasOk());
    constexpr int numEach = 60;
    // Releases both children together in every round, so their saves meet 60 times and not merely
    // once at the start.
    vltn::test::ProcessBarrier barrier (2);
    ASSERT_TRUE (barrier.made());
    auto rater = [&barrier] (const char* prefix)
    {
        return [&barrier, prefix]
        {
            // Built inside the child, so each process has a store of its own and shares nothing
            // with the other but the folder.
            vltn::Ratings store;
            for (int i = 0; i < numEach; ++i)
            {
                barrier.wait();
                store.set (prefix + juce::String (i), Verdict::up);
            }
            return 0;
        };
    };
    vltn::test::ForkedChild first (rater ("First ")), second (rater ("Second "));
    ASSERT_TRUE (first.started() && second.started());
    EXPECT_TRUE (vltn::test::exitedCleanly (first.wait()));
    EXPECT_TRUE (vltn::test::exitedCleanly (second.wait()));

    // The children's stores end with their processes, so only the file can tell what was kept. The
    // prefixes make all names differ, and 2 * 60 = 120 must be there.
    const vltn::Ratings after;
    EXPECT_EQ (after.count (Verdict::up), 2 * numEach);
}

TEST_F (Ratings, NamesStayValidText)
{
    vltn::Ratings store;
    // 0xDC00 is half of a surrogate pair. Alone it has no valid UTF-8 form, so the name is refused
    // before anything is written.
    const auto lone = juce::String ("Solo ") + juce::String::charToString ((juce::juce_wchar) 0xDC00);
    store.set (lone, Verdict::up);
    EXPECT_EQ (store.get (lone), Verdict::none);
    EXPECT_FALSE (ratingsFile().exists());

    // Bytes that are not UTF-8 arrive as U+FFFD and go back out as valid UTF-8.
    writeBytes ("Bad\xC3(Name\t+1\r\nZed\t-1\r\n");
    // C3 opens a two-byte sequence, but "(" cannot continue it. Only that one byte turns into
    // U+FFFD, which is EF BF BD in UTF-8, and the bracket stays.
    vltn::Ratings read;
    EXPECT_EQ (read.get (juce::String::fromUTF8 ("Bad\xEF\xBF\xBD(Name")), Verdict::up);
    // Changing another name rewrites the whole file, and with it the repaired one.
    read.set ("Zed", Verdict::up);
    EXPECT_EQ (bytes(), "Bad\xEF\xBF\xBD(Name\t+1\r\nZed\t+1\r\n");
}

TEST_F (Ratings, StartRemovesOnlyStaleTemporaryFiles)
{
    writeBytes ("Zed\t-1\r\n");
    const auto stale = vltn::libraryFolder().getChildFile (".trell-9-1.tmp");
    const auto young = vltn::libraryFolder().getChildFile (".trell-9-2.tmp");
    ASSERT_TRUE (stale.replaceWithText ("Half\t+"));
    ASSERT_TRUE (young.replaceWithText ("Saving\t+1"));
    // At 90 seconds old this file counts as left behind. The other was written a moment ago and
    // might belong to a save still going on in another instance, so it must stay.
    ASSERT_TRUE (stale.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (90)));

    vltn::Ratings store;
    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (young.existsAsFile());
    EXPECT_EQ (store.get ("Zed"), Verdict::down);
}

TEST_F (Ratings, ARatingTakesTimeForWhatItWrites)
{
    // Building the file line by line grew its text by one line at a time: 3 s per rating with
    // 100,000 stored. The bound is loose on purpose (the target is 50 ms).
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "Name " + std::to_string (i) + "\t+1\r\n";
    writeBytes (text);
    vltn::Ratings store;
    ASSERT_EQ (store.count (Verdict::up), 100000);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    // One changed verdict still writes all 100,000 lines, so the time covers a full rewrite.
    store.set ("Name 7", Verdict::down);
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_LT (took, 250.0 * vltn::test::slowdown);
    // New stores read the file again, which shows that the timed call really had it written: one
    // name is down and 99,999 are still up.
    EXPECT_EQ (vltn::Ratings().get ("Name 7"), Verdict::down);
    EXPECT_EQ (vltn::Ratings().count (Verdict::up), 99999);
}
