/*
 * Stands in for a host: prepares the processor once, then hands it cleared stereo blocks with
 * copied MIDI and returns one buffer that the next render overwrites.
 */
#include "tests/support/OfflineProcessor.h"

#include "tests/support/Parameters.h"

namespace vltn::test
{
OfflineProcessor::OfflineProcessor (double sampleRate, int blockSize) : instance (std::make_unique<TarnwickProcessor>())
{
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    buffer.setSize (2, blockSize);
    midiScratch.ensureSize (4096);
}

juce::AudioBuffer<float>& OfflineProcessor::render (int n, const juce::MidiBuffer& midi)
{
    // Reuses the memory reserved at construction, so going to a shorter block does not reallocate.
    buffer.setSize (2, n, false, false, true);
    buffer.clear();
    midiScratch.clear();
    midiScratch.addEvents (midi, 0, n, 0);
    instance->processBlock (buffer, midiScratch);
    return buffer;
}

void OfflineProcessor::setPlain (const juce::String& id, float plainValue)
{
    vltn::test::setPlain (instance->apvts, id, plainValue);
}
} // namespace vltn::test
