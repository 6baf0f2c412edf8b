#include "tests/support/OfflineProcessor.h"

namespace vltn::test
{
OfflineProcessor::OfflineProcessor (double sampleRate, int blockSize)
    : instance (std::make_unique<TarnwickProcessor>())
{
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    buffer.setSize (2, blockSize);
    midiScratch.ensureSize (4096);
}

juce::AudioBuffer<float>& OfflineProcessor::render (int n, const juce::MidiBuffer& midi)
{
    buffer.setSize (2, n, false, false, true);
    buffer.clear();
    midiScratch.clear();
    midiScratch.addEvents (midi, 0, n, 0);
    instance->processBlock (buffer, midiScratch);
    return buffer;
}

void OfflineProcessor::setPlain (const juce::String& id, float plainValue)
{
    if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (instance->apvts.getParameter (id)))
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}
} // namespace vltn::test
