/*
 * Registers a set of timed runs at start-up, most of them from loops over a case table and over
 * the modules. The steady runs process the same pair of buffers in place again and again and
 * report an average through perSample. The worst-case runs read a clock around single pieces of
 * work and report the longest as worst_us, because an average would hide one slow block. Each run
 * builds and prepares its own slots or stage before its timed loop, so no sound carries over from
 * one run to another.
 */
#include "effects/DriveTone.h"
#include "effects/FX.h"
#include "effects/Modules.h"
#include "effects/SlotParams.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Cost per sample of every effect and mode at 48 kHz through the module slot, the drive and tone
// stage steady and with a moving shelf, and the worst single block of a model change and of
// clearing every slot. Add an effect's cases to the table below.
namespace
{
using namespace vltn;

constexpr double rate = 48000.0;
// A block lasts 512 / 48000 s, about 10.7 ms; a worst_us figure near 10700 would use up the whole
// block.
constexpr int blockSize = 512;

// One row of the table: the label after "effect/", the effect, the module its slot is prepared
// for, and the settings that paramsFor copies. Rows that stop early take the defaults, so a plain
// case needs no switches and plays with its knobs at 0.6.
struct EffectCase
{
    const char* name;
    FXType type;
    ModuleId module;
    // The meaning depends on the effect: 0 to 3 are the four reverbs in the table, while for the
    // delay 4 goes with the synced case.
    int sel = 0;
    bool s1 = false, s2 = false;
    float knob = 0.6f;
};

const EffectCase effectCases[] = {
    {"reverb/room", FXType::reverb, ModuleId::space, 0},
    {"reverb/plate", FXType::reverb, ModuleId::space, 1},
    {"reverb/hall", FXType::reverb, ModuleId::space, 2},
    {"reverb/spring", FXType::reverb, ModuleId::space, 3},
    {"delay/free", FXType::delay, ModuleId::delay, 0},
    {"delay/sync-pingpong", FXType::delay, ModuleId::delay, 4, true, true},
    {"tapeEcho", FXType::tapeEcho, ModuleId::delay, 0},
    {"tapeEcho/sync-nowow", FXType::tapeEcho, ModuleId::delay, 4, true, false, 0.0f},
    {"psDelay", FXType::psDelay, ModuleId::delay, 0},
    {"bbd", FXType::bbd, ModuleId::delay, 0},
    {"bbd/sync-pingpong", FXType::bbd, ModuleId::delay, 4, true, true},
    {"chorus/1voice", FXType::chorus, ModuleId::vibe, 0},
    {"chorus/3voices-stereo", FXType::chorus, ModuleId::vibe, 2, true, true},
    {"jun6", FXType::jun6, ModuleId::vibe, 0},
    {"flanger", FXType::flanger, ModuleId::vibe, 0},
    {"bl20Flanger", FXType::bl20Flanger, ModuleId::vibe, 0},
    {"phaser", FXType::phaser, ModuleId::vibe, 2},
    {"phaser/12poles", FXType::phaser, ModuleId::vibe, 4},
    {"stereoPan", FXType::stereoPan, ModuleId::vibe, 0},
    {"stereoPan/sync", FXType::stereoPan, ModuleId::vibe, 4, true},
    {"distortion/tube", FXType::distortion, ModuleId::drive, 0},
    {"distortion/tape", FXType::distortion, ModuleId::drive, 1},
    {"distortion/opAmp", FXType::distortion, ModuleId::drive, 2},
    {"distortion/fold", FXType::distortion, ModuleId::drive, 3},
    {"distortion/tube-highpass-post", FXType::distortion, ModuleId::drive, 0, true, true},
    {"compressor", FXType::compressor, ModuleId::drive, 0},
    {"compressor/auto-makeup", FXType::compressor, ModuleId::drive, 0, true},
    {"multiband", FXType::multiband, ModuleId::drive, 0},
    {"bitcrusher/sample", FXType::bitcrusher, ModuleId::lofi, 0},
    {"bitcrusher/tape", FXType::bitcrusher, ModuleId::lofi, 1},
    {"bitcrusher/digital", FXType::bitcrusher, ModuleId::lofi, 2},
    {"chop/stutter", FXType::chop, ModuleId::chop, 0},
    {"chop/reverse", FXType::chop, ModuleId::chop, 1},
    {"chop/shuffle", FXType::chop, ModuleId::chop, 2},
    {"grain/classic", FXType::grain, ModuleId::grain, 0},
    {"grain/crystal", FXType::grain, ModuleId::grain, 1},
    {"grain/classic-reverse", FXType::grain, ModuleId::grain, 0, true},
    {"multiFilter", FXType::multiFilter, ModuleId::scan, 0},
    {"multiFilter/comb", FXType::multiFilter, ModuleId::scan, 4},
    {"paramEq", FXType::paramEq, ModuleId::scan, 0},
    {"spectral", FXType::spectral, ModuleId::scan, 0},
    // A flat tilt: any slope lifts some bins, and the loop of output into input would run away.
    {"spectral/tilt", FXType::spectral, ModuleId::scan, 1, false, false, 0.5f},
    {"spectral/wash-freeze-invert", FXType::spectral, ModuleId::scan, 2, true, true},
};

// A stereo pair of noise to process in place.
struct Buffers
{
    std::vector<float> left, right;

    explicit Buffers (int n) : left ((size_t) n), right ((size_t) n)
    {
        // The fixed seed gives the same noise on each run, so results can be compared. Left and
        // right draw in turn from one sequence and therefore differ, and subtracting 0.5 centres
        // the values on zero.
        juce::Random random (1234);
        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = random.nextFloat() - 0.5f;
            right[(size_t) i] = random.nextFloat() - 0.5f;
        }
    }
};

// Seconds per sample, printed with an SI prefix: "25n" is 25 ns per sample of one stereo pair.
void perSample (benchmark::State& state)
{
    // The rate is samples per second and the inversion turns it into seconds per sample. With 1000
    // iterations in 12.8 ms, 512000 samples give 25 ns each.
    state.counters["per_sample"] =
        benchmark::Counter ((double) state.iterations() * blockSize, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

SlotParams paramsFor (const EffectCase& c)
{
    SlotParams p;
    // One value goes to all knobs, whatever each of them controls in the effect; the table
    // overrides it where that setting would not suit a case.
    std::fill (std::begin (p.knobs), std::end (p.knobs), c.knob);
    p.sel = c.sel;
    p.s1 = c.s1;
    p.s2 = c.s2;
    p.mix = 0.7f;
    return p;
}

void effect (benchmark::State& state, const EffectCase& c)
{
    // Decaying tails reach denormal numbers, which many processors handle far more slowly; without
    // this the figure would depend on how far a tail had faded.
    juce::ScopedNoDenormals noDenormals;
    auto slot = std::make_unique<FXSlot>();
    slot->prepare (rate, c.module);
    Buffers io (blockSize);
    const auto p = paramsFor (c);
    // The share of the way a one-pole smoother with a 20 ms time constant covers in one block: 1 -
    // exp (-512 / 960), about 0.41. It depends on the block size, so it has to be worked out again
    // if that changes.
    const float coef = (float) (1.0 - std::exp (-blockSize / (0.02 * rate)));
    for (auto _ : state)
    {
        // Set is called before each block, inside the timed loop, so its cost is part of the
        // figure.
        slot->set (c.type, p, true, coef);
        slot->process (io.left.data(), io.right.data(), blockSize);
        benchmark::DoNotOptimize (io.left.data());
        // Keep the level steady so feedback effects measure a running tail, not silence or overflow.
        for (size_t i = 0; i < io.left.size(); i += 64)
            io.left[i] = io.right[i] = 0.25f;
    }
    perSample (state);
}

// Both variants run the same loop and differ only in the shelf target, so the gap between their
// figures is the price of a moving shelf. The moving one starts at -9 and then swaps between 9 and
// -9.
void driveTone (benchmark::State& state, bool isShelfMoving)
{
    juce::ScopedNoDenormals noDenormals;
    DriveTone stage;
    stage.prepare (rate);
    Buffers io (blockSize);
    stage.set (0.4f, 3.0f, -2.0f);
    bool flip = false;
    for (auto _ : state)
    {
        // A target that alternates keeps the smoothed gain moving, so every block interpolates.
        stage.set (0.4f, isShelfMoving ? (flip ? 9.0f : -9.0f) : 3.0f, -2.0f);
        flip = !flip;
        stage.process (io.left.data(), io.right.data(), blockSize);
        benchmark::DoNotOptimize (io.left.data());
    }
    perSample (state);
}

// Reports the longest single iteration, which is what decides a dropout.
template <typename Work>
void worstBlock (benchmark::State& state, Work&& work)
{
    // The maximum covers all iterations, the first one with its cold caches included. It can only
    // grow with more tries, which is why the callers register fixed iteration counts.
    double worstUs = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
        worstUs = std::max (worstUs, us);
    }
    state.counters["worst_us"] = worstUs;
}

void modelChange (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    auto slot = std::make_unique<FXSlot>();
    slot->prepare (rate, ModuleId::delay);
    Buffers io (blockSize);
    SlotParams p;
    bool tape = false;
    // Digital to tape and back: each change of type resets every effect of the slot.
    worstBlock (state,
                [&]
                {
                    // The first call picks the digital delay and each later one the other type, so
                    // no iteration after the first finds its type already set.
                    slot->set (tape ? FXType::tapeEcho : FXType::delay, p, true, 0.2f);
                    slot->process (io.left.data(), io.right.data(), blockSize);
                    tape = !tape;
                });
}

// Times a reset of all the slots together with the first block each of them plays afterwards, as
// both would fall into the same audio block.
void clearAllSlots (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    std::array<std::unique_ptr<FXSlot>, numModules> slots;
    std::array<FXType, numModules> types{};
    for (int m = 0; m < numModules; ++m)
    {
        slots[(size_t) m] = std::make_unique<FXSlot>();
        slots[(size_t) m]->prepare (rate, (ModuleId) m);
        // The first model listed stands for its module, so each module needs at least one. The
        // cast relies on the modules being numbered from 0 to numModules - 1.
        types[(size_t) m] = moduleModels ((ModuleId) m).models[0].fxType;
    }
    Buffers io (blockSize);
    SlotParams p;
    worstBlock (state,
                [&]
                {
                    for (auto& slot : slots)
                        slot->reset();
                    for (int m = 0; m < numModules; ++m)
                    {
                        slots[(size_t) m]->set (types[(size_t) m], p, true, 0.2f);
                        // The slots share one pair of buffers, so each plays the output of the
                        // slot before it.
                        slots[(size_t) m]->process (io.left.data(), io.right.data(), blockSize);
                    }
                });
}

// One slot's reset right after a block of each of its module's models (a change of type resets
// the others, so only the running effect holds sound): the most a reset of that slot can cost.
void slotReset (benchmark::State& state, ModuleId module)
{
    juce::ScopedNoDenormals noDenormals;
    auto slot = std::make_unique<FXSlot>();
    slot->prepare (rate, module);
    const auto models = moduleModels (module);
    Buffers io (blockSize);
    SlotParams p;
    double worstUs = 0.0;
    for (auto _ : state)
        for (int i = 0; i < models.count; ++i)
        {
            // Filling the effect with sound is kept out of the benchmark's own time. The worst_us
            // figure has its own clock, started after timing resumes, so neither the filling nor
            // the pausing counts in it.
            state.PauseTiming();
            slot->set (models.models[i].fxType, p, true, 0.2f);
            // Eight blocks are 4096 samples, about 85 ms of sound, before the reset.
            for (int block = 0; block < 8; ++block)
                slot->process (io.left.data(), io.right.data(), blockSize);
            state.ResumeTiming();
            const auto start = std::chrono::steady_clock::now();
            slot->reset();
            const auto us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
            worstUs = std::max (worstUs, us);
        }
    state.counters["worst_us"] = worstUs;
}

// Initialising this constant does the registering, before main runs; its value is not used. The
// table entries are captured by reference, which holds because the table lives as long as the
// program, whereas the module number below is a loop variable and must be copied.
const bool registered = []
{
    for (const auto& c : effectCases)
        benchmark::RegisterBenchmark ((std::string ("effect/") + c.name).c_str(), [&c] (benchmark::State& s) { effect (s, c); });
    benchmark::RegisterBenchmark ("driveTone/steady", [] (benchmark::State& s) { driveTone (s, false); });
    benchmark::RegisterBenchmark ("driveTone/shelfMoving", [] (benchmark::State& s) { driveTone (s, true); });
    benchmark::RegisterBenchmark ("worstBlock/modelChange", modelChange)->Iterations (400);
    benchmark::RegisterBenchmark ("worstBlock/clearAllSlots", clearAllSlots)->Iterations (200);
    // One benchmark per module, so that a slow reset can be traced to its slot. Fifty iterations
    // give fifty resets for each model of the module.
    for (int m = 0; m < numModules; ++m)
        benchmark::RegisterBenchmark ((std::string ("worstBlock/slotReset/") + moduleName ((ModuleId) m)).c_str(),
                                      [m] (benchmark::State& s) { slotReset (s, (ModuleId) m); })
            ->Iterations (50);
    return true;
}();
} // namespace
