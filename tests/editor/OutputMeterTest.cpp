#include "editor/OutputMeter.h"

#include "editor/LookAndFeel.h"
#include "tests/editor/EditorTestSupport.h"

using namespace vltn;
using Meter = vltn::test::Ticking<OutputMeter>;

namespace
{
struct OutputMeterTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::atomic<float> level{0.0f};
    std::atomic<int> voices{0};
    Meter meter{level, voices};

    OutputMeterTest() { meter.setBounds (0, 0, 221, 88); }

    /** The track row's lit span: from the bar's left end to its right end. */
    int barEnd (const juce::Image& image)
    {
        // Bar area at y 58 (88 - 30), band 14: the 3-pixel track spans y 63.5 to 66.5.
        int end = -1;
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, 65).getBrightness() > 0.5f) // the track is 0.1 bright, the 0 dB mark 0.35
                end = x;
        return end;
    }
};

TEST_F (OutputMeterTest, ReadsLevelAndVoices)
{
    struct Case
    {
        float level;
        const char* text;
    };
    for (const auto& c : {Case{1.0f, "0.0 db"}, Case{0.5f, "-6.0 db"}, Case{1.2f, "1.6 db"}, Case{0.00005f, "-inf"}})
    {
        Meter fresh (level, voices);
        level = c.level;
        fresh.tick();
        EXPECT_EQ (fresh.levelText(), c.text) << c.level;
    }
    voices = 3;
    EXPECT_EQ (meter.voicesText(), "3 of 8");
}

TEST_F (OutputMeterTest, FullScaleEndsTheBarOnTheZeroDbMark)
{
    level = 1.0f;
    meter.tick();
    const auto image = test::snapshot (meter);
    // The bar spans -54 to +6 dB, so 0 dB is 0.9 of the width (198.9 of 221).
    EXPECT_NEAR (barEnd (image), 199, 1);
    EXPECT_EQ (test::countPixels (image, [] (juce::Colour c) { return c.getRed() > c.getBlue() + 60; }), 0);

    // Above full scale the bar passes the mark and the bar and readout turn hot.
    level = 1.2f;
    meter.tick();
    const auto hot = test::snapshot (meter);
    EXPECT_NEAR (barEnd (hot), (20.0f * std::log10 (1.2f) + 54.0f) / 60.0f * 221.0f, 1.0f);
    EXPECT_GT (test::countPixels (hot, [] (juce::Colour c) { return c.getRed() > c.getBlue() + 60; }), 50);
    test::saveArtifact (hot, "output-meter");
}

TEST_F (OutputMeterTest, SmoothedLevelRisesAtOnceAndDecaysByPointEightPerTick)
{
    level = 1.0f;
    meter.tick();
    level = 0.0f;
    meter.tick();
    EXPECT_EQ (meter.levelText(), juce::String (20.0f * std::log10 (0.8f), 1) + " db");
    meter.tick();
    EXPECT_EQ (meter.levelText(), juce::String (20.0f * std::log10 (0.64f), 1) + " db");
}

TEST_F (OutputMeterTest, SilenceLeavesAStubOfTheBarAndAShortMeterHasNoGraph)
{
    meter.tick();
    const auto silent = test::snapshot (meter);
    EXPECT_GE (barEnd (silent), 0);
    EXPECT_LE (barEnd (silent), 1);
    EXPECT_TRUE (test::isLit (silent.getPixelAt (100, 3))) << "the history's well";

    meter.setBounds (0, 0, 221, 40);
    EXPECT_EQ (test::countPixels (test::snapshot (meter), test::isLit, {0, 0, 221, 3}), 0) << "no graph";
}
} // namespace
