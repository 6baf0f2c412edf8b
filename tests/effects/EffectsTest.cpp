/*
 * Runs a common set of requirements against the effect types: untouched buffers at the mix floor,
 * no effect from empty blocks, independence of block size, repeatable and finite output, and no
 * allocation while playing. For each type the fixture looks up a module that offers it, prepares a
 * slot for that module, then calls set before process. A second group walks through every model of
 * every module and also calls the effect classes directly with values that are not numbers.
 */
#include "effects/Effects.h"

#include "effects/FX.h"
#include "effects/Modules.h"
#include "effects/SlotParams.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

// The contract every effect type keeps, run through the module slot so that each type is reached
// the way the processor reaches it.
namespace vltn
{
namespace
{
// The four functions every effect class offers, with the agreed signatures: a mismatch fails to
// compile. A noexcept function still converts to these pointer types.
template <typename T, typename SetPointer>
constexpr bool keepsContract (SetPointer set)
{
    // Initialising a typed member pointer makes the compiler check the exact parameter list. The
    // null comparisons at the end mainly put the pointers to use; the check on
    // std::is_polymorphic_v rules out virtual functions.
    void (T::*prepare) (double) = &T::prepare;
    void (T::*reset)() = &T::reset;
    void (T::*process) (float*, float*, int) = &T::process;
    return !std::is_polymorphic_v<T> && prepare != nullptr && reset != nullptr && process != nullptr && set != nullptr;
}

template <typename... T>
constexpr bool allTakeSlotParams()
{
    // The cast picks the overload of set that takes SlotParams and fails to compile if there is
    // none. The fold repeats this for each class in the list.
    return (keepsContract<T> (static_cast<void (T::*) (const SlotParams&)> (&T::set)) && ...);
}

static_assert (
    allTakeSlotParams<Reverb, Delay, TapeEcho, PitchDelay, Chorus, Flanger, Phaser, Compressor, MultibandCompressor, BitCrusher,
                      MultiFilter, ParamEQ, StereoPan, Distortion, BL20Flanger, Chop, Grain, BBD, Spectral>());

constexpr double rate = 48000.0;

struct ContractCase
{
    FXType type;
    // Largest difference allowed between one block and the same samples split into several;
    // 0 for effects whose state runs sample by sample.
    float splitTolerance = 0.0f;
};

// The module that offers a type and the variant its first model with that type fixes.
struct Home
{
    // These defaults are what a failed search returns, after the failure has been reported.
    ModuleId module = ModuleId::drive;
    int sel = 0;
};

// Searches the modules in order and stops at the first model with the type. A negative variant
// means that the model does not fix one, and it is turned into 0 so that it can serve as a
// selection.
Home homeOf (FXType t)
{
    for (int m = 0; m < numModules; ++m)
    {
        const auto table = moduleModels ((ModuleId) m);
        for (int i = 0; i < table.count; ++i)
            if (table.models[i].fxType == t)
                return {(ModuleId) m, std::max (table.models[i].variant, 0)};
    }
    ADD_FAILURE() << "no module offers type " << (int) t;
    return {};
}

struct Stereo
{
    std::vector<float> left, right;
};

// The channels carry different material, noise and a sine, so that swapped or merged channels
// would be noticed.
Stereo testSignal (int n)
{
    Stereo s{test::noise (n, 11u, 0.5f), test::sine (n, 220.0, rate, 0.4f)};
    for (int i = 0; i < n; i += 997) // sparse clicks exercise the transient paths
        s.left[(size_t) i] += 0.5f;
    return s;
}

class EffectContract : public ::testing::TestWithParam<ContractCase>
{
protected:
    std::unique_ptr<FXSlot> makeSlot() const
    {
        auto slot = std::make_unique<FXSlot>();
        // The slot must be prepared for a module that offers the type under test, hence the
        // lookup.
        slot->prepare (rate, homeOf (GetParam().type).module);
        return slot;
    }

    SlotParams paramsWith (float knob, float mix) const
    {
        SlotParams p;
        for (auto& k : p.knobs)
            k = knob;
        p.mix = mix;
        p.sel = homeOf (GetParam().type).sel;
        return p;
    }

    // Processes n samples in place, starting at from, so that successive calls can walk through
    // one signal.
    static void run (FXSlot& slot, Stereo& s, int from, int n) { slot.process (s.left.data() + from, s.right.data() + from, n); }
};

TEST_P (EffectContract, MixAtFloorLeavesBuffersBitIdentical)
{
    auto slot = makeSlot();
    const auto input = testSignal (2048);
    auto s = input;
    for (int block = 0; block < 4; ++block)
    {
        // A mix of 0.0001 is not zero but must still count as off. Equality is required because
        // even a dry path that multiplies by almost 1 would change some bits.
        slot->set (GetParam().type, paramsWith (0.0f, 0.0001f), true, 0.3f);
        run (*slot, s, block * 512, 512);
    }
    EXPECT_EQ (s.left, input.left);
    EXPECT_EQ (s.right, input.right);
}

TEST_P (EffectContract, EmptyAndNegativeBlocksTouchNeitherBuffersNorState)
{
    auto a = makeSlot();
    // The second slot never receives the empty blocks. If they advanced any state in the first
    // slot, the second halves would differ.
    auto b = makeSlot();
    const auto p = paramsWith (0.5f, 0.7f);
    auto sa = testSignal (4096);
    auto sb = sa;

    a->set (GetParam().type, p, true, 0.3f);
    b->set (GetParam().type, p, true, 0.3f);
    run (*a, sa, 0, 2048);
    run (*b, sb, 0, 2048);

    float canary[4] = {0.25f, -0.5f, 0.75f, -1.0f};
    a->process (canary, canary + 2, 0);
    // A negative length must be treated like 0; used as a count, it could run outside the four
    // values.
    a->process (canary, canary + 2, -3);
    EXPECT_EQ (canary[0], 0.25f);
    EXPECT_EQ (canary[1], -0.5f);
    EXPECT_EQ (canary[2], 0.75f);
    EXPECT_EQ (canary[3], -1.0f);

    run (*a, sa, 2048, 2048);
    run (*b, sb, 2048, 2048);
    EXPECT_EQ (sa.left, sb.left);
    EXPECT_EQ (sa.right, sb.right);
}

TEST_P (EffectContract, SplitBlocksMatchOneBlock)
{
    auto whole = makeSlot();
    auto split = makeSlot();
    const auto p = paramsWith (0.6f, 0.8f);
    auto sw = testSignal (8192);
    auto ss = sw;

    whole->set (GetParam().type, p, true, 0.3f);
    split->set (GetParam().type, p, true, 0.3f);
    run (*whole, sw, 0, 8192);
    int at = 0;
    // The sizes add up to 8192 and include very short and uneven blocks. Settings are given once
    // beforehand, so the block boundaries are the one difference between the two runs.
    for (int n : {1, 2, 61, 512, 1000, 2520, 4096})
    {
        run (*split, ss, at, n);
        at += n;
    }
    ASSERT_EQ (at, 8192);

    // With a tolerance of 0 the comparisons below demand equality.
    const float tolerance = GetParam().splitTolerance;
    for (size_t i = 0; i < sw.left.size(); ++i)
    {
        ASSERT_NEAR (ss.left[i], sw.left[i], tolerance) << "left sample " << i;
        ASSERT_NEAR (ss.right[i], sw.right[i], tolerance) << "right sample " << i;
    }
}

// Changes the knobs from 0.1 to 0.85 over sixteen blocks and toggles a switch, in step on both
// slots. A random source seeded differently per instance, or state shared between slots, would
// make them diverge.
TEST_P (EffectContract, TwoFreshSlotsAgree)
{
    auto a = makeSlot();
    auto b = makeSlot();
    auto sa = testSignal (8192);
    auto sb = sa;
    for (int block = 0; block < 16; ++block)
    {
        auto p = paramsWith (0.1f + 0.05f * (float) block, 0.9f);
        p.s1 = block % 3 == 0;
        a->set (GetParam().type, p, true, 0.3f);
        b->set (GetParam().type, p, true, 0.3f);
        run (*a, sa, block * 512, 512);
        run (*b, sb, block * 512, 512);
    }
    EXPECT_EQ (sa.left, sb.left);
    EXPECT_EQ (sa.right, sb.right);
}

TEST_P (EffectContract, OutputStaysFiniteAtExtremeSettings)
{
    struct Extreme
    {
        float knob;
        bool s1, s2;
        int sel;
        double bpm;
    };
    // Beside the ends of the knob range these hold selections of -1 and 12 and tempos of 0 and
    // NaN, so that a table lookup or a division by the tempo is put to the test.
    const Extreme extremes[] = {
        {0.0f, false, false, -1, 120.0}, {1.0f, true, true, 12, 300.0},         {1.0f, false, true, 0, 20.0},
        {0.0f, true, false, 4, 0.0},     {1.0f, true, false, 2, std::nan ("")},
    };
    for (const auto& e : extremes)
    {
        SCOPED_TRACE ("knob " + std::to_string (e.knob) + " sel " + std::to_string (e.sel));
        auto slot = makeSlot();
        auto s = testSignal (24000);
        for (auto& x : s.left)
            x *= 4.0f; // far beyond full scale
        auto p = paramsWith (e.knob, 1.0f);
        p.s1 = e.s1;
        p.s2 = e.s2;
        p.sel = e.sel;
        p.bpm = e.bpm;
        // Fifty blocks, half a second, give feedback time to build up.
        for (int at = 0; at < 24000; at += 480)
        {
            slot->set (GetParam().type, p, true, 0.3f);
            run (*slot, s, at, 480);
        }
        for (size_t i = 0; i < s.left.size(); ++i)
            ASSERT_TRUE (std::isfinite (s.left[i]) && std::isfinite (s.right[i])) << "sample " << i;
    }
}

TEST_P (EffectContract, SetProcessAndResetNeverAllocate)
{
    auto slot = makeSlot();
    const auto home = homeOf (GetParam().type);
    const auto models = moduleModels (home.module);
    auto s = testSignal (4096);

    // Created after the slot, the model table and the signal, whose own allocations would
    // otherwise be counted.
    test::AllocationCounter counter;
    for (int round = 0; round < 2; ++round)
    {
        // Empty and single-sample blocks surround the long one to reach the paths taken at the
        // edges.
        for (int n : {0, 1, 4096, 1, 0})
        {
            slot->set (GetParam().type, paramsWith (0.3f + 0.3f * (float) round, 0.6f), true, 0.5f);
            run (*slot, s, 0, n);
        }
        // Every other type the module offers, then back: a type change resets inside set.
        for (int m = 0; m < models.count; ++m)
        {
            slot->set (models.models[m].fxType, paramsWith (0.8f, 0.6f), true, 0.5f);
            run (*slot, s, 0, 256);
        }
        slot->reset();
    }
    EXPECT_EQ (counter.count(), 0u);
}

std::vector<ContractCase> allTypes()
{
    std::vector<ContractCase> cases;
    // Starts at 1, so type 0 is left out of the suite.
    for (int t = 1; t < numFXTypes; ++t)
        cases.push_back ({(FXType) t});
    return cases;
}

std::string caseName (const ::testing::TestParamInfo<ContractCase>& info)
{
    static const auto names = fxTypeNames();
    std::string name;
    // GoogleTest does not accept spaces or punctuation in a case name, so they become underscores.
    // The cast is needed because std::isalnum is undefined for negative char values.
    for (auto c : names[(int) info.param.type].toStdString())
        name += std::isalnum ((unsigned char) c) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P (EveryType, EffectContract, ::testing::ValuesIn (allTypes()), caseName);

TEST (EffectRack, EveryModuleRunsAllItsModelsWithoutAllocating)
{
    for (int m = 0; m < numModules; ++m)
    {
        SCOPED_TRACE (moduleName ((ModuleId) m));
        auto slot = std::make_unique<FXSlot>();
        const auto models = moduleModels ((ModuleId) m);
        auto s = testSignal (4096);

        test::AllocationCounter counter;
        slot->prepare (rate, (ModuleId) m); // allocation is allowed here and not counted below
        const auto afterPrepare = counter.count();
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < models.count; ++i)
            {
                SlotParams p;
                // A negative variant leaves the choice to the selection, so the two passes play
                // selections 0 and 1. Otherwise the model's own variant is used both times.
                p.sel = models.models[i].variant < 0 ? pass : models.models[i].variant;
                p.s1 = pass == 1;
                for (int n : {0, 1, 4096})
                {
                    slot->set (models.models[i].fxType, p, true, 0.3f);
                    slot->process (s.left.data(), s.right.data(), n);
                }
                // Resetting after every second model covers a change of model both with and
                // without a reset before it.
                if (i % 2 == 1)
                    slot->reset();
            }
        // Comparing with the count taken after prepare leaves out whatever prepare itself
        // allocated.
        EXPECT_EQ (counter.count(), afterPrepare);
        for (size_t i = 0; i < s.left.size(); ++i)
            ASSERT_TRUE (std::isfinite (s.left[i]) && std::isfinite (s.right[i]));
    }
}

// Renders the test signal through every class of the rack's list, each set directly (not through a
// slot, which holds back targets that are not finite) with p before each of two blocks.
std::vector<Stereo> renderEveryClass (const SlotParams& p)
{
    // Held on the heap because the tuple contains an instance of each effect, with all their
    // state.
    auto effects = std::make_unique<FXSlot::Effects>();
    std::vector<Stereo> outputs;
    std::apply (
        [&] (auto&... effect)
        {
            // The comma fold below calls this in tuple order, so the position of an output tells
            // which class made it.
            const auto render = [&] (auto& e)
            {
                e.prepare (rate);
                auto s = testSignal (2048);
                for (int block = 0; block < 2; ++block)
                {
                    e.set (p);
                    e.process (s.left.data() + block * 1024, s.right.data() + block * 1024, 1024);
                }
                outputs.push_back (std::move (s));
            };
            (render (effect), ...);
        },
        *effects);
    return outputs;
}

// Every effect reads a knob or a mix that is not a number as 0, so NaN reaches none of its laws.
TEST (EffectRack, KnobThatIsNotANumberPlaysAsZero)
{
    const auto names = fxTypeNames();
    // Indexes 0 to 5 put the bad value in one knob at a time and 6 puts it in the mix. The mix is
    // otherwise 1, so that a knob's influence can be heard in full.
    for (int k = 0; k <= 6; ++k) // the six knobs, then the mix
    {
        SlotParams withNaN, withZero;
        // The conditional yields a reference, so the assignment writes to the chosen field itself.
        withNaN.mix = withZero.mix = 1.0f;
        (k < 6 ? withNaN.knobs[k] : withNaN.mix) = std::numeric_limits<float>::quiet_NaN();
        (k < 6 ? withZero.knobs[k] : withZero.mix) = 0.0f;
        const auto a = renderEveryClass (withNaN);
        const auto b = renderEveryClass (withZero);
        for (size_t i = 0; i < a.size(); ++i)
        {
            // The outputs count from 0 while the type names have the skipped type 0 in front,
            // hence the + 1.
            SCOPED_TRACE (names[(int) i + 1].toStdString() + (k < 6 ? " knob " + std::to_string (k) : " mix"));
            // NaN never equals itself, so this also fails if both renders contain it.
            EXPECT_EQ (a[i].left, b[i].left);
            EXPECT_EQ (a[i].right, b[i].right);
        }
    }
}
} // namespace
} // namespace vltn
