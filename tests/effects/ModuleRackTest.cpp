#include "effects/ModuleRack.h"

#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace vltn
{
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 120;
constexpr int crossfadeSamples = 480; // 10 ms at 48 kHz

using Modules = std::array<ModuleSettings, numModules>;

// Every module on its first model with the given ones active (mix 1, all knobs at their middle).
Modules withActive (std::initializer_list<ModuleId> on)
{
    Modules modules;
    for (int m = 0; m < numModules; ++m)
        modules[(size_t) m].type = moduleModels (static_cast<ModuleId> (m)).models[0].fxType;
    for (auto m : on)
    {
        modules[(size_t) m].active = true;
        modules[(size_t) m].params.mix = 1.0f;
    }
    return modules;
}

std::array<bool, numModules> activeFlags (const Modules& modules)
{
    std::array<bool, numModules> flags{};
    for (size_t m = 0; m < flags.size(); ++m)
        flags[m] = modules[m].active;
    return flags;
}

struct Stereo
{
    std::vector<float> left, right;
};

Stereo input (int n) { return {test::noise (n, 11u, 0.3f), test::noise (n, 12u, 0.3f)}; }

// Runs the rack over the whole signal in blocks, with a set before every block.
void run (ModuleRack& rack, const Modules& modules, bool parallel, Stereo& x)
{
    const int n = (int) x.left.size();
    for (int i = 0; i < n; i += block)
    {
        const int len = std::min (block, n - i);
        rack.set (modules, parallel, len);
        rack.process (x.left.data() + i, x.right.data() + i, len);
    }
}

// A rack prepared with the given modules placed where they stand, so nothing fades in.
std::unique_ptr<ModuleRack> placedRack (const Modules& modules)
{
    auto rack = std::make_unique<ModuleRack>();
    rack->prepare (rate, block);
    rack->placeCrossfades (activeFlags (modules));
    return rack;
}

TEST (ModuleRack, WithNoModuleOnBothRoutingsPassTheInputUntouched)
{
    for (bool parallel : {false, true})
    {
        SCOPED_TRACE (parallel ? "parallel" : "serial");
        const auto modules = withActive ({});
        auto rack = placedRack (modules);
        auto x = input (4800);
        const auto dry = x;
        run (*rack, modules, parallel, x);
        EXPECT_EQ (x.left, dry.left);
        EXPECT_EQ (x.right, dry.right);
    }
}

TEST (ModuleRack, SerialAndParallelAgreeForOneModuleFullyOn)
{
    const auto modules = withActive ({ModuleId::lofi});
    auto serial = placedRack (modules);
    auto parallel = placedRack (modules);
    auto a = input (4800), b = a;
    run (*serial, modules, false, a);
    run (*parallel, modules, true, b);
    ASSERT_NE (a.left, input (4800).left); // the module did something
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

TEST (ModuleRack, ParallelAveragesTheModulesFullyOn)
{
    const auto lofi = withActive ({ModuleId::lofi});
    const auto scan = withActive ({ModuleId::scan});
    const auto both = withActive ({ModuleId::lofi, ModuleId::scan});
    Stereo x = input (2400), y = x, z = x;
    run (*placedRack (lofi), lofi, true, x);
    run (*placedRack (scan), scan, true, y);
    run (*placedRack (both), both, true, z);
    for (size_t i = 0; i < z.left.size(); ++i)
        ASSERT_NEAR (z.left[i], 0.5f * (x.left[i] + y.left[i]), 1.0e-6f) << i; // one rounding of the sum
}

// A module switched on fades in over 10 ms: in series each sample is dry + (wet - dry) x ramp with
// the ramp rising by 1/480 per sample; in parallel the weighted sum plus the dry remainder gives
// the same blend. The wet reference is the same module run fully on from the start.
TEST (ModuleRack, ModuleTurningOnCrossfadesOverTenMilliseconds)
{
    for (bool parallel : {false, true})
    {
        SCOPED_TRACE (parallel ? "parallel" : "serial");
        const auto off = withActive ({});
        const auto on = withActive ({ModuleId::scan});
        auto rack = placedRack (off);
        auto wetRack = placedRack (on);

        const int n = 960;
        auto x = input (n);
        const auto dry = x;
        auto wet = x;
        run (*wetRack, on, parallel, wet);
        run (*rack, on, parallel, x);

        for (int i = 0; i < n; ++i)
        {
            const float ramp = std::min (1.0f, (float) (i + 1) / (float) crossfadeSamples);
            const auto k = (size_t) i;
            // The ramp is stepped in float, so it drifts from (i + 1)/480 by a few ulps.
            ASSERT_NEAR (x.left[k], dry.left[k] + (wet.left[k] - dry.left[k]) * ramp, 1.0e-5f) << i;
        }
        EXPECT_EQ (rack->crossfade ((int) ModuleId::scan), 1.0f);
    }
}

TEST (ModuleRack, ModuleTurningOffReachesZeroAfterTenMillisecondsAndStops)
{
    const auto on = withActive ({ModuleId::scan});
    const auto off = withActive ({});
    auto rack = placedRack (on);
    auto x = input (crossfadeSamples - block);
    run (*rack, off, false, x);
    EXPECT_GT (rack->crossfade ((int) ModuleId::scan), 0.0f);
    x = input (block);
    run (*rack, off, false, x);
    EXPECT_EQ (rack->crossfade ((int) ModuleId::scan), 0.0f);

    // Fully off, the next block passes untouched.
    x = input (block);
    const auto dry = x;
    run (*rack, off, false, x);
    EXPECT_EQ (x.left, dry.left);
    EXPECT_FALSE (rack->slot ((int) ModuleId::scan).isOn());
}

TEST (ModuleRack, BlockWithoutSetRunsTheLastModulesFullyOnAndHoldsTheCrossfades)
{
    const auto off = withActive ({});
    const auto on = withActive ({ModuleId::scan});
    auto rack = placedRack (off);
    auto x = input (block);
    run (*rack, on, false, x); // a quarter of the way in
    const float ramp = rack->crossfade ((int) ModuleId::scan);
    ASSERT_GT (ramp, 0.0f);
    ASSERT_LT (ramp, 1.0f);

    // Held: the module still runs (its output replaces the input) and its crossfade stays put.
    auto held = input (block);
    rack->process (held.left.data(), held.right.data(), block);
    EXPECT_EQ (rack->crossfade ((int) ModuleId::scan), ramp);
    EXPECT_NE (held.left, input (block).left);
}

TEST (ModuleRack, ResetPlacesTheCrossfadesAgain)
{
    auto rack = placedRack (withActive ({}));
    EXPECT_FALSE (rack->needsPlacing());
    rack->reset();
    EXPECT_TRUE (rack->needsPlacing());
    rack->placeCrossfades (activeFlags (withActive ({ModuleId::delay})));
    EXPECT_EQ (rack->crossfade ((int) ModuleId::delay), 1.0f);
    EXPECT_EQ (rack->crossfade ((int) ModuleId::drive), 0.0f);
}
} // namespace
} // namespace vltn
