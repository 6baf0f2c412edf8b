#include "processor/PluginProcessor.h"

#include "processor/TarnwickProcessor.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
enum class Kind
{
    real,
    toggle,
    choice
};

struct ParamRow
{
    std::string id;
    std::string name;
    Kind kind;
    float start, end, step; // real only
    float defaultValue;     // plain units: the value, 0/1, or the choice index
    const char* unit;
    bool automatable;
    std::vector<const char*> choices = {};
};

constexpr float knobEnd = 10.0f;

ParamRow knobRow (std::string id, std::string name, float def, bool automatable = false)
{
    return {id, name, Kind::real, 0.0f, knobEnd, 0.01f, def, "", automatable};
}

ParamRow toggleRow (std::string id, std::string name, bool def)
{
    return {id, name, Kind::toggle, 0, 1, 1, def ? 1.0f : 0.0f, "", false};
}

ParamRow choiceRow (std::string id, std::string name, std::vector<const char*> choices, int def, bool automatable = false)
{
    return {id, name, Kind::choice, 0, 0, 0, (float) def, "", automatable, std::move (choices)};
}

// The voice and master parameters, in host order.
std::vector<ParamRow> voiceRows()
{
    return {
        {"oscAFreq", "Osc A Freq", Kind::real, -24, 36, 1, 0, "semi", false},
        toggleRow ("oscASaw", "Osc A Saw", true),
        toggleRow ("oscAPulse", "Osc A Pulse", false),
        knobRow ("oscAPW", "Osc A Width", 5.05f),
        toggleRow ("oscASync", "Sync", false),
        {"oscBFreq", "Osc B Freq", Kind::real, -24, 36, 1, 0, "semi", false},
        {"oscBFine", "Osc B Fine", Kind::real, -60, 60, 0.1f, 0, "cent", false},
        toggleRow ("oscBSaw", "Osc B Saw", true),
        toggleRow ("oscBTri", "Osc B Tri", false),
        toggleRow ("oscBPulse", "Osc B Pulse", false),
        knobRow ("oscBPW", "Osc B Width", 5.05f),
        toggleRow ("oscBLo", "Osc B Lo Freq", false),
        toggleRow ("oscBKbd", "Osc B Keyboard", true),
        knobRow ("mixA", "Mix Osc A", 6.48f),
        knobRow ("mixB", "Mix Osc B", 0),
        knobRow ("mixNoise", "Mix Noise", 0),
        knobRow ("cutoff", "Cutoff", 5.96f),
        knobRow ("reso", "Resonance", 0),
        knobRow ("filtEnvAmt", "Env Amount", 3.88f),
        choiceRow ("filtKbd", "Keyboard Track", {"off", "half", "full"}, 2),
        choiceRow ("filtRev", "Filter Rev", {"rev 1/2", "rev 3"}, 1),
        knobRow ("velFilter", "Vel to Filter", 0),
        knobRow ("velAmp", "Vel to Amp", 0),
        knobRow ("fAtk", "Filter Attack", 0),
        knobRow ("fDec", "Filter Decay", 5.54f),
        knobRow ("fSus", "Filter Sustain", 10),
        knobRow ("fRel", "Filter Release", 0),
        knobRow ("aAtk", "Amp Attack", 0),
        knobRow ("aDec", "Amp Decay", 5.54f),
        knobRow ("aSus", "Amp Sustain", 10),
        knobRow ("aRel", "Amp Release", 0.28f),
        toggleRow ("relOn", "Release", true),
        knobRow ("pmFiltEnv", "Poly Filter Env", 0),
        knobRow ("pmOscB", "Poly Osc B", 0),
        toggleRow ("pmToFreqA", "Poly to Freq A", false),
        toggleRow ("pmToPWA", "Poly to PW A", false),
        toggleRow ("pmToFilter", "Poly to Filter", false),
        knobRow ("lfoRate", "LFO Rate", 7.64f),
        toggleRow ("lfoSync", "LFO Sync", false),
        choiceRow ("lfoDiv", "LFO Division",
                   {"1/1", "1/2.", "1/2", "1/4.", "1/2T", "1/4", "1/8.", "1/4T", "1/8", "1/16.", "1/8T", "1/16", "1/16T", "1/32"},
                   8),
        knobRow ("lfoAmount", "LFO Amount", 0),
        toggleRow ("lfoSaw", "LFO Saw", false),
        toggleRow ("lfoTri", "LFO Tri", true),
        toggleRow ("lfoSqr", "LFO Square", false),
        knobRow ("lfoSrcMix", "Source Mix", 0),
        toggleRow ("wmFreqA", "Wheel to Freq A", true),
        toggleRow ("wmFreqB", "Wheel to Freq B", true),
        toggleRow ("wmPWA", "Wheel to PW A", false),
        toggleRow ("wmPWB", "Wheel to PW B", false),
        toggleRow ("wmFilter", "Wheel to Filter", false),
        choiceRow ("voices", "Voices", {"mono", "2", "3", "4", "5", "6", "8", "10", "12", "16"}, 6),
        knobRow ("glide", "Glide", 0, true),
        choiceRow ("glideMode", "Glide Mode", {"off", "on", "legato"}, 0, true),
        toggleRow ("unison", "Unison", false),
        choiceRow ("uniVoices", "Unison Voices", {"2", "3", "4", "5", "6", "8"}, 2),
        knobRow ("detune", "Detune", 1.52f),
        knobRow ("drift", "Drift", 1.24f),
        {"bendRange", "Bend Range", Kind::real, 1, 12, 1, 2, "semi", false},
        {"masterTune", "Master Tune", Kind::real, -100, 100, 0.1f, 0, "cent", false},
        {"volume", "Volume", Kind::real, -60, 6, 0.1f, -8, "dB", true},
        {"pitchWheel", "Pitch Wheel", Kind::real, -1, 1, 0.001f, 0, "", true},
        {"modWheel", "Mod Wheel", Kind::real, 0, 1, 0.001f, 0, "", true},
        toggleRow ("fxOn", "FX", true),
        knobRow ("drive", "Drive", 0),
        {"toneLow", "Low", Kind::real, -12, 12, 0.1f, 0, "dB", false},
        {"toneHigh", "High", Kind::real, -12, 12, 0.1f, 0, "dB", false},
        choiceRow ("fxRouting", "FX Routing", {"serial", "parallel"}, 0),
    };
}

struct ModuleRow
{
    std::string prefix;
    std::string name;
    std::vector<const char*> models;
};

const std::vector<ModuleRow> moduleRows{
    {"mDrive", "Drive", {"tube", "tape", "op amp", "fold", "compress", "multiband"}},
    {"mLofi", "Lofi", {"sample", "tape", "digital"}},
    {"mChop", "Chop", {"stutter", "reverse", "shuffle"}},
    {"mGrain", "Grain", {"classic", "crystal"}},
    {"mVibe", "Vibe", {"chorus", "jun-6", "flanger", "bl-20", "phaser", "pan"}},
    {"mScan", "Scan", {"filter", "eq", "spectral"}},
    {"mDelay", "Delay", {"digital", "tape", "bbd", "pitch"}},
    {"mSpace", "Space", {"room", "plate", "hall", "spring"}},
};

std::vector<ParamRow> allRows()
{
    auto rows = voiceRows();
    for (const auto& m : moduleRows)
    {
        const bool space = m.prefix == "mSpace";
        const auto id = [&] (const std::string& suffix) { return m.prefix + suffix; };
        const auto name = [&] (const std::string& suffix) { return m.name + suffix; };
        rows.push_back (choiceRow (id ("Model"), name (" Model"), m.models, space ? 2 : 0));
        const float knobDefaults[] = {space ? 7.5f : 5.0f, space ? 3.0f : 5.0f, space ? 2.0f : 5.0f, 5, 5, 5};
        const char* letters[] = {"A", "B", "C", "D", "E", "F"};
        for (int k = 0; k < 6; ++k)
            rows.push_back (knobRow (id (letters[k]), name (std::string (" ") + letters[k]), knobDefaults[k], true));
        rows.push_back (toggleRow (id ("S1"), name (" S1"), m.prefix == "mChop"));
        rows.push_back (toggleRow (id ("S2"), name (" S2"), false));
        rows.push_back (choiceRow (id ("Sel"), name (" Select"), {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, 0));
        rows.push_back (knobRow (id ("Mix"), name (" Mix"), 5, true));
    }
    return rows;
}

class ProcessorShell : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    TarnwickProcessor processor;
};

TEST_F (ProcessorShell, EveryParameterMatchesTheTable)
{
    const auto rows = allRows();
    const auto& params = processor.getParameters();
    ASSERT_EQ (rows.size(), 155u);
    ASSERT_EQ (params.size(), 155);

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = rows[(size_t) i];
        SCOPED_TRACE (std::to_string (i) + " " + row.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), juce::String (row.id));
        EXPECT_EQ (ranged->getName (100), juce::String (row.name));
        EXPECT_EQ (ranged->isAutomatable(), row.automatable);
        EXPECT_EQ (ranged->getLabel(), juce::String (row.unit));
        // The default is stored normalised, so the plain value comes back within float rounding.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);

        switch (row.kind)
        {
            case Kind::real:
            {
                auto* p = dynamic_cast<juce::AudioParameterFloat*> (ranged);
                ASSERT_NE (p, nullptr);
                EXPECT_EQ (p->range.start, row.start);
                EXPECT_EQ (p->range.end, row.end);
                EXPECT_EQ (p->range.interval, row.step);
                EXPECT_EQ (p->range.skew, 1.0f);
                break;
            }
            case Kind::toggle:
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr);
                break;
            case Kind::choice:
            {
                auto* p = dynamic_cast<juce::AudioParameterChoice*> (ranged);
                ASSERT_NE (p, nullptr);
                ASSERT_EQ (p->choices.size(), (int) row.choices.size());
                for (int c = 0; c < p->choices.size(); ++c)
                    EXPECT_EQ (p->choices[c], juce::String (row.choices[(size_t) c]));
                break;
            }
        }
    }
}

TEST_F (ProcessorShell, HostIndicesTotalsAndShownDefaults)
{
    const auto& params = processor.getParameters();
    const auto idAt = [&] (int i) { return dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i])->paramID; };
    EXPECT_EQ (idAt (0), "oscAFreq");
    EXPECT_EQ (idAt (66), "fxRouting");
    EXPECT_EQ (idAt (67), "mDriveModel");
    EXPECT_EQ (idAt (77), "mDriveMix");
    EXPECT_EQ (idAt (154), "mSpaceMix");

    int floats = 0, bools = 0, choices = 0, automatable = 0;
    for (auto* p : params)
    {
        floats += dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr;
        bools += dynamic_cast<juce::AudioParameterBool*> (p) != nullptr;
        choices += dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr;
        automatable += p->isAutomatable();
    }
    EXPECT_EQ (floats, 93);
    EXPECT_EQ (bools, 39);
    EXPECT_EQ (choices, 23);
    EXPECT_EQ (automatable, 61);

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
    EXPECT_FALSE (processor.isBusesLayoutSupported (juce::AudioProcessor::BusesLayout{}));
}

TEST_F (ProcessorShell, ParameterMapsPointAtTheParameterState)
{
    // Each id reads its own parameter: a value set through the parameter state is read back.
    const auto& params = processor.getParameters();
    for (int i = 0; i < params.size(); ++i)
        params[i]->setValueNotifyingHost ((float) ((i * 37) % 101) / 100.0f);
    for (auto* p : params)
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->paramID;
        EXPECT_EQ (processor.rawValue (id), processor.apvts.getRawParameterValue (id)->load()) << id;
    }
    EXPECT_EQ (params.size(), 155);

    EXPECT_EQ (processor.rawValue ("noSuchId"), 0.0f);
}

TEST_F (ProcessorShell, ProcessBlockAllocatesNothingAfterPrepare)
{
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (256);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 10);

    vltn::test::AllocationCounter counter;
    for (int block = 0; block < 50; ++block)
        processor.processBlock (buffer, midi);
    EXPECT_EQ (counter.count(), 0u);
}
} // namespace
