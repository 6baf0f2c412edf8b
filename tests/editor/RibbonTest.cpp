/*
 * Feeds held notes to the ribbon as two 64-bit masks and checks dot brightness, drawn pixels and
 * repaint counts. The ribbon reads the fixture's atomics when it ticks, so a test sets the notes
 * with sound() and then calls tick() to see the effect.
 */
#include "editor/Ribbon.h"

#include "editor/LookAndFeel.h"
#include "tests/editor/EditorTestSupport.h"

using namespace vltn;

namespace
{
struct RibbonTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::atomic<std::uint64_t> low{0}, high{0};
    test::Ticking<Ribbon> ribbon{low, high};

    RibbonTest() { ribbon.setBounds (0, 0, 1032, 30); }

    // Replaces the whole set of held notes; an empty list releases all. Notes must be 0 to 127: 60
    // sets bit 60 of low, 95 sets bit 95 - 64 = 31 of high.
    void sound (std::initializer_list<int> notes)
    {
        std::uint64_t l = 0, h = 0;
        for (auto n : notes)
            (n < 64 ? l : h) |= std::uint64_t (1) << (n % 64);
        low = l;
        high = h;
    }
};

TEST_F (RibbonTest, ASoundingNoteLightsItsDotAndFadesWithinTwoAndAHalfSeconds)
{
    sound ({60});
    ribbon.tick();
    EXPECT_FLOAT_EQ (ribbon.brightness (60), 1.0f);
    EXPECT_FLOAT_EQ (ribbon.brightness (59), 0.0f);
    const auto lit = test::snapshot (ribbon);
    // Dot 24 of 60 sits at 6 + 24 / 59 of the inner width: x 423, on the c4 tick and the centre
    // rule, which are drawn faintly; the dot's core is bright.
    const auto isDot = [] (juce::Colour c) { return c.getBrightness() > 0.5f; };
    EXPECT_TRUE (isDot (lit.getPixelAt (423, 15)));
    test::saveArtifact (lit, "ribbon");

    sound ({});
    ribbon.tick();
    EXPECT_NEAR (ribbon.brightness (60), 0.93f, 1e-6f);
    // Starts at 1 because the tick above was the first of the 75. The brightness must then be
    // exactly 0, not just close to it.
    for (int tick = 1; tick < 75; ++tick) // 2.5 s at 30 Hz
        ribbon.tick();
    EXPECT_EQ (ribbon.brightness (60), 0.0f);
    EXPECT_FALSE (isDot (test::snapshot (ribbon).getPixelAt (423, 15)));
}

TEST_F (RibbonTest, NotesOutsideFiveOctavesShowNothing)
{
    ribbon.tick();
    const auto empty = test::snapshot (ribbon);
    // 35 and 96 are the direct neighbours of the shown range, 36 to 95, which gives 60 dots.
    sound ({0, 35, 96, 127});
    ribbon.tick();
    EXPECT_TRUE (test::samePixels (test::snapshot (ribbon), empty));

    sound ({36, 95});
    ribbon.tick();
    EXPECT_FLOAT_EQ (ribbon.brightness (36), 1.0f);
    EXPECT_FLOAT_EQ (ribbon.brightness (95), 1.0f);
}

TEST_F (RibbonTest, RepaintsOnlyWhileADotChanges)
{
    // JUCE ignores repaint() on an invisible component, so nothing would be counted without this.
    ribbon.setVisible (true);
    auto& probe = test::RepaintProbe::attachTo (ribbon);
    // Counts are compared with this start value, so repaints from the setup do not matter.
    const auto start = probe.count;
    ribbon.tick();
    EXPECT_EQ (probe.count, start);
    sound ({48});
    ribbon.tick();
    EXPECT_EQ (probe.count, start + 1);
    ribbon.tick();
    EXPECT_EQ (probe.count, start + 1) << "a held note stays lit without repainting";
}
} // namespace
