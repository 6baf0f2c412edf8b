#include "presets/Presets.h"
#include "processor/TarnwickProcessor.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

namespace
{
// Every catalogue preset, played as a musician would try it: a chord held for a second, then let
// go. It must be heard, stay finite and below full scale, and fall silent within its tail.
class CataloguePreset : public testing::TestWithParam<int>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P (CataloguePreset, PlaysAChordAndDecaysWithinItsTail)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 512;
    TarnwickProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    processor.loadPreset (GetParam());
    SCOPED_TRACE (processor.getPresetName().toStdString());

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer chord, release, empty;
    for (int note : {48, 55, 60, 64})
    {
        chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        release.addEvent (juce::MidiMessage::noteOff (1, note), 0);
    }

    const auto play = [&] (juce::MidiBuffer& midi)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        float p = 0.0f;
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < blockSize; ++i)
                if (!std::isfinite (buffer.getSample (c, i)))
                    return std::numeric_limits<float>::infinity();
            p = std::max (p, vltn::test::peak (buffer.getReadPointer (c), blockSize));
        }
        return p;
    };

    float heldPeak = 0.0f;
    const int heldBlocks = (int) (rate / blockSize);
    for (int b = 0; b < heldBlocks; ++b)
        heldPeak = std::max (heldPeak, play (b == 0 ? chord : empty));
    ASSERT_TRUE (std::isfinite (heldPeak));
    EXPECT_GT (heldPeak, 0.02f) << "inaudible";
    EXPECT_LT (heldPeak, 1.0f);

    // Within the tail the output falls below -60 dB and stays there; the voices end soon after.
    const int tailBlocks = (int) (processor.getTailLengthSeconds() * rate / blockSize);
    int silentFrom = -1;
    int voicesEndedAt = -1;
    const int quietBlocks = (int) (rate / blockSize); // a second of silence with no voice left ends the check
    for (int b = 0; b < 2 * tailBlocks; ++b)
    {
        if (voicesEndedAt >= 0 && silentFrom >= 0 && b - silentFrom > quietBlocks)
            break;
        const float p = play (b == 0 ? release : empty);
        ASSERT_TRUE (std::isfinite (p));
        ASSERT_LT (p, 1.0f);
        if (p >= 0.001f)
            silentFrom = -1;
        else if (silentFrom < 0)
            silentFrom = b;
        if (processor.getActiveVoiceCount() == 0 && voicesEndedAt < 0)
            voicesEndedAt = b;
    }
    EXPECT_GE (silentFrom, 0) << "still sounding";
    EXPECT_LE (silentFrom, tailBlocks) << "audible beyond its tail";
    EXPECT_GE (voicesEndedAt, 0) << "voices still running";
}

INSTANTIATE_TEST_SUITE_P (All, CataloguePreset, testing::Range (0, 80));
} // namespace
