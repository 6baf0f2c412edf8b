// Renders every catalogue preset through the application's processor offline, and compares two such
// renders, so that a change meant to keep the sound can show that it did:
//     render_presets render <folder>
//     render_presets compare <reference folder> <candidate folder> [bound in dB]
// A render writes two takes per preset at 48 kHz in 480-sample blocks, with the effects as the preset
// sets them: "NN-chord.f32" (a four-note chord held 2 s, then 1.5 s of release) and "NN-melody.f32"
// (eight notes with the sustain pedal, the modulation wheel and the pitch bend moving, some of them
// from the page's note queue, then 1.5 s of release). Each file is the raw interleaved stereo
// 32-bit floats in the machine's byte order. A compare prints, per file, the largest difference
// and its level in dB relative to the reference's peak; it exits 1 when any file is missing or
// differs by more than the bound (without one, when any sample differs), and 2 on a usage error.

#include "presets/Presets.h"
#include "processor/TarnwickProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;
constexpr int releaseSamples = (int) (1.5 * rate);

// One event of a take: at a sample, either host MIDI or (page set) the bytes the page sends.
struct Event
{
    int at = 0;
    int status = 0;
    int data1 = 0;
    int data2 = 0;
    bool fromPage = false;
};

struct Take
{
    const char* name;
    std::vector<Event> events;
    int length;
};

int seconds (double s) { return (int) (s * rate); }

Take chordTake()
{
    Take take{"chord", {}, seconds (2.0) + releaseSamples};
    for (int note : {48, 55, 60, 64})
    {
        take.events.push_back ({0, 0x90, note, 100, false});
        take.events.push_back ({seconds (2.0), 0x80, note, 0, false});
    }
    return take;
}

Take melodyTake()
{
    static constexpr int notes[] = {60, 62, 64, 67, 69, 67, 64, 72};
    static constexpr int velocities[] = {90, 70, 110, 60, 127, 80, 100, 50};
    constexpr double step = 0.3;
    Take take{"melody", {}, seconds (8 * step) + releaseSamples};
    for (int i = 0; i < 8; ++i)
    {
        const bool fromPage = i % 3 == 2;
        const int on = seconds (i * step);
        take.events.push_back ({on, 0x90, notes[i], velocities[i], fromPage});
        take.events.push_back ({on + seconds (step * 0.8), 0x80, notes[i], 0, fromPage});
    }
    // The pedal holds the third and fourth notes over each other; the wheel and the bend move in steps.
    take.events.push_back ({seconds (2 * step - 0.05), 0xB0, 64, 100, false});
    take.events.push_back ({seconds (4 * step - 0.05), 0xB0, 64, 0, false});
    for (int k = 0; k <= 8; ++k)
    {
        take.events.push_back ({seconds (0.1 + k * 0.05), 0xB0, 1, k * 15, k % 2 == 1});
        const int bend = 8192 + (k < 5 ? k : 8 - k) * 1000;
        take.events.push_back ({seconds (1.5 + k * 0.05), 0xE0, bend & 0x7f, bend >> 7, k % 2 == 1});
    }
    take.events.push_back ({seconds (8 * step - 0.1), 0xB0, 1, 0, false});
    std::stable_sort (take.events.begin(), take.events.end(), [] (const Event& a, const Event& b) { return a.at < b.at; });
    return take;
}

// The take through a fresh processor that has loaded the preset, as interleaved stereo samples.
std::vector<float> render (int preset, const Take& take)
{
    TarnwickProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    processor.loadPreset (preset);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> out;
    out.reserve ((size_t) take.length * 2);
    size_t next = 0;
    for (int start = 0; start < take.length; start += blockSize)
    {
        const int n = std::min (blockSize, take.length - start);
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        midi.clear();
        // The page's events reach the block that follows them, as they do in the application.
        for (; next < take.events.size() && take.events[next].at < start + n; ++next)
        {
            const auto& e = take.events[next];
            if (e.fromPage)
                processor.uiMidi (e.status, e.data1, e.data2);
            else
                midi.addEvent (juce::MidiMessage (e.status, e.data1, e.data2), e.at - start);
        }
        processor.processBlock (buffer, midi);
        for (int i = 0; i < n; ++i)
        {
            out.push_back (buffer.getSample (0, i));
            out.push_back (buffer.getSample (1, i));
        }
    }
    return out;
}

juce::File takeFile (const juce::File& folder, int preset, const Take& take)
{
    return folder.getChildFile (juce::String (preset).paddedLeft ('0', 2) + "-" + take.name + ".f32");
}

int renderAll (const juce::File& folder)
{
    if (!folder.createDirectory())
    {
        std::fprintf (stderr, "cannot make %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }
    const Take takes[] = {chordTake(), melodyTake()};
    const int count = (int) vltn::getPresets().size();
    for (int preset = 0; preset < count; ++preset)
    {
        for (const auto& take : takes)
        {
            const auto samples = render (preset, take);
            const auto file = takeFile (folder, preset, take);
            file.deleteFile();
            juce::FileOutputStream stream (file);
            if (!stream.openedOk() || !stream.write (samples.data(), samples.size() * sizeof (float)))
            {
                std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
                return 1;
            }
        }
        std::printf ("%2d %s\n", preset, vltn::getPresets()[(size_t) preset].name.toRawUTF8());
    }
    return 0;
}

std::vector<float> readSamples (const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData (data))
        return {};
    std::vector<float> samples (data.getSize() / sizeof (float));
    std::copy_n (static_cast<const char*> (data.getData()), samples.size() * sizeof (float),
                 reinterpret_cast<char*> (samples.data()));
    return samples;
}

int compareAll (const juce::File& reference, const juce::File& candidate, bool bounded, double boundDb)
{
    const auto files = reference.findChildFiles (juce::File::findFiles, false, "*.f32");
    if (files.isEmpty())
    {
        std::fprintf (stderr, "no renders in %s\n", reference.getFullPathName().toRawUTF8());
        return 1;
    }
    juce::Array<juce::File> sorted (files);
    sorted.sort();

    int failed = 0;
    double worstDb = -HUGE_VAL;
    for (const auto& file : sorted)
    {
        const auto name = file.getFileName();
        const auto ref = readSamples (file);
        const auto other = readSamples (candidate.getChildFile (name));
        if (other.size() != ref.size())
        {
            std::printf ("%-16s length %zu, reference %zu\n", name.toRawUTF8(), other.size(), ref.size());
            ++failed;
            continue;
        }
        float peak = 0.0f, difference = 0.0f;
        bool finite = true;
        for (size_t i = 0; i < ref.size(); ++i)
        {
            finite = finite && std::isfinite (other[i]);
            peak = std::max (peak, std::abs (ref[i]));
            difference = std::max (difference, std::abs (other[i] - ref[i]));
        }
        if (!finite)
        {
            std::printf ("%-16s not finite\n", name.toRawUTF8());
            ++failed;
            continue;
        }
        if (difference == 0.0f)
        {
            std::printf ("%-16s identical\n", name.toRawUTF8());
            continue;
        }
        const double db = 20.0 * std::log10 ((double) difference / std::max ((double) peak, 1.0e-30));
        worstDb = std::max (worstDb, db);
        const bool within = bounded && db <= boundDb;
        std::printf ("%-16s max difference %.3g (%.1f dB of the peak %.3g)%s\n", name.toRawUTF8(), (double) difference, db,
                     (double) peak, within ? "" : "  FAIL");
        if (!within)
            ++failed;
    }
    if (worstDb > -HUGE_VAL)
        std::printf ("worst: %.1f dB\n", worstDb);
    std::printf ("%d of %d files %s\n", failed, sorted.size(), bounded ? "beyond the bound" : "not identical");
    return failed == 0 ? 0 : 1;
}

int usage()
{
    std::fprintf (stderr, "usage: render_presets render <folder>\n"
                          "       render_presets compare <reference> <candidate> [bound in dB, e.g. -120]\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto path = [] (const char* arg) { return juce::File::getCurrentWorkingDirectory().getChildFile (arg); };

    if (argc == 3 && juce::String (argv[1]) == "render")
        return renderAll (path (argv[2]));

    if ((argc == 4 || argc == 5) && juce::String (argv[1]) == "compare")
    {
        double bound = 0.0;
        if (argc == 5)
        {
            char* end = nullptr;
            bound = std::strtod (argv[4], &end);
            if (end == argv[4] || *end != '\0' || !std::isfinite (bound))
                return usage();
        }
        return compareAll (path (argv[2]), path (argv[3]), argc == 5, bound);
    }
    return usage();
}
