/*
 * Covers programs: loading a preset into the parameters, reading the parameters back as preset
 * values, and taking the program list from a library. A load is observed through three things
 * together, namely the parameter values, the generation number and a pending flag that the audio
 * blocks later clear. Since construction already loads program 27 and raises that flag, tests that
 * watch for a new load lower it first. The last two tests hand the processor a library of their
 * own and change its bank while the processor is alive.
 */
#include "processor/PluginProcessor.h"

#include "presets/Presets.h"
#include "processor/TarnwickProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/FreshLibrary.h"
#include "tests/support/Parameters.h"

#include <gtest/gtest.h>

namespace
{
// Opens the block's pending requests, to clear one and see it raised again.
class Probe : public TarnwickProcessor
{
public:
    using VeltaneAudioProcessor::hardResetPending;
    using VeltaneAudioProcessor::presetChanged;
};

class Programs : public testing::Test
{
protected:
    // Reads the plain value, not the 0..1 position that hosts exchange.
    float raw (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); }

    // What a parameter holds after being set to a plain value: snapped to its step and clamped.
    float stored (const juce::String& id, float plain)
    {
        auto* p = processor.apvts.getParameter (id);
        return dynamic_cast<juce::RangedAudioParameter*> (p)->convertFrom0to1 (p->convertTo0to1 (plain));
    }

    // Index j addresses the id list and the preset's values alike, so both must keep the same
    // order. The expected value goes through the parameter's own range, because a preset may hold
    // a number between two steps.
    void expectHolds (const vltn::Preset& preset)
    {
        const auto& ids = vltn::getPresetParamIds();
        for (size_t j = 0; j < ids.size(); ++j)
        {
            if (processor.apvts.getParameter (ids[j]) == nullptr)
                continue; // the modules' "On" ids have no parameter
            EXPECT_FLOAT_EQ (raw (ids[j]), stored (ids[j], preset.values[j])) << ids[j];
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;
    Probe processor;
};

TEST_F (Programs, StartsOnTheDefaultPreset)
{
    const auto& presets = vltn::getAllPresets();
    // Asserted because presets[27] is read below.
    ASSERT_GE (presets.size(), 80u);
    EXPECT_EQ (processor.getCurrentProgram(), 27);
    EXPECT_EQ (processor.getPresetName(), "Floating Choir");
    expectHolds (presets[27]);
    // No block has run yet, so the load made in construction is still waiting to be taken.
    EXPECT_TRUE (processor.isPresetChangePending());
}

TEST_F (Programs, NamesOfPrograms)
{
    EXPECT_EQ (processor.getProgramName (0), "Mellow Lattice");
    EXPECT_EQ (processor.getProgramName (27), "Floating Choir");
    EXPECT_EQ (processor.getProgramName (79), "Powder Surface");
    EXPECT_EQ (processor.getProgramName (-1), "");
    // The count itself is the first index past the end and gets an empty name, as -1 does.
    EXPECT_EQ (processor.getProgramName (processor.getNumPrograms()), "");
    EXPECT_EQ (processor.getNumPrograms(), (int) vltn::getAllPresets().size());
}

TEST_F (Programs, LoadingWritesEveryValueAndAnnouncesTheChange)
{
    vltn::test::setPlain (processor.apvts, "pitchWheel", 0.25f);
    vltn::test::setPlain (processor.apvts, "modWheel", 0.5f);
    // Lowered here, or the check after the load would pass on the flag left by construction.
    processor.presetChanged = false;
    const int generation = processor.getPresetGeneration();

    processor.setCurrentProgram (0);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getPresetGeneration(), generation + 1);
    EXPECT_TRUE (processor.isPresetChangePending());
    expectHolds (vltn::getAllPresets()[0]);
    // The wheels are the player's, not the preset's.
    EXPECT_FLOAT_EQ (raw ("pitchWheel"), 0.25f);
    EXPECT_FLOAT_EQ (raw ("modWheel"), 0.5f);
}

TEST_F (Programs, IndicesOutsideTheListChangeNothing)
{
    processor.presetChanged = false;
    const int generation = processor.getPresetGeneration();
    const float cutoff = raw ("cutoff");
    // Just below the list, just past its end, and far beyond it.
    for (int index : {-1, processor.getNumPrograms(), 100000})
    {
        processor.loadPreset (index);
        EXPECT_EQ (processor.getCurrentProgram(), 27);
        EXPECT_EQ (processor.getPresetGeneration(), generation);
        EXPECT_FALSE (processor.isPresetChangePending());
        EXPECT_EQ (raw ("cutoff"), cutoff);
    }
    // A restored state may carry a program number outside the list, which loadPreset refuses. The
    // name then falls back to INIT.
    vltn::test::restoreWithProgram (processor, 100000);
    EXPECT_EQ (processor.getPresetName(), "INIT");
}

TEST_F (Programs, CurrentValuesFollowTheParametersAndDeriveTheOnSwitches)
{
    vltn::test::setPlain (processor.apvts, "cutoff", 3.5f);
    // The smallest interesting mix: 0.01 is above zero, so the derived On value must be 1, while
    // the delay's 0 must give 0.
    vltn::test::setPlain (processor.apvts, "mVibeMix", 0.01f);
    vltn::test::setPlain (processor.apvts, "mDelayMix", 0.0f);
    const auto values = processor.currentValues();
    const auto& ids = vltn::getPresetParamIds();
    ASSERT_EQ (values.size(), ids.size());

    // Finds a value by its id's place in the id list. The id has to be in that list, as a miss
    // would index past the end of the values.
    const auto valueOf = [&] (const char* id)
    {
        const auto at = std::find (ids.begin(), ids.end(), juce::String (id));
        return values[(size_t) (at - ids.begin())];
    };
    EXPECT_FLOAT_EQ (valueOf ("cutoff"), 3.5f);
    EXPECT_EQ (valueOf ("mVibeOn"), 1.0f);
    EXPECT_EQ (valueOf ("mDelayOn"), 0.0f);
    EXPECT_FLOAT_EQ (valueOf ("mVibeMix"), 0.01f);

    // A preset made of the current values loads back to the same parameters.
    processor.loadPreset (3);
    // Taken from preset 3, then overwritten by preset 4, so the values can match at the end only
    // if writing them back worked. Ids without a parameter are passed over; their values are
    // derived again from the mixes.
    const auto before = processor.currentValues();
    processor.loadPreset (4);
    for (size_t j = 0; j < ids.size(); ++j)
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.apvts.getParameter (ids[j])))
            p->setValueNotifyingHost (p->convertTo0to1 (before[j]));
    // Exact comparison is fair here: the captured values had already been through the parameters'
    // ranges.
    EXPECT_EQ (processor.currentValues(), before);
}
TEST (ProgramsOfALibrary, AreTheProgramsOfTheLibraryTheProcessorIsGiven)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Declared before the processor, which refers to this very object and so must be destroyed
    // first.
    vltn::test::FreshLibrary library;
    ASSERT_TRUE (library.userBank().save ("Mine", std::vector<float> (161, 1.0f)));

    TarnwickProcessor processor (library);
    EXPECT_EQ (&processor.getPresetLibrary(), &library);
    // Eighty programs plus the saved one make 81, which puts "Mine" at index 80. Once it is
    // removed the count is 80 again and the current index lies one past the end.
    EXPECT_EQ (processor.getNumPrograms(), 81);
    EXPECT_EQ (processor.getProgramName (80), "Mine");
    processor.loadPreset (80);
    EXPECT_EQ (processor.getCurrentProgram(), 80);
    EXPECT_EQ (processor.getPresetName(), "Mine");

    // Removed from the bank, the program is outside the list, whose names come from the library.
    ASSERT_TRUE (library.userBank().remove ("Mine"));
    EXPECT_EQ (processor.getNumPrograms(), 80);
    EXPECT_EQ (processor.getPresetName(), "INIT");
}

TEST (ProgramsOfALibrary, TheAudioPathNeverReadsTheLibrary)
{
    juce::ScopedJuceInitialiser_GUI juce;
    vltn::test::FreshLibrary library;
    TarnwickProcessor processor (library);
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    processor.loadPreset (3);

    // The bank changes after the load, so a block that asked the library for its programs would
    // build a new list and allocate: the blocks that take the load must do neither.
    ASSERT_TRUE (library.userBank().save ("Mine", std::vector<float> (161, 1.0f)));
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    {
        // The counter's scope holds just the blocks and its own check, so the setup before it and
        // the queries after it are not counted.
        vltn::test::AllocationCounter counter;
        for (int block = 0; block < 8; ++block)
            processor.processBlock (buffer, midi);
        EXPECT_EQ (counter.count(), 0u);
    }
    // Shows that the blocks did take the load; without this, a count of zero could mean they had
    // nothing to do.
    EXPECT_FALSE (processor.isPresetChangePending());
    EXPECT_EQ (processor.getNumPrograms(), 81);
}
} // namespace
