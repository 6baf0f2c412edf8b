#pragma once

#include "processor/TarnwickProcessor.h"

#include <memory>

namespace vltn::test
{
/** Renders the application's processor block by block without a device or a window. */
class OfflineProcessor
{
public:
    explicit OfflineProcessor (double sampleRate = 48000.0, int blockSize = 512);

    TarnwickProcessor& processor() { return *instance; }

    /** Renders one block of n samples (at most the prepared size) with the given MIDI. */
    juce::AudioBuffer<float>& render (int n, const juce::MidiBuffer& midi = {});

    /** Sets a parameter by id to a plain value, as a host would. */
    void setPlain (const juce::String& id, float plainValue);

private:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<TarnwickProcessor> instance;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midiScratch;
};
} // namespace vltn::test
