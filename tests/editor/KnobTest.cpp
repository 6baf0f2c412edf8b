/*
 * Checks a single knob without a window: how its cell is split, how dial and parameter follow each
 * other, and what the caption band shows. Knobs are built directly on the processor's parameter
 * tree and painted into images. The pointer is simulated by calling the mouse hook, and bands or
 * whole images are then compared.
 */
#include "editor/Knob.h"

#include "processor/PluginProcessor.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/Parameters.h"

using namespace vltn;

namespace
{
struct KnobTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    VeltaneAudioProcessor processor;
    VeltaneLookAndFeel lookAndFeel;
};

TEST_F (KnobTest, GlyphAndCaptionBandsShareTheCell)
{
    struct Case
    {
        Glyph glyph;
        juce::Rectangle<int> slider;
    };
    // The caption takes the lowest 14 of 66 rows, leaving 52. With a glyph the slider starts at 13
    // and is 39 high, ending at 52; without one it gets all 52.
    for (const auto& c : {Case{Glyph::attack, {0, 13, 49, 39}}, Case{Glyph::none, {0, 0, 49, 52}}})
    {
        Knob knob (processor.apvts, "fAtk", "Attack", accent::env, c.glyph);
        knob.setBounds (0, 0, 49, 66);
        knob.setLabelHeight (14);
        EXPECT_EQ (knob.getSlider().getBounds(), c.slider);
    }
}

TEST_F (KnobTest, TheDialFollowsTheParameterBothWays)
{
    Knob knob (processor.apvts, "cutoff", "Cutoff", accent::filter, Glyph::none);
    auto* cutoff = processor.apvts.getParameter ("cutoff");
    test::setPlain (processor.apvts, "cutoff", 3.0f);
    EXPECT_DOUBLE_EQ (knob.getSlider().getValue(), 3.0);
    // The synchronous notification runs the listeners before setValue returns, so the parameter
    // can be read on the next line without a message loop.
    knob.getSlider().setValue (7.0, juce::sendNotificationSync);
    EXPECT_NEAR (cutoff->convertFrom0to1 (cutoff->getValue()), 7.0f, 1e-4f);
}

TEST_F (KnobTest, CaptionAndValueTextAreDrawnInTheBand)
{
    Knob knob (processor.apvts, "cutoff", "Cutoff", accent::filter, Glyph::none);
    knob.setLookAndFeel (&lookAndFeel);
    knob.setBounds (0, 0, 49, 66);
    knob.setLabelHeight (14);
    const auto band = juce::Rectangle<int> (0, 52, 49, 14);
    const auto atRest = test::snapshot (knob);
    EXPECT_GT (test::countPixels (atRest, test::isLit, band), 0);

    // The label keeps its stored case; a relabel with the same text draws the same pixels.
    knob.setLabel ("CUTOFF");
    EXPECT_TRUE (test::samePixels (test::snapshot (knob), atRest));
    knob.setLabel ("Cutoff");

    // With the pointer on it the band shows the value text in the brighter colour.
    knob.mouseEnter (test::pointerEvent (knob));
    ASSERT_TRUE (knob.isShowingValue());
    const auto showing = test::snapshot (knob);
    EXPECT_FALSE (test::samePixels (showing, atRest));
    const auto brightest = [&] (const juce::Image& image)
    {
        float b = 0.0f;
        // The predicate serves as a visitor: it keeps the highest brightness in b and returns
        // false for each pixel, because a brightness is never below 0. The count is therefore
        // ignored.
        test::countPixels (
            image, [&] (juce::Colour c) { return (b = std::max (b, c.getBrightness())) < 0.0f; }, band);
        return b;
    };
    EXPECT_GT (brightest (showing), brightest (atRest) + 0.2f);
    knob.setLookAndFeel (nullptr);

    Knob glyphKnob (processor.apvts, "fDec", "Decay", accent::env, Glyph::decay);
    glyphKnob.setLookAndFeel (&lookAndFeel);
    glyphKnob.setBounds (0, 0, 49, 66);
    glyphKnob.setLabelHeight (14);
    test::saveArtifact (test::strip ({atRest, showing, test::snapshot (glyphKnob)}), "knob-caption-value-glyph", 3);
    glyphKnob.setLookAndFeel (nullptr);
}

TEST_F (KnobTest, AnIdWithoutParameterKeepsItsCaption)
{
    Knob knob (processor.apvts, "noSuchParameter", "Ghost", accent::osc, Glyph::none);
    knob.setBounds (0, 0, 49, 66);
    // With no parameter there is no value to show, so the image taken before the pointer enters
    // must match the one after.
    const auto caption = test::snapshot (knob);
    knob.mouseEnter (test::pointerEvent (knob));
    EXPECT_TRUE (test::samePixels (test::snapshot (knob), caption));
}
} // namespace
