#include "effects/Effects.h"

#include "effects/FX.h"
#include "effects/Modules.h"
#include "effects/SlotParams.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/EffectContract.h"
#include "tests/support/EffectRun.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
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

// What a case adds to the checks every type gets, for the class set directly rather than through
// its slot: the settings its own laws make worth covering.

// Settings at which the class keeps the contract at the bypass threshold: buffers and state
// untouched, empty and negative blocks ignored, nothing allocated; n samples a block. A class whose
// mix glides from its first target cannot match a fresh instance after a bypassed block.
struct Setting
{
    SlotParams params;
    double sampleRate = rate;
    int n = 512;
    bool matchesFresh = true;
};

// Every knob at 0 and at 1 with each of numChoices choices and every toggle: finite output.
struct KnobGrid
{
    double sampleRate;
    int numChoices;
    int numBlocks;
    int n = 512;
};

// For an effect with memory: at the bypass threshold nothing reaches its rings.
struct Memory
{
    SlotParams params;
    std::uint32_t seed;
};

// Two fresh instances agree bit for bit, in blocks of the first size and of each other size, and
// the render is not the dry input; set once, or before every block as the slot does.
struct Agreement
{
    SlotParams params;
    double sampleRate;
    int length;
    std::uint32_t seedLeft, seedRight;
    float amplitude;
    std::vector<int> blocks;
    bool setEveryBlock = false;
};

// set() and process() allocate nothing while vary changes the settings before each block.
struct Allocation
{
    int numBlocks;
    void (*vary) (SlotParams&, int block);
    int n = 512;
};

// Loud noise in blocks of block samples with the first settings, then with the second: the output
// stays finite and, when peakBelow is above 0, under it.
struct Stress
{
    double sampleRate;
    int length;
    std::uint32_t seed;
    int block;
    SlotParams first, then;
    float peakBelow = 0.0f;
};

struct ContractCase
{
    FXType type;
    // Largest difference allowed between one block and the same samples split into several;
    // 0 for effects whose state runs sample by sample.
    float splitTolerance = 0.0f;
    std::vector<Setting> settings{}; // none given: one at the home variant with every knob at 0.5
    std::vector<KnobGrid> knobGrids{};
    std::optional<Memory> memory{};
    std::optional<Agreement> agreement{};
    std::optional<Allocation> allocation{};
    std::optional<Stress> stress{};
};

void PrintTo (const ContractCase& c, std::ostream* os) { *os << fxTypeNames()[(int) c.type]; }

// Calls f with a Tag of the class the slot runs for type t.
template <typename T>
struct Tag
{
    using type = T;
};

template <typename F, size_t... index>
void visitClass (int wanted, F& f, std::index_sequence<index...>)
{
    ((wanted == (int) index ? (f (Tag<std::tuple_element_t<index, FXSlot::Effects>>{}), 0) : 0), ...);
}

template <typename F>
void withClassOf (FXType t, F f)
{
    visitClass ((int) t - 1, f, std::make_index_sequence<std::tuple_size_v<FXSlot::Effects>>{});
}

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

TEST_P (EffectContract, ClassAtTheBypassThresholdChangesNothing)
{
    auto settings = GetParam().settings;
    if (settings.empty())
        settings.push_back ({paramsWith (0.5f, 1.0f)});
    const auto memory = GetParam().memory;
    withClassOf (GetParam().type,
                 [&] (auto tag)
                 {
                     using Effect = typename decltype (tag)::type;
                     for (size_t i = 0; i < settings.size(); ++i)
                     {
                         SCOPED_TRACE ("setting " + std::to_string (i));
                         test::expectEffectContract<Effect> (settings[i].params, settings[i].sampleRate, settings[i].n,
                                                             settings[i].matchesFresh);
                     }
                     if (memory)
                         test::expectBypassRecordsNothing<Effect> (memory->params, rate, memory->seed);
                 });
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

    if (const auto& c = GetParam().agreement)
        withClassOf (GetParam().type,
                     [&] (auto tag)
                     {
                         using Effect = typename decltype (tag)::type;
                         const auto inL = test::noise (c->length, c->seedLeft, c->amplitude);
                         const auto inR = test::noise (c->length, c->seedRight, c->amplitude);
                         const auto out = test::expectFreshInstancesAgree<Effect> (c->params, c->sampleRate, inL, inR, c->blocks,
                                                                                   c->setEveryBlock);
                         EXPECT_NE (std::vector<float> (out.begin(), out.begin() + c->length), inL) << "the render is dry";
                     });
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
        for (int at = 0; at < 24000; at += 480)
        {
            slot->set (GetParam().type, p, true, 0.3f);
            run (*slot, s, at, 480);
        }
        for (size_t i = 0; i < s.left.size(); ++i)
            ASSERT_TRUE (std::isfinite (s.left[i]) && std::isfinite (s.right[i])) << "sample " << i;
    }

    const auto& grids = GetParam().knobGrids;
    const auto& stress = GetParam().stress;
    withClassOf (GetParam().type,
                 [&] (auto tag)
                 {
                     using Effect = typename decltype (tag)::type;
                     for (const auto& g : grids)
                     {
                         SCOPED_TRACE ("knob grid at " + std::to_string (g.sampleRate));
                         test::expectFiniteAtExtremes<Effect> (g.sampleRate, g.numChoices, g.numBlocks, g.n);
                     }
                     if (!stress)
                         return;
                     auto fx = std::make_unique<Effect>();
                     fx->prepare (stress->sampleRate);
                     const auto in = test::noise (stress->length, stress->seed, 1.0f);
                     auto left = in, right = in;
                     for (const auto* p : {&stress->first, &stress->then})
                     {
                         fx->set (*p);
                         test::runInBlocks (*fx, left, right, stress->block);
                     }
                     for (size_t i = 0; i < left.size(); ++i)
                         ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << "stress sample " << i;
                     if (stress->peakBelow > 0.0f)
                     {
                         EXPECT_LT (test::peak (left.data(), (int) left.size()), stress->peakBelow);
                     }
                 });
}

TEST_P (EffectContract, SetProcessAndResetNeverAllocate)
{
    auto slot = makeSlot();
    const auto home = homeOf (GetParam().type);
    const auto models = moduleModels (home.module);
    auto s = testSignal (4096);

    test::AllocationCounter counter;
    for (int round = 0; round < 2; ++round)
    {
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

    if (const auto& c = GetParam().allocation)
        withClassOf (GetParam().type,
                     [&] (auto tag)
                     {
                         using Effect = typename decltype (tag)::type;
                         test::expectSetAndProcessAllocateNothing<Effect> (rate, c->numBlocks, c->vary, c->n);
                     });
}

SlotParams knobs (std::initializer_list<float> values, int sel = 0, float mix = 1.0f)
{
    SlotParams p;
    int k = 0;
    for (const float v : values)
        p.knobs[k++] = v;
    p.sel = sel;
    p.mix = mix;
    return p;
}

SlotParams with (SlotParams p, bool s1, bool s2 = false)
{
    p.s1 = s1;
    p.s2 = s2;
    return p;
}

SlotParams allKnobsAt (float value, int sel = 0, float mix = 1.0f)
{
    return knobs ({value, value, value, value, value, value}, sel, mix);
}

// Every type once; the settings each type's own laws make worth covering are named here.
std::vector<ContractCase> contractCases()
{
    std::vector<ContractCase> cases;
    for (int t = 1; t < numFXTypes; ++t)
        cases.push_back ({(FXType) t});
    const auto at = [&] (FXType t) -> ContractCase& { return cases[(size_t) t - 1]; };
    const auto notANumber = std::numeric_limits<float>::quiet_NaN();

    // The lines and the tape: a bypassed line records nothing, and the modulation generators
    // start from the same place in every instance.
    {
        auto& c = at (FXType::tapeEcho);
        c.memory = Memory{knobs ({0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.5f}), 11};
        c.agreement = Agreement{knobs ({0.1f, 0.7f, 0.8f, 0.5f, 0.6f, 0.5f}, 0, 0.7f), 44100.0, 20000, 21, 22, 0.5f, {512, 37}};
        c.allocation = Allocation{4, [] (SlotParams& p, int b)
                                  {
                                      p.s1 = b % 2 == 1;
                                      p.knobs[0] = 0.25f * (float) b;
                                  }};
    }
    {
        auto& c = at (FXType::bbd);
        c.memory = Memory{knobs ({0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f}), 12};
        // Noise and modulation full: the generator runs the same from construction.
        c.agreement = Agreement{
            with (knobs ({0.2f, 0.6f, 0.5f, 1.0f, 1.0f, 0.5f}, 0, 0.6f), false, true), 48000.0, 30000, 31, 32, 0.5f, {512, 61}};
        c.allocation = Allocation{4, [] (SlotParams& p, int b)
                                  {
                                      p.s1 = b % 2 == 1;
                                      p.s2 = b > 1;
                                      p.knobs[0] = 0.25f * (float) b;
                                  }};
        auto wild = with (allKnobsAt (notANumber), true, true);
        wild.bpm = -std::numeric_limits<double>::infinity();
        c.stress = Stress{96000.0, 96000, 8, 333, with (allKnobsAt (1.0f), false, true), wild, 8.0f};
    }
    {
        auto& c = at (FXType::psDelay);
        c.memory = Memory{knobs ({0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}), 13};
        c.agreement = Agreement{knobs ({0.15f, 0.7f, 0.8f, 0.5f, 0.5f, 0.5f}, 0, 0.6f), 48000.0, 20000, 41, 42, 0.5f, {512, 29}};
        c.allocation = Allocation{4, [] (SlotParams& p, int b)
                                  {
                                      p.s1 = b % 2 == 1;
                                      p.knobs[0] = 0.25f * (float) b;
                                      p.knobs[2] = 0.3f * (float) b;
                                  }};
        auto wild = with (allKnobsAt (notANumber, 0, std::numeric_limits<float>::infinity()), true);
        wild.bpm = 0.0;
        c.stress = Stress{44100.0, 88200, 9, 100, knobs ({0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}), wild};
    }
    {
        auto& c = at (FXType::spectral);
        c.memory = Memory{knobs ({0.5f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f}, 1), 14}; // the identity setting
        c.agreement = Agreement{with (knobs ({0.5f, 0.7f, 0.5f, 0.5f, 0.5f, 0.8f}, 0, 0.7f), false, true),
                                44100.0,
                                12000,
                                61,
                                62,
                                0.5f,
                                {512, 97, 1}};
        c.allocation = Allocation{8, [] (SlotParams& p, int b)
                                  {
                                      p.sel = b % 3;
                                      p.s1 = b > 4;
                                      p.s2 = b % 2 == 1;
                                  }};
    }
    {
        // Knobs: size, texture, pitch, spread, feedback, jitter. Spread and jitter draw from the
        // fixed-seed generator; grains start over many long blocks.
        auto& c = at (FXType::grain);
        c.settings = {{knobs ({0.5f, 0.5f, 0.5f, 1.0f, 0.5f, 1.0f}), rate, 2048, false}};
        c.knobGrids = {{48000.0, 2, 20, 2048}};
        c.agreement = Agreement{knobs ({0.3f, 0.8f, 0.7f, 1.0f, 0.6f, 1.0f}), 44100.0, 44100, 3, 4, 1.0f, {256}, true};
        c.allocation = Allocation{200, [] (SlotParams& p, int) { p = allKnobsAt (1.0f, 1); }, 2048};
    }

    // Each character, shape, mode or toggle the class branches on.
    for (int character = 0; character < 3; ++character)
        at (FXType::bitcrusher).settings.push_back ({knobs ({0.5f, 0.5f, 0.5f, 0.5f, 0.6f, 0.5f}, character)});
    at (FXType::bitcrusher).knobGrids = {{rate, 3, 10}};

    // A 3000-sample slice starts inside the block.
    for (int mode = 0; mode < 3; ++mode)
        at (FXType::chop).settings.push_back ({knobs ({1.0f, 1.0f, 1.0f, 0.0f, 0.5f, 0.5f}, mode), rate, 4000});
    at (FXType::chop).knobGrids = {{rate, 3, 8}};

    // Knobs: threshold, ratio, attack, release, makeup; S1 automatic makeup.
    at (FXType::compressor).settings = {{knobs ({0.4f, 0.8f, 0.0f, 0.5f, 0.6f, 0.5f})},
                                        {with (knobs ({0.2f, 1.0f, 0.0f, 0.5f, 0.0f, 0.5f}), true)}};
    at (FXType::compressor).knobGrids = {{rate, 1, 10}};

    for (int shape = 0; shape < 6; ++shape)
        for (bool filter : {false, true})
            at (FXType::distortion).settings.push_back ({with (knobs ({0.7f, 0.6f, 0.8f, 0.4f, 0.5f, 0.5f}, shape), filter)});
    at (FXType::distortion).knobGrids = {{rate, 6, 10}};

    for (int mode = 0; mode < 5; ++mode)
        at (FXType::multiFilter).settings.push_back ({knobs ({0.6f, 0.8f, 0.7f, 0.5f, 0.5f, 0.5f}, mode)});
    at (FXType::multiFilter).knobGrids = {{rate, 5, 8}};

    at (FXType::multiband).settings = {{knobs ({0.3f, 0.6f, 0.0f, 0.7f, 0.6f, 0.4f})}};
    at (FXType::multiband).knobGrids = {{rate, 1, 10}};

    // The corners are computed from the rate, and a low rate pushes the top shelf against Nyquist.
    at (FXType::paramEq).settings = {{knobs ({0.2f, 0.9f, 0.5f, 0.1f, 0.7f, 1.0f})}};
    at (FXType::paramEq).knobGrids = {{rate, 1, 8}, {32000.0, 1, 8}};

    for (int sel = 0; sel < 5; ++sel)
        at (FXType::phaser).settings.push_back ({knobs ({0.3f, 0.7f, 0.5f, 0.8f, 0.3f, 0.5f}, sel)});
    at (FXType::phaser).knobGrids = {{rate, 5, 8}};

    // Free and synced sweeps; the synced one at another rate.
    at (FXType::stereoPan).settings = {{knobs ({0.5f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f}), rate, 4096},
                                       {with (knobs ({0.5f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f}, 4), true), 44100.0}};
    at (FXType::stereoPan).knobGrids = {{rate, 9, 4}};

    // Knobs: rate, depth, feedback, manual, low-pass at 18 kHz, high-pass at 20 Hz.
    for (int toggles = 0; toggles < 4; ++toggles)
        at (FXType::flanger)
            .settings.push_back ({with (knobs ({0.7f, 0.8f, 0.9f, 0.3f, 1.0f, 0.0f}), (toggles & 1) != 0, (toggles & 2) != 0)});
    at (FXType::flanger).knobGrids = {{rate, 1, 8}};
    at (FXType::bl20Flanger).settings = {{knobs ({0.7f, 0.8f, 1.0f, 0.3f, 1.0f, 0.0f})},
                                         {knobs ({0.2f, 1.0f, 0.5f, 1.0f, 1.0f, 0.0f}), 96000.0}};
    at (FXType::bl20Flanger).knobGrids = {{rate, 1, 8}};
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

INSTANTIATE_TEST_SUITE_P (EveryType, EffectContract, ::testing::ValuesIn (contractCases()), caseName);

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
