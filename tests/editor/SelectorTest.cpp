/*
 * Checks that a combo box bound to a choice parameter follows the rule "item id is choice index
 * plus one" in both directions. The tests drive it from the box with synchronous selections and
 * from the parameter side, then compare the two. Relabelling is covered as well: it may shorten
 * the list, but must leave the parameter's value alone.
 */
#include "editor/Selector.h"

#include "editor/LookAndFeel.h"

#include "processor/PluginProcessor.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/Parameters.h"

using namespace vltn;

namespace
{
struct SelectorTest : ::testing::Test
{
    // Declared before the processor so that JUCE's message system is up first and is torn down
    // last.
    juce::ScopedJuceInitialiser_GUI juce;
    VeltaneAudioProcessor processor;

    int choiceOf (const juce::String& id)
    {
        // The id must exist in the layout, because the pointer is used at once.
        auto* p = processor.apvts.getParameter (id);
        return juce::roundToInt (p->convertFrom0to1 (p->getValue()));
    }
};

TEST_F (SelectorTest, ListsTheParametersChoicesAndShowsTheCurrentOne)
{
    test::resetToLayoutDefaults (processor);
    Selector selector (processor.apvts, "voices", "Voices");
    auto& box = selector.getBox();
    const juce::StringArray expected{"mono", "2", "3", "4", "5", "6", "8", "10", "12", "16"};
    ASSERT_EQ (box.getNumItems(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_EQ (box.getItemText (i), expected[i]);
    }
    // Id 7 is index 6, the choice "8".
    EXPECT_EQ (box.getSelectedId(), 7);

    VeltaneLookAndFeel lookAndFeel;
    selector.setLookAndFeel (&lookAndFeel);
    selector.setBounds (0, 0, 100, 38);
    // The caption takes the top 14 of the 38 pixels and leaves 24 for the box.
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (0, 14, 100, 24));
    const auto image = test::snapshot (selector);
    EXPECT_GT (test::countPixels (image, test::isLit, {0, 0, 100, 14}), 0) << "the caption";
    test::saveArtifact (image, "selector", 3);
    // Detached by hand, since the look and feel is declared after the selector and so is destroyed
    // before it.
    selector.setLookAndFeel (nullptr);
}

// The framework's combo-box attachment maps the item position over the item count: with three
// items left, item 2 would write choice 4 of ten.
TEST_F (SelectorTest, ItemIdIsChoicePlusOneAfterARelabelWithFewerItems)
{
    Selector selector (processor.apvts, "voices", "");
    selector.setChoices ({"one", "two", "three"});
    auto& box = selector.getBox();
    ASSERT_EQ (box.getNumItems(), 3);

    // The synchronous notification lets the parameter be read on the next line: id 2 gives choice
    // 1.
    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (choiceOf ("voices"), 1);

    test::setPlain (processor.apvts, "voices", 2.0f);
    EXPECT_EQ (box.getSelectedId(), 3);

    // A choice that the short list has no item for shows the first item and writes nothing.
    test::setPlain (processor.apvts, "voices", 8.0f);
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (choiceOf ("voices"), 8);
}

TEST_F (SelectorTest, ARelabelKeepsTheSelectedIdWhenItStillExists)
{
    Selector selector (processor.apvts, "mDelaySel", "");
    test::setPlain (processor.apvts, "mDelaySel", 2.0f);
    selector.setChoices ({"a", "b", "c", "d"});
    EXPECT_EQ (selector.getBox().getSelectedId(), 3);
    EXPECT_EQ (selector.getBox().getItemText (3), "d");
    // Choice 2 needs id 3, which two items do not have, so the box falls back to id 1.
    selector.setChoices ({"a", "b"});
    EXPECT_EQ (selector.getBox().getSelectedId(), 1);
    EXPECT_EQ (choiceOf ("mDelaySel"), 2) << "a relabel writes nothing";
}

TEST_F (SelectorTest, AnIdWithoutParameterHasNoItems)
{
    Selector selector (processor.apvts, "noSuchParameter", "Ghost");
    EXPECT_EQ (selector.getBox().getNumItems(), 0);
    selector.setChoices ({"x", "y"});
    selector.getBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (selector.getBox().getSelectedId(), 2);
}
} // namespace
