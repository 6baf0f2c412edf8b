// The whole instrument at 48 kHz in 512-sample blocks, as the device callback runs it. Reports the
// real-time factor (audio seconds per CPU second) and the worst block as a fraction of its budget.

#include "processor/TarnwickProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The parameter's own range maps the plain value to the 0..1 that the host call expects. An id
// that isn't found is skipped silently, so a misspelt one leaves that setting at its default.
void setPlain (TarnwickProcessor& p, const juce::String& id, float plain)
{
    if (auto* param = p.apvts.getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Every module fully on with a model that costs the most.
void heaviestRack (TarnwickProcessor& p, bool parallel)
{
    // Each prefix is joined to a suffix to form the ids, so "mDrive" gives "mDriveModel",
    // "mDriveMix" and "mDriveSel".
    const std::pair<const char*, float> models[] = {{"mDrive", 5}, {"mLofi", 1}, {"mChop", 2},  {"mGrain", 1},
                                                    {"mVibe", 4},  {"mScan", 2}, {"mDelay", 3}, {"mSpace", 2}};
    for (const auto& [prefix, model] : models)
    {
        setPlain (p, juce::String (prefix) + "Model", model);
        setPlain (p, juce::String (prefix) + "Mix", 10.0f);
        setPlain (p, juce::String (prefix) + "Sel", 4.0f);
    }
    setPlain (p, "fxOn", 1);
    setPlain (p, "fxRouting", parallel ? 1.0f : 0.0f);
}

// Parameters must be set before this call, since the settling blocks run before timing starts.
// Note n starts at sample n of the first block, so numNotes must stay below blockSize; pitches
// repeat from the 49th note on.
void run (benchmark::State& state, TarnwickProcessor& p, int numNotes)
{
    p.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi, empty;
    for (int n = 0; n < numNotes; ++n)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (n * 7) % 48, (juce::uint8) 100), n);
    p.processBlock (buffer, midi);
    // 40 blocks of 512 samples are about 0.43 s of audio.
    for (int i = 0; i < 40; ++i) // let the fade and the smoothing settle
        p.processBlock (buffer, empty);

    double worst = 0.0, total = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state)
    {
        // Each block is timed by hand because the library's own timing doesn't keep the slowest
        // iteration.
        const auto start = std::chrono::steady_clock::now();
        p.processBlock (buffer, empty);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        worst = std::max (worst, took.count());
        total += took.count();
        ++blocks;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // 512 / 48000 is about 10.7 ms; a worst block of 2 ms would report about 0.19.
    const double budget = blockSize / rate;
    state.counters["realtime_factor"] = blocks > 0 ? budget * (double) blocks / total : 0.0;
    state.counters["worst_block_of_budget"] = worst / budget;
    state.counters["active_voices"] = p.getActiveVoiceCount();
}

void defaultPresetEightNotes (benchmark::State& state)
{
    // Declared before the processor so that JUCE is still initialised when the processor is
    // destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    TarnwickProcessor p;
    run (state, p, 8);
}

void thirtyTwoVoicesFullRack (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TarnwickProcessor p;
    setPlain (p, "voices", 6); // 8 notes
    setPlain (p, "unison", 1);
    setPlain (p, "uniVoices", 2); // of 4 voices each
    setPlain (p, "aRel", 10);
    setPlain (p, "aSus", 10);
    // Arg 1 selects parallel routing, arg 0 the other setting.
    heaviestRack (p, state.range (0) == 1);
    run (state, p, 8);
}
} // namespace

BENCHMARK (defaultPresetEightNotes)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (thirtyTwoVoicesFullRack)->Arg (0)->Arg (1)->ArgName ("parallel")->Unit (benchmark::kMillisecond)->MinTime (2.0);
