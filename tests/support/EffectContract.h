#pragma once

#include "effects/SlotParams.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// Checks every effect class owes its slot, for an effect taking vltn::SlotParams: a mix at the
// bypass threshold leaves the buffers bit-identical and the state untouched, n = 0 does nothing,
// and set() and process() allocate nothing.
namespace vltn::test
{
template <typename Effect>
void expectEffectContract (SlotParams params, double sampleRate, int n = 512)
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
        EXPECT_EQ (l, inL) << "n = 0 must do nothing";
        bypassed->process (l.data(), r.data(), n);
        EXPECT_EQ (counter.count(), 0u) << "set and process must not allocate";
    }

    // The bypassed block changed no state, so the next block matches a fresh instance exactly.
    auto fl = inL, fr = inR;
    fresh->set (params);
    fresh->process (fl.data(), fr.data(), n);
    EXPECT_EQ (l, fl);
    EXPECT_EQ (r, fr);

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
} // namespace vltn::test
