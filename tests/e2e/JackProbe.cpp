// A small JACK client for the end-to-end tests: it waits for the application's ports, connects
// the application's two outputs to its own inputs and its MIDI output to the application's MIDI
// input, then records a stretch of audio while sending MIDI events at exact frames of it.
//
//   trell_jack_probe AUDIO_CLIENT MIDI_CLIENT SECONDS OUT.f32 [AT_SECONDS:HEX,HEX,...]...
//
// OUT.f32 holds the recording as interleaved stereo 32-bit floats; an event at AT_SECONDS is sent
// at that frame of the recording, counted from its first sample. Frames are JACK's own: a cycle
// this client misses on a loaded machine stays in the recording as NaN, so the time axis never
// shrinks, and an event due in it goes out at the start of the next cycle. Exit code 0 when the
// recording is complete, 1 on any failure (with the reason on standard error).

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Event
{
    long frame = 0;
    std::vector<unsigned char> bytes;
};

struct Probe
{
    jack_client_t* client = nullptr;
    jack_port_t* inputs[2]{};
    jack_port_t* midiOut = nullptr;

    std::vector<Event> events; // in frame order
    std::vector<float> recording;
    long numFrames = 0;

    std::atomic<bool> armed{false};
    std::atomic<bool> done{false};
    bool started = false;          // process thread
    jack_nframes_t firstFrame = 0; // process thread: the JACK frame of the recording's first sample
    size_t nextEvent = 0;          // process thread
};

int process (jack_nframes_t n, void* arg)
{
    auto& probe = *static_cast<Probe*> (arg);
    void* midi = jack_port_get_buffer (probe.midiOut, n);
    jack_midi_clear_buffer (midi);
    if (!probe.armed.load() || probe.done.load())
        return 0;

    const auto* left = static_cast<const float*> (jack_port_get_buffer (probe.inputs[0], n));
    const auto* right = static_cast<const float*> (jack_port_get_buffer (probe.inputs[1], n));

    const auto cycle = jack_last_frame_time (probe.client);
    if (!probe.started)
    {
        probe.started = true;
        probe.firstFrame = cycle;
    }
    const long start = (long) (cycle - probe.firstFrame);
    while (probe.nextEvent < probe.events.size() && probe.events[probe.nextEvent].frame < start + (long) n)
    {
        const auto& event = probe.events[probe.nextEvent++];
        const auto offset = (jack_nframes_t) std::max (0L, event.frame - start);
        jack_midi_event_write (midi, offset, event.bytes.data(), event.bytes.size());
    }

    const long count = std::max (0L, std::min ((long) n, probe.numFrames - start));
    for (long i = 0; i < count; ++i)
    {
        probe.recording[(size_t) (2 * (start + i))] = left[i];
        probe.recording[(size_t) (2 * (start + i) + 1)] = right[i];
    }
    if (start + (long) n >= probe.numFrames)
        probe.done = true;
    return 0;
}

bool parseEvent (const std::string& text, double rate, Event& event)
{
    const auto colon = text.find (':');
    if (colon == std::string::npos)
        return false;
    event.frame = std::lround (std::atof (text.substr (0, colon).c_str()) * rate);
    for (size_t at = colon + 1; at < text.size();)
    {
        const auto comma = text.find (',', at);
        const auto byte = text.substr (at, comma == std::string::npos ? std::string::npos : comma - at);
        event.bytes.push_back ((unsigned char) std::strtoul (byte.c_str(), nullptr, 16));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return !event.bytes.empty() && event.frame >= 0;
}

int fail (const std::string& why)
{
    std::fprintf (stderr, "trell_jack_probe: %s\n", why.c_str());
    return 1;
}

bool waitForPort (jack_client_t* client, const std::string& name)
{
    // Generous: the application may start slowly on a loaded machine.
    for (int i = 0; i < 600; ++i)
    {
        if (jack_port_by_name (client, name.c_str()) != nullptr)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 5)
        return fail ("usage: trell_jack_probe AUDIO_CLIENT MIDI_CLIENT SECONDS OUT.f32 [AT:HEX,...]...");

    const std::string audioClient = argv[1], midiClient = argv[2], outPath = argv[4];
    const double seconds = std::atof (argv[3]);

    jack_status_t status{};
    Probe probe;
    probe.client = jack_client_open ("trell-probe", JackNoStartServer, &status);
    if (probe.client == nullptr)
        return fail ("no JACK server");

    const double rate = jack_get_sample_rate (probe.client);
    probe.numFrames = std::lround (seconds * rate);
    probe.recording.assign ((size_t) (2 * probe.numFrames), std::numeric_limits<float>::quiet_NaN());
    for (int i = 5; i < argc; ++i)
    {
        Event event;
        if (!parseEvent (argv[i], rate, event))
            return fail (std::string ("bad event ") + argv[i]);
        probe.events.push_back (event);
    }
    std::stable_sort (probe.events.begin(), probe.events.end(),
                      [] (const Event& a, const Event& b) { return a.frame < b.frame; });

    probe.inputs[0] = jack_port_register (probe.client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    probe.inputs[1] = jack_port_register (probe.client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    probe.midiOut = jack_port_register (probe.client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (probe.inputs[0] == nullptr || probe.inputs[1] == nullptr || probe.midiOut == nullptr)
        return fail ("cannot register ports");
    jack_set_process_callback (probe.client, process, &probe);
    if (jack_activate (probe.client) != 0)
        return fail ("cannot activate");

    const std::string ownName = jack_get_client_name (probe.client);
    const std::string links[3][2] = {{audioClient + ":out_1", ownName + ":in_1"},
                                     {audioClient + ":out_2", ownName + ":in_2"},
                                     {ownName + ":midi_out", midiClient + ":midi_in"}};
    for (const auto& link : links)
    {
        const auto& theirs = link[0].rfind (ownName, 0) == 0 ? link[1] : link[0];
        if (!waitForPort (probe.client, theirs))
            return fail ("no port " + theirs);
        if (jack_connect (probe.client, link[0].c_str(), link[1].c_str()) != 0)
            return fail ("cannot connect " + link[0] + " to " + link[1]);
    }

    // A few periods for the new connections to reach the graph before the first frame counts.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    probe.armed = true;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds * 4 + 10);
    while (!probe.done.load() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    jack_client_close (probe.client);
    if (!probe.done.load())
        return fail ("the recording did not complete");

    FILE* out = std::fopen (outPath.c_str(), "wb");
    if (out == nullptr)
        return fail ("cannot write " + outPath);
    const bool written =
        std::fwrite (probe.recording.data(), sizeof (float), probe.recording.size(), out) == probe.recording.size();
    std::fclose (out);
    if (!written)
        return fail ("cannot write " + outPath);
    std::printf ("%.0f\n", rate);
    return 0;
}
