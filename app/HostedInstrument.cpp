/*
 * Passes the player's calls on to the instrument and joins two MIDI streams on the way. Each block
 * merges the player's short messages with the JACK queue, notes program changes for
 * takeProgramChange, then renders under the instrument's callback lock. Without an instrument, or
 * while it is suspended, the block is silent.
 */
#include "app/HostedInstrument.h"

#include "processor/MidiEvent.h"

namespace
{
// Room for a full JACK queue and a busy block from the framework's inputs, reserved before playing.
constexpr int joinedBytes = 64 * 1024;
} // namespace

HostedInstrument::HostedInstrument (JackMidiInput& input) :
    juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)), jackMidi (input)
{
}

void HostedInstrument::setInstrument (juce::AudioProcessor* newInstrument) { instrument = newInstrument; }

const juce::String HostedInstrument::getName() const { return instrument != nullptr ? instrument->getName() : juce::String(); }

void HostedInstrument::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    joined.ensureSize (joinedBytes);
    if (instrument == nullptr)
        return;
    // The instrument takes this object's channel counts, so both agree on the buffer that
    // processBlock hands over.
    instrument->setPlayConfigDetails (getTotalNumInputChannels(), getTotalNumOutputChannels(), sampleRate, maximumBlockSize);
    instrument->prepareToPlay (sampleRate, maximumBlockSize);
}

void HostedInstrument::releaseResources()
{
    if (instrument != nullptr)
        instrument->releaseResources();
}

bool HostedInstrument::isBusesLayoutSupported (const BusesLayout& layout) const
{
    if (instrument != nullptr)
        return instrument->checkBusesLayoutSupported (layout);
    // With no instrument to ask, only a layout without inputs and with mono or stereo out passes.
    const auto out = layout.getMainOutputChannelSet();
    return layout.getMainInputChannelSet().isDisabled() &&
           (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

double HostedInstrument::getTailLengthSeconds() const { return instrument != nullptr ? instrument->getTailLengthSeconds() : 0.0; }

void HostedInstrument::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();

    // System exclusive is not copied: the instrument ignores it, and a long one would not fit.
    joined.clear();
    for (const auto metadata : midi)
        if (metadata.numBytes <= 3)
            joined.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
    // Comes before the null check below, so the JACK queue keeps draining while no instrument is
    // set.
    jackMidi.readBlock (joined, numSamples);

    for (const auto metadata : joined)
    {
        // The bank holds for later blocks too: a bank value of 2, then program number 5, stores 2
        // * 128 + 5 = 261. A second program change before the message thread looks replaces the
        // first.
        const auto e = vltn::MidiEvent::fromBytes (metadata.data, metadata.numBytes);
        if (e.kind == vltn::MidiEvent::Kind::bankSelect)
            bank = e.value;
        else if (e.kind == vltn::MidiEvent::Kind::programChange)
            pendingProgram = bank * 128 + e.number;
    }

    auto* played = instrument;
    if (played == nullptr)
    {
        buffer.clear();
        return;
    }

    // The instrument's own callback lock still keeps its reset away from this block.
    const juce::ScopedLock lock (played->getCallbackLock());
    if (played->isSuspended())
    {
        buffer.clear();
        return;
    }
    // Lent for this block only: the pointer is taken back as soon as the block is rendered.
    played->setPlayHead (getPlayHead());
    played->processBlock (buffer, joined);
    played->setPlayHead (nullptr);
}
