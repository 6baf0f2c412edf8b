/*
 * Drives an envelope display through the parameters it watches, checking when it asks for a
 * repaint and where it draws its curve. Values are written into the processor's tree by id. The
 * first test then calls the timer callback by hand and counts repaint requests; the second renders
 * the display to an image and searches the rows for the stroke. No message loop runs, so nothing
 * ticks between the steps.
 */
#include "editor/EnvelopeDisplay.h"

#include "editor/LookAndFeel.h"
#include "processor/PluginProcessor.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/Parameters.h"

using namespace vltn;
using Display = vltn::test::Ticking<EnvelopeDisplay>;

namespace
{
struct EnvelopeDisplayTest : ::testing::Test
{
    // Declared before the processor, so JUCE is up before the processor is built and shuts down
    // after it is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    VeltaneAudioProcessor processor;

    void set (std::initializer_list<std::pair<const char*, float>> values)
    {
        for (const auto& [id, v] : values)
            test::setPlain (processor.apvts, id, v);
    }
};

TEST_F (EnvelopeDisplayTest, RepaintsWhenAnyOfItsFourValuesMoves)
{
    Display display (processor.apvts, "aAtk", "aDec", "aSus", "aRel");
    display.setBounds (0, 0, 211, 34);
    display.setVisible (true);
    set ({{"aAtk", 0.0f}, {"aDec", 5.0f}, {"aSus", 5.0f}, {"aRel", 5.0f}});
    // Attached after the values are set, so the first tick is counted from 0 whatever the setup
    // above caused.
    auto& probe = test::RepaintProbe::attachTo (display);
    display.tick();
    const auto afterFirst = probe.count;
    EXPECT_GT (afterFirst, 0);

    display.tick();
    EXPECT_EQ (probe.count, afterFirst) << "nothing moved";

    // Attack + 2 x decay stays 10: a weighted sum of the four would not see this change.
    set ({{"aAtk", 2.0f}, {"aDec", 4.0f}});
    display.tick();
    EXPECT_GT (probe.count, afterFirst);

    const auto beforeOther = probe.count;
    set ({{"fRel", 9.0f}});
    display.tick();
    EXPECT_EQ (probe.count, beforeOther) << "the other envelope's knobs are not this display's";
}

TEST_F (EnvelopeDisplayTest, TheSustainPlateauSitsAtItsLevel)
{
    Display display (processor.apvts, "fAtk", "fDec", "fSus", "fRel");
    display.setBounds (0, 0, 211, 34);
    // Frame: top line y 5, bottom line y 29; the plateau is the longest level stretch of the stroke.
    const auto plateauRow = [&] (float sustain)
    {
        set ({{"fAtk", 3.0f}, {"fDec", 3.0f}, {"fSus", sustain}, {"fRel", 3.0f}});
        const auto image = test::snapshot (display);
        int best = -1, bestCount = 0;
        // The baseline (y 33) is drawn faintly; the stroke is brighter.
        for (int y = 0; y < image.getHeight() - 1; ++y)
        {
            const auto n = test::countPixels (image, [] (juce::Colour c) { return c.getBrightness() > 0.25f; }, {0, y, 211, 1});
            // On a tie the upper row stays, since a later row must hold more bright pixels to
            // replace it.
            if (n > bestCount)
                best = y, bestCount = n;
        }
        return best;
    };
    EXPECT_NEAR (plateauRow (10.0f), 5, 1);
    // The frame is 24 rows high, so a sustain of 5 out of 10 lies at 29 - 0.5 x 24 = 17.
    EXPECT_NEAR (plateauRow (5.0f), 17, 1);

    set ({{"fAtk", 2.0f}, {"fDec", 4.0f}, {"fSus", 6.0f}, {"fRel", 5.0f}});
    display.setBounds (0, 0, 211 * 2, 34 * 2);
    test::saveArtifact (test::snapshot (display), "envelope-display");
}
} // namespace
