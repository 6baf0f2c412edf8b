// The page's notes travel from the message thread to the audio thread through a single-producer,
// single-consumer queue of fixed slots. A release (focus lost, editor closed, state restored, queue
// full) bumps a generation counter: the next block ends every note the page started and drops every
// event stamped before the release, so no page note can hang.

#include "processor/TarnwickProcessor.h"

TarnwickProcessor::TarnwickProcessor() = default;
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
    const int note = juce::jlimit (0, 127, data1);
    const int type = status & 0xF0;

    if (type == 0x90 && data2 > 0)
    {
        if (uiHeld[note])
            return;
        uiHeld[note] = true;
    }
    else if (type == 0x80 || (type == 0x90 && data2 == 0))
    {
        if (!uiHeld[note])
            return;
        uiHeld[note] = false;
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

void TarnwickProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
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
        const auto apply = [this] (const UiMidiEvent& e)
        {
            if (e.stamp != seenGeneration)
                return;
            const int note = juce::jlimit (0, 127, e.data1);
            const int type = e.status & 0xF0;
            if (type == 0x90 && e.data2 > 0)
                ownedNotes[note] = true;
            else if (type == 0x80 || type == 0x90)
                ownedNotes[note] = false;

            applyUiMidi (e.status, e.data1, e.data2);

            if (type == 0x80 || type == 0x90)
                heldKeys[note].exchange (type == 0x90 && e.data2 > 0);
            else if (type == 0xB0 && e.data1 == 1)
                lastMod.exchange (e.data2);
            else if (type == 0xE0)
                lastBend.exchange (e.data2 * 128 + e.data1);
            else if (type == 0xB0 && (e.data1 == 123 || e.data1 == 120))
                for (auto& key : heldKeys) // every voice was ended, the host's too
                    key.exchange (false);
        };
        for (int i = 0; i < scope.blockSize1; ++i)
            apply (uiEvents[scope.startIndex1 + i]);
        for (int i = 0; i < scope.blockSize2; ++i)
            apply (uiEvents[scope.startIndex2 + i]);
    }

    // Host MIDI into the key display; the events stay for the base class to play.
    for (const auto metadata : midi)
    {
        if (!isChannelEvent (metadata))
            continue;
        const auto message = metadata.getMessage();
        if (message.isNoteOnOrOff())
            heldKeys[message.getNoteNumber() & 0x7f].exchange (message.isNoteOn());
        else if (message.isAllNotesOff() || message.isAllSoundOff())
            for (auto& key : heldKeys)
                key.exchange (false);
        else if (message.isResetAllControllers())
        {
            // Reset-all-controllers centres the bend and the wheel in the engine; the display follows.
            lastBend.exchange (8192);
            lastMod.exchange (0);
        }
        else if (message.isPitchWheel())
            lastBend.exchange (message.getPitchWheelValue() & 0x3fff);
        else if (message.isController() && message.getControllerNumber() == 1)
            lastMod.exchange (message.getControllerValue() & 0x7f);
    }

    VeltaneAudioProcessor::processBlock (buffer, midi);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TarnwickProcessor(); }
