#include "app/JackMidiInput.h"

#include <jack/midiport.h>

JackMidiInput::~JackMidiInput() { close(); }

bool JackMidiInput::open (const juce::String& clientName)
{
    close();

    jack_status_t status{};
    auto* opened = jack_client_open (clientName.toRawUTF8(), JackNoStartServer, &status);
    if (opened == nullptr)
        return false;

    auto* registered = jack_port_register (opened, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (registered == nullptr || jack_set_process_callback (opened, processCallback, this) != 0)
    {
        jack_client_close (opened);
        return false;
    }

    fifo.reset();
    overflowed = false;
    {
        const juce::SpinLock::ScopedLockType lock (clientLock);
        client = opened;
        port = registered;
    }

    if (jack_activate (opened) != 0)
    {
        close();
        return false;
    }
    return true;
}

void JackMidiInput::close()
{
    auto* closing = client;
    if (closing == nullptr)
        return;

    // No process callback runs after this, so none can see the port go.
    jack_deactivate (closing);
    {
        const juce::SpinLock::ScopedLockType lock (clientLock);
        client = nullptr;
        port = nullptr;
    }
    jack_client_close (closing);
}

int JackMidiInput::processCallback (jack_nframes_t numFrames, void* self)
{
    static_cast<JackMidiInput*> (self)->process (numFrames);
    return 0;
}

void JackMidiInput::process (jack_nframes_t numFrames)
{
    // Runs on this client's own thread; the client and port stay valid until jack_client_close returns.
    void* buffer = jack_port_get_buffer (port, numFrames);
    const auto cycle = jack_last_frame_time (client);
    const auto count = jack_midi_get_event_count (buffer);

    for (jack_nframes_t i = 0; i < count; ++i)
    {
        jack_midi_event_t event;
        // System exclusive and longer messages mean nothing to the instrument.
        if (jack_midi_event_get (&event, buffer, i) != 0 || event.size < 1 || event.size > 3)
            continue;

        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToWrite (1, start1, size1, start2, size2);
        if (size1 + size2 < 1)
        {
            overflowed = true;
            continue;
        }
        auto& slot = events[(size_t) (size1 > 0 ? start1 : start2)];
        slot.frame = cycle + event.time;
        slot.size = (int) event.size;
        std::copy (event.buffer, event.buffer + event.size, slot.bytes);
        fifo.finishedWrite (1);
    }
}

void JackMidiInput::readBlock (juce::MidiBuffer& midi, int numSamples)
{
    const juce::SpinLock::ScopedTryLockType lock (clientLock);
    if (!lock.isLocked() || client == nullptr || numSamples < 1)
        return;

    const auto cycle = jack_last_frame_time (client);
    if (cycle != cycleStart)
    {
        cycleStart = cycle;
        positionInCycle = 0;
    }
    // This block renders what arrived one period ago, from the same place in the cycle.
    const jack_nframes_t blockStart = cycleStart - jack_get_buffer_size (client) + (jack_nframes_t) positionInCycle;
    positionInCycle += numSamples;

    for (;;)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (1, start1, size1, start2, size2);
        if (size1 + size2 < 1)
            break;

        const auto& event = events[(size_t) (size1 > 0 ? start1 : start2)];
        // Frame times wrap around; their difference read as signed is still right.
        const auto offset = (int32_t) (event.frame - blockStart);
        if (offset >= numSamples)
            break;

        midi.addEvent (event.bytes, event.size, juce::jmax (0, offset));
        fifo.finishedRead (1);
    }

    // Events were dropped while the queue was full: a lost note-off must not leave a note on.
    if (overflowed.exchange (false))
        for (int channel = 1; channel <= 16; ++channel)
            midi.addEvent (juce::MidiMessage::allNotesOff (channel), 0);
}
