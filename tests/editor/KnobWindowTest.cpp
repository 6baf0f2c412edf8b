#include "editor/Knob.h"

#include "processor/PluginProcessor.h"
#include "tests/editor/BareDisplay.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace vltn;
using vltn::test::eventually;

namespace
{
// A knob in a window on the virtual display, under the display's own pointer, so the framework
// decides which component is under the pointer as it would for a person.
struct KnobWindowTest : ::testing::Test
{
    test::BareDisplay& bareDisplay = test::BareDisplay::get();
    juce::ScopedJuceInitialiser_GUI juce;
    VeltaneAudioProcessor processor;
    Knob knob{processor.apvts, "cutoff", "Cutoff", accent::filter, Glyph::none};
    juce::Component content;
    juce::DocumentWindow window{"knob", juce::Colours::black, 0};
    juce::ModifierKeys buttons;

    KnobWindowTest()
    {
        content.setSize (300, 300);
        content.addAndMakeVisible (knob);
        knob.setBounds (10, 10, 49, 66);
        knob.setLabelHeight (14);
        window.setContentNonOwned (&content, true);
        window.setTopLeftPosition (40, 40);
        window.setVisible (true);
        away();
    }

    /** Moves the pointer to (x, y) in the knob's coordinates with the button held or not. The
        display's pointer goes there too, since the framework asks it where the pointer is. */
    void pointerAt (int x, int y)
    {
        const auto screen = knob.localPointToGlobal (juce::Point<int> (x, y));
        bareDisplay.movePointer (screen.x, screen.y);
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (screen.toFloat()), buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    }

    void press (int x, int y)
    {
        buttons = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        pointerAt (x, y);
    }

    void release (int x, int y)
    {
        buttons = {};
        pointerAt (x, y);
    }

    void away() { pointerAt (250, 250); }
};

TEST_F (KnobWindowTest, ThePointerOnTheDialShowsTheValue)
{
    EXPECT_FALSE (knob.isShowingValue());
    pointerAt (24, 25); // straight onto the dial, which takes the pointer's events itself
    EXPECT_TRUE (knob.isShowingValue());
    pointerAt (24, 60); // onto the caption band, the knob's own area
    EXPECT_TRUE (knob.isShowingValue());
    away();
    EXPECT_FALSE (knob.isShowingValue());
}

TEST_F (KnobWindowTest, ADragReleasedElsewhereShowsTheValueForAMoment)
{
    const auto start = knob.getSlider().getValue();
    pointerAt (24, 25);
    press (24, 25);
    pointerAt (24, 5);
    EXPECT_NE (knob.getSlider().getValue(), start) << "the drag turns the dial";
    away();
    EXPECT_TRUE (knob.isShowingValue()) << "a drag keeps the value while the pointer is outside";
    release (250, 250);
    EXPECT_TRUE (knob.isShowingValue());
    EXPECT_TRUE (eventually ([this] { return !knob.isShowingValue(); }));
}

TEST_F (KnobWindowTest, ADragReleasedOverTheKnobKeepsTheValueUntilThePointerLeaves)
{
    pointerAt (24, 25);
    press (24, 25);
    pointerAt (24, 20);
    release (24, 20);
    test::pumpMessages (1000);
    EXPECT_TRUE (knob.isShowingValue());
    away();
    EXPECT_FALSE (knob.isShowingValue());
}
} // namespace
