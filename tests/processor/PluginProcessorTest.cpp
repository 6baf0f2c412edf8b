/*
 * Pins what a host can see of the processor to literal expectations: its parameters, names, buses
 * and the answers it gives on request. Parameters are compared by position with rows read from a
 * table, so their order is checked as well as their content. The remaining tests set parameters
 * and read them back by id, and run blocks while counting allocations. The fixture builds a fresh
 * processor for each test, so values set in one do not reach another.
 */
#include "processor/PluginProcessor.h"

#include "processor/TarnwickProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ReviewedTable.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class ProcessorShell : public testing::Test
{
protected:
    // Declared before the processor because members are built in this order and destroyed in
    // reverse: the framework must be up for the processor's whole life.
    juce::ScopedJuceInitialiser_GUI juce;
    TarnwickProcessor processor;
};

// The reviewed table's columns: id, kind, lowest, highest, step, default, stored, name, unit,
// automatable, choices.
TEST_F (ProcessorShell, EveryParameterMatchesTheReviewedTable)
{
    // Row i describes parameter i, so a parameter inserted in the middle shifts the later ones
    // against their rows. Both counts are asserted first, which keeps the indexing in the loop
    // within the table.
    const auto rows = vltn::test::readTable (TRELL_REVIEWED_PARAMETERS);
    const auto& params = processor.getParameters();
    ASSERT_EQ (rows.size(), 155u);
    ASSERT_EQ (params.size(), 155);

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = rows[(size_t) i];
        // Asserted before a column is read, as the last index used below is 10.
        ASSERT_EQ (row.size(), 11u);
        SCOPED_TRACE (std::to_string (i) + " " + row[0]);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), juce::String (row[0]));
        EXPECT_EQ (ranged->getName (100), juce::String (row[7]));
        EXPECT_EQ (ranged->getLabel(), juce::String (row[8]));
        EXPECT_EQ (ranged->isAutomatable(), row[9] == "1");
        // The default is stored normalised, so the plain value comes back within float rounding.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), std::stof (row[5]));
        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ (range.start, std::stof (row[2]));
        EXPECT_EQ (range.end, std::stof (row[3]));
        EXPECT_EQ (range.interval, std::stof (row[4]));
        // A skew of 1 keeps the mapping between 0..1 and the plain range linear.
        EXPECT_EQ (range.skew, 1.0f);

        if (row[1] == "number")
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
        }
        else if (row[1] == "toggle")
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr);
        }
        else
        {
            // A kind that is neither number nor toggle lands here, so a misspelt one fails instead
            // of passing unchecked.
            EXPECT_EQ (row[1], "choice");
            auto* p = dynamic_cast<juce::AudioParameterChoice*> (ranged);
            ASSERT_NE (p, nullptr);
            // Joining compares the number, order and wording of the choices in one go.
            EXPECT_EQ (p->choices.joinIntoString ("|"), juce::String (row[10]));
        }
    }
}

TEST_F (ProcessorShell, ShownDefaults)
{
    const auto defaultText = [&] (const char* id)
    {
        auto* p = processor.apvts.getParameter (id);
        return p->getText (p->getDefaultValue(), 100);
    };
    EXPECT_EQ (defaultText ("voices"), "8");
    EXPECT_EQ (defaultText ("mSpaceModel"), "hall");
}

TEST_F (ProcessorShell, NamesAndFixedAnswers)
{
    EXPECT_EQ (processor.getName(), "Tarnwick Veltane Trell");
    VeltaneAudioProcessor base;
    EXPECT_EQ (base.getName(), "VELTANE");
    // The derived processor changes its name but keeps the base's state type, which is the root
    // tag of saved states.
    EXPECT_EQ (processor.apvts.state.getType().toString(), "VELTANE");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTailLengthSeconds(), 6.0);
    // A new processor starts on the default preset.
    EXPECT_EQ (processor.getCurrentProgram(), 27);
    EXPECT_EQ (processor.getCurrentProgram(), 27);
    EXPECT_EQ (processor.getPresetGeneration(), 1);
}

TEST_F (ProcessorShell, OneStereoOutputNoInput)
{
    EXPECT_EQ (processor.getBusCount (true), 0);
    // Asserted, since the next lines dereference output bus 0.
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    const auto withOutput = [] (const juce::AudioChannelSet& set)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        return layout;
    };
    EXPECT_TRUE (processor.isBusesLayoutSupported (withOutput (juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (processor.isBusesLayoutSupported (withOutput (juce::AudioChannelSet::mono())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (withOutput (juce::AudioChannelSet::create5point1())));
    // A layout without an output bus is refused too.
    EXPECT_FALSE (processor.isBusesLayoutSupported (juce::AudioProcessor::BusesLayout{}));
}

TEST_F (ProcessorShell, ParameterMapsPointAtTheParameterState)
{
    // Each id reads its own parameter: a value set through the parameter state is read back.
    const auto& params = processor.getParameters();
    // Neighbouring parameters get different positions: indices 1, 2 and 3 give 0.37, 0.74 and
    // 0.10. An id that read its neighbour would then tend to show.
    for (int i = 0; i < params.size(); ++i)
        params[i]->setValueNotifyingHost ((float) ((i * 37) % 101) / 100.0f);
    for (auto* p : params)
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->paramID;
        EXPECT_EQ (processor.rawValue (id), processor.apvts.getRawParameterValue (id)->load()) << id;
    }
    EXPECT_EQ (params.size(), 155);

    // An unknown id reads as 0, so callers cannot tell it from a parameter that holds 0.
    EXPECT_EQ (processor.rawValue ("noSuchId"), 0.0f);
}

TEST_F (ProcessorShell, ProcessBlockAllocatesNothingAfterPrepare)
{
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Room for events is reserved before the counter starts, so setting up the buffer is not
    // counted against the blocks.
    midi.ensureSize (256);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 10);

    vltn::test::AllocationCounter counter;
    for (int block = 0; block < 50; ++block)
        processor.processBlock (buffer, midi);
    EXPECT_EQ (counter.count(), 0u);
}
} // namespace
