/*
 * Checks the LFO's curves, random source, source mix, depth and rate laws by rendering short
 * stretches and comparing them with values worked out separately. The rendering tests build a
 * fresh Lfo, call prepare with the sample rate, then set with the rate, three shape switches,
 * source mix and amount, and then fill with the mod wheel value. Phase and random state carry over
 * from one fill to the next, so several tests step one sample at a time and read the phase or
 * rndHeld fields in between.
 */
#include "engine/Lfo.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vltn
{
namespace
{
constexpr double rate = 192000.0;
// Together with the rate above this asks for a 960 Hz LFO, whose phase moves by 1/200 = 0.005 per
// sample.
constexpr int period = 200; // internal samples per LFO cycle in the shape tests

struct ShapeCase
{
    const char* name;
    bool saw, tri, square;
    // Takes a phase in 0..1 and gives the curve at full amount; the test scales the result by the
    // amount it sets.
    double (*expected) (double phase);
};

// Bipolar: -1 at phase 0, 0 at 0.25, 1 at 0.5 and back down. The saw and the square below stay
// within 0..1.
double triangle (double p) { return 1.0 - 4.0 * std::abs (p - 0.5); }
double saw (double p) { return p; }
double square (double p) { return p < 0.5 ? 1.0 : 0.0; }

class LfoShapes : public testing::TestWithParam<ShapeCase>
{
};

TEST_P (LfoShapes, FollowTheirCurvesOverOnePeriod)
{
    const auto& c = GetParam();
    Lfo lfo;
    lfo.prepare (rate);
    lfo.set ((float) (rate / period), c.saw, c.tri, c.square, 0.0f, 0.8f);

    // Two cycles, so the wrap falls inside the buffer. The buffer is allocated before the counter
    // exists, which keeps it out of the count.
    std::vector<float> out (2 * period);
    {
        test::AllocationCounter allocations;
        lfo.fill (out.data(), (int) out.size(), 0.0f);
        EXPECT_EQ (allocations.count(), 0u);
    }

    float phase = 0.0f; // the phase accumulates in float, as the LFO's does
    for (size_t i = 0; i < out.size(); ++i)
    {
        // Advance first, then compare: sample 0 already belongs to phase 0.005, where the triangle
        // is 1 - 4 * 0.495 = -0.98.
        phase += 1.0f / period;
        if (phase >= 1.0f)
            phase -= 1.0f;
        // Skip the square's edge, where float phase rounding decides the side.
        if (c.square && std::abs (phase - 0.5f) < 1e-4f)
            continue;
        EXPECT_NEAR (out[i], 0.8 * c.expected (phase), 1e-5) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Shapes, LfoShapes,
    testing::Values (ShapeCase{"triangle", false, true, false, triangle}, ShapeCase{"saw", true, false, false, saw},
                     ShapeCase{"square", false, false, true, square},
                     ShapeCase{"triangleAndSquare", false, true, true,
                               [] (double p) { return (triangle (p) + square (p)) / 2.0; }},
                     ShapeCase{"all", true, true, true, [] (double p) { return (triangle (p) + saw (p) + square (p)) / 3.0; }},
                     ShapeCase{"none", false, false, false, [] (double) { return 0.0; }}),
    [] (const testing::TestParamInfo<ShapeCase>& c) { return std::string (c.param.name); });

TEST (Lfo, TriangleRunsFromMinusToPlusAmount)
{
    Lfo lfo;
    lfo.prepare (rate);
    lfo.set ((float) (rate / period), false, true, false, 0.0f, 0.6f);
    std::vector<float> out (period);
    lfo.fill (out.data(), period, 0.0f);
    // The 200th advance completes the cycle. Rounding may leave the phase just below 1 instead of
    // at 0, but the triangle is at its minimum on both sides of the wrap.
    EXPECT_NEAR (out[period - 1], -0.6f, 1e-4f);    // phase back at 0
    EXPECT_NEAR (out[period / 2 - 1], 0.6f, 1e-4f); // phase 0.5
}

// The random source's draws, seen through its held value, one internal sample at a time.
std::vector<int> drawIntervals (double internalRate, int numSamples)
{
    Lfo lfo;
    lfo.prepare (internalRate);
    // A source mix of 1 with full amount; the triangle switch is on but has no weight in the
    // output.
    lfo.set (1.0f, false, true, false, 1.0f, 1.0f);
    std::vector<int> intervals;
    float out = 0.0f;
    lfo.fill (&out, 1, 0.0f);
    float held = lfo.rndHeld;
    int last = 0;
    for (int i = 1; i < numSamples; ++i)
    {
        // A draw shows up as a change of the held value, so fill may advance by one sample at most
        // between two looks. Two equal draws in a row would merge into one interval of double
        // length.
        lfo.fill (&out, 1, 0.0f);
        if (lfo.rndHeld != held)
        {
            // The first interval is counted from sample 0, and the caller expects it to be as long
            // as the others.
            intervals.push_back (i - last);
            last = i;
            held = lfo.rndHeld;
        }
    }
    return intervals;
}

TEST (Lfo, RandomSourceDrawsFourHundredTwentyTimesPerSecond)
{
    struct Case
    {
        double rate;
        int interval;
    };
    // The interval is the rate divided by 420 with the fraction dropped: 96000 / 420 = 228.57
    // gives 228, not 229.
    for (const Case c : {Case{192000.0, 457}, Case{176400.0, 420}, Case{96000.0, 228}, Case{48000.0, 114}})
    {
        SCOPED_TRACE (c.rate);
        const auto intervals = drawIntervals (c.rate, 20 * c.interval);
        // Twenty intervals' worth of samples hold 19 changes. The lower bound keeps the loop below
        // from passing on an empty list.
        ASSERT_GE (intervals.size(), 15u);
        for (int n : intervals)
            EXPECT_EQ (n, c.interval);
    }
}

TEST (Lfo, RandomSourceIsSmoothedAndBoundedAndSeededAtConstruction)
{
    Lfo a, b;
    for (auto* lfo : {&a, &b})
    {
        lfo->prepare (rate);
        lfo->set (3.0f, false, true, false, 1.0f, 1.0f);
    }
    std::vector<float> x (20000), y (20000);
    a.fill (x.data(), 20000, 0.0f);
    b.fill (y.data(), 20000, 0.0f);
    EXPECT_EQ (x, y); // the same values after every restart of the instrument

    float biggestStep = 0.0f, peakLevel = 0.0f;
    for (size_t i = 1; i < x.size(); ++i)
    {
        biggestStep = std::fmax (biggestStep, std::abs (x[i] - x[i - 1]));
        peakLevel = std::fmax (peakLevel, std::abs (x[i]));
    }
    EXPECT_LE (biggestStep, 2.0f * 0.004f + 1e-6f); // a one-pole of 0.004 towards a value in -1..1
    EXPECT_LE (peakLevel, 1.0f);
    // Rules out a source that meets both upper bounds by staying near zero.
    EXPECT_GT (peakLevel, 0.1f);
}

TEST (Lfo, SourceMixBlendsShapesAndRandom)
{
    // Each call starts a new Lfo, so all three renders see the same random sequence and can be
    // combined sample by sample.
    auto render = [] (float srcMix)
    {
        Lfo lfo;
        lfo.prepare (rate);
        lfo.set (5.0f, false, true, false, srcMix, 1.0f);
        std::vector<float> out (3000);
        lfo.fill (out.data(), 3000, 0.0f);
        return out;
    };
    const auto shapes = render (0.0f), random = render (1.0f), half = render (0.25f);
    for (size_t i = 0; i < shapes.size(); ++i)
        EXPECT_NEAR (half[i], 0.25f * random[i] + 0.75f * shapes[i], 1e-6f);
}

TEST (Lfo, ModWheelAddsToTheAmountUpToFullDepth)
{
    struct Case
    {
        float amount, wheel, depth;
    };
    // The sum is limited to 1, as in 0.7 + 0.5. The last case shows that a negative amount counts
    // as 0 before the wheel is added: -1 with a wheel of 0.25 gives 0.25, not -0.75.
    for (const Case c : {Case{0.0f, 1.0f, 1.0f}, Case{0.7f, 0.5f, 1.0f}, Case{0.2f, 0.3f, 0.5f}, Case{0.4f, 0.0f, 0.4f},
                         Case{1.5f, 0.0f, 1.0f}, Case{-1.0f, 0.25f, 0.25f}})
    {
        SCOPED_TRACE (testing::Message() << c.amount << " + " << c.wheel);
        Lfo lfo;
        lfo.prepare (rate);
        lfo.set ((float) (rate / period), true, false, false, 0.0f, c.amount);
        std::vector<float> out (period);
        lfo.fill (out.data(), period, c.wheel);
        // Sample 198 sits at phase 199/200 = 0.995. One sample later the saw has wrapped, and
        // rounding would decide between top and bottom.
        EXPECT_NEAR (out[period - 2], c.depth * (1.0f - 1.0f / period), 1e-4f); // the saw near its top
    }
}

TEST (Lfo, RateLaws)
{
    EXPECT_NEAR (Lfo::freeRateHz (0.0f), 0.015f, 1e-5f);
    EXPECT_NEAR (Lfo::freeRateHz (0.5f), 0.894f, 0.001f);
    EXPECT_NEAR (Lfo::freeRateHz (0.764f), 5.74f, 0.01f);
    EXPECT_NEAR (Lfo::freeRateHz (1.0f), 30.01f, 0.01f);
    // Settings outside 0..1 give the same rate as the nearest end.
    EXPECT_NEAR (Lfo::freeRateHz (4.0f), 30.01f, 0.01f);
    EXPECT_NEAR (Lfo::freeRateHz (-1.0f), 0.015f, 1e-5f);

    struct Case
    {
        double bpm;
        float quarters, hz;
    };
    // The rate is bpm / 60 / quarters: 90 bpm and one quarter give 1.5 Hz. A length of zero must
    // give a finite 200 Hz.
    for (const Case c : {Case{120.0, 4.0f, 0.5f}, Case{120.0, 0.5f, 4.0f}, Case{120.0, 0.125f, 16.0f}, Case{120.0, 1.0f, 2.0f},
                         Case{90.0, 1.0f, 1.5f}, Case{120.0, 0.0f, 200.0f}})
        EXPECT_FLOAT_EQ (Lfo::syncedRateHz (c.bpm, c.quarters), c.hz) << c.bpm << " " << c.quarters;
}

TEST (Lfo, SyncedToTheTempoItCompletesOneCyclePerDivision)
{
    Lfo lfo;
    lfo.prepare (rate);
    lfo.set (Lfo::syncedRateHz (120.0, 1.0f), true, false, false, 0.0f, 1.0f); // a quarter: 0.5 s
    float out = 0.0f, previous = 0.0f;
    int wrapAt = -1;
    // The bound is a little over two expected cycles. If the phase never falls, wrapAt stays -1
    // and the final check fails instead of the loop running forever.
    for (int i = 0; i < 200000 && wrapAt < 0; ++i)
    {
        lfo.fill (&out, 1, 0.0f);
        if (lfo.phase < previous)
            wrapAt = i;
        previous = lfo.phase;
    }
    // The phase accumulates in float, which shortens a cycle of 96000 steps by about 0.1 %.
    EXPECT_NEAR (wrapAt, 96000, 0.003 * 96000);
}

TEST (Lfo, PhaseRunsOnAcrossSettingsAndRestartsOnReset)
{
    Lfo lfo;
    lfo.prepare (rate);
    lfo.set ((float) (rate / period), true, false, false, 0.0f, 1.0f);
    std::vector<float> out (50);
    lfo.fill (out.data(), 50, 0.0f);
    // Setting the parameters again must leave the phase at 50/200 = 0.25, or each parameter update
    // would restart the cycle.
    lfo.set ((float) (rate / period), true, false, false, 0.0f, 1.0f);
    EXPECT_NEAR (lfo.phase, 50.0f / period, 1e-5f);

    lfo.reset();
    EXPECT_EQ (lfo.phase, 0.0f);
    lfo.fill (out.data(), 1, 0.0f);
    EXPECT_NEAR (out[0], 1.0f / period, 1e-6f);
}
} // namespace
} // namespace vltn
