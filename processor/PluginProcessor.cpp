#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "effects/Modules.h"
#include "presets/Presets.h"
#include "processor/Edition.h"

namespace
{
using Range = juce::NormalisableRange<float>;

std::unique_ptr<juce::RangedAudioParameter> knob (const juce::String& id, const juce::String& name, Range range,
                                                  float defaultValue, const juce::String& label)
{
    const bool automatable = !vltn::trell::isAdvancedOnly (id);
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{id, 1}, name, range, defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (label).withAutomatable (automatable));
}

std::unique_ptr<juce::RangedAudioParameter> toggle (const juce::String& id, const juce::String& name, bool defaultValue)
{
    const bool automatable = !vltn::trell::isAdvancedOnly (id);
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID{id, 1}, name, defaultValue,
                                                       juce::AudioParameterBoolAttributes().withAutomatable (automatable));
}

std::unique_ptr<juce::RangedAudioParameter> choice (const juce::String& id, const juce::String& name,
                                                    const juce::StringArray& choices, int defaultIndex)
{
    const bool automatable = !vltn::trell::isAdvancedOnly (id);
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{id, 1}, name, choices, defaultIndex,
                                                         juce::AudioParameterChoiceAttributes().withAutomatable (automatable));
}

Range knobRange() { return {0.0f, 10.0f, 0.01f}; }

// The eleven parameters of every module, in host order.
constexpr const char* moduleSuffixes[VeltaneAudioProcessor::numModuleParams] = {"Model", "A",  "B",  "C",   "D",  "E",
                                                                                "F",     "S1", "S2", "Sel", "Mix"};
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createVeltaneLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    auto add = [&layout] (std::unique_ptr<juce::RangedAudioParameter> p) { layout.add (std::move (p)); };
    const auto semitones = Range{-24.0f, 36.0f, 1.0f};

    add (knob ("oscAFreq", "Osc A Freq", semitones, 0.0f, "semi"));
    add (toggle ("oscASaw", "Osc A Saw", true));
    add (toggle ("oscAPulse", "Osc A Pulse", false));
    add (knob ("oscAPW", "Osc A Width", knobRange(), 5.05f, {}));
    add (toggle ("oscASync", "Sync", false));
    add (knob ("oscBFreq", "Osc B Freq", semitones, 0.0f, "semi"));
    add (knob ("oscBFine", "Osc B Fine", {-60.0f, 60.0f, 0.1f}, 0.0f, "cent"));
    add (toggle ("oscBSaw", "Osc B Saw", true));
    add (toggle ("oscBTri", "Osc B Tri", false));
    add (toggle ("oscBPulse", "Osc B Pulse", false));
    add (knob ("oscBPW", "Osc B Width", knobRange(), 5.05f, {}));
    add (toggle ("oscBLo", "Osc B Lo Freq", false));
    add (toggle ("oscBKbd", "Osc B Keyboard", true));
    add (knob ("mixA", "Mix Osc A", knobRange(), 6.48f, {}));
    add (knob ("mixB", "Mix Osc B", knobRange(), 0.0f, {}));
    add (knob ("mixNoise", "Mix Noise", knobRange(), 0.0f, {}));
    add (knob ("cutoff", "Cutoff", knobRange(), 5.96f, {}));
    add (knob ("reso", "Resonance", knobRange(), 0.0f, {}));
    add (knob ("filtEnvAmt", "Env Amount", knobRange(), 3.88f, {}));
    add (choice ("filtKbd", "Keyboard Track", {"off", "half", "full"}, 2));
    add (choice ("filtRev", "Filter Rev", {"rev 1/2", "rev 3"}, 1));
    add (knob ("velFilter", "Vel to Filter", knobRange(), 0.0f, {}));
    add (knob ("velAmp", "Vel to Amp", knobRange(), 0.0f, {}));
    add (knob ("fAtk", "Filter Attack", knobRange(), 0.0f, {}));
    add (knob ("fDec", "Filter Decay", knobRange(), 5.54f, {}));
    add (knob ("fSus", "Filter Sustain", knobRange(), 10.0f, {}));
    add (knob ("fRel", "Filter Release", knobRange(), 0.0f, {}));
    add (knob ("aAtk", "Amp Attack", knobRange(), 0.0f, {}));
    add (knob ("aDec", "Amp Decay", knobRange(), 5.54f, {}));
    add (knob ("aSus", "Amp Sustain", knobRange(), 10.0f, {}));
    add (knob ("aRel", "Amp Release", knobRange(), 0.28f, {}));
    add (toggle ("relOn", "Release", true));
    add (knob ("pmFiltEnv", "Poly Filter Env", knobRange(), 0.0f, {}));
    add (knob ("pmOscB", "Poly Osc B", knobRange(), 0.0f, {}));
    add (toggle ("pmToFreqA", "Poly to Freq A", false));
    add (toggle ("pmToPWA", "Poly to PW A", false));
    add (toggle ("pmToFilter", "Poly to Filter", false));
    add (knob ("lfoRate", "LFO Rate", knobRange(), 7.64f, {}));
    add (toggle ("lfoSync", "LFO Sync", false));
    add (choice ("lfoDiv", "LFO Division",
                 {"1/1", "1/2.", "1/2", "1/4.", "1/2T", "1/4", "1/8.", "1/4T", "1/8", "1/16.", "1/8T", "1/16", "1/16T", "1/32"},
                 8));
    add (knob ("lfoAmount", "LFO Amount", knobRange(), 0.0f, {}));
    add (toggle ("lfoSaw", "LFO Saw", false));
    add (toggle ("lfoTri", "LFO Tri", true));
    add (toggle ("lfoSqr", "LFO Square", false));
    add (knob ("lfoSrcMix", "Source Mix", knobRange(), 0.0f, {}));
    add (toggle ("wmFreqA", "Wheel to Freq A", true));
    add (toggle ("wmFreqB", "Wheel to Freq B", true));
    add (toggle ("wmPWA", "Wheel to PW A", false));
    add (toggle ("wmPWB", "Wheel to PW B", false));
    add (toggle ("wmFilter", "Wheel to Filter", false));
    add (choice ("voices", "Voices", {"mono", "2", "3", "4", "5", "6", "8", "10", "12", "16"}, 6));
    add (knob ("glide", "Glide", knobRange(), 0.0f, {}));
    add (choice ("glideMode", "Glide Mode", {"off", "on", "legato"}, 0));
    add (toggle ("unison", "Unison", false));
    add (choice ("uniVoices", "Unison Voices", {"2", "3", "4", "5", "6", "8"}, 2));
    add (knob ("detune", "Detune", knobRange(), 1.52f, {}));
    add (knob ("drift", "Drift", knobRange(), 1.24f, {}));
    add (knob ("bendRange", "Bend Range", {1.0f, 12.0f, 1.0f}, 2.0f, "semi"));
    add (knob ("masterTune", "Master Tune", {-100.0f, 100.0f, 0.1f}, 0.0f, "cent"));
    add (knob ("volume", "Volume", {-60.0f, 6.0f, 0.1f}, -8.0f, "dB"));
    add (knob ("pitchWheel", "Pitch Wheel", {-1.0f, 1.0f, 0.001f}, 0.0f, {}));
    add (knob ("modWheel", "Mod Wheel", {0.0f, 1.0f, 0.001f}, 0.0f, {}));
    add (toggle ("fxOn", "FX", true));
    add (knob ("drive", "Drive", knobRange(), 0.0f, {}));
    add (knob ("toneLow", "Low", {-12.0f, 12.0f, 0.1f}, 0.0f, "dB"));
    add (knob ("toneHigh", "High", {-12.0f, 12.0f, 0.1f}, 0.0f, "dB"));
    add (choice ("fxRouting", "FX Routing", {"serial", "parallel"}, 0));

    for (int m = 0; m < vltn::numModules; ++m)
    {
        const auto module = static_cast<vltn::ModuleId> (m);
        const juce::String prefix = vltn::modulePrefix (module);
        const juce::String name = vltn::moduleName (module);
        const bool isSpace = module == vltn::ModuleId::space;

        juce::StringArray models;
        const auto table = vltn::moduleModels (module);
        for (int i = 0; i < table.count; ++i)
            models.add (table.models[i].modelName);

        add (choice (prefix + "Model", name + " Model", models, isSpace ? 2 : 0));
        add (knob (prefix + "A", name + " A", knobRange(), isSpace ? 7.5f : 5.0f, {}));
        add (knob (prefix + "B", name + " B", knobRange(), isSpace ? 3.0f : 5.0f, {}));
        add (knob (prefix + "C", name + " C", knobRange(), isSpace ? 2.0f : 5.0f, {}));
        add (knob (prefix + "D", name + " D", knobRange(), 5.0f, {}));
        add (knob (prefix + "E", name + " E", knobRange(), 5.0f, {}));
        add (knob (prefix + "F", name + " F", knobRange(), 5.0f, {}));
        add (toggle (prefix + "S1", name + " S1", module == vltn::ModuleId::chop));
        add (toggle (prefix + "S2", name + " S2", false));
        add (choice (prefix + "Sel", name + " Select", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, 0));
        add (knob (prefix + "Mix", name + " Mix", knobRange(), 5.0f, {}));
    }
    return layout;
}

VeltaneAudioProcessor::VeltaneAudioProcessor() :
    juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
    apvts (*this, nullptr, "VELTANE", createVeltaneLayout())
{
    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            paramValues.emplace (withId->paramID, apvts.getRawParameterValue (withId->paramID));

    for (int m = 0; m < vltn::numModules; ++m)
    {
        const juce::String prefix = vltn::modulePrefix (static_cast<vltn::ModuleId> (m));
        for (int k = 0; k < numModuleParams; ++k)
            moduleParams[(size_t) m][(size_t) k] = apvts.getRawParameterValue (prefix + moduleSuffixes[k]);
    }
    resolveParameterRefs();

    // The first use of the preset library builds it; an index of 0 keeps the layout defaults.
    if (const int index = vltn::defaultPresetIndex(); index > 0)
        loadPreset (index);
}

VeltaneAudioProcessor::~VeltaneAudioProcessor() = default;

const juce::String VeltaneAudioProcessor::getName() const { return "VELTANE"; }

double VeltaneAudioProcessor::getTailLengthSeconds() const { return 6.0; }
bool VeltaneAudioProcessor::acceptsMidi() const { return true; }
bool VeltaneAudioProcessor::producesMidi() const { return false; }
bool VeltaneAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* VeltaneAudioProcessor::createEditor() { return new VeltaneEditor (*this); }

bool VeltaneAudioProcessor::hasEditor() const { return true; }

bool VeltaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty())
        return false;
    const auto main = layouts.getMainOutputChannelSet();
    return main == juce::AudioChannelSet::stereo() || main == juce::AudioChannelSet::mono();
}

void VeltaneAudioProcessor::releaseOwnedNotes() {}

float VeltaneAudioProcessor::rawValue (const juce::String& id) const
{
    const auto found = paramValues.find (id);
    return found != paramValues.end() && found->second != nullptr ? found->second->load() : 0.0f;
}

juce::AudioProcessor* createQuellPluginFilter() { return new VeltaneAudioProcessor(); }
