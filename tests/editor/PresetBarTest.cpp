/*
 * Works a real preset bar against a real processor and preset library, then checks the processor's
 * current program, the library's list and the files in the user bank's folder. The fixture
 * replaces the bar's question and message callbacks with recorders, so a test reads from asked and
 * told which titles would have been shown. The list starts with 80 catalogue presets numbered from
 * 0 and user presets follow, so the first saved one is program 80; many expected numbers rest on
 * that.
 */
#include "editor/PresetBar.h"

#include "editor/LookAndFeel.h"
#include "processor/PluginProcessor.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/FreshLibrary.h"
#include "tests/support/Parameters.h"

using namespace vltn;

namespace
{
// The bar on a processor with a preset library of the test's own, in an emptied library folder
// of the test's temporary HOME. Questions are answered and failures recorded here instead of in message boxes.
struct PresetBarTest : ::testing::Test
{
    // Members are built top down and destroyed bottom up: JUCE must be up before the bar exists,
    // and the bar must go before the processor, which goes before the library it was built on.
    juce::ScopedJuceInitialiser_GUI juce;
    test::FreshLibrary library;
    VeltaneAudioProcessor processor{library};
    PresetBar bar{processor};
    std::vector<juce::String> asked, told;
    // Read at the moment of the question, so a test can change it between two calls.
    bool answer = true;

    PresetBarTest()
    {
        // The reply comes before askOkCancel returns, so a test can check the outcome right after
        // saveAs or deleteFromUserBank.
        bar.askOkCancel = [this] (const juce::String& title, const juce::String&, std::function<void (bool)> reply)
        {
            asked.push_back (title);
            reply (answer);
        };
        bar.tell = [this] (const juce::String& title, const juce::String&) { told.push_back (title); };
        bar.setBounds (0, 0, 221, 166);
    }

    // Returns the first button with that caption, or null when there is none, so callers assert on
    // the result before using it.
    juce::TextButton* button (const juce::String& text)
    {
        for (auto* b : test::findAll<juce::TextButton> (bar))
            if (b->getButtonText() == text)
                return b;
        return nullptr;
    }

    // Takes the processor's own state, rewrites only its "preset" attribute and loads it back. A
    // failed ASSERT in here leaves this helper, not the test that called it.
    void restoreStateWithProgram (int program)
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("preset", program);
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        ASSERT_EQ (processor.getCurrentProgram(), program);
    }

    // The result is a position in the whole list, so it doubles as a program number. It is -1
    // without a match, and the first position when two user presets share the name.
    int indexOfUser (const juce::String& name)
    {
        const auto all = library.programs();
        for (size_t i = 0; i < all->size(); ++i)
            if ((*all)[i].category == "User" && (*all)[i].name == name)
                return (int) i;
        return -1;
    }
};

TEST_F (PresetBarTest, ArrowsWrapAroundTheList)
{
    // Guards the numbers below: 79 is the last program only while the list holds exactly 80.
    ASSERT_EQ (library.programs()->size(), 80u);
    auto* next = button (">");
    auto* prev = button ("<");
    ASSERT_NE (next, nullptr);
    ASSERT_NE (prev, nullptr);

    processor.loadPreset (79);
    // Calling onClick directly runs the handler at once, so no message loop is needed before the
    // check.
    next->onClick();
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    prev->onClick();
    EXPECT_EQ (processor.getCurrentProgram(), 79);
    prev->onClick();
    EXPECT_EQ (processor.getCurrentProgram(), 78);
}

// A restored state may carry a program number far outside the list.
TEST_F (PresetBarTest, ArrowsStepFromAProgramOutsideTheList)
{
    struct Case
    {
        int stored, delta, expected;
    };
    // From outside the list, a step forward lands on the first program and a step back on the
    // last. The two limits are paired with the delta that plain int addition could not hold, such
    // as 2147483647 + 1.
    for (const auto& c : {Case{80, +1, 0}, Case{80, -1, 79}, Case{-1000, +1, 0}, Case{-1000, -1, 79}, Case{500, +1, 0},
                          Case{std::numeric_limits<int>::max(), +1, 0}, Case{std::numeric_limits<int>::min(), -1, 79}})
    {
        SCOPED_TRACE (c.stored);
        restoreStateWithProgram (c.stored);
        EXPECT_EQ (processor.getPresetName(), "INIT");
        // The position is the stored number plus one, even outside the list: -1000 shows as
        // "-999/80". The sum is made in 64 bits because the largest int plus one does not fit an
        // int.
        EXPECT_EQ (bar.statusText(), juce::String ((juce::int64) c.stored + 1) + "/80");
        bar.step (c.delta);
        EXPECT_EQ (processor.getCurrentProgram(), c.expected);
    }
}

TEST_F (PresetBarTest, StatusShowsPositionAndSavedCount)
{
    processor.loadPreset (27);
    EXPECT_EQ (bar.statusText(), "28/80");
    for (const auto* name : {"Alpha", "Beta", "Gamma"})
        bar.saveAs (name);
    // Each save made its own preset current, so program 27 has to be loaded again before the
    // position can read 28.
    processor.loadPreset (27);
    EXPECT_EQ (bar.statusText(), "28/83   3 saved");
}

TEST_F (PresetBarTest, SaveStoresTheCleanedNameAndLoadsIt)
{
    // The outer spaces are trimmed, and the tab and the control character are dropped without
    // leaving a space.
    bar.saveAs ("  Warm\tPad\x01  ");
    const auto index = indexOfUser ("WarmPad");
    ASSERT_GE (index, 0);
    EXPECT_EQ (processor.getCurrentProgram(), index);

    // A name of 80 characters is cut to its first 64.
    bar.saveAs (juce::String::repeatedString ("x", 80));
    EXPECT_GE (indexOfUser (juce::String::repeatedString ("x", 64)), 0);
    EXPECT_TRUE (asked.empty());
    EXPECT_TRUE (told.empty());
}

TEST_F (PresetBarTest, SaveAsksBeforeReplacingAPresetOfThatName)
{
    // Each save gets its own cutoff, so the stored value tells which save wrote the preset.
    test::setPlain (processor.apvts, "cutoff", 2.0f);
    bar.saveAs ("Alpha");
    ASSERT_TRUE (asked.empty());
    // A preset's values stand in the order of getPresetParamIds, so the position of "cutoff" there
    // indexes them. The name must be in the list, since indexOfUser's -1 is no valid index.
    const auto cutoffOf = [this] (const juce::String& name)
    {
        const auto& ids = getPresetParamIds();
        const auto at = (size_t) std::distance (ids.begin(), std::find (ids.begin(), ids.end(), "cutoff"));
        return library.programs()->presets()[(size_t) indexOfUser (name)].values[at];
    };

    test::setPlain (processor.apvts, "cutoff", 7.0f);
    answer = false;
    // The cleaned name is what gets compared, so the added spaces still meet the existing "Alpha".
    bar.saveAs (" Alpha ");
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_FLOAT_EQ (cutoffOf ("Alpha"), 2.0f) << "declined: nothing written";

    answer = true;
    bar.saveAs ("Alpha");
    ASSERT_EQ (asked.size(), 2u);
    EXPECT_FLOAT_EQ (cutoffOf ("Alpha"), 7.0f);
    // 80 catalogue presets and one "Alpha": the accepted save replaced the entry instead of adding
    // a second.
    EXPECT_EQ (library.programs()->size(), 81u);

    // Another name is another preset, even one that gives the same file name: nothing to ask.
    bar.saveAs ("Al/pha");
    EXPECT_EQ (asked.size(), 2u);
    EXPECT_EQ (library.programs()->size(), 82u);
    EXPECT_FLOAT_EQ (cutoffOf ("Alpha"), 7.0f);
}

TEST_F (PresetBarTest, ASaveThatCannotBeWrittenSaysSo)
{
    bar.saveAs ("...");
    EXPECT_EQ (told, (std::vector<juce::String>{"save patch"}));
    EXPECT_EQ (library.programs()->size(), 80u);
}

// A file renamed by hand: "A.veltane" holds the preset "Bravo", and "Bravo.veltane" holds
// "Charlie". Deleting "Bravo" must remove A.veltane, not the file its name would give.
TEST_F (PresetBarTest, DeleteRemovesTheFileThePresetWasReadFrom)
{
    const auto folder = library.userBank().folder();
    ASSERT_TRUE (library.userBank().save ("Bravo", processor.currentValues()));
    // "Bravo" must leave Bravo.veltane before the file of "Charlie" can take that name below.
    ASSERT_TRUE (folder.getChildFile ("Bravo.veltane").moveFileTo (folder.getChildFile ("A.veltane")));
    ASSERT_TRUE (library.userBank().save ("Charlie", processor.currentValues()));
    ASSERT_TRUE (folder.getChildFile ("Charlie.veltane").moveFileTo (folder.getChildFile ("Bravo.veltane")));
    // The files were moved without the bank's help, so it has to read the folder again to learn
    // which file holds which preset.
    library.userBank().refresh();

    processor.loadPreset (indexOfUser ("Bravo"));
    bar.deleteFromUserBank();
    EXPECT_EQ (asked, (std::vector<juce::String>{"delete patch"}));
    EXPECT_FALSE (folder.getChildFile ("A.veltane").exists());
    EXPECT_TRUE (folder.getChildFile ("Bravo.veltane").existsAsFile());
    EXPECT_EQ (indexOfUser ("Bravo"), -1);
    EXPECT_GE (indexOfUser ("Charlie"), 0);
    EXPECT_TRUE (told.empty());
}

TEST_F (PresetBarTest, DeleteOfOneOfTwoPresetsWithTheSameNameRemovesOnlyThatOne)
{
    const auto folder = library.userBank().folder();
    ASSERT_TRUE (library.userBank().save ("Same", processor.currentValues()));
    // The copy keeps the preset name stored inside, so two files now both hold "Same".
    ASSERT_TRUE (folder.getChildFile ("Same.veltane").copyFileTo (folder.getChildFile ("Z.veltane")));
    library.userBank().refresh();
    ASSERT_EQ (library.userBank().presets().size(), 2u);

    // The second "Same" comes from Z.veltane (equal names go by file name).
    processor.loadPreset (81);
    bar.deleteFromUserBank();
    EXPECT_FALSE (folder.getChildFile ("Z.veltane").exists());
    EXPECT_TRUE (folder.getChildFile ("Same.veltane").existsAsFile());
    // The list shrank from 82 to 81 entries, so number 81 no longer exists and the last one is 80.
    EXPECT_EQ (processor.getCurrentProgram(), 80) << "the new last preset";
}

TEST_F (PresetBarTest, ADeleteThatFailsSaysSoAndDeclinedDeletesNothing)
{
    // Saving also makes "Gone" the current program, which is the one deleteFromUserBank works on.
    bar.saveAs ("Gone");
    const auto file = library.userBank().folder().getChildFile ("Gone.veltane");
    answer = false;
    bar.deleteFromUserBank();
    EXPECT_TRUE (file.existsAsFile());

    // The file disappears while the question is open.
    bar.askOkCancel = [&] (const juce::String&, const juce::String&, std::function<void (bool)> reply)
    {
        // The file must go before the reply, so that the confirmed delete finds nothing to remove.
        file.deleteFile();
        reply (true);
    };
    bar.deleteFromUserBank();
    // Exactly one message: the declined attempt before it reported nothing.
    EXPECT_EQ (told, (std::vector<juce::String>{"delete patch"}));

    // A catalogue preset is never deleted and nothing is asked.
    told.clear();
    asked.clear();
    processor.loadPreset (3);
    bar.askOkCancel = [this] (const juce::String& title, const juce::String&, std::function<void (bool)>)
    { asked.push_back (title); };
    bar.deleteFromUserBank();
    EXPECT_TRUE (asked.empty());
}

TEST_F (PresetBarTest, TheNameBoxOpensTheBrowserAndAUserPresetShowsItsDot)
{
    int opened = 0;
    bar.onOpenBrowser = [&] { ++opened; };
    bar.mouseUp (test::pointerEvent (bar, bar.getNameArea().getCentre()));
    bar.mouseUp (test::pointerEvent (bar, bar.getNameArea().getBottomRight()));
    EXPECT_EQ (opened, 1) << "the right and bottom edges are outside";

    VeltaneLookAndFeel lookAndFeel;
    bar.setLookAndFeel (&lookAndFeel);
    processor.loadPreset (27);
    const auto catalogue = test::snapshot (bar);
    bar.saveAs ("Floating Choir");
    const auto user = test::snapshot (bar);
    // The dot is looked for only in the leftmost 20 pixels of the name box. The catalogue picture
    // gives the baseline of no tinted pixel there.
    const auto dot = bar.getNameArea().withWidth (20);
    EXPECT_EQ (test::countPixels (catalogue, test::isModTinted, dot), 0);
    EXPECT_GT (test::countPixels (user, test::isModTinted, dot), 6);
    test::saveArtifact (user, "preset-bar", 2);
    // lookAndFeel dies with this test's body, before the fixture's bar, so the bar has to let go
    // of it first.
    bar.setLookAndFeel (nullptr);
}
} // namespace
