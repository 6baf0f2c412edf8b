#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <jack/jack.h>

#include <array>
#include <atomic>

// Platform workaround: JACK carries no MIDI into the application.
// Framework: Debian's JUCE 7.0.5, the JACK device type (juce_JackAudio.cpp).
// Symptom: the framework's JACK device carries audio only, and its MIDI inputs are ALSA's, which a
// machine without a sound card does not have: on JACK the instrument would get no notes.
// No longer needed when: the framework's JACK device offers MIDI ports; the e2e cases, which play
// the instrument over JACK MIDI, then pass with this class left out of AudioHost.

/** The application's JACK MIDI input: a JACK client of its own with one MIDI input port, "midi_in",
    open while the audio device is JACK's. Its process callback stamps each event with its JACK frame
    time and queues it; the audio thread takes the events back at their sample positions one period
    later. JACK runs unconnected clients in no fixed order within a cycle, so without that period an
    event would land in this cycle or the next by chance; with it, every event keeps its exact
    distance from the others. */
class JackMidiInput
{
public:
    JackMidiInput() = default;
    ~JackMidiInput();

    /** Message thread: opens the client under `clientName` (JACK picks a free name near it) and
        registers the port. False when no JACK server answers. */
    bool open (const juce::String& clientName);
    /** Message thread: closes the client; safe while the audio thread reads. */
    void close();
    bool isOpen() const { return client != nullptr; }

    /** Audio thread: adds the events that fall within the next `numSamples` samples of the current
        JACK cycle to `midi`, each at its sample position. Allocates nothing while `midi` has room. */
    void readBlock (juce::MidiBuffer& midi, int numSamples);

    static constexpr int capacity = 1024;

private:
    struct Event
    {
        jack_nframes_t frame = 0;
        int size = 0;
        juce::uint8 bytes[3]{};
    };

    static int processCallback (jack_nframes_t numFrames, void* self);
    void process (jack_nframes_t numFrames);

    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    juce::SpinLock clientLock; // held by close; the audio thread only tries it

    juce::AbstractFifo fifo{capacity};
    std::array<Event, capacity> events{};
    std::atomic<bool> overflowed{false};

    // Audio side: where the current block starts within the cycle being rendered.
    jack_nframes_t cycleStart = 0;
    int positionInCycle = 0;

    JUCE_DECLARE_NON_COPYABLE (JackMidiInput)
};
