#include "processor/TarnwickProcessor.h"

TarnwickProcessor::TarnwickProcessor() = default;
TarnwickProcessor::~TarnwickProcessor() = default;

const juce::String TarnwickProcessor::getName() const { return "Tarnwick Veltane Trell"; }

void TarnwickProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    VeltaneAudioProcessor::processBlock (buffer, midi);
}

juce::AudioProcessorEditor* TarnwickProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarnwickProcessor();
}
