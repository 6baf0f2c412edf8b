/*
 * Checks the bank of user presets against real files on disk. A test fills the User folder either
 * by hand, to try the scan on text that a save would not produce, or through save, to try the
 * writer. It then compares what the bank lists, what lies in the folder and how the revision has
 * moved. A second bank built afterwards often serves as an independent reading of the same folder.
 * Factory entry 0 is the common baseline, since its values stand in for whatever a file leaves
 * out. The folder hangs off HOME and is wiped around each test, so the tests need a HOME that
 * holds nothing worth keeping.
 */
#include "presets/UserPresets.h"

#include "base/SafeText.h"
#include "presets/LibraryFolder.h"
#include "tests/support/CapShapes.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/HostileInput.h"
#include "tests/support/Slowdown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Gives each test an empty library folder, helpers that bypass the bank to write and list files,
// and sets of values to compare with.
class UserPresets : public ::testing::Test
{
protected:
    // The folder is deleted before the test as well as after it, because a run that was killed
    // never reached its TearDown and its presets would spoil the counts here.
    void SetUp() override { vltn::libraryFolder().deleteRecursively(); }
    void TearDown() override { vltn::libraryFolder().deleteRecursively(); }

    // Only builds the path. The folder itself appears with the first write or save, and
    // MissingFolderGivesAnEmptyBankAndEveryRefreshCounts relies on that.
    static juce::File userFolder() { return vltn::libraryFolder().getChildFile ("User"); }

    // Goes round the bank, so a file can hold text that no save would write. A failed ASSERT
    // leaves this helper but not the calling test, which goes on with the file missing.
    static void write (const juce::String& fileName, const juce::String& text)
    {
        ASSERT_TRUE (userFolder().createDirectory().wasOk());
        ASSERT_TRUE (userFolder().getChildFile (fileName).replaceWithText (text));
    }

    // Lists folders and hidden files too, so a temporary file left behind, whose name starts with
    // a dot, makes a comparison fail.
    static juce::StringArray fileNames (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        // A directory gives its entries in no fixed order. The sort respects case and goes by
        // character code, which puts "Pad (2).veltane" before "Pad.veltane", as a space comes
        // before a dot.
        names.sort (false);
        return names;
    }

    // Gives each of the 161 parameters a value of its own, 1 to 161, so two values swapped or
    // shifted by one place on the way through a file would show.
    static std::vector<float> ramp()
    {
        std::vector<float> values;
        for (int i = 0; i < 161; ++i)
            values.push_back ((float) (i + 1));
        return values;
    }

    // A preset's values carry no ids, so the id's place in the parameter list serves as the index.
    // For an unknown id that index is the length of the list, and at() throws as long as there is
    // one value per id.
    static float valueOf (const vltn::Preset& preset, const juce::String& id)
    {
        const auto& ids = vltn::getPresetParamIds();
        return preset.values.at ((size_t) std::distance (ids.begin(), std::find (ids.begin(), ids.end(), id)));
    }

    // The values of factory entry 0, which a scanned preset keeps wherever its file gives no
    // usable number.
    static const std::vector<float>& init() { return vltn::getFactoryPresets()[0].values; }
};
} // namespace

// Spells out the whole path under HOME, so moving the library folder fails here first. The bank
// shared by the process must use the same folder as one built on the spot.
TEST_F (UserPresets, LiveInTheUserFolderOfTheLibraryFolder)
{
    const auto home = juce::File (juce::String (::getenv ("HOME")));
    EXPECT_EQ (vltn::UserBank().folder(), home.getChildFile (".config/VELTANE Trell/User"));
    EXPECT_EQ (vltn::userBank().folder(), vltn::UserBank().folder());
}

// The scan in the constructor counts as revision 1, and a refresh adds one even when it finds
// nothing new.
TEST_F (UserPresets, MissingFolderGivesAnEmptyBankAndEveryRefreshCounts)
{
    vltn::UserBank bank;
    EXPECT_TRUE (bank.presets().empty());
    EXPECT_EQ (bank.revision(), 1);
    bank.refresh();
    EXPECT_EQ (bank.revision(), 2);
    EXPECT_TRUE (bank.presets().empty());
    // Scanning twice has left no folder behind.
    EXPECT_FALSE (userFolder().exists());
}

// Good, odd and unusable entries share one folder, so the test also shows that a bad one does not
// end the scan for the others.
TEST_F (UserPresets, ScanTakesGoodFilesAndSkipsTheRest)
{
    // The last element has a known id but another tag, so its 9 must not reach reso.
    write ("good.veltane", "<?xml version=\"1.0\"?><veltane name=\"Good\" version=\"1\">"
                           "<p id=\"cutoff\" v=\"2.5\"/><p id=\"mDelayOn\" v=\"1\"/><other id=\"reso\" v=\"9\"/></veltane>");
    // When an id comes twice, the later value wins: 3, not 1.
    write ("dup.veltane", "<veltane name=\"Dup\"><p id=\"cutoff\" v=\"1\"/><p id=\"cutoff\" v=\"3\"/></veltane>");
    // Ids must match in case too, so "Cutoff" is as unknown as "noSuchId". The preset is still
    // listed, with entry 0's values throughout.
    write ("unknown.veltane", "<veltane name=\"Unknown\"><p id=\"noSuchId\" v=\"4\"/><p id=\"Cutoff\" v=\"4\"/></veltane>");
    // Values that are no number, too large for a float, followed by other text, empty or absent
    // are each passed over singly. Spaces around a number do no harm, so aRel reads as -1.5.
    write ("odd values.veltane", "<veltane name=\"Odd\"><p id=\"cutoff\" v=\"abc\"/><p id=\"reso\"/>"
                                 "<p id=\"mixA\" v=\"1e999\"/><p id=\"mixB\" v=\"nan\"/><p id=\"aDec\" v=\"2x\"/>"
                                 "<p id=\"aRel\" v=\" -1.5e0 \"/><p id=\"volume\" v=\"\"/></veltane>");
    // Without a name attribute the preset is called after its file, less the extension. An
    // attribute that is there but empty, as in the next file, stays an empty name.
    write ("nameless.veltane", "<veltane version=\"1\"><p id=\"drive\" v=\"2\"/></veltane>");
    write ("empty name.veltane", "<veltane name=\"\"/>");
    write ("broken.veltane", "<veltane name=\"Broken\"><p id=\"cutoff\" v=\"1\"");
    write ("wrongroot.veltane", "<preset name=\"Wrong Root\"/>");
    // Sound content under another extension: the scan goes by the file name before it looks
    // inside.
    write ("wrong.xml", "<veltane name=\"Wrong Extension\"/>");
    write (".trell-77-1.tmp", "<veltane name=\"Half Saved\"/>");
    ASSERT_TRUE (userFolder().getChildFile ("folder.veltane").createDirectory().wasOk());
    ASSERT_EQ (::symlink ("/dev/null", userFolder().getChildFile ("device.veltane").getFullPathName().toRawUTF8()), 0);
    // A plain open for reading waits until a pipe has a writer. A scan that opened this one that
    // way would hang the test rather than fail it.
    ASSERT_EQ (::mkfifo (userFolder().getChildFile ("pipe.veltane").getFullPathName().toRawUTF8(), 0600), 0);

    // A file far larger than any preset is not read at all.
    std::string big ("<veltane name=\"Huge\">");
    // The loop ends at or just past 1 MiB and the closing tag adds 10 bytes, so the file is
    // certain to be over 1024 * 1024 bytes. Its text is well formed and named.
    while (big.size() < 1024 * 1024)
        big += "<p id=\"cutoff\" v=\"1\"/>";
    big += "</veltane>";
    ASSERT_TRUE (userFolder().getChildFile ("huge.veltane").replaceWithData (big.data(), big.size()));

    vltn::UserBank bank;
    juce::StringArray names;
    for (const auto& p : bank.presets())
        names.add (p.name);
    // The order ignores case, which puts "nameless" between "Good" and "Odd". The indices used
    // below follow this list.
    EXPECT_EQ (names, juce::StringArray ({"", "Dup", "Good", "nameless", "Odd", "Unknown"}));

    for (const auto& p : bank.presets())
    {
        EXPECT_EQ (p.category, "User");
        EXPECT_EQ (p.values.size(), 161u);
    }

    auto expected = init();
    EXPECT_EQ (bank.presets()[0].values, expected);

    auto dup = expected;
    // The bare indices are places in the parameter list: 16 is cutoff, 30 aRel, 61 drive and 137
    // mDelayOn. An id inserted ahead of one of them shifts it and breaks these checks.
    dup[16] = 3.0f;
    EXPECT_EQ (bank.presets()[1].values, dup);

    auto good = expected;
    good[16] = 2.5f;
    good[137] = 1.0f;
    EXPECT_EQ (bank.presets()[2].values, good);

    auto nameless = expected;
    nameless[61] = 2.0f;
    EXPECT_EQ (bank.presets()[3].values, nameless);

    // Only the plain number counts; the rest keep entry 0's values.
    auto odd = expected;
    odd[30] = -1.5f;
    EXPECT_EQ (bank.presets()[4].values, odd);

    EXPECT_EQ (bank.presets()[5].values, expected);
}

// Names are compared ignoring case first, then by exact characters, where capitals come before
// small letters. The file names run in a different order, so "apple" from 1.veltane has to move to
// fourth place.
TEST_F (UserPresets, NamesEqualIgnoringCaseSortByExactName)
{
    write ("1.veltane", "<veltane name=\"apple\"/>");
    write ("2.veltane", "<veltane name=\"Banana\"/>");
    write ("3.veltane", "<veltane name=\"APPLE\"/>");
    write ("4.veltane", "<veltane name=\"Apple\"/>");
    write ("5.veltane", "<veltane name=\"cherry\"/>");
    write ("6.veltane", "<veltane name=\"Apple\"><p id=\"cutoff\" v=\"1\"/></veltane>");

    vltn::UserBank bank;
    juce::StringArray names;
    for (const auto& p : bank.presets())
        names.add (p.name);
    EXPECT_EQ (names, juce::StringArray ({"APPLE", "Apple", "Apple", "apple", "Banana", "cherry"}));
    // Equal names come in the order of their file names.
    EXPECT_EQ (bank.presets()[1].values, init());
    // 6.veltane follows 4.veltane, so the second "Apple" is the one with the cutoff of 1.
    EXPECT_EQ (valueOf (bank.presets()[2], "cutoff"), 1.0f);
}

// Ties the saved file down to the byte and then checks that the bank lists the very values it was
// given.
TEST_F (UserPresets, SaveWritesTheExactFileAndReadsItBack)
{
    vltn::UserBank bank;
    const auto values = ramp();
    // The outer spaces are trimmed from the stored name and from the file name alike.
    ASSERT_TRUE (bank.save ("  Round Trip  ", values));
    EXPECT_EQ (bank.revision(), 2);

    // Written out with its CRLF line ends and the blank line after the declaration, so a change of
    // layout fails even if the file still reads back well.
    juce::String expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<veltane name=\"Round Trip\" version=\"1\">\r\n";
    const auto& ids = vltn::getPresetParamIds();
    // Entry i of the ramp is i + 1, printed with one decimal: "1.0" for the first id and "161.0"
    // for the last.
    for (size_t i = 0; i < ids.size(); ++i)
        expected << "  <p id=\"" << ids[i] << "\" v=\"" << (int) (i + 1) << ".0\"/>\r\n";
    expected << "</veltane>\r\n";

    juce::MemoryBlock bytes;
    ASSERT_TRUE (userFolder().getChildFile ("Round Trip.veltane").loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), expected);
    // A single entry means that the save left no temporary file beside its result.
    EXPECT_EQ (fileNames (userFolder()), juce::StringArray ({"Round Trip.veltane"}));

    ASSERT_EQ (bank.presets().size(), 1u);
    EXPECT_EQ (bank.presets()[0].name, "Round Trip");
    EXPECT_EQ (bank.presets()[0].category, "User");
    EXPECT_EQ (bank.presets()[0].values, values);
    // The lookup trims and ignores case but wants the whole name, so the beginning "Round" is not
    // enough.
    EXPECT_TRUE (bank.contains ("round trip "));
    EXPECT_FALSE (bank.contains ("Round"));
}

TEST_F (UserPresets, SaveKeepsFractionsThroughTheFile)
{
    vltn::UserBank bank;
    auto values = init();
    // None of these three fractions has an exact binary form. The file must carry enough digits
    // for each float to come back unchanged, as the comparison below allows no tolerance.
    values[3] = 0.001f;
    values[59] = -10.4f;
    values[16] = 5.543f;
    ASSERT_TRUE (bank.save ("Fractions", values));
    ASSERT_EQ (bank.presets().size(), 1u);
    EXPECT_EQ (bank.presets()[0].values, values);
}

// Shows what a name may hold, what the file name drops from it, and that a refused save leaves no
// trace.
TEST_F (UserPresets, SaveEdgeCases)
{
    struct Case
    {
        juce::String name;
        bool saved;
        juce::String fileName; // as written in the User folder
        juce::String stored;   // the preset's name in the bank
    };
    const juce::String hundred = juce::String::repeatedString ("abcdefghij", 10);
    // The stored name loses outer blanks and control characters. The file name also loses
    // characters such as / : ? and ~ as well as leading dots, and is cut at 96 characters.
    // "../../Escape" thus becomes "....Escape" without its slashes and then "Escape". A name that
    // leaves nothing for the file, such as "..", is refused.
    const Case cases[] = {
        {"", false, {}, {}},
        {"   ", false, {}, {}},
        {"Plain", true, "Plain.veltane", "Plain"},
        {"  Spaced Out \t", true, "Spaced Out.veltane", "Spaced Out"},
        {"A/B:C?\"<*>|", true, "ABC.veltane", "A/B:C?\"<*>|"},
        {hundred, true, hundred.substring (0, 96) + ".veltane", hundred},
        {"../../Escape", true, "Escape.veltane", "../../Escape"},
        {"~root", true, "root.veltane", "~root"},
        {".hidden", true, "hidden.veltane", ".hidden"},
        {"..", false, {}, {}},
        {"~", false, {}, {}},
        {"/", false, {}, {}},
        {"Line\nBreak\tTab", true, "LineBreakTab.veltane", "LineBreakTab"},
        {juce::String::repeatedString ("n", 1024), true, juce::String::repeatedString ("n", 96) + ".veltane",
         juce::String::repeatedString ("n", 1024)},
        {juce::String::repeatedString ("n", 1025), false, {}, {}}, // no scan would read it back
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starting each case from an empty folder keeps an earlier file from forcing a number into
        // this one's name.
        vltn::libraryFolder().deleteRecursively();
        vltn::UserBank bank;
        EXPECT_EQ (bank.save (c.name, init()), c.saved);
        if (!c.saved)
        {
            // A refused save makes no file, and the revision stays at the 1 of the constructor's
            // scan.
            EXPECT_TRUE (fileNames (userFolder()).isEmpty());
            EXPECT_EQ (bank.revision(), 1);
            continue;
        }
        EXPECT_EQ (fileNames (userFolder()), juce::StringArray ({c.fileName}));
        ASSERT_EQ (bank.presets().size(), 1u);
        EXPECT_EQ (bank.presets()[0].name, c.stored);
        // Nothing may land beside the User folder, where a name starting with "../" would end up
        // if it were taken as a path.
        EXPECT_EQ (fileNames (vltn::libraryFolder()), juce::StringArray ({"User"}));
    }
}

// Trimming makes " Twice " the same preset as "Twice", so the second save writes over the one file
// and replaces the entry in the bank instead of adding another.
TEST_F (UserPresets, SaveUnderTheSameNameReplacesItsFile)
{
    vltn::UserBank bank;
    auto first = init();
    first[16] = 1.0f;
    auto second = init();
    second[16] = 2.0f;

    ASSERT_TRUE (bank.save ("Twice", first));
    ASSERT_TRUE (bank.save (" Twice ", second));
    ASSERT_EQ (bank.presets().size(), 1u);
    EXPECT_EQ (bank.presets()[0].values, second);
    EXPECT_EQ (fileNames (userFolder()), juce::StringArray ({"Twice.veltane"}));
}

// The name stored inside a file decides whose file it is. "Lead: 1" takes "Lead 1.veltane"; "Lead
// 1" then finds a different name in there and goes on to "Lead 1 (2).veltane".
TEST_F (UserPresets, NamesSharingAFileNameNeverReplaceEachOther)
{
    // Each pair differs only in what the file name drops; the second save used to replace the first preset.
    const juce::String stem = juce::String::repeatedString ("x", 96);
    struct Case
    {
        juce::String first, second, secondFile;
    };
    // The last pair agrees in the 96 characters that the file name keeps. The number comes after
    // that cut and takes nothing from the stem.
    const Case cases[] = {
        {"Lead: 1", "Lead 1", "Lead 1 (2).veltane"},
        {"a/b", "ab", "ab (2).veltane"},
        {"What?", "What", "What (2).veltane"},
        {".hidden", "hidden", "hidden (2).veltane"},
        {stem + "one", stem + "two", stem + " (2).veltane"},
    };
    // Three different cutoffs tell the first preset, the second and the second's later save apart.
    auto a = init(), b = init(), c = init();
    a[16] = 1.0f;
    b[16] = 2.0f;
    c[16] = 3.0f;

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.second);
        vltn::libraryFolder().deleteRecursively();
        vltn::UserBank bank;
        ASSERT_TRUE (bank.save (k.first, a));
        ASSERT_TRUE (bank.save (k.second, b));
        EXPECT_TRUE (userFolder().getChildFile (k.secondFile).existsAsFile());
        ASSERT_TRUE (bank.save (k.second, c)); // its own file again, no third one
        EXPECT_EQ (fileNames (userFolder()).size(), 2);

        const vltn::UserBank rescanned;
        // Looks at the bank that did the saving and at one that has read the folder afresh, so the
        // list in memory and the files must agree.
        for (const auto* seen : std::vector<const vltn::UserBank*>{&bank, &rescanned})
        {
            ASSERT_EQ (seen->presets().size(), 2u);
            for (const auto& p : seen->presets())
                EXPECT_EQ (p.values, p.name == k.first ? a : c) << p.name;
            EXPECT_NE (seen->presets()[0].name, seen->presets()[1].name);
        }
    }
}

TEST_F (UserPresets, TwoInstancesSavingNamesOfOneFileAtOnceKeepBoth)
{
    // Two instances on one folder save "Race: i" and "Race i" at the same moment, round after
    // round. Both find "Race i.veltane" free; the one that places its file second must take the
    // next number, not rename over the first one's file.
    ASSERT_TRUE (userFolder().createDirectory().wasOk());
    constexpr int numRounds = 40;
    // Made before the forks, so that both children wait at the same barrier.
    vltn::test::ProcessBarrier barrier (2);
    ASSERT_TRUE (barrier.made());
    auto saver = [&barrier] (const char* separator)
    {
        return [&barrier, separator]
        {
            // Each child builds its own bank, so it can learn of the other's files from the folder
            // alone.
            vltn::UserBank bank;
            for (int i = 0; i < numRounds; ++i)
            {
                // The two children meet here in each round, which makes their saves for the same i
                // start together.
                barrier.wait();
                if (!bank.save ("Race" + juce::String (separator) + juce::String (i), init()))
                    return 1;
            }
            return 0;
        };
    };
    vltn::test::ForkedChild first (saver (": ")), second (saver (" "));
    ASSERT_TRUE (first.started() && second.started());
    // A failed check inside a child would not count in this process, so the children report by
    // their return value and the parent does the checking.
    EXPECT_TRUE (vltn::test::exitedCleanly (first.wait()));
    EXPECT_TRUE (vltn::test::exitedCleanly (second.wait()));

    const vltn::UserBank bank;
    std::set<juce::String> names;
    for (const auto& p : bank.presets())
        names.insert (p.name);
    // The set counts different names and the list counts files, and both must come to 80. A file
    // written over lowers both, while one preset saved under two numbers would raise the second
    // alone.
    EXPECT_EQ (names.size(), (size_t) (2 * numRounds));
    EXPECT_EQ (bank.presets().size(), (size_t) (2 * numRounds));
}

// "Pad?", "Pad*" and "Pad" all reduce to "Pad" and take the plain file, number 2 and number 3 in
// turn.
TEST_F (UserPresets, ResavingFindsItsNumberedFilePastAGap)
{
    vltn::UserBank bank;
    ASSERT_TRUE (bank.save ("Pad?", init()));
    ASSERT_TRUE (bank.save ("Pad*", init()));
    ASSERT_TRUE (bank.save ("Pad", init()));
    EXPECT_EQ (fileNames (userFolder()), juce::StringArray ({"Pad (2).veltane", "Pad (3).veltane", "Pad.veltane"}));

    // Leaves a gap at number 2. The next save of "Pad" must look past it to number 3; if it
    // settled in the gap, the folder would hold two presets called "Pad".
    ASSERT_TRUE (bank.remove ("Pad*"));
    auto changed = init();
    changed[16] = 4.0f;
    ASSERT_TRUE (bank.save ("Pad", changed));
    EXPECT_EQ (fileNames (userFolder()), juce::StringArray ({"Pad (3).veltane", "Pad.veltane"}));
    EXPECT_EQ (vltn::UserBank().presets().size(), 2u);

    // A file of the sequence that holds no preset at all is left alone as well.
    ASSERT_TRUE (userFolder().getChildFile ("Pad (2).veltane").replaceWithText ("notes, not a preset"));
    // The plain file belongs to "Pad?", number 2 holds the notes and number 3 is "Pad", so this
    // preset ends up at number 4.
    ASSERT_TRUE (bank.save ("Pad*", init()));
    EXPECT_EQ (userFolder().getChildFile ("Pad (2).veltane").loadFileAsString(), "notes, not a preset");
    EXPECT_EQ (fileNames (userFolder()),
               juce::StringArray ({"Pad (2).veltane", "Pad (3).veltane", "Pad (4).veltane", "Pad.veltane"}));
}

TEST_F (UserPresets, FileNamesFitTheFileSystemAndEndOnWholeCharacters)
{
    vltn::UserBank bank;
    // This name passes the cut at 96 characters, but at four bytes each they make 384 bytes, more
    // than the 255 that common Linux file systems allow. Here the limit in bytes decides.
    const auto wide = juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0x1F600), 96);
    ASSERT_TRUE (bank.save (wide, init()));

    const auto names = fileNames (userFolder());
    ASSERT_EQ (names.size(), 1);
    const auto& fileName = names[0];
    EXPECT_LE (fileName.getNumBytesAsUTF8(), 255u);
    EXPECT_TRUE (fileName.endsWith (".veltane"));
    // The extension ".veltane" is 8 characters long.
    const auto stem = fileName.dropLastCharacters (8);
    EXPECT_EQ (stem.length(), 61); // 61 four-byte characters fit in 247 bytes
    // Had the cut fallen inside a character, the stem would end in something that the name does
    // not contain.
    EXPECT_TRUE (wide.startsWith (stem));
    ASSERT_EQ (bank.presets().size(), 1u);
    EXPECT_EQ (bank.presets()[0].name, wide);
}

TEST_F (UserPresets, RemoveDeletesOnlyTheDerivedFileInsideTheFolder)
{
    vltn::UserBank bank;
    ASSERT_TRUE (bank.save ("Keep", init()));
    ASSERT_TRUE (bank.save ("Drop", init()));
    // A sound preset one level up, there to be found if remove took its argument for a path.
    ASSERT_TRUE (vltn::libraryFolder().getChildFile ("Outside.veltane").replaceWithText ("<veltane name=\"Outside\"/>"));
    const auto revision = bank.revision();

    EXPECT_FALSE (bank.remove (""));
    EXPECT_FALSE (bank.remove ("Missing"));
    EXPECT_FALSE (bank.remove ("../Outside"));
    // JUCE treats a path that starts with a tilde as absolute, even in getChildFile, so this form
    // needs a check of its own besides "../".
    EXPECT_FALSE (bank.remove ("~/.config/VELTANE Trell/Outside"));
    // Removals that find nothing leave the revision as it was; the one that succeeds below adds
    // exactly one.
    EXPECT_EQ (bank.revision(), revision);
    EXPECT_TRUE (vltn::libraryFolder().getChildFile ("Outside.veltane").existsAsFile());

    EXPECT_TRUE (bank.remove (" Drop "));
    EXPECT_EQ (bank.revision(), revision + 1);
    ASSERT_EQ (bank.presets().size(), 1u);
    EXPECT_EQ (bank.presets()[0].name, "Keep");
    EXPECT_EQ (fileNames (userFolder()), juce::StringArray ({"Keep.veltane"}));
}

// The listed name comes from inside the file, whereas remove works out a file name from the
// preset's name. Once the file has moved, "Original.veltane" is gone, and remove returns false
// rather than delete a file of another name.
TEST_F (UserPresets, RenamedFileKeepsItsNameButRemoveCannotFindIt)
{
    vltn::UserBank bank;
    ASSERT_TRUE (bank.save ("Original", init()));
    ASSERT_TRUE (userFolder().getChildFile ("Original.veltane").moveFileTo (userFolder().getChildFile ("Renamed.veltane")));
    bank.refresh();
    ASSERT_EQ (bank.presets().size(), 1u);
    EXPECT_EQ (bank.presets()[0].name, "Original");
    EXPECT_FALSE (bank.remove ("Original"));
    EXPECT_TRUE (userFolder().getChildFile ("Renamed.veltane").existsAsFile());
}

// Sorted by name, equal names by file name; a save inserts its file at its preset's place.
TEST_F (UserPresets, FileOfGivesTheFileEachPresetCameFrom)
{
    vltn::UserBank bank;
    ASSERT_TRUE (bank.save ("Same", init()));
    // Moves the first "Same" to the end of the alphabet before "A.veltane" brings a second one, so
    // the tie has to be settled by file name: A, then Z.
    ASSERT_TRUE (userFolder().getChildFile ("Same.veltane").moveFileTo (userFolder().getChildFile ("Z.veltane")));
    write ("A.veltane", "<veltane name=\"Same\"/>");
    bank.refresh();
    // "Middle" sorts ahead of both and goes in at index 0. The files of the other two must move
    // along with their presets.
    ASSERT_TRUE (bank.save ("Middle", init()));

    ASSERT_EQ (bank.presets().size(), 3u);
    EXPECT_EQ (bank.fileOf (0), userFolder().getChildFile ("Middle.veltane"));
    EXPECT_EQ (bank.fileOf (1), userFolder().getChildFile ("A.veltane"));
    EXPECT_EQ (bank.fileOf (2), userFolder().getChildFile ("Z.veltane"));
    // An index just past the end gives an empty File.
    EXPECT_EQ (bank.fileOf (3), juce::File());
}

// The old file can survive only if the new text is written elsewhere first and takes over the name
// once it is whole.
TEST_F (UserPresets, FailedWriteKeepsTheOldFileAndTheBank)
{
    vltn::UserBank bank;
    auto old = init();
    old[16] = 1.0f;
    ASSERT_TRUE (bank.save ("Precious", old));
    juce::MemoryBlock before;
    ASSERT_TRUE (userFolder().getChildFile ("Precious.veltane").loadFileAsData (before));
    const auto revision = bank.revision();

    {
        // Room for a few hundred bytes only: the new file (about 5 KB) cannot be written whole.
        vltn::test::FileSizeLimit limit (512);
        // If the limit were not in force, the saves below would go through and the test would show
        // nothing about failure.
        ASSERT_TRUE (limit.active());
        // One save would replace a file and the other would make a new one. Neither may leave a
        // part of a file or an entry in the bank.
        EXPECT_FALSE (bank.save ("Precious", init()));
        EXPECT_FALSE (bank.save ("Fresh", init()));
    }

    juce::MemoryBlock after;
    ASSERT_TRUE (userFolder().getChildFile ("Precious.veltane").loadFileAsData (after));
    // Compared as bytes, since a file that was changed but still readable would be wrong as well.
    EXPECT_EQ (after, before);
    EXPECT_EQ (fileNames (userFolder()), juce::StringArray ({"Precious.veltane"}));
    EXPECT_EQ (bank.revision(), revision);
    ASSERT_EQ (bank.presets().size(), 1u);
    EXPECT_EQ (bank.presets()[0].values, old);
}

// A folder with the wanted name counts as taken, like another preset's file: it stays as it is and
// the save goes on to number 2.
TEST_F (UserPresets, SaveBesideAFolderOfThatName)
{
    ASSERT_TRUE (userFolder().getChildFile ("Taken.veltane").createDirectory().wasOk());
    vltn::UserBank bank;
    EXPECT_TRUE (bank.save ("Taken", init()));
    EXPECT_TRUE (userFolder().getChildFile ("Taken.veltane").isDirectory());
    EXPECT_EQ (fileNames (userFolder()), juce::StringArray ({"Taken (2).veltane", "Taken.veltane"}));
}

TEST_F (UserPresets, SaveFailsWhenTheFolderCannotBeMade)
{
    // A plain file where the library folder should be.
    ASSERT_TRUE (vltn::libraryFolder().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (vltn::libraryFolder().replaceWithText ("not a folder"));
    vltn::UserBank bank;
    EXPECT_FALSE (bank.save ("Nowhere", init()));
    EXPECT_TRUE (vltn::libraryFolder().existsAsFile());
    vltn::libraryFolder().deleteFile();
}

// Callers with separate banks would not see each other's saves until they scanned again, so both
// calls must give the same address.
TEST_F (UserPresets, ProcessWideBankIsOneObject) { EXPECT_EQ (&vltn::userBank(), &vltn::userBank()); }

namespace
{
// Wraps the nested elements in a named root, so a depth that is accepted shows up as "Deep". Of
// the depths tried below, 63 is read and 64 is not.
std::string nested (int depth) { return vltn::test::nestedXml ("<veltane name=\"Deep\">", depth, "</veltane>"); }
} // namespace

TEST_F (UserPresets, ScanSurvivesFilesMadeToHangOrCrashAParser)
{
    // The framework's parser looped for ever on the first and ran out of stack on the second.
    struct Case
    {
        const char* label;
        std::string text;
        juce::StringArray names; // what the bank lists beside "Good"
    };
    // In the entity case, b stands for 8 * 10 = 80 characters and the name for four of those. The
    // resulting 320 characters are well within the 1024 allowed for a name, so its length is not
    // what keeps the file out.
    const Case cases[] = {
        {"processing instruction before text", "<veltane name=\"x\"> <?pi?>text</veltane>", {"x"}},
        {"deeper than any preset", nested (26000), {}},
        {"one level deeper than allowed", nested (64), {}},
        {"as deep as allowed", nested (63), {"Deep"}},
        {"entities that expand",
         "<!DOCTYPE v [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
         "<veltane name=\"&b;&b;&b;&b;\"/>",
         {}},
        {"external entity", "<!DOCTYPE v [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><veltane name=\"&e;\"/>", {}},
        {"not closed", "<veltane name=\"Open\"><p id=\"cutoff\" v=\"1\">", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        vltn::libraryFolder().deleteRecursively();
        // The good file has a processing instruction too, so the scan has to step over one instead
        // of refusing each file that contains it.
        write ("good.veltane", "<veltane name=\"Good\"><?note keep?><p id=\"cutoff\" v=\"2.5\"/></veltane>");
        ASSERT_TRUE (userFolder().getChildFile ("hostile.veltane").replaceWithData (c.text.data(), c.text.size()));

        vltn::UserBank bank;
        auto expected = c.names;
        expected.add ("Good");
        // Sorted ignoring case, like the bank: "Deep" goes before "Good" and "x" after it.
        expected.sort (true);
        juce::StringArray names;
        for (const auto& p : bank.presets())
            names.add (p.name);
        EXPECT_EQ (names, expected);
        EXPECT_EQ (valueOf (bank.presets()[(size_t) names.indexOf ("Good")], "cutoff"), 2.5f);
    }
}

TEST_F (UserPresets, NamesAreAlwaysValidTextWithoutControlCharacters)
{
    // A lone surrogate, as a page's "\ud800" arrives, must not make a file name that is not UTF-8.
    vltn::UserBank bank;
    // U+D800 is half of a UTF-16 pair and has no valid UTF-8 form of its own.
    const auto lone = juce::String ("Solo ") + juce::String::charToString ((juce::juce_wchar) 0xD800);
    ASSERT_TRUE (bank.save (lone, init()));
    const auto names = fileNames (userFolder());
    ASSERT_EQ (names.size(), 1);
    const std::string bytes = names[0].toStdString();
    // Valid text comes back from withValidUtf8 unchanged, so equal bytes show that the file name
    // needed no repair.
    EXPECT_EQ (vltn::withValidUtf8 (bytes.data(), bytes.size()), bytes);
    EXPECT_EQ (bank.presets()[0].name, juce::String::fromUTF8 ("Solo \xEF\xBF\xBD"));

    // Bytes that are not UTF-8 show as U+FFFD; tabs and C1 controls are dropped.
    vltn::libraryFolder().deleteRecursively();
    // FF and FE occur nowhere in UTF-8 and become one replacement character each. The reference
    // &#9; is a tab and C2 85 is the control U+0085, and both vanish, which leaves "NameX".
    const std::string text = "<veltane name=\"Bad\xFF\xFEName&#9;\xC2\x85X\"/>";
    ASSERT_TRUE (userFolder().createDirectory().wasOk());
    ASSERT_TRUE (userFolder().getChildFile ("bad.veltane").replaceWithData (text.data(), text.size()));
    vltn::UserBank read;
    ASSERT_EQ (read.presets().size(), 1u);
    EXPECT_EQ (read.presets()[0].name, juce::String::fromUTF8 ("Bad\xEF\xBF\xBD\xEF\xBF\xBDNameX"));
}

TEST_F (UserPresets, StartRemovesOnlyStaleTemporaryFiles)
{
    write ("Kept.veltane", "<veltane name=\"Kept\"/>");
    write (".trell-1-1.tmp", "<veltane name=\"Half\"/>");
    write (".trell-1-2.tmp", "<veltane name=\"Saving now\"/>");
    // Two minutes make the first temporary file stale. The other was written a moment ago and
    // could belong to a process that is still saving, so it has to stay.
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (120);
    ASSERT_TRUE (userFolder().getChildFile (".trell-1-1.tmp").setLastModificationTime (old));

    vltn::UserBank bank;
    EXPECT_EQ (fileNames (userFolder()), juce::StringArray ({".trell-1-2.tmp", "Kept.veltane"}));
    EXPECT_EQ (bank.presets().size(), 1u);
}

TEST_F (UserPresets, SaveTakesTimeForWhatItWritesNotForTheFolder)
{
    // Each save used to read the whole folder back: a second with 5,000 presets. The bound is loose
    // on purpose (the target is 50 ms), so a busy machine does not fail it.
    juce::String one = "<veltane name=\"P\">";
    // Each file lists every parameter id, so the folder holds as much as 5,000 full presets would.
    for (const auto& id : vltn::getPresetParamIds())
        one << "<p id=\"" << id << "\" v=\"0.5\"/>";
    one << "</veltane>";
    ASSERT_TRUE (userFolder().createDirectory().wasOk());
    for (int i = 0; i < 5000; ++i)
        ASSERT_TRUE (userFolder()
                         .getChildFile ("p" + juce::String (i) + ".veltane")
                         .replaceWithText (one.replace ("\"P\"", "\"P" + juce::String (i) + "\"")));

    vltn::UserBank bank;
    ASSERT_EQ (bank.presets().size(), 5000u);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (bank.save ("Fresh", ramp()));
    // The first save adds a preset and the second replaces it, so both ways through save are
    // timed.
    ASSERT_TRUE (bank.save ("Fresh", init()));
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;
    // Allows 250 ms for each of the two saves, scaled by the slowdown factor.
    EXPECT_LT (took, 2 * 250.0 * vltn::test::slowdown);

    // The bank holds what the folder holds, in order.
    const vltn::UserBank rescanned;
    // Both saves had to put the preset where a sort of the whole folder would, so a fresh scan
    // must agree name by name.
    ASSERT_EQ (bank.presets().size(), rescanned.presets().size());
    for (size_t i = 0; i < bank.presets().size(); ++i)
        EXPECT_EQ (bank.presets()[i].name, rescanned.presets()[i].name);
}

TEST_F (UserPresets, NumbersWithLongExponentsReadAsTheirValue)
{
    // The framework's reader overflows its int exponent: the first read as 0.2, the second as 5.
    write ("exponents.veltane", "<veltane name=\"Exponents\"><p id=\"cutoff\" v=\"2e-4294967297\"/>"
                                "<p id=\"reso\" v=\"5e+4294967296\"/><p id=\"drive\" v=\"1e-0000000000000000001\"/></veltane>");
    vltn::UserBank bank;
    ASSERT_EQ (bank.presets().size(), 1u);
    // A number too small for a float reads as 0 and counts as a value, so it replaces the default.
    // One that is too large does not.
    EXPECT_EQ (valueOf (bank.presets()[0], "cutoff"), 0.0f);
    EXPECT_EQ (valueOf (bank.presets()[0], "reso"), valueOf (vltn::getFactoryPresets()[0], "reso")); // beyond a float: no value
    // The leading zeros add nothing: the exponent is -1, so the length of the digits alone must
    // not decide the result.
    EXPECT_FLOAT_EQ (valueOf (bank.presets()[0], "drive"), 0.1f);
}

TEST_F (UserPresets, StartTakesLinearTimeForFilesAtEveryCapAndSaysWhatItRefuses)
{
    // Ten files of each shape. Read in linear time they take about 0.4 s together here; read as
    // before (text gathered piece by piece, children appended by walking their siblings, names
    // cleaned by appending to a string) the same folder took 160 s. Five seconds leaves room for a
    // busy machine and none for a square.
    const std::pair<const char*, const char*> refusals[] = {{"lines", "it holds a text longer than 4096 bytes"},
                                                            {"name", "its name is longer than 1024 characters"}};
    ASSERT_TRUE (userFolder().createDirectory().wasOk());
    for (const auto& shape : vltn::test::presetShapesAtCap())
    {
        // A shape over 1 MiB would be turned away for its size, and the time measured below would
        // say nothing about reading it.
        ASSERT_LE (shape.text.size(), (size_t) 1024 * 1024);
        for (int copy = 0; copy < 10; ++copy)
        {
            const auto file = userFolder().getChildFile (shape.label + juce::String (copy) + ".veltane");
            ASSERT_TRUE (file.replaceWithData (shape.text.data(), shape.text.size()));
        }
    }

    ::testing::internal::CaptureStderr();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const vltn::UserBank bank;
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    const auto said = juce::String (::testing::internal::GetCapturedStderr());
    EXPECT_LT (seconds, 5.0 * vltn::test::slowdown);

    // Twenty presets are two shapes with ten copies each; the refused shapes add none. In name
    // order "Elements" comes first and "Values" last.
    ASSERT_EQ (bank.presets().size(), 20u);
    EXPECT_EQ (bank.presets()[0].name, "Elements");
    EXPECT_EQ (bank.presets()[19].name, "Values");
    EXPECT_EQ (valueOf (bank.presets()[19], "cutoff"), 0.25f);
    for (const auto& [label, refusal] : refusals)
    {
        // One copy stands for its shape: the file numbered 0 must be named with its full path and
        // the exact reason.
        const auto file = userFolder().getChildFile (label + juce::String ("0.veltane"));
        EXPECT_TRUE (said.contains ("Trell: the preset file \"" + file.getFullPathName() + "\" is not read: " + refusal + ".\n"))
            << said;
    }
}
