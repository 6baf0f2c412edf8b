#pragma once

#include "effects/SlotParams.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/EffectRun.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// Checks every effect class owes its slot, for an effect taking vltn::SlotParams: a mix at the
// bypass threshold leaves the buffers bit-identical and the state untouched, an empty or negative
// block does nothing, and set() and process() allocate nothing. An effect whose mix glides from its
// first target (so a block after a bypassed one starts near dry) gives matchesFresh false.
namespace vltn::test
{
template <typename Effect>
void expectEffectContract (SlotParams params, double sampleRate, int n = 512, bool matchesFresh = true)
{
    const auto inL = noise (n, 11, 0.8f);
    const auto inR = noise (n, 23, 0.8f);

    // The classes with long rings are big; keep them off the test's stack.
    auto bypassed = std::make_unique<Effect>();
    auto fresh = std::make_unique<Effect>();
    bypassed->prepare (sampleRate);
    fresh->prepare (sampleRate);

    auto l = inL, r = inR;
    params.mix = 0.0001f;
    bypassed->set (params);
    bypassed->process (l.data(), r.data(), n);
    EXPECT_EQ (l, inL) << "mix 0.0001 must leave the left buffer bit-identical";
    EXPECT_EQ (r, inR) << "mix 0.0001 must leave the right buffer bit-identical";

    params.mix = 1.0f;
    {
        AllocationCounter counter;
        bypassed->set (params);
        bypassed->process (l.data(), r.data(), 0);
        bypassed->process (nullptr, nullptr, 0);
        bypassed->process (nullptr, nullptr, -3);
        EXPECT_EQ (l, inL) << "n = 0 must do nothing";
        bypassed->process (l.data(), r.data(), n);
        EXPECT_EQ (counter.count(), 0u) << "set and process must not allocate";
    }

    // The bypassed block changed no state, so the next block matches a fresh instance exactly.
    if (matchesFresh)
    {
        auto fl = inL, fr = inR;
        fresh->set (params);
        fresh->process (fl.data(), fr.data(), n);
        EXPECT_EQ (l, fl);
        EXPECT_EQ (r, fr);
    }

    bool finite = true;
    for (int i = 0; i < n; ++i)
        finite = finite && std::isfinite (l[(size_t) i]) && std::isfinite (r[(size_t) i]);
    EXPECT_TRUE (finite);
}

/** Every knob at 0 and at 1 with each of the given choices and toggles: the output stays finite. */
template <typename Effect>
void expectFiniteAtExtremes (double sampleRate, int numChoices, int numBlocks = 40, int n = 512)
{
    auto effect = std::make_unique<Effect>();
    effect->prepare (sampleRate);
    for (int sel = 0; sel < numChoices; ++sel)
        for (float k : {0.0f, 1.0f})
            for (int toggles = 0; toggles < 4; ++toggles)
            {
                SlotParams p;
                for (auto& knob : p.knobs)
                    knob = k;
                p.sel = sel;
                p.s1 = (toggles & 1) != 0;
                p.s2 = (toggles & 2) != 0;
                p.mix = 1.0f;
                effect->reset();
                bool finite = true;
                for (int b = 0; b < numBlocks; ++b)
                {
                    auto l = noise (n, 100u + (unsigned) b, 4.0f);
                    auto r = noise (n, 200u + (unsigned) b, 4.0f);
                    effect->set (p);
                    effect->process (l.data(), r.data(), n);
                    for (int i = 0; i < n; ++i)
                        finite = finite && std::isfinite (l[(size_t) i]) && std::isfinite (r[(size_t) i]);
                }
                EXPECT_TRUE (finite) << "sel " << sel << " knobs " << k << " toggles " << toggles;
            }
}

/** For an effect with memory (a ring, a frame history): at the bypass threshold 4800 samples of
    noise (from seed) in blocks of 512 and an empty block leave both buffers bit-identical, and
    nothing reaches the memory, so raising the mix to 1 then plays 4800 samples of silence. */
template <typename Effect>
void expectBypassRecordsNothing (SlotParams params, double sampleRate, std::uint32_t seed)
{
    auto fx = std::make_unique<Effect>();
    fx->prepare (sampleRate);
    params.mix = 0.0001f;
    fx->set (params);
    const auto in = noise (4800, seed, 0.8f);
    auto left = in, right = in;
    runInBlocks (*fx, left, right, 512);
    fx->process (left.data(), right.data(), 0);
    EXPECT_EQ (0, std::memcmp (left.data(), in.data(), in.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (right.data(), in.data(), in.size() * sizeof (float)));

    params.mix = 1.0f;
    fx->set (params);
    std::vector<float> quiet (4800, 0.0f), quiet2 = quiet;
    runInBlocks (*fx, quiet, quiet2, 512);
    EXPECT_EQ (peak (quiet.data(), 4800), 0.0f);
    EXPECT_EQ (peak (quiet2.data(), 4800), 0.0f);
}

/** For an echo effect: reset() clears the lines and keeps the settings. Once noiseLength samples
    of noise (from seed) have filled fx's lines, an impulse sent after reset() comes back first at
    expectedOnset on both channels, as from an empty line. */
template <typename Effect>
void expectResetClearsTheEcho (Effect& fx, int noiseLength, std::uint32_t seed, int n, int expectedOnset)
{
    auto noiseL = noise (noiseLength, seed, 0.8f), noiseR = noiseL;
    runInBlocks (fx, noiseL, noiseR, 512);
    fx.reset();
    const auto onset = echoOnsets (fx, n);
    EXPECT_EQ (onset.left, expectedOnset);
    EXPECT_EQ (onset.right, expectedOnset);
}

/** Renders inL and inR through a fresh instance with these settings in blocks of block samples,
    set once or, with setEveryBlock, before each block as the slot does; gives both channels, the
    left first. */
template <typename Effect>
std::vector<float> renderFresh (const SlotParams& params, double sampleRate, const std::vector<float>& inL,
                                const std::vector<float>& inR, int block, bool setEveryBlock = false)
{
    auto fx = std::make_unique<Effect>();
    fx->prepare (sampleRate);
    std::vector<float> l = inL, r = inR;
    if (setEveryBlock)
    {
        runInBlocks (*fx, params, l, r, block);
    }
    else
    {
        fx->set (params);
        runInBlocks (*fx, l, r, block);
    }
    l.insert (l.end(), r.begin(), r.end());
    return l;
}

/** Two fresh instances given the same settings and input agree bit for bit in blocks of the first
    size, and so does each of the other block sizes; gives the render in blocks of the first size. */
template <typename Effect>
std::vector<float> expectFreshInstancesAgree (const SlotParams& params, double sampleRate, const std::vector<float>& inL,
                                              const std::vector<float>& inR, const std::vector<int>& blocks,
                                              bool setEveryBlock = false)
{
    const auto render = [&] (int block) { return renderFresh<Effect> (params, sampleRate, inL, inR, block, setEveryBlock); };
    const auto a = render (blocks.front());
    EXPECT_EQ (a, render (blocks.front()));
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_EQ (a, render (blocks[i])) << "blocks of " << blocks[i];
    return a;
}

/** set() and process() allocate nothing over numBlocks blocks of n samples of noise at mix 0.8,
    with vary (params, block) changing the settings before each block's set(). */
template <typename Effect, typename Vary>
void expectSetAndProcessAllocateNothing (double sampleRate, int numBlocks, Vary vary, int n = 512)
{
    auto fx = std::make_unique<Effect>();
    fx->prepare (sampleRate);
    SlotParams p;
    p.mix = 0.8f;
    auto left = noise (n * numBlocks, 5), right = noise (n * numBlocks, 6);
    AllocationCounter counter;
    for (int b = 0; b < numBlocks; ++b)
    {
        vary (p, b);
        fx->set (p);
        fx->process (left.data() + n * b, right.data() + n * b, n);
    }
    EXPECT_EQ (counter.count(), 0u);
}
} // namespace vltn::test
