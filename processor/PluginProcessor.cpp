/*
 * Turns the parameter table into JUCE parameters and builds the processor on them, together with
 * its fixed answers to the host. createVeltaneLayout walks the voice rows and then each module's
 * rows, and parameterFor picks the parameter class for each row. The constructor gives that layout
 * to apvts, maps each id to its raw value, resolves the audio thread's references and only then
 * may load a default preset. Presets and saved states address parameters by the ids composed here,
 * so changing an id cuts them off from its value.
 */
#include "processor/PluginProcessor.h"

#include "effects/Modules.h"
#include "presets/ParameterTable.h"
#include "presets/Presets.h"

namespace
{
using Range = juce::NormalisableRange<float>;

// The 1 in ParameterID, here and in the two helpers below, is JUCE's version hint, not part of the
// id string.
std::unique_ptr<juce::RangedAudioParameter> knob (const juce::String& id, const juce::String& name, Range range,
                                                  float defaultValue, const juce::String& label, bool automatable)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{id, 1}, name, range, defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (label).withAutomatable (automatable));
}

std::unique_ptr<juce::RangedAudioParameter> toggle (const juce::String& id, const juce::String& name, bool defaultValue,
                                                    bool automatable)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID{id, 1}, name, defaultValue,
                                                       juce::AudioParameterBoolAttributes().withAutomatable (automatable));
}

std::unique_ptr<juce::RangedAudioParameter> choice (const juce::String& id, const juce::String& name,
                                                    const juce::StringArray& choices, int defaultIndex, bool automatable)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{id, 1}, name, choices, defaultIndex,
                                                         juce::AudioParameterChoiceAttributes().withAutomatable (automatable));
}

// A count of 0 gives an empty list without reading names, so the pointer may then be null.
juce::StringArray namesOf (const char* const* names, int count)
{
    juce::StringArray list;
    for (int i = 0; i < count; ++i)
        list.add (names[i]);
    return list;
}

// Only the choice kind uses choices; the other kinds ignore whatever list is passed.
std::unique_ptr<juce::RangedAudioParameter> parameterFor (const juce::String& id, const juce::String& name, const pid::Row& row,
                                                          const juce::StringArray& choices)
{
    switch (row.kind)
    {
        case pid::Kind::toggle:
            // The table holds defaults as floats: 1.0 starts on, while exactly 0.5 starts off.
            return toggle (id, name, row.defaultValue > 0.5f, row.isAutomatable);
        case pid::Kind::choice:
            // The cast truncates, so a default of 2.0 selects the third choice.
            return choice (id, name, choices, (int) row.defaultValue, row.isAutomatable);
        case pid::Kind::number:
        default:
            return knob (id, name, {row.start, row.end, row.step}, row.defaultValue, row.unit, row.isAutomatable);
    }
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createVeltaneLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const auto add = [&layout] (const juce::String& id, const juce::String& name, const pid::Row& row,
                                const juce::StringArray& choices) { layout.add (parameterFor (id, name, row, choices)); };

    // These rows must come first and in table order, because value<i>() uses one index for both
    // pid::voiceRows and the host position.
    for (const auto& row : pid::voiceRows)
        add (row.id, row.name, row, namesOf (row.choices, row.numChoices));

    for (int m = 0; m < vltn::numModules; ++m)
    {
        const auto module = static_cast<vltn::ModuleId> (m);
        const juce::String prefix = vltn::modulePrefix (module);
        const juce::String name = vltn::moduleName (module);

        // Each module has its own model names, so they are gathered per module rather than stored
        // in the shared rows.
        juce::StringArray models;
        const auto table = vltn::moduleModels (module);
        for (int i = 0; i < table.count; ++i)
            models.add (table.models[i].modelName);

        for (int k = 0; k < pid::numModuleParams; ++k)
        {
            const auto row = pid::moduleRow (module, static_cast<pid::ModuleParam> (k));
            // A null choices pointer means the module's model list. Number and toggle rows may
            // receive it too, harmlessly. The id is plain concatenation, the same prefix + "Mix"
            // form that the state upgrade writes.
            add (prefix + row.id, name + row.name, row, row.choices != nullptr ? namesOf (row.choices, row.numChoices) : models);
        }
    }
    return layout;
}

// Loading a default preset here already raises presetChanged and advances presetGeneration, so the
// first block finds a preset change pending.
VeltaneAudioProcessor::VeltaneAudioProcessor (vltn::PresetLibrary& presetLibrary) :
    juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
    apvts (*this, nullptr, "VELTANE", createVeltaneLayout()), library (presetLibrary)
{
    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            paramValues.emplace (withId->paramID, apvts.getRawParameterValue (withId->paramID));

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

bool VeltaneAudioProcessor::hasEditor() const { return true; }

// Only the main output is checked: mono or stereo passes, and a disabled one matches neither and
// is refused.
bool VeltaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty())
        return false;
    const auto main = layouts.getMainOutputChannelSet();
    return main == juce::AudioChannelSet::stereo() || main == juce::AudioChannelSet::mono();
}

// setStateInformation calls this after replacing the parameters and before it raises
// hardResetPending, so an override runs with the restored values in place.
void VeltaneAudioProcessor::releaseOwnedNotes() {}

float VeltaneAudioProcessor::rawValue (const juce::String& id) const
{
    const auto found = paramValues.find (id);
    // An unknown id and a parameter at 0 give the same result, so callers cannot tell them apart.
    return found != paramValues.end() && found->second != nullptr ? found->second->load() : 0.0f;
}

// The caller owns the returned processor, which uses the default vltn::presetLibrary().
juce::AudioProcessor* createQuellPluginFilter() { return new VeltaneAudioProcessor(); }
