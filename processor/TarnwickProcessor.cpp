// The page's notes travel from the message thread to the audio thread through a single-producer,
// single-consumer queue of fixed slots. A release (focus lost, editor closed, state restored, queue
// full) bumps a generation counter: the next block ends every note the page started and drops every
// event stamped before the release, so no page note can hang.

#include "processor/TarnwickProcessor.h"

TarnwickProcessor::TarnwickProcessor (vltn::PresetLibrary& presetLibrary) : VeltaneAudioProcessor (presetLibrary) {}
TarnwickProcessor::~TarnwickProcessor() = default;

const juce::String TarnwickProcessor::getName() const { return "Tarnwick Veltane Trell"; }

void TarnwickProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    releaseUiNotes();
    VeltaneAudioProcessor::prepareToPlay (sampleRate, maximumBlockSize);
}

void TarnwickProcessor::releaseOwnedNotes() { releaseUiNotes(); }

void TarnwickProcessor::releaseUiNotes()
{
    std::fill (std::begin (uiHeld), std::end (uiHeld), false);
    ++releaseGeneration;
}

void TarnwickProcessor::uiMidi (int status, int data1, int data2)
{
    using Kind = vltn::MidiEvent::Kind;
    const auto e = vltn::MidiEvent::decode (status, data1, data2);
    if (e.kind == Kind::noteOn)
    {
        if (uiHeld[e.number])
            return;
        uiHeld[e.number] = true;
    }
    else if (e.kind == Kind::noteOff)
    {
        if (!uiHeld[e.number])
            return;
        uiHeld[e.number] = false;
    }

    const auto scope = uiFifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 < 1)
    {
        // A lost note-off must not leave a note on: drop the event and release everything.
        releaseUiNotes();
        return;
    }
    const int slot = scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2;
    uiEvents[slot] = {status, data1, data2, releaseGeneration.load()};
}

void TarnwickProcessor::showEvent (const vltn::MidiEvent& e, bool fromHost)
{
    using Kind = vltn::MidiEvent::Kind;
    switch (e.kind)
    {
        case Kind::noteOn:
        case Kind::noteOff:
            heldKeys[e.number].exchange (e.kind == Kind::noteOn);
            break;
        case Kind::allNotesOff:
        case Kind::allSoundOff:
            for (auto& key : heldKeys) // every voice was ended, the host's and the page's
                key.exchange (false);
            break;
        case Kind::resetControllers:
            // The engine centres the bend and the wheel for the host's reset only; the display follows.
            if (fromHost)
            {
                lastBend.exchange (8192);
                lastMod.exchange (0);
            }
            break;
        case Kind::pitchBend:
            lastBend.exchange (e.value);
            break;
        case Kind::modWheel:
            lastMod.exchange (e.value);
            break;
        case Kind::sustainPedal:
        case Kind::bankSelect:
        case Kind::programChange:
        case Kind::other:
        default:
            break;
    }
}

void TarnwickProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    using Kind = vltn::MidiEvent::Kind;
    // A release ends every note the page started and centres the shared bend.
    const int generation = releaseGeneration.load();
    if (generation != seenGeneration)
    {
        seenGeneration = generation;
        for (int n = 0; n < 128; ++n)
        {
            if (!ownedNotes[n])
                continue;
            applyUiMidi (0x80, n, 0);
            ownedNotes[n] = false;
            heldKeys[n].exchange (false);
        }
        applyUiMidi (0xE0, 0, 0x40);
        lastBend.exchange (8192);
    }

    // Drain the queue; events queued before a release are dropped.
    {
        const auto scope = uiFifo.read (uiFifo.getNumReady());
        const auto apply = [this] (const UiMidiEvent& queued)
        {
            if (queued.stamp != seenGeneration)
                return;
            const auto e = vltn::MidiEvent::decode (queued.status, queued.data1, queued.data2);
            if (e.kind == Kind::noteOn || e.kind == Kind::noteOff)
                ownedNotes[e.number] = e.kind == Kind::noteOn;
            applyPageEvent (e);
            showEvent (e, false);
        };
        for (int i = 0; i < scope.blockSize1; ++i)
            apply (uiEvents[scope.startIndex1 + i]);
        for (int i = 0; i < scope.blockSize2; ++i)
            apply (uiEvents[scope.startIndex2 + i]);
    }

    // Host MIDI into the key display; the events stay for the base class to play.
    for (const auto metadata : midi)
        showEvent (vltn::MidiEvent::fromBytes (metadata.data, metadata.numBytes), true);

    VeltaneAudioProcessor::processBlock (buffer, midi);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TarnwickProcessor(); }
