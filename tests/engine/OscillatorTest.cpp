/*
 * Pins the oscillator's waveforms, edge correction, hard sync and filter decay against
 * hand-derived values, then holds the four-lane OscillatorBank to the scalar Oscillator bit for
 * bit. A scalar tick takes the pulse width, the saw, pulse and triangle switches, a sync flag and
 * the sync position; it advances the phase by inc and returns the value of the tick before.
 * Expected values are therefore compared one call later than the phase they belong to. A bank
 * loads the state of four oscillators, ticks them together and writes the state back with store.
 */
#include "engine/Oscillator.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace vltn
{
namespace
{
// lpCoef stays 1 (as constructed) unless a test sets the rate, so the output is the raw value one
// sample late.
Oscillator rawOscillator (float startPhase, float inc)
{
    Oscillator o;
    o.restart (startPhase);
    o.inc = inc;
    return o;
}

TEST (Oscillator, BlepResidualIsTheTwoSidedParabola)
{
    struct Case
    {
        float t, r;
    };
    // Before the edge the residual is (1 + t) squared, after it the negative of (1 - t) squared: t
    // = 0.25 gives -(0.75 * 0.75) = -0.5625. It is 0 at the edge itself and from one sample away
    // outwards.
    const Case cases[] = {{0.5f, -0.25f}, {-0.5f, 0.25f}, {0.25f, -0.5625f}, {-0.75f, 0.0625f}, {0.0f, 0.0f},
                          {1.0f, 0.0f},   {-1.0f, 0.0f},  {1.5f, 0.0f},      {-3.0f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (Oscillator::blep (c.t), c.r) << c.t;
}

TEST (Oscillator, OutputLagsThePhaseByOneSample)
{
    auto o = rawOscillator (0.1f, 0.01f);
    EXPECT_EQ (o.tick (0.5f, true, false, false, false, 0.0f), 0.0f); // the delayed value of a fresh start
    // The phase is now 0.11, so the value is 1.579 * (0.22 - 1) = -1.232. That is more than one
    // increment past the wrap, so no edge correction enters. It has to be worked out before the
    // next tick moves the phase.
    const float expected = 1.579f * (2.0f * o.phase - 1.0f);
    EXPECT_FLOAT_EQ (o.tick (0.5f, true, false, false, false, 0.0f), expected);
}

TEST (Oscillator, WavesSwingTheirRangesAndSumWithoutAveraging)
{
    const float inc = 0.0123f;
    auto saw = rawOscillator (0.0f, inc), pulse = rawOscillator (0.0f, inc), tri = rawOscillator (0.0f, inc);
    auto all = rawOscillator (0.0f, inc);

    float sawMin = 0, sawMax = 0, pulseMin = 0, pulseMax = 0;
    for (int i = 0; i < 2000; ++i)
    {
        const float a = saw.tick (0.3f, true, false, false, false, 0.0f);
        const float b = pulse.tick (0.3f, false, true, false, false, 0.0f);
        const float c = tri.tick (0.3f, false, false, true, false, 0.0f);
        // Driven with the same phase and increment as the three single-wave oscillators, so the
        // sum must match at every sample, corrections included.
        const float sum = all.tick (0.3f, true, true, true, false, 0.0f);
        EXPECT_NEAR (sum, a + b + c, 1e-5f) << i;
        sawMin = std::fmin (sawMin, a);
        sawMax = std::fmax (sawMax, a);
        pulseMin = std::fmin (pulseMin, b);
        pulseMax = std::fmax (pulseMax, b);
    }
    // The BLEP corrections round the saw's corners off by about two increments.
    EXPECT_NEAR (sawMax, 1.579f, 1.579f * 3.0f * inc);
    EXPECT_NEAR (sawMin, -1.579f, 1.579f * 3.0f * inc);
    // Away from its edges the pulse is flat, so unlike the saw it reaches its extremes exactly.
    EXPECT_FLOAT_EQ (pulseMax, 1.0f);
    EXPECT_FLOAT_EQ (pulseMin, -1.0f);
}

TEST (Oscillator, WithEveryWaveOffTheOutputDecaysThroughTheOnePole)
{
    for (double rate : {48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE (rate);
        Oscillator o;
        o.setRate (rate);
        o.restart (0.0f);
        o.inc = 0.01f;
        // Charges the filter, so there is a level to decay from once the waves are off.
        for (int i = 0; i < 500; ++i)
            o.tick (0.5f, true, false, false, false, 0.0f);
        o.tick (0.5f, false, false, false, false, 0.0f); // the delayed saw sample leaves here
        const float start = o.tick (0.5f, false, false, false, false, 0.0f);
        // The decay is checked as a ratio to this value, so it must not be zero.
        ASSERT_NE (start, 0.0f);

        // A 2460 Hz one-pole falls by exp (-2 pi 2460 t) at any rate.
        const int n = (int) (rate * 0.0002);
        float y = start;
        for (int i = 0; i < n; ++i)
            y = o.tick (0.5f, false, false, false, false, 0.0f);
        // The exponent uses n / rate, not 0.0002 s, because n was truncated: at 48000 Hz n is 9
        // and the ratio is exp (-2.898), about 0.055.
        EXPECT_NEAR (y / start, std::exp (-2.0 * M_PI * 2460.0 * n / rate), 1e-4);
    }
}

TEST (Oscillator, PulseWidthIsClamped)
{
    struct Case
    {
        float given, used;
    };
    // Each width is paired with the limit it should land on, 0.02 or 0.98.
    for (const Case c : {Case{0.0f, 0.02f}, Case{-1.0f, 0.02f}, Case{1.0f, 0.98f}, Case{7.0f, 0.98f}})
    {
        SCOPED_TRACE (c.given);
        auto a = rawOscillator (0.0f, 0.003f), b = rawOscillator (0.0f, 0.003f);
        // Both oscillators take identical steps, so exact equality holds if the widths end up the
        // same. A thousand steps of 0.003 make three cycles, which takes both pulse edges past
        // several times.
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (a.tick (c.given, false, true, false, false, 0.0f), b.tick (c.used, false, true, false, false, 0.0f));
    }
}

// A band-limited saw by additive synthesis, the slow reference for the BLEP saw.
double additiveSaw (double phase, double harmonicsBelow)
{
    double sum = 0.0;
    // Strictly below the limit: at 48000 Hz and 1234.5 Hz the limit is 19.44, so harmonics 1 to 19
    // are summed.
    for (int k = 1; k < harmonicsBelow; ++k)
        sum += std::sin (2.0 * M_PI * k * phase) / k;
    // With this factor the full series equals 2 * phase - 1 inside the cycle, the same rising saw
    // in -1..1 as the naive one.
    return -2.0 / M_PI * sum;
}

TEST (Oscillator, BlepSawIsCloserToTheBandLimitedSawThanTheNaiveOne)
{
    const double rate = 48000.0, hz = 1234.5;
    const float inc = (float) (hz / rate);
    auto o = rawOscillator (0.0f, inc);
    double blepError = 0.0, naiveError = 0.0;
    double phase = 0.0;
    float previousPhase = 0.0f;
    for (int i = 0; i < 4000; ++i)
    {
        const float out = o.tick (0.5f, true, false, false, false, 0.0f) / 1.579f; // the previous sample's value
        // The first tick returns the cleared delay value, which has no phase to compare with.
        if (i > 0)
        {
            const double reference = additiveSaw (phase, rate / 2.0 / hz);
            blepError += (out - reference) * (out - reference);
            const double naive = 2.0 * previousPhase - 1.0;
            naiveError += (naive - reference) * (naive - reference);
        }
        // Advanced after the comparison, so in the next pass both phases match the delayed output.
        // The reference phase is kept in double, apart from the oscillator's own float phase.
        phase = std::fmod (phase + hz / rate, 1.0);
        previousPhase = o.phase;
    }
    // These are sums of squares, so 0.3 means that the corrected saw's RMS error is below about 55
    // % of the naive one's.
    EXPECT_LT (blepError, 0.3 * naiveError);
}

TEST (Oscillator, WrapRecordsTheFractionSinceTheWrap)
{
    auto o = rawOscillator (0.95f, 0.1f);
    o.tick (0.5f, true, false, false, false, 0.0f);
    EXPECT_TRUE (o.wrapped);
    EXPECT_NEAR (o.phase, 0.05f, 1e-6f);
    // The step from 0.95 to 1.05 passes the wrap by 0.05, which is half of the increment of 0.1.
    EXPECT_NEAR (o.wrapFrac, 0.5f, 1e-5f);
    o.tick (0.5f, true, false, false, false, 0.0f);
    // The wrap flag and the fraction describe the latest tick only; one tick later both are
    // cleared.
    EXPECT_FALSE (o.wrapped);
    EXPECT_EQ (o.wrapFrac, 0.0f);
}

TEST (Oscillator, SyncResetsThePhaseAndSpreadsTheJumpOverTwoSamples)
{
    const float inc = 0.01f;
    auto o = rawOscillator (0.3f, inc);
    o.tick (0.5f, true, false, false, false, 0.0f);
    o.tick (0.5f, true, false, false, false, 0.0f);
    // The raw value still waiting in the one-sample delay, at phase 0.32. It must be taken before
    // the sync tick replaces the phase.
    const float previousRaw = 1.579f * (2.0f * o.phase - 1.0f);

    // Where the saw would have been without the reset: phase 0.33, about -0.537. The reset lies
    // half a sample back, so the new phase is 0.005 with a value of about -1.563, and h, half the
    // jump, is about -0.513.
    const float pre = 1.579f * (2.0f * (o.phase + inc) - 1.0f);
    const float q = inc * 0.5f;
    const float h = (1.579f * (2.0f * q - 1.0f) - pre) * 0.5f;

    const float outAtSync = o.tick (0.5f, true, false, false, true, 0.5f);
    EXPECT_FLOAT_EQ (o.phase, q);
    EXPECT_FALSE (o.wrapped);
    // Thanks to the delay, the sample before the reset can still be corrected: blep (-0.5) = 0.25
    // is its share of the jump.
    EXPECT_NEAR (outAtSync, previousRaw + 0.25f * h, 1e-5f);

    const float outAfter = o.tick (0.5f, true, false, false, false, 0.0f);
    // The sample after the reset takes blep (0.5) = -0.25 of the jump. Although q is within one
    // increment of 0, the saw's usual wrap residual must not be added as well, since the reset's
    // own correction already covers the jump.
    EXPECT_NEAR (outAfter, 1.579f * (2.0f * q - 1.0f) - 0.25f * h, 1e-5f);
}

TEST (Oscillator, SyncedPulseKeepsItsEdgeResidualAtTheNewPhase)
{
    // The reset lands just before a narrow pulse's falling edge: the new sample carries the edge's
    // residual and the current half of the reset's own.
    const float inc = 0.03f, pw = 0.02f;
    auto o = rawOscillator (0.7f, inc);
    o.tick (pw, false, true, false, true, 0.5f);
    const float q = inc * 0.5f;
    EXPECT_FLOAT_EQ (o.phase, q);
    const float h = (1.0f - -1.0f) * 0.5f; // from low (phase 0.73) to high (phase q < pw)
    // The falling edge lies at (0.015 - 0.02) / 0.03 = -0.167 samples, with a residual of 0.694.
    // The whole is 1 - 0.694 - 0.25, about 0.056, so dropping either correction would show
    // clearly.
    const float expected = 1.0f - Oscillator::blep ((q - pw) / inc) + Oscillator::blep (0.5f) * h;
    EXPECT_NEAR (o.tick (pw, false, true, false, false, 0.0f), expected, 1e-6f);
}

TEST (Oscillator, RestartClearsTheSignalStateOnly)
{
    Oscillator o;
    o.setRate (96000.0);
    const float coef = o.lpCoef;
    o.inc = 0.02f;
    // Runs all waves first, so that the cleared fields below had a chance to move away from zero.
    for (int i = 0; i < 77; ++i)
        o.tick (0.4f, true, true, true, false, 0.0f);
    o.restart (0.25f);
    EXPECT_EQ (o.phase, 0.25f);
    EXPECT_EQ (o.triState, 0.0f);
    EXPECT_EQ (o.lpState, 0.0f);
    EXPECT_EQ (o.delayed, 0.0f);
    EXPECT_EQ (o.wrapFrac, 0.0f);
    EXPECT_FALSE (o.wrapped);
    // Increment and filter coefficient are settings, not signal state, and must survive a restart.
    EXPECT_EQ (o.inc, 0.02f);
    EXPECT_EQ (o.lpCoef, coef);
}

TEST (Oscillator, TicksDoNotAllocate)
{
    Oscillator o;
    o.setRate (192000.0);
    o.inc = 0.3f;
    test::AllocationCounter allocations;
    float sum = 0.0f;
    // A sync on every fifth tick brings the reset path into the count; the sum gives the outputs a
    // use.
    for (int i = 0; i < 1000; ++i)
        sum += o.tick (0.3f, true, true, true, i % 5 == 0, 0.3f);
    EXPECT_TRUE (std::isfinite (sum));
    EXPECT_EQ (allocations.count(), 0u);
}
// Compares more strictly than ==, which takes 0 and -0 as equal and never finds a NaN equal to
// itself.
std::uint32_t bitsOf (float x)
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof (u));
    return u;
}

TEST (OscillatorBank, LanesMatchFourScalarOscillatorsBitForBit)
{
    // Four different oscillators per vector: a standing one (inc 0), a fast one at the increment
    // limit, a slow one and a mid one; widths outside the range and NaN; hard sync in some lanes
    // at some samples only. Bits are compared, so even the sign of a zero must agree.
    struct Waves
    {
        bool saw, pulse, tri;
    };
    const Waves waveSets[] = {{true, false, false}, {false, true, false}, {false, false, true}, {true, true, true}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& w : waveSets)
    {
        for (bool canSync : {false, true})
        {
            SCOPED_TRACE (testing::Message()
                          << "saw " << w.saw << " pulse " << w.pulse << " tri " << w.tri << " sync " << canSync);
            Oscillator scalar[4];
            const float phases[4] = {0.3f, 0.999f, 0.0f, 0.62f};
            for (int i = 0; i < 4; ++i)
            {
                // Each lane gets its own rate, 96000 to 384000 Hz, so a filter coefficient shared
                // between lanes would show up.
                scalar[i].setRate (96000.0 * (i + 1));
                scalar[i].restart (phases[i]);
            }
            // Copied after the setup, so the bank starts from exactly the scalar state.
            Oscillator lanes[4] = {scalar[0], scalar[1], scalar[2], scalar[3]};
            Oscillator* lanePointers[4] = {&lanes[0], &lanes[1], &lanes[2], &lanes[3]};
            OscillatorBank bank;
            bank.load (lanePointers);

            for (int n = 0; n < 3000; ++n)
            {
                const float incs[4] = {0.0f, 0.45f, 0.0007f + 0.0001f * (float) (n % 7),
                                       0.013f + 0.002f * std::sin (0.01f * (float) n)};
                // Lane 0 gets a NaN on every 50th sample, lane 1 moves across the lower limit of
                // 0.02 and lane 2 stays above the upper limit of 0.98.
                const float pws[4] = {n % 50 == 0 ? nan : 0.5f, 0.01f + 0.001f * (float) (n % 30), 0.99f,
                                      0.3f + 0.2f * std::sin (0.003f * (float) n)};
                // The periods share no factor, so the mix of synced lanes keeps changing; all four
                // sync together at samples 0 and 2805.
                const bool syncs[4] = {n % 11 == 0, n % 3 == 0, n % 17 == 0, n % 5 == 0};
                const float positions[4] = {0.25f, 0.999f, 0.0f, 0.5f + 0.001f * (float) (n % 100)};
                alignas (16) float lanePws[4], laneIncs[4], lanePositions[4], out[4];
                float expected[4];
                for (int i = 0; i < 4; ++i)
                {
                    scalar[i].inc = incs[i];
                    expected[i] = scalar[i].tick (pws[i], w.saw, w.pulse, w.tri, canSync && syncs[i], positions[i]);
                    lanePws[i] = pws[i];
                    laneIncs[i] = incs[i];
                    lanePositions[i] = positions[i];
                }
                bank.inc = Vec4::load (laneIncs);
                // The mask has lanes set even when canSync is false. The scalar side gets no sync
                // then, so the bank has to ignore the mask.
                bank.tick<true> (Vec4::load (lanePws), w.saw, w.pulse, w.tri, canSync,
                                 Vec4::mask (syncs[0], syncs[1], syncs[2], syncs[3]), Vec4::load (lanePositions))
                    .store (out);
                // Stops at the first difference, because the state carries over and later samples
                // would differ as well.
                for (int i = 0; i < 4; ++i)
                    ASSERT_EQ (bitsOf (out[i]), bitsOf (expected[i])) << "sample " << n << " lane " << i;
            }

            // The state is compared too, since a difference there may not have reached the output
            // yet.
            bank.store (lanePointers);
            for (int i = 0; i < 4; ++i)
            {
                EXPECT_EQ (bitsOf (lanes[i].phase), bitsOf (scalar[i].phase)) << i;
                EXPECT_EQ (bitsOf (lanes[i].triState), bitsOf (scalar[i].triState)) << i;
                EXPECT_EQ (bitsOf (lanes[i].lpState), bitsOf (scalar[i].lpState)) << i;
                EXPECT_EQ (bitsOf (lanes[i].delayed), bitsOf (scalar[i].delayed)) << i;
                EXPECT_EQ (bitsOf (lanes[i].wrapFrac), bitsOf (scalar[i].wrapFrac)) << i;
                EXPECT_EQ (lanes[i].wrapped, scalar[i].wrapped) << i;
            }
        }
    }
}

TEST (OscillatorBank, StoreWritesOnlyTheMaskedLanes)
{
    Oscillator oscs[4];
    for (auto& o : oscs)
        o.restart (0.5f);
    Oscillator* pointers[4] = {&oscs[0], &oscs[1], &oscs[2], &oscs[3]};
    OscillatorBank bank;
    bank.load (pointers);
    bank.inc = Vec4 (0.01f);
    bank.tick<true> (Vec4 (0.5f), true, false, false, false, Vec4::zero(), Vec4::zero());
    // Bit i selects lane i, so 0b0101 writes lanes 0 and 2. All four lanes advanced inside the
    // bank, but oscillators 1 and 3 must keep their old phase of 0.5.
    bank.store (pointers, 0b0101);
    EXPECT_EQ (oscs[0].phase, 0.51f);
    EXPECT_EQ (oscs[1].phase, 0.5f);
    EXPECT_EQ (oscs[2].phase, 0.51f);
    EXPECT_EQ (oscs[3].phase, 0.5f);
}
} // namespace
} // namespace vltn
