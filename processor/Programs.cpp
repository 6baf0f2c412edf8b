// Presets as the host's programs: the program list of the processor's preset library. Loading one
// writes its values into the parameters; the next audio block fades out and re-triggers the held
// notes. Message thread only; each call holds the list it reads, so a save meanwhile cannot
// change it under the call.

#include "processor/PluginProcessor.h"

#include "presets/PresetLibrary.h"

#include <cmath>

int VeltaneAudioProcessor::getNumPrograms() { return juce::jmax (1, (int) library.programs()->size()); }

int VeltaneAudioProcessor::getCurrentProgram() { return currentProgram; }

void VeltaneAudioProcessor::setCurrentProgram (int index) { loadPreset (index); }

const juce::String VeltaneAudioProcessor::getProgramName (int index)
{
    const auto programs = library.programs();
    const auto& presets = programs->presets();
    return index >= 0 && index < (int) presets.size() ? presets[(size_t) index].name : juce::String();
}

void VeltaneAudioProcessor::changeProgramName (int, const juce::String&) {}

juce::String VeltaneAudioProcessor::getPresetName()
{
    const auto programs = library.programs();
    const auto& presets = programs->presets();
    return currentProgram >= 0 && currentProgram < (int) presets.size() ? presets[(size_t) currentProgram].name
                                                                        : juce::String ("INIT");
}

void VeltaneAudioProcessor::loadPreset (int index)
{
    const auto programs = library.programs();
    const auto& presets = programs->presets();
    if (index < 0 || index >= (int) presets.size())
        return;

    currentProgram = index;
    const auto& values = presets[(size_t) index].values;
    const auto& ids = vltn::getPresetParamIds();

    // Raised before the values change too, so a block that sees half of them is already fading.
    presetChanged.store (true);

    const auto count = juce::jmin (values.size(), ids.size());
    for (size_t j = 0; j < count; ++j)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (apvts.getParameter (ids[j]));
        if (parameter == nullptr || !std::isfinite (values[j]))
            continue;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (values[j]));
    }

    ++presetGeneration;
    presetChanged.store (true);
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

std::vector<float> VeltaneAudioProcessor::currentValues() const
{
    const auto& ids = vltn::getPresetParamIds();
    std::vector<float> values;
    values.reserve (ids.size());
    for (const auto& id : ids)
    {
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (apvts.getParameter (id)))
        {
            values.push_back (parameter->convertFrom0to1 (parameter->getValue()));
        }
        else if (id.endsWith ("On"))
        {
            auto* mix = apvts.getRawParameterValue (id.dropLastCharacters (2) + "Mix");
            values.push_back (mix != nullptr && mix->load() > 0.0f ? 1.0f : 0.0f);
        }
        else
        {
            values.push_back (0.0f);
        }
    }
    return values;
}
