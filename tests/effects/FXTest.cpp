/*
 * Checks how an effect slot turns knob targets into sound, first through the smoothed values it
 * reports and then through the samples it writes. A slot is prepared with a rate and a module,
 * then takes set before process, and process works in place on two channel buffers. The early
 * tests watch the smoothing, the middle ones send impulses to find where echoes land and which
 * state survives a change. The mapping tests at the end compare the slot's output with an effect
 * object that is given the converted values by hand.
 */
#include "effects/FX.h"

#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vltn
{
namespace
{
constexpr double rate = 48000.0;

// The slot comes back prepared but without a set, so the caller's first set is the one that starts
// at its targets.
std::unique_ptr<FXSlot> slotFor (ModuleId module)
{
    auto slot = std::make_unique<FXSlot>();
    slot->prepare (rate, module);
    return slot;
}

// Fills only the six knobs and the mix. The switches, selector and tempo keep the defaults of
// SlotParams, so a test that depends on them assigns them afterwards.
SlotParams knobs (float a, float b, float c, float d, float e, float f, float mix)
{
    SlotParams p;
    const float values[] = {a, b, c, d, e, f};
    std::copy (std::begin (values), std::end (values), std::begin (p.knobs));
    p.mix = mix;
    return p;
}

// Compares exactly, not within a tolerance, so it passes only where the smoother has landed on its
// target. The switches and selector are not compared.
void expectSmoothed (const FXSlot& slot, const SlotParams& p)
{
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (slot.smoothed().knobs[k], p.knobs[k]) << "knob " << k;
    EXPECT_EQ (slot.smoothed().mix, p.mix);
}

TEST (FXSlot, FirstSetStartsAtTheTargetsAndSoDoesTheFirstAfterReset)
{
    auto slot = slotFor (ModuleId::vibe);
    const auto p = knobs (0.1f, 0.9f, 0.0f, 1.0f, 0.3f, 0.7f, 0.2f);
    slot->set (FXType::phaser, p, true, 0.01f);
    expectSmoothed (*slot, p);

    // With a coefficient of 0.01 a running smoother moves knob 0 from 0.1 to about 0.107, far from
    // 0.8. The same set after reset must land on 0.8 at once.
    const auto q = knobs (0.8f, 0.2f, 0.6f, 0.4f, 0.9f, 0.1f, 0.95f);
    slot->set (FXType::phaser, q, true, 0.01f);
    EXPECT_NE (slot->smoothed().knobs[0], q.knobs[0]);
    slot->reset();
    slot->set (FXType::phaser, q, true, 0.01f);
    expectSmoothed (*slot, q);
}

TEST (FXSlot, SmoothingStepsByTheCoefficientAndSnaps)
{
    auto slot = slotFor (ModuleId::vibe);
    // This coefficient of 0.5 has no effect, as the first set places the values at 0. The next set
    // moves each value by (target - value) x 0.25: 1 gives 0.25, 0.5 gives 0.125 and 0.2 gives
    // 0.05.
    slot->set (FXType::flanger, knobs (0, 0, 0, 0, 0, 0, 0), true, 0.5f);
    slot->set (FXType::flanger, knobs (1, 0.5f, 0.2f, 0, 0, 0, 1), true, 0.25f);
    EXPECT_FLOAT_EQ (slot->smoothed().knobs[0], 0.25f);
    EXPECT_FLOAT_EQ (slot->smoothed().knobs[1], 0.125f);
    EXPECT_FLOAT_EQ (slot->smoothed().knobs[2], 0.05f);
    EXPECT_FLOAT_EQ (slot->smoothed().mix, 0.25f);

    slot->set (FXType::flanger, knobs (1, 0.5f, 0.2f, 0, 0, 0, 1), true, 0.0f); // coef 0: stays
    EXPECT_FLOAT_EQ (slot->smoothed().knobs[0], 0.25f);
    // The gap is 0.000009, so the value snaps to the target although a coefficient of 0 would not
    // move it. Without a snap, a smoothed value could stay a hair away from its target.
    slot->set (FXType::flanger, knobs (0.250009f, 0.5f, 0.2f, 0, 0, 0, 1), true, 0.0f); // within 0.00001
    EXPECT_EQ (slot->smoothed().knobs[0], 0.250009f);

    const auto target = knobs (0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f);
    slot->set (FXType::flanger, target, true, 1.0f); // coef 1: one block
    expectSmoothed (*slot, target);
}

TEST (FXSlot, TargetsThatAreNotNumbersHoldTheSmoothedValue)
{
    auto slot = slotFor (ModuleId::vibe);
    slot->set (FXType::phaser, knobs (0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f), true, 0.5f);
    // One bad target must not spoil its neighbours or the stored state: a NaN that got into the
    // smoother would stay there, since each later step builds on the previous value.
    slot->set (FXType::phaser, knobs (NAN, 0.4f, INFINITY, 0.4f, 0.4f, 0.4f, NAN), true, 0.5f);
    EXPECT_EQ (slot->smoothed().knobs[0], 0.4f);
    EXPECT_EQ (slot->smoothed().knobs[2], 0.4f);
    EXPECT_EQ (slot->smoothed().mix, 0.4f);
    // A finite target resumes from the held value: 0.4 + (0.8 - 0.4) x 0.5 = 0.6.
    slot->set (FXType::phaser, knobs (0.8f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f), true, 0.5f);
    EXPECT_FLOAT_EQ (slot->smoothed().knobs[0], 0.6f);
}

TEST (FXSlot, DelayTypesTakeTheTimeKnobAtOnce)
{
    struct Case
    {
        FXType type;
        ModuleId module;
        bool isImmediate;
    };
    // The four delay types jump knob 0 straight to 0.7, while knob 1 still glides to 0.2 + 0.5 x
    // 0.1 = 0.25. Reverb is the counterexample, where knob 0 glides to 0.25 as well.
    for (const auto& c : {Case{FXType::delay, ModuleId::delay, true}, Case{FXType::tapeEcho, ModuleId::delay, true},
                          Case{FXType::psDelay, ModuleId::delay, true}, Case{FXType::bbd, ModuleId::delay, true},
                          Case{FXType::reverb, ModuleId::space, false}})
    {
        // The trace prints the type's number, as the failure text alone would not tell which case
        // of the loop broke.
        SCOPED_TRACE ((int) c.type);
        auto slot = slotFor (c.module);
        slot->set (c.type, knobs (0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.5f), true, 0.1f);
        slot->set (c.type, knobs (0.7f, 0.7f, 0.2f, 0.2f, 0.2f, 0.2f, 0.5f), true, 0.1f);
        EXPECT_EQ (slot->smoothed().knobs[0] == 0.7f, c.isImmediate);
        EXPECT_FLOAT_EQ (slot->smoothed().knobs[1], 0.25f);
    }
}

// One row of the echo table: the settings and the sample index at which each channel's echo must
// arrive. With sync on, sel and bpm set the time and timeKnob has no influence; with sync off it
// is the other way round. Spread comes last with a default so that most rows can leave it out.
struct EchoCase
{
    const char* name;
    bool sync;
    int sel;
    double bpm;
    float timeKnob;
    int leftSample, rightSample;
    float spread = 0.0f;
};

// Adds nothing to the base class; it exists so that the table of cases can be bound to the test by
// name.
class SlotDelayEcho : public ::testing::TestWithParam<EchoCase>
{
};

// Expected times follow beats x 60 / bpm x 48000, so a dotted eighth at 120 is 0.75 x 24000 =
// 18000 samples. Unsynced, the three rows fit 20 ms x 100^knob: 960, 9600 and 96000 samples. Full
// spread makes the right time 1.4 times the left, 24000 to 33600, and the 96000 limit cuts 72000 x
// 1.4 = 100800.
TEST_P (SlotDelayEcho, LandsOnItsSample)
{
    const auto& c = GetParam();
    auto slot = slotFor (ModuleId::delay);
    // Feedback 0, tone 1, high-pass 0 and mix 1 leave the echo unfiltered and at full level, which
    // is what lets the checks below ask for exactly 1.
    auto p = knobs (c.timeKnob, 0.0f, 1.0f, 0.0f, c.spread, 0.0f, 1.0f);
    p.s1 = c.sync;
    p.sel = c.sel;
    p.bpm = c.bpm;
    // Two more than the later echo's index keeps that index inside the buffer with one sample to
    // spare.
    const int n = std::max (c.leftSample, c.rightSample) + 2;
    auto left = test::impulse (n), right = test::impulse (n);
    // Blocks of 4096 with a set before each one show that repeating the same settings does not
    // disturb a pending echo. The last block is cut to what remains.
    for (int at = 0; at < n; at += 4096)
    {
        slot->set (FXType::delay, p, true, 0.3f);
        slot->process (left.data() + at, right.data() + at, std::min (4096, n - at));
    }
    // The impulse itself is sample 0; the echo is the next non-zero sample.
    EXPECT_EQ (test::firstAbove (left.data() + 1, n - 1) + 1, c.leftSample);
    // The search starts one sample in, so 1 is added to turn its result back into a buffer index.
    EXPECT_EQ (test::firstAbove (right.data() + 1, n - 1) + 1, c.rightSample);
    EXPECT_EQ (left[(size_t) c.leftSample], 1.0f);
    EXPECT_EQ (right[(size_t) c.rightSample], 1.0f);
}

// At 120 beats per minute a quarter note is 0.5 s: 24000 samples at 48 kHz.
INSTANTIATE_TEST_SUITE_P (
    DivisionsAndTimes, SlotDelayEcho,
    ::testing::Values (
        EchoCase{"sixteenth", true, 0, 120.0, 0.5f, 6000, 6000}, EchoCase{"dottedSixteenth", true, 1, 120.0, 0.5f, 9000, 9000},
        EchoCase{"eighth", true, 2, 120.0, 0.5f, 12000, 12000}, EchoCase{"dottedEighth", true, 3, 120.0, 0.5f, 18000, 18000},
        EchoCase{"quarter", true, 4, 120.0, 0.5f, 24000, 24000}, EchoCase{"dottedQuarter", true, 5, 120.0, 0.5f, 36000, 36000},
        EchoCase{"half", true, 6, 120.0, 0.5f, 48000, 48000}, EchoCase{"dottedHalf", true, 7, 120.0, 0.5f, 72000, 72000},
        EchoCase{"whole", true, 8, 120.0, 0.5f, 96000, 96000},
        EchoCase{"selAboveRangeIsWhole", true, 12, 120.0, 0.5f, 96000, 96000},
        EchoCase{"selBelowRangeIsSixteenth", true, -1, 120.0, 0.5f, 6000, 6000},
        EchoCase{"quarterAt90", true, 4, 90.0, 0.5f, 32000, 32000}, EchoCase{"quarterAt150", true, 4, 150.0, 0.5f, 19200, 19200},
        EchoCase{"zeroTempoCountsAs120", true, 4, 0.0, 0.5f, 24000, 24000},
        EchoCase{"negativeTempoCountsAs120", true, 4, -30.0, 0.5f, 24000, 24000},
        EchoCase{"tempoNotANumberCountsAs120", true, 4, NAN, 0.5f, 24000, 24000},
        EchoCase{"infiniteTempoCountsAs120", true, 4, INFINITY, 0.5f, 24000, 24000},
        EchoCase{"spreadMakesRightLonger", true, 4, 120.0, 0.5f, 24000, 33600, 1.0f},
        EchoCase{"spreadStopsAtTwoSeconds", true, 7, 120.0, 0.5f, 72000, 96000, 1.0f},
        EchoCase{"freeShortest", false, 0, 120.0, 0.0f, 960, 960}, EchoCase{"freeMiddle", false, 0, 120.0, 0.5f, 9600, 9600},
        EchoCase{"freeLongest", false, 0, 120.0, 1.0f, 96000, 96000}),
    [] (const auto& echo) { return std::string (echo.param.name); });

TEST (FXSlot, TypeChangeClearsEveryEffect)
{
    auto slot = slotFor (ModuleId::delay);
    auto p = knobs (0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    p.s1 = true;
    p.sel = 4; // 24000 samples
    // The impulse enters at sample 0 and would echo at 24000. The first block stops at 12000, so
    // the echo is still waiting in the delay line when the type changes.
    auto left = test::impulse (30000), right = test::impulse (30000);
    slot->set (FXType::delay, p, true, 0.3f);
    slot->process (left.data(), right.data(), 12000);
    slot->set (FXType::tapeEcho, p, true, 0.3f); // digital to tape
    slot->process (left.data() + 12000, right.data() + 12000, 512);
    // The mix differs from p's on purpose: a smoother that carried on from 1 with coefficient 0.3
    // would report 0.97, so an exact 0.9 shows that the type change also restarts the smoothing.
    const auto q = knobs (0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.9f);
    auto back = q;
    back.s1 = true;
    back.sel = 4;
    slot->set (FXType::delay, back, true, 0.3f); // and back: the pending echo is gone
    expectSmoothed (*slot, back);
    // The rest of the buffer is silenced so that anything heard in the last block must come from
    // the slot's own memory. That block covers sample 24000, and -1 means nothing was found.
    std::fill (left.begin() + 12512, left.end(), 0.0f);
    std::fill (right.begin() + 12512, right.end(), 0.0f);
    slot->process (left.data() + 12512, right.data() + 12512, 30000 - 12512);
    EXPECT_EQ (test::firstAbove (left.data() + 12512, 30000 - 12512), -1);
}

TEST (FXSlot, ModelChangeWithinTheReverbKeepsTheTail)
{
    auto slot = slotFor (ModuleId::space);
    auto p = knobs (0.8f, 0.3f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f);
    p.sel = 0; // room
    auto left = test::impulse (24000), right = test::impulse (24000);
    slot->set (FXType::reverb, p, true, 0.3f);
    slot->process (left.data(), right.data(), 12000);
    // Only the selector changes here, not the type, so the slot must keep its reverb running. The
    // input is silent after sample 0, which leaves the tail as the only source of level in the
    // second half.
    p.sel = 2; // hall
    slot->set (FXType::reverb, p, true, 0.3f);
    slot->process (left.data() + 12000, right.data() + 12000, 12000);
    EXPECT_GT (test::rms (left.data(), 12000, 14000), 1.0e-3);
}

TEST (FXSlot, OffLeavesTheBufferButKeepsFollowing)
{
    auto slot = slotFor (ModuleId::space);
    // The third argument of set switches the slot off, yet the targets are still taken in.
    slot->set (FXType::reverb, knobs (0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f), false, 0.5f);
    auto left = test::noise (4096, 3u), right = left;
    const auto dry = left;
    slot->process (left.data(), right.data(), 4096);
    EXPECT_EQ (left, dry);
    EXPECT_EQ (right, dry);
    EXPECT_FALSE (slot->isOn());
    // While off, knob 0 goes from 0.5 to 0.5 + (1 - 0.5) x 0.5 = 0.75, so switching on later does
    // not start from stale values.
    slot->set (FXType::reverb, knobs (1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f), false, 0.5f);
    EXPECT_FLOAT_EQ (slot->smoothed().knobs[0], 0.75f);
    // Type none passes the buffer through even with the slot switched on.
    slot->set (FXType::none, SlotParams(), true, 0.5f);
    slot->process (left.data(), right.data(), 4096);
    EXPECT_EQ (left, dry);
}

// The slot's plain-value mappings, against the classes set directly from the same formulas.
struct Rendered
{
    std::vector<float> left, right;
};

// The callable gets a copy of the same noise and must process it in place. One set on a fresh slot
// puts the values on their targets, so smoothing plays no part in the comparison. The channels use
// different seeds, so swapped channels would show up. A failed assertion leaves only this helper,
// and a caller's loop goes on to its next case.
template <typename Direct>
void expectSameAsDirect (FXType type, ModuleId module, const SlotParams& p, Direct&& configure)
{
    auto slot = slotFor (module);
    Rendered viaSlot{test::noise (9600, 31u, 0.5f), test::noise (9600, 32u, 0.5f)};
    Rendered direct = viaSlot;
    slot->set (type, p, true, 0.3f);
    slot->process (viaSlot.left.data(), viaSlot.right.data(), 9600);
    configure (direct);
    // The same formulas evaluated in the test may round differently in the last place.
    for (size_t i = 0; i < direct.left.size(); ++i)
    {
        ASSERT_NEAR (viaSlot.left[i], direct.left[i], 1.0e-4f) << "sample " << i;
        ASSERT_NEAR (viaSlot.right[i], direct.right[i], 1.0e-4f) << "sample " << i;
    }
}

TEST (FXSlot, ReverbMapping)
{
    // Selectors outside 0 to 3 are clamped: 7 plays as 3 and -4 as 0.
    for (int sel : {0, 2, 3, 7, -4})
    {
        SCOPED_TRACE (sel);
        // The predelay knob at 0.5 becomes 0.1, while size, damping and mix pass unchanged. The
        // last three knobs sit at 0.9 and are not handed to the direct reverb, so a match shows
        // that they are ignored.
        auto p = knobs (0.6f, 0.4f, 0.5f, 0.9f, 0.9f, 0.9f, 0.7f);
        p.sel = sel;
        expectSameAsDirect (FXType::reverb, ModuleId::space, p,
                            [&] (Rendered& r)
                            {
                                Reverb reverb;
                                reverb.prepare (rate);
                                reverb.mode = std::min (std::max (sel, 0), 3);
                                reverb.set (0.6f, 0.4f, 0.1f, 0.7f);
                                reverb.process (r.left.data(), r.right.data(), 9600);
                            });
    }
}

TEST (FXSlot, DelayMapping)
{
    // Time knob at 0: 20 ms; E at half: the right time 1.2 times the left; B at 0.6: feedback 0.57.
    auto p = knobs (0.0f, 0.6f, 0.2f, 0.7f, 0.5f, 0.9f, 0.6f);
    p.s2 = true;
    // The 9600 samples hold ten periods of the 960-sample left time, enough for the feedback of
    // 0.6 x 0.95 = 0.57 to shape the result.
    expectSameAsDirect (FXType::delay, ModuleId::delay, p,
                        [] (Rendered& r)
                        {
                            Delay delay;
                            delay.prepare (rate);
                            delay.set (0.02f, 0.024f, 0.57f, 0.2f, 0.7f, true, 0.6f);
                            delay.process (r.left.data(), r.right.data(), 9600);
                        });
}

TEST (FXSlot, ChorusMapping)
{
    struct Case
    {
        int sel, voices;
        bool s1, s2;
    };
    // The voice count is the selector clamped to 0 to 2, plus one, so -1 gives 1 voice and 9 gives
    // 3.
    for (const auto& c : {Case{-1, 1, false, false}, Case{0, 1, true, false}, Case{1, 2, false, true}, Case{2, 3, true, true},
                          Case{9, 3, true, false}})
    {
        SCOPED_TRACE (c.sel);
        // Rate knob at the top: 5 Hz; depth 3 ms; delay 0.6 + 19.4 x 0.25 ms; feedback 0.45.
        auto p = knobs (1.0f, 0.3f, 0.25f, 0.5f, 0.9f, 0.9f, 0.8f);
        p.sel = c.sel;
        p.s1 = c.s1;
        p.s2 = c.s2;
        expectSameAsDirect (FXType::chorus, ModuleId::vibe, p,
                            [&] (Rendered& r)
                            {
                                Chorus chorus;
                                chorus.prepare (rate);
                                // The switches go in reversed order: s2 comes first, then s1. The
                                // cases where the two differ would expose a swap.
                                chorus.set (5.0f, 3.0f, 5.45f, 0.45f, c.voices, c.s2, c.s1, 0.8f);
                                chorus.process (r.left.data(), r.right.data(), 9600);
                            });
    }
}

TEST (FXSlot, Jun6Mapping)
{
    // Both ends and one point between them, because a wrong curve could still match at the ends.
    // At 0.35 the formulas give about 0.90 Hz, 0.97 ms and 26 degrees.
    for (float k : {0.0f, 0.35f, 1.0f})
    {
        SCOPED_TRACE (k);
        const auto p = knobs (k, k, k, 0.9f, 0.9f, 0.9f, 0.75f);
        expectSameAsDirect (FXType::jun6, ModuleId::vibe, p,
                            [&] (Rendered& r)
                            {
                                Chorus chorus;
                                chorus.prepare (rate);
                                chorus.mode = Chorus::jun6;
                                // 0.05 to 15 Hz, 0 to 10 ms, 0 to 180 degrees over the knob's travel.
                                chorus.setJun6 (0.2782f * std::exp (4.0027f * k) - 0.2282f,
                                                0.5208f * (std::exp (3.0057f * k) - 1.0f),
                                                180.0f * (std::exp (2.2f * k) - 1.0f) / 8.025014f, 0.75f);
                                chorus.process (r.left.data(), r.right.data(), 9600);
                            });
    }
    // Checks the test's own constants at the top of the travel: 0.2782 x 54.746 - 0.2282 is about
    // 15.002, hence the tolerance of 0.01.
    EXPECT_NEAR (0.2782 * std::exp (4.0027) - 0.2282, 15.0, 0.01);
    EXPECT_NEAR (180.0 * (std::exp (2.2) - 1.0) / 8.025014, 180.0, 0.001);
}
} // namespace
} // namespace vltn
