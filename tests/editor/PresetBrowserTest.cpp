/*
 * Opens the preset browser with a click on the bar's name box and checks its two columns, its
 * search and the ways to close it. Clicks and keys are handed straight to the components, while
 * search changes and the loading of a picked preset arrive through the message loop, so those
 * checks have to wait for it.
 */
#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/FreshLibrary.h"

using namespace vltn;

namespace
{
struct PresetBrowserTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    test::FreshLibrary library;
    VeltaneAudioProcessor processor{library};
    // Built in the constructor, once program 27 is loaded, and declared last so that it is
    // destroyed before the processor it shows.
    std::unique_ptr<VeltaneEditor::Face> face;

    PresetBrowserTest()
    {
        processor.loadPreset (27);
        face = std::make_unique<VeltaneEditor::Face> (processor);
        // The size lays out the bar and the browser, whose areas the tests click on.
        face->setSize (1060, 757);
    }

    PresetBrowser& open()
    {
        auto& bar = face->getPresetBar();
        bar.mouseUp (test::pointerEvent (bar, bar.getNameArea().getCentre()));
        return face->getBrowser();
    }
};

TEST_F (PresetBrowserTest, OpensOverTheFaceOnTheCurrentCategory)
{
    auto& browser = open();
    EXPECT_TRUE (browser.isVisible());
    EXPECT_EQ (browser.getBounds(), face->getLocalBounds());

    const auto categories = getPresetCategories();
    ASSERT_EQ (categories[3], "Pad");
    // The catalogue runs in groups of eight: 27 / 8 gives category 3, whose presets start at 3 * 8
    // = 24, and 27 - 24 gives row 3.
    EXPECT_EQ (browser.getCategoryColumn().getSelectedRow(), 3);
    for (int i = 0; i < categories.size(); ++i)
        EXPECT_EQ (browser.getCategoryColumn().getRows()[i], categories[i] + "   8");

    const auto& rows = browser.getPresetColumn().getRows();
    ASSERT_EQ (rows.size(), 8);
    const auto& catalogue = getPresets();
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ (rows[i], catalogue[(size_t) (24 + i)].name);
    EXPECT_EQ (browser.getPresetColumn().getSelectedRow(), 3) << "preset 27 is the fourth Pad";

    VeltaneLookAndFeel lookAndFeel;
    face->setLookAndFeel (&lookAndFeel);
    test::saveArtifact (test::snapshot (*face), "preset-browser", 1);
    // The face outlives the local lookAndFeel, so it must drop it before the test's body ends.
    face->setLookAndFeel (nullptr);
}

TEST_F (PresetBrowserTest, AClickInsideTheCardKeepsItOpenAndBesideItClosesIt)
{
    auto& browser = open();
    browser.mouseDown (test::pointerEvent (browser, browser.getCard().getCentre()));
    EXPECT_TRUE (browser.isVisible());
    // The bottom right corner is the first point past the card: one at (10, 10) sized 100 by 50
    // gives (110, 60), while its last pixel is (109, 59).
    browser.mouseDown (test::pointerEvent (browser, browser.getCard().getBottomRight()));
    EXPECT_FALSE (browser.isVisible());
}

TEST_F (PresetBrowserTest, EscapeClosesItAlsoFromTheSearchBox)
{
    auto& browser = open();
    EXPECT_TRUE (browser.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (browser.isVisible());

    open();
    auto& search = browser.getSearchBox();
    EXPECT_TRUE (search.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // The close need not have happened when keyPressed returns, so this polls for it.
    EXPECT_TRUE (test::eventually ([&] { return !browser.isVisible(); }));
}

TEST_F (PresetBrowserTest, SearchListsMatchesOfTheWholeListAndAPickLoads)
{
    // Saved through the bank and not the bar, so program 27 stays current and the later load of 80
    // shows as a change.
    ASSERT_TRUE (library.userBank().save ("My Choir Pad", processor.currentValues()));
    auto& browser = open();
    browser.rebuildPresets();
    auto& search = browser.getSearchBox();

    // The search box reports its changes from the message loop.
    search.setText ("   ", true);
    // A fixed wait, because polling for a list that should stay the same would succeed at once,
    // before the change was handled.
    test::pumpMessages (50);
    EXPECT_EQ (browser.getPresetColumn().getRows().size(), 8) << "spaces are no search";

    search.setText ("CHOIR", true);
    // The eight Pad rows are the old state, so this wait works only while the number of "choir"
    // matches is not eight.
    ASSERT_TRUE (test::eventually ([&] { return browser.getPresetColumn().getRows().size() != 8; }));
    const auto rows = browser.getPresetColumn().getRows();
    ASSERT_GE (rows.size(), 2);
    EXPECT_EQ (rows[rows.size() - 1], "My Choir Pad") << "user presets come after the catalogue";
    for (const auto& row : rows)
        EXPECT_TRUE (row.containsIgnoreCase ("choir")) << row;

    // A click on a category moves its marker; the search's matches stay.
    browser.getCategoryColumn().onRowClicked (0);
    EXPECT_EQ (browser.getCategoryColumn().getSelectedRow(), 0);
    EXPECT_EQ (browser.getPresetColumn().getRows(), rows);

    browser.getPresetColumn().listBoxItemClicked (rows.size() - 1, test::pointerEvent (browser));
    // Must be checked before messages are pumped again, as the load may then have run.
    EXPECT_NE (processor.getCurrentProgram(), 80) << "the pick loads from the message loop, after the click";
    ASSERT_TRUE (test::eventually ([&] { return processor.getCurrentProgram() == 80; }));
    EXPECT_EQ (browser.getPresetColumn().getSelectedRow(), rows.size() - 1);
    EXPECT_TRUE (browser.isVisible());
}
} // namespace
