#pragma once

#include "app/JackMidiInput.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** What the frame's audio player plays: the instrument, fed with the player's MIDI and the events
    of the JACK MIDI input, each at its sample position in the block. A MIDI program change (after
    an optional bank select, controller 0) is kept for the message thread, which loads the preset;
    the instrument itself leaves program changes alone. Editors, programs and state stay with the
    instrument; this class only carries audio and MIDI. */
class HostedInstrument : public juce::AudioProcessor
{
public:
    explicit HostedInstrument (JackMidiInput& jackMidi);

    /** Message thread, while the player does not play this object: the processor to feed, or null. */
    void setInstrument (juce::AudioProcessor* instrument);

    /** Message thread: the program number of the latest program change since the last call, or -1. */
    int takeProgramChange() { return pendingProgram.exchange (-1); }

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    JackMidiInput& jackMidi;
    juce::AudioProcessor* instrument = nullptr;
    juce::MidiBuffer joined;
    std::atomic<int> pendingProgram{-1};
    int bank = 0; // audio side: the last bank select

    JUCE_DECLARE_NON_COPYABLE (HostedInstrument)
};
