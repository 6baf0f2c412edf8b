// Hostile things in the User folder and where the ratings file goes: the processor must still start
// (within a second), list only the good presets, and change nothing outside the library folder, even
// after it saved and rated. Each case runs the processor in a child process with its own HOME.

#include "tests/support/ChildProcess.h"
#include "tests/support/HostileInput.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Paths below one temporary root. The child gets home as its HOME, library sits under home and
// user under library, while outside is a sibling of home, so a change there means that the
// processor left its own tree.
struct Folders
{
    juce::File home, library, user, outside;
};

// One way to disturb the folders, with the result expected in the preset list. "Good" is left out
// of listed because the test adds it to each case itself.
struct Case
{
    const char* name;
    // Runs after the good preset and the outside files are written, so it can link to them, and
    // before the snapshot, so its own changes count as the starting state. An ASSERT that fails
    // inside ends the lambda, not the test body.
    std::function<void (const Folders&)> make;
    std::vector<std::string> listed; // user presets beside "Good", in list order
};

// GoogleTest finds this by argument type and prints the case's name in messages; without it the
// parameter would show as raw bytes.
void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

// Creates missing parent folders first. The bytes go out without text conversion, so the invalid
// UTF-8 and the CRLF line ends in the cases reach the disk as written. It returns void because a
// fatal ASSERT needs that.
void writeBytes (const juce::File& file, const std::string& bytes)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

// Takes its arguments in the order of ::symlink, target first. The target is stored as plain text
// and need not exist, which is what lets the cases make dangling and self-referring links. The
// folder of at must exist and its name must still be free.
void link (const std::string& target, const juce::File& at)
{
    ASSERT_EQ (::symlink (target.c_str(), at.getFullPathName().toRawUTF8()), 0);
}

// Everything about the files under folder that a write could change: kind, size, time, bytes.
std::map<std::string, std::string> snapshot (const juce::File& folder)
{
    // Keyed by path and sorted, so two snapshots compare equal whatever order the file system
    // lists the entries in.
    std::map<std::string, std::string> seen;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, true, "*",
                                                juce::File::FollowSymlinks::no))
    {
        // Zeroed at the start, so an entry whose lstat fails reads as zeros and not as leftover
        // stack memory.
        struct stat info
        {
        };
        ::lstat (f.getFullPathName().toRawUTF8(), &info);
        auto& entry = seen[f.getRelativePathFrom (folder).toStdString()];
        // The time goes down to nanoseconds, so rewriting a file with the very same bytes still
        // shows as a change.
        entry = std::to_string (info.st_mode) + " " + std::to_string (info.st_size) + " " + std::to_string (info.st_mtim.tv_sec) +
                "." + std::to_string (info.st_mtim.tv_nsec);
        // lstat describes a link itself, so links fail this test just as folders and pipes do.
        // Reading a pipe here could block the test.
        if (S_ISREG (info.st_mode))
            entry += " " + f.loadFileAsString().toStdString();
    }
    return seen;
}

class HostileFiles : public testing::TestWithParam<Case>
{
};

// Sets up the folders, lets the case disturb them, runs the probe to its end, then checks its
// report line by line and compares the outside folder with its earlier state.
TEST_P (HostileFiles, ProcessorStartsListsOnlyGoodPresetsAndTouchesNothingOutside)
{
    // This picks an unused name and creates nothing, so the folder has to be made next.
    const auto root = juce::File::createTempFile ("hostile");
    ASSERT_TRUE (root.createDirectory().wasOk());
    Folders f;
    f.home = root.getChildFile ("home");
    // The child learns about the library through HOME alone, so this path must match the one the
    // processor derives from it; otherwise "Good" would be absent from the list.
    f.library = f.home.getChildFile (".config/VELTANE Trell");
    f.user = f.library.getChildFile ("User");
    f.outside = root.getChildFile ("outside");
    // Present in each case, to show that a bad neighbour does not stop the good preset from being
    // listed.
    writeBytes (f.user.getChildFile ("good.veltane"), "<veltane name=\"Good\"><p id=\"cutoff\" v=\"2\"/></veltane>");
    writeBytes (f.outside.getChildFile ("secret.veltane"), "<veltane name=\"Secret\"/>");
    writeBytes (f.outside.getChildFile ("ratings.tsv"), "Tin Tine\t-1\r\n");
    ASSERT_TRUE (f.outside.getChildFile ("folder.veltane").createDirectory().wasOk());
    GetParam().make (f);
    const auto before = snapshot (f.outside);

    vltn::test::ChildProcess probe (TRELL_START_PROBE, {}, f.home.getFullPathName().toStdString());
    ASSERT_TRUE (probe.started());
    const int status = probe.waitForExit (20000); // a bound on a hang, far above the start limit
    // -1 means that the child had not ended in time. It must be ruled out before the wait macros
    // below read the status.
    ASSERT_NE (status, -1) << "still running: " << probe.output();
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status << ": " << probe.output();

    juce::StringArray lines;
    lines.addLines (juce::String (probe.output()));
    // Text without a number reads as 0, which would pass the time limit, so the check for the
    // prefix on the next line is what proves that a time was reported.
    const auto startMs = lines[0].fromFirstOccurrenceOf ("startMs ", false, false).getDoubleValue();
    EXPECT_TRUE (lines[0].startsWith ("startMs "));
    EXPECT_LT (startMs, 1000.0);

    std::vector<std::string> listed;
    for (const auto& line : lines)
        if (line.startsWith ("preset "))
            listed.push_back (line.substring (7).toStdString());
    // A copy, since the parameter is const. With {"x"} it becomes {"Good", "x"} after the sort,
    // and comparing whole vectors also catches a wrong order, a duplicate or an extra entry.
    auto expected = GetParam().listed;
    expected.push_back ("Good");
    std::sort (expected.begin(), expected.end(),
               [] (const std::string& a, const std::string& b) { return juce::String (a).compareIgnoreCase (b) < 0; });
    EXPECT_EQ (listed, expected);
    // "Secret" and "link" are also the file names that the link cases place in User, so there
    // these saves land on names already taken by links.
    EXPECT_NE (probe.output().find ("saved Secret 1"), std::string::npos) << probe.output();
    EXPECT_NE (probe.output().find ("saved link 1"), std::string::npos) << probe.output();

    // Compared after the child has exited, so its saves and ratings are finished.
    EXPECT_EQ (snapshot (f.outside), before);
    root.deleteRecursively();
}

TEST (HostileFilesUnderALimit, SavesPastAFileSizeLimitFailAndLeaveTheOldFiles)
{
    // The signal that a write past the limit raises used to end the process (status 153 in a shell).
    const auto root = juce::File::createTempFile ("limited");
    const auto library = root.getChildFile (".config/VELTANE Trell");
    const auto preset = library.getChildFile ("User/Good.veltane");
    const auto ratings = library.getChildFile ("ratings.tsv");
    writeBytes (preset, "<veltane name=\"Good\"><p id=\"cutoff\" v=\"2\"/></veltane>");
    std::string verdicts;
    // Ten lines of 12 bytes and ninety of 13 make 1290 bytes, already above the limit of 1024
    // before another verdict is added.
    for (int i = 0; i < 100; ++i)
        verdicts += "Rated " + std::to_string (i) + "\t+1\r\n";
    writeBytes (ratings, verdicts);
    // The files, not the folder: the failed saves' temporary files came and went in it.
    const auto filesIn = [&library]
    {
        auto seen = snapshot (library);
        // Erases just the folder's own entry, whose time moves with the temporary files.
        // "User/Good.veltane" has its own key and stays in the comparison.
        seen.erase ("User");
        return seen;
    };
    const auto before = filesIn();

    // 1024 bytes: less than a preset file or the ratings with one more verdict.
    vltn::test::ChildProcess probe ("/bin/sh", {"-c", "ulimit -f 2 && exec \"$0\"", TRELL_START_PROBE},
                                    root.getFullPathName().toStdString());
    // The shell counts in blocks of 512 bytes, so 2 gives 1024. The argument after the script
    // becomes $0, and exec puts the probe in the shell's place, so the status below is the probe's
    // own.
    ASSERT_TRUE (probe.started());
    const int status = probe.waitForExit (20000);
    ASSERT_NE (status, -1) << "still running: " << probe.output();
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status << ": " << probe.output();
    // 0 marks a save that failed, where the test above expects 1.
    EXPECT_NE (probe.output().find ("saved Good 0"), std::string::npos) << probe.output();
    EXPECT_EQ (filesIn(), before);
    root.deleteRecursively();
}

const std::string huge (5 * 1024 * 1024, 'x');

INSTANTIATE_TEST_SUITE_P (
    Cases, HostileFiles,
    testing::Values (
        Case{"nothing", [] (const Folders&) {}, {}},
        // The framework's parser looped for ever on the first and ran out of stack on the second.
        Case{"instructionThenText",
             [] (const Folders& f)
             { writeBytes (f.user.getChildFile ("pi.veltane"), "<veltane name=\"x\"> <?pi?>text</veltane>"); },
             {"x"}},
        Case{"deeplyNested",
             [] (const Folders& f) {
                 writeBytes (f.user.getChildFile ("deep.veltane"),
                             vltn::test::nestedXml ("<veltane name=\"Deep\">", 26000, "</veltane>"));
             },
             {}},
        Case{"entities",
             [] (const Folders& f)
             {
                 // Small on disk but larger once expanded: a is 10 characters, b is 60, c is 360,
                 // and the name would come to 720.
                 writeBytes (f.user.getChildFile ("lol.veltane"),
                             "<!DOCTYPE v [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">"
                             "<!ENTITY c \"&b;&b;&b;&b;&b;&b;\">]><veltane name=\"&c;&c;\"/>");
             },
             {}},
        Case{"invalidUtf8",
             [] (const Folders& f)
             { writeBytes (f.user.getChildFile ("bytes.veltane"), "<veltane name=\"A\xFF\x01\xC2\x85Z\"/>"); },
             {}},
        Case{"linkToAPresetOutside",
             [] (const Folders& f) {
                 // The link is followed for reading, and the list shows the name inside the
                 // preset, "Secret", not the file name "link".
                 link (f.outside.getChildFile ("secret.veltane").getFullPathName().toStdString(),
                       f.user.getChildFile ("link.veltane"));
             },
             {"Secret"}},
        Case{"linkToAFolderOutside",
             [] (const Folders& f) {
                 link (f.outside.getChildFile ("folder.veltane").getFullPathName().toStdString(),
                       f.user.getChildFile ("Secret.veltane"));
             },
             {}},
        Case{"linkToADevice", [] (const Folders& f) { link ("/dev/zero", f.user.getChildFile ("zero.veltane")); }, {}},
        Case{"danglingLink",
             [] (const Folders& f)
             { link (f.outside.getChildFile ("gone").getFullPathName().toStdString(), f.user.getChildFile ("link.veltane")); },
             {}},
        Case{"linkToItself",
             [] (const Folders& f) {
                 link (f.user.getChildFile ("loop.veltane").getFullPathName().toStdString(),
                       f.user.getChildFile ("loop.veltane"));
             },
             {}},
        Case{"pipe",
             [] (const Folders& f)
             { ASSERT_EQ (::mkfifo (f.user.getChildFile ("pipe.veltane").getFullPathName().toRawUTF8(), 0600), 0); },
             {}},
        Case{"folder",
             [] (const Folders& f) { ASSERT_TRUE (f.user.getChildFile ("folder.veltane").createDirectory().wasOk()); },
             {}},
        Case{"hugeFile",
             [] (const Folders& f)
             { writeBytes (f.user.getChildFile ("huge.veltane"), "<veltane name=\"Huge\">" + huge + "</veltane>"); },
             {}},
        Case{"sparseFileOfTenGigabytes",
             [] (const Folders& f)
             {
                 writeBytes (f.user.getChildFile ("sparse.veltane"), "<veltane name=\"Sparse\"/>");
                 // Extends the short preset with zeros to 10 GiB without writing them. The LL
                 // matters, as 10 << 30 does not fit a 32-bit int.
                 ASSERT_EQ (::truncate (f.user.getChildFile ("sparse.veltane").getFullPathName().toRawUTF8(), 10LL << 30), 0);
             },
             {}},
        Case{"ratingsLinkedOutside",
             [] (const Folders& f) {
                 link (f.outside.getChildFile ("ratings.tsv").getFullPathName().toStdString(),
                       f.library.getChildFile ("ratings.tsv"));
             },
             {}},
        Case{"ratingsHuge",
             [] (const Folders& f) { writeBytes (f.library.getChildFile ("ratings.tsv"), "Tin Tine\t-1\r\n" + huge); },
             {}},
        Case{"ratingsPipe",
             [] (const Folders& f)
             { ASSERT_EQ (::mkfifo (f.library.getChildFile ("ratings.tsv").getFullPathName().toRawUTF8(), 0600), 0); },
             {}},
        Case{"ratingsFolder",
             [] (const Folders& f) { ASSERT_TRUE (f.library.getChildFile ("ratings.tsv").createDirectory().wasOk()); },
             {}}),
    [] (const testing::TestParamInfo<Case>& caseInfo) { return std::string (caseInfo.param.name); });
} // namespace
