#include "engine/Ladder.h"
#include "engine/Simd.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <vector>

// The ladder filter per voice-sample: the scalar filter against the four-voice bank in batches of
// 1, 2 and 4 banks, and all eight banks through each wide kernel. One block is 2048 internal
// samples (512 host samples at 4x). Arg 0: a played patch (moderate resonance and level), 1 every
// sample hard (self-oscillating, loud); second arg: the circuit, 1 "rev 3", 0 "rev 1/2".
namespace
{
constexpr int count = 2048;

struct Signal
{
    explicit Signal (bool hard)
    {
        // Xorshift noise: the seed must not be zero, because zero shifts and xors to zero for
        // ever. The fixed seed gives every run the same input.
        std::uint32_t state = 12345u;
        auto next = [&state]
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return (float) ((double) state / 4294967295.0 * 2.0 - 1.0);
        };
        for (auto* v : {&in, &g, &k, &inGain, &outGain, &out})
            v->assign ((size_t) (32 * 4 * count), 0.0f);
        for (int voice = 0; voice < 32; ++voice)
            for (int s = 0; s < count; ++s)
            {
                // Bank by bank, then sample by sample, with the four voices of a bank interleaved.
                // Voice 5 at sample 2 lands at 1 * 4 * 2048 + 4 * 2 + 1 = 8201.
                const size_t at = (size_t) ((voice / 4) * 4 * count + 4 * s + voice % 4);
                in[at] = (hard ? 1.5f : 0.4f) * next();
                // The voice number shifts the phase, so the four lanes of a bank get different
                // coefficients. The range is 0.01 to 0.07 played and 0.22 to 0.28 hard.
                g[at] = (hard ? 0.25f : 0.04f) + 0.03f * std::sin (0.002f * (float) s + (float) voice);
                // The sine belongs to the played case alone: k moves between 1.2 and 2.0 there and
                // stays at 4.3 when hard.
                k[at] = hard ? 4.3f : 1.6f + 0.4f * std::sin (0.001f * (float) s);
                inGain[at] = 1.0f + 0.044f * k[at];
                outGain[at] = 0.7f;
            }
    }

    // The block points into this object's vectors, so it holds only while they are neither resized
    // nor destroyed. Bank 2 starts at 2 * 4 * 2048 = 16384 and takes the flags from active[8] on.
    vltn::LadderBank::Block block (int bank, const bool* active)
    {
        const size_t at = (size_t) (bank * 4 * count);
        return {in.data() + at,      g.data() + at,   k.data() + at,    inGain.data() + at,
                outGain.data() + at, out.data() + at, active + 4 * bank};
    }

    std::vector<float> in, g, k, inGain, outGain, out;
};

void scalarLadder (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    Signal sig (state.range (0) != 0);
    vltn::Ladder f;
    f.rev3 = state.range (1) != 0;
    f.drive = f.rev3 ? 2.8f : 1.9f;
    f.invDrive = 1.0f / f.drive;
    for (auto _ : state)
    {
        for (int s = 0; s < count; ++s)
        {
            // A stride of 4 stays in lane 0 of bank 0, so this is voice 0 with the same data the
            // bank kernels see.
            const size_t at = (size_t) (4 * s);
            f.g = sig.g[at];
            f.k = sig.k[at];
            f.inGain = sig.inGain[at];
            f.outGain = sig.outGain[at];
            sig.out[at] = f.process (sig.in[at]);
        }
        // Makes the compiler treat the output as read, so it can't drop the stores.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * count);
}

// Eight banks (32 voices, all active) on the signal.
struct Banks
{
    // The pointers and blocks refer to members of this same object, so a copied or moved Banks
    // would still point at the old one.
    explicit Banks (bool hard) : sig (hard)
    {
        for (auto& a : active)
            a = true;
        for (int b = 0; b < 8; ++b)
        {
            ptrs[b] = &banks[b];
            blocks[b] = sig.block (b, active);
        }
    }

    Signal sig;
    bool active[32];
    vltn::LadderBank banks[8];
    vltn::LadderBank* ptrs[8];
    vltn::LadderBank::Block blocks[8];
};

template <int N>
void ladderBank (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    Banks rig (state.range (0) != 0);
    const bool rev3 = state.range (1) != 0;
    for (auto _ : state)
    {
        // For N of 1, 2 and 4 this makes 4, 2 and 1 calls, 16 voices each time; a larger N would
        // make one call of N banks. The item count below follows the same split.
        for (int first = 0; first < (N > 4 ? N : 4); first += N)
            vltn::LadderBank::processBanks<N> (rig.ptrs + first, rig.blocks + first, count, rev3, rev3 ? 2.8f : 1.9f, 0.003f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * (N > 4 ? 4 * N : 16) * count); // voice-samples
}

// All eight banks (32 voices) through processAll with the kernel of the given width; a width
// this processor lacks is skipped.
void ladderAll (benchmark::State& state)
{
    const auto width = static_cast<vltn::simd::Width> (state.range (2));
    if (width > vltn::simd::widest())
    {
        state.SkipWithError ("not on this processor");
        return;
    }
    juce::ScopedNoDenormals noDenormals;
    Banks rig (state.range (0) != 0);
    const bool rev3 = state.range (1) != 0;
    for (auto _ : state)
    {
        vltn::LadderBank::processAll (rig.ptrs, rig.blocks, 8, count, rev3, rev3 ? 2.8f : 1.9f, 0.003f, width);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * 32 * count); // voice-samples
}
} // namespace

BENCHMARK (scalarLadder)->ArgsProduct ({{0, 1}, {1, 0}});
BENCHMARK (ladderBank<1>)->ArgsProduct ({{0, 1}, {1, 0}});
BENCHMARK (ladderBank<2>)->ArgsProduct ({{0, 1}, {1, 0}});
BENCHMARK (ladderBank<4>)->ArgsProduct ({{0, 1}, {1, 0}});
BENCHMARK (ladderAll)->ArgNames ({"hard", "rev3", "width"})->ArgsProduct ({{0, 1}, {1, 0}, {0, 1, 2}});
