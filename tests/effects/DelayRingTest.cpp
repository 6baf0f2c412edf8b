/*
 * Pushes known sequences into a ring buffer and reads them back at whole and fractional distances,
 * where distance 1 is the newest sample. Expected values come from a plain growing history, from
 * ramps whose values can be worked out by hand, or from a second ring. The tests also fix the
 * limits a distance is held to, the sizing rule, and what a clear leaves alone.
 */
#include "effects/DelayRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vltn
{
namespace
{
// Catmull-Rom through the samples 1 (xm) .. 4 (x2) back relative to position d, from a plain history.
double referenceCubic (const std::vector<float>& history, double d)
{
    // The whole part k picks the sample and f is the way towards the next older one. The position
    // must be at least 2, since back (0) would lie past the end of the history, and k + 2 may not
    // exceed the history's length.
    const int k = (int) d;
    const double f = d - k;
    auto back = [&] (int j) { return (double) history[history.size() - (size_t) j]; };
    const double xm = back (k - 1), x0 = back (k), x1 = back (k + 1), x2 = back (k + 2);
    const double c1 = 0.5 * (x1 - xm);
    const double c2 = xm - 2.5 * x0 + 2.0 * x1 - 0.5 * x2;
    const double c3 = 0.5 * (x2 - xm) + 1.5 * (x0 - x1);
    // At f = 0 this is x0 and at f = 1 the terms add up to x1, so the curve passes through the
    // stored samples.
    return ((c3 * f + c2) * f + c1) * f + x0;
}

TEST (DelayRing, SizesToThePowerOfTwoAboveCapacityPlusMargin)
{
    struct Case
    {
        int capacity, size;
    };
    // The margin is 16: 4080 + 16 = 4096 fits exactly, while 4081 + 16 = 4097 needs the next
    // power, 8192. A negative capacity counts as 0.
    for (const auto& c : {Case{0, 16}, Case{-5, 16}, Case{2400, 4096}, Case{4080, 4096}, Case{4081, 8192}, Case{4096, 8192},
                          Case{105600, 131072}})
    {
        DelayRing ring;
        ring.resize (c.capacity);
        EXPECT_EQ (ring.size, c.size) << "capacity " << c.capacity;
        // With a power-of-two size, an index can be wrapped by a bitwise and with size - 1.
        EXPECT_EQ (ring.mask, c.size - 1);
        EXPECT_EQ (ring.data.size(), (size_t) c.size);
        EXPECT_EQ (ring.write, 0);
    }
}

TEST (DelayRing, UnsizedRingHoldsSixteenZerosAndStaysInBounds)
{
    DelayRing ring;
    ASSERT_EQ (ring.data.size(), 16u);
    EXPECT_EQ (ring.readCubic (5.5f), 0.0f);
    // A hundred pushes go round the 16 slots six times, leaving 99 as the newest value at distance
    // 1 and 88 at distance 12.
    for (int i = 0; i < 100; ++i)
        ring.push ((float) i);
    EXPECT_EQ (ring.size, 16);
    EXPECT_EQ (ring.readCubic (1.0f), 99.0f);
    EXPECT_EQ (ring.readCubic (12.0f), 88.0f); // size - 4 is the farthest read
    EXPECT_EQ (ring.readCubic (1000.0f), 88.0f);
}

TEST (DelayRing, IntegerDistancesReturnTheStoredSampleExactly)
{
    DelayRing ring;
    ring.resize (64);
    std::vector<float> history;
    for (int i = 0; i < 200; ++i)
    {
        const float x = std::sin (0.37f * (float) i) + 0.01f * (float) i;
        ring.push (x);
        history.push_back (x);
    }
    // The capacity of 64 becomes 128 slots, so distances 1 to 124 are read. Equality is right here
    // because a zero fraction leaves just the stored sample.
    for (int d = 1; d <= ring.size - 4; ++d)
        EXPECT_EQ (ring.readCubic ((float) d), history[history.size() - (size_t) d]) << "d " << d;
}

TEST (DelayRing, DistancesAreHeldToTheRing)
{
    DelayRing ring;
    ring.resize (100);
    for (int i = 0; i < 300; ++i)
        ring.push ((float) i);
    // The lower limit is the newest sample, and a distance that is not a number lands there too.
    // The upper limit here is 128 - 4 = 124.
    EXPECT_EQ (ring.readCubic (0.25f), ring.readCubic (1.0f));
    EXPECT_EQ (ring.readCubic (-7.0f), ring.readCubic (1.0f));
    EXPECT_EQ (ring.readCubic (std::nanf ("")), ring.readCubic (1.0f));
    EXPECT_EQ (ring.readCubic (1.0e9f), ring.readCubic ((float) (ring.size - 4)));
    EXPECT_EQ (ring.readLinear (0.0f), ring.readLinear (1.0f));
    EXPECT_EQ (ring.readLinear (1.0e9f), ring.readLinear ((float) (ring.size - 4)));
}

TEST (DelayRing, FractionalCubicReadsMatchCatmullRom)
{
    DelayRing ring;
    ring.resize (40);
    std::vector<float> history;
    for (int i = 0; i < 90; ++i)
    {
        const float x = std::cos (0.9f * (float) i) * (1.0f + 0.1f * (float) (i % 7));
        ring.push (x);
        history.push_back (x);
    }
    // The list starts at 2 because the reference needs a newer neighbour, and its largest entry
    // stays below the limit of 64 - 4 = 60.
    for (float d : {2.0f, 2.25f, 3.5f, 7.75f, 17.125f, 40.5f, 52.0f})
        EXPECT_NEAR (ring.readCubic (d), referenceCubic (history, d), 1.0e-5) << "d " << d;
}

TEST (DelayRing, CubicReproducesARampBetweenSamples)
{
    DelayRing ring;
    ring.resize (32);
    for (int i = 0; i < 100; ++i)
        ring.push ((float) i);
    // The newest sample is 99 at d = 1; a ramp is read back exactly at any fraction.
    for (float d : {2.5f, 3.25f, 10.75f})
        EXPECT_NEAR (ring.readCubic (d), 100.0f - d, 1.0e-4f) << "d " << d;
}

TEST (DelayRing, ReadsUnderTwoSamplesIgnoreTheOldestSample)
{
    // The slot at the write index holds the oldest sample; a read between 1 and 2 samples back
    // must not depend on it.
    DelayRing quiet, loud;
    quiet.resize (0);
    loud.resize (0);
    // The sixteenth push puts 1000 in the last slot of one ring, and the fifteen pushes below
    // refill the others. Both rings then differ in that one slot alone.
    for (int i = 0; i < 16; ++i)
    {
        quiet.push (0.0f);
        loud.push (i == 15 ? 1000.0f : 0.0f);
    }
    for (float x : {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.2f, 1.4f, 1.6f, 1.8f, 2.0f, 2.2f, 2.4f, 2.6f, 2.8f, 3.0f})
    {
        quiet.push (x);
        loud.push (x);
    }
    // Confirms the setup: without the loud value at the write index, the comparisons below would
    // prove nothing.
    ASSERT_EQ (loud.data[(size_t) loud.write], 1000.0f);
    for (float d : {1.0f, 1.25f, 1.5f, 1.75f, 1.999f})
    {
        EXPECT_EQ (loud.readCubic (d), quiet.readCubic (d)) << "d " << d;
        // Between the two newest samples of a ramp the read stays between them.
        EXPECT_GE (loud.readCubic (d), 2.8f - 1.0e-5f);
        EXPECT_LE (loud.readCubic (d), 3.0f + 1.0e-5f);
    }
}

TEST (DelayRing, LinearReadInterpolatesTheTwoNeighbours)
{
    DelayRing ring;
    ring.resize (16);
    for (float x : {1.0f, 5.0f, -3.0f, 2.0f})
        ring.push (x);
    EXPECT_EQ (ring.readLinear (1.0f), 2.0f);
    // A quarter of the way from 2 to -3 gives 0.75; the next line reads halfway from -3 to 5,
    // which is 1.
    EXPECT_FLOAT_EQ (ring.readLinear (1.25f), 2.0f + 0.25f * (-3.0f - 2.0f));
    EXPECT_FLOAT_EQ (ring.readLinear (2.5f), -3.0f + 0.5f * (5.0f + 3.0f));
}

TEST (DelayRing, ClearZeroesAndKeepsTheSizeAndWriteIndex)
{
    DelayRing ring;
    ring.resize (100);
    for (int round = 0; round < 3; ++round) // a second clear, and pushes after it, behave alike
    {
        // The rounds push 50, 150 and 250 samples into 128 slots, so the later ones go all the way
        // round before the clear.
        for (int i = 0; i < 50 + 100 * round; ++i)
            ring.push (1.0f);
        const int write = ring.write;
        ring.clear();
        ring.clear();
        EXPECT_EQ (ring.size, 128);
        EXPECT_EQ (ring.write, write);
        for (float x : ring.data)
            ASSERT_EQ (x, 0.0f);
    }
}
} // namespace
} // namespace vltn
