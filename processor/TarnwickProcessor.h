#pragma once

#include "processor/PluginProcessor.h"

/** The processor the application makes: the instrument with the page's note queue and web editor. */
class TarnwickProcessor : public VeltaneAudioProcessor
{
public:
    TarnwickProcessor();
    ~TarnwickProcessor() override;

    const juce::String getName() const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using VeltaneAudioProcessor::processBlock;
    juce::AudioProcessorEditor* createEditor() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwickProcessor)
};
