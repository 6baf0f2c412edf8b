#include "engine/Synth.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

// The voice engine's render call for a heavy patch (both oscillators, noise, resonance 0.9,
// poly-mod, LFO to pitch and filter, drift). Every counter is lower-is-better, so the "min"
// statistic over repetitions gives the fastest repetition's figures throughout: load is the CPU
// time per second of audio (the inverse of the real-time factor), nsPerVoiceSample the time per
// voice and host sample, worstUs the repetition's slowest block.
namespace
{
constexpr int blockSize = 512;

void heavyPatch (vltn::Synth& synth)
{
    auto& p = synth.params;
    p.oscASaw = true;
    p.oscAPulse = true;
    p.oscBSaw = true;
    p.oscBPulse = true;
    p.oscBFreq = 7.0f;
    p.mixA = 0.8f;
    p.mixB = 0.7f;
    p.mixNoise = 0.2f;
    p.cutoff = 0.55f;
    p.reso = 0.9f;
    p.filtEnvAmt = 0.4f;
    p.fDec = 0.4f;
    p.fSus = 0.5f;
    p.aSus = 1.0f;
    p.pmFiltEnv = 0.3f;
    p.pmOscB = 0.2f;
    p.pmToFreqA = true;
    p.pmToFilter = true;
    p.wmFreqA = true;
    p.wmFreqB = true;
    p.wmFilter = true;
    p.drift = 0.6f;
    synth.setLfo (5.0f, false, true, false, 0.1f, 0.3f);
}

struct Rig
{
    std::unique_ptr<vltn::Synth> synth = std::make_unique<vltn::Synth>();
    std::vector<float> left = std::vector<float> (blockSize), right = std::vector<float> (blockSize);

    Rig (double rate, int numNotes, int unisonVoices, vltn::simd::Width width = vltn::simd::widest())
    {
        synth->prepare (rate, blockSize, {width});
        heavyPatch (*synth);
        synth->setVoiceCount (std::max (numNotes, 1));
        synth->setUnison (unisonVoices > 1, unisonVoices);
        if (unisonVoices > 1)
            synth->params.detune = 0.3f;
        for (int i = 0; i < numNotes; ++i)
            synth->noteOn (48 + 3 * i, 0.8f, 1);
        for (int i = 0; i < 20; ++i) // past the attacks
            synth->render (left.data(), right.data(), blockSize);
    }
};

// Times each iteration on the steady clock as well, for the worst block.
template <typename Body>
void measure (benchmark::State& state, double rate, int voices, Body&& body)
{
    double worst = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        body();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        worst = std::max (worst, took.count());
    }
    const double blockSeconds = blockSize / rate;
    const auto iterations = static_cast<double> (state.iterations());
    state.counters["load"] =
        benchmark::Counter (blockSeconds * iterations, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["worstUs"] = worst * 1e6;
    state.counters["nsPerVoiceSample"] = benchmark::Counter (static_cast<double> (voices) * blockSize * iterations,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: sounding voices (32 means 8 notes with unison 4), the host rate and the widest
// kernels the engine may use (0 SSE2, 1 AVX2, 2 AVX-512); a width this processor lacks is
// skipped.
void sustained (benchmark::State& state)
{
    const int voices = static_cast<int> (state.range (0));
    const double rate = static_cast<double> (state.range (1));
    const auto width = static_cast<vltn::simd::Width> (state.range (2));
    if (width > vltn::simd::widest())
    {
        state.SkipWithError ("not on this processor");
        return;
    }
    Rig rig (rate, voices == 32 ? 8 : voices, voices == 32 ? 4 : 1, width);
    measure (state, rate, voices, [&] { rig.synth->render (rig.left.data(), rig.right.data(), blockSize); });
    benchmark::DoNotOptimize (rig.left.data());
}

// 32 voices of the heavy patch with steady pitches: no vibrato or poly-mod on the oscillators.
void steadyPitch (benchmark::State& state)
{
    Rig rig (48000.0, 8, 4);
    rig.synth->params.wmFreqA = false;
    rig.synth->params.wmFreqB = false;
    rig.synth->params.pmToFreqA = false;
    measure (state, 48000.0, 32, [&] { rig.synth->render (rig.left.data(), rig.right.data(), blockSize); });
}

// 32 voices with the block split by 16 MIDI events (note changes every 32 samples).
void splitBlock (benchmark::State& state)
{
    Rig rig (48000.0, 8, 4);
    int next = 0;
    measure (state, 48000.0, 32,
             [&]
             {
                 for (int part = 0; part < 16; ++part)
                 {
                     const int note = 48 + 3 * (next % 8);
                     rig.synth->noteOff (note, 1, true);
                     rig.synth->noteOn (note, 0.8f, 1);
                     ++next;
                     rig.synth->render (rig.left.data() + 32 * part, rig.right.data() + 32 * part, 32);
                 }
             });
}

// Eight voices, eight new notes every block: every note steals a sounding voice.
void stealStorm (benchmark::State& state)
{
    Rig rig (48000.0, 8, 1);
    int next = 0;
    measure (state, 48000.0, 8,
             [&]
             {
                 for (int i = 0; i < 8; ++i)
                     rig.synth->noteOn (36 + (next++ % 48), 0.9f, 2);
                 rig.synth->render (rig.left.data(), rig.right.data(), blockSize);
             });
}
// The fastest of repeated runs (--benchmark_repetitions): on a shared machine the other tenants
// only ever add time.
double fastest (const std::vector<double>& runs) { return *std::min_element (runs.begin(), runs.end()); }
} // namespace

BENCHMARK (sustained)
    ->ComputeStatistics ("min", fastest)
    ->ArgNames ({"voices", "rate", "width"})
    ->ArgsProduct ({{1, 8, 32}, {48000}, {0, 1, 2}})
    ->Args ({16, 48000, 2})
    ->Args ({32, 44100, 2})
    ->Args ({32, 96000, 2})
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (steadyPitch)->ComputeStatistics ("min", fastest)->Unit (benchmark::kMicrosecond);
BENCHMARK (splitBlock)->ComputeStatistics ("min", fastest)->Unit (benchmark::kMicrosecond);
BENCHMARK (stealStorm)->ComputeStatistics ("min", fastest)->Unit (benchmark::kMicrosecond);
