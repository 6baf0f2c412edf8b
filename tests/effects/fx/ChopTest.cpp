#include "effects/fx/Chop.h"

#include "effects/SlotParams.h"
#include "tests/support/EffectRun.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace vltn
{
namespace
{
/** Depth 1, gate fully open, the shortest fade, one repeat per slice, full mix. */
SlotParams chopParams (float rate, int mode = Chop::stutter)
{
    SlotParams p;
    p.knobs[0] = rate;
    p.knobs[1] = 1.0f;
    p.knobs[2] = 1.0f;
    p.knobs[3] = 0.0f;
    p.knobs[4] = 0.0f;
    p.knobs[5] = 0.0f;
    p.sel = mode;
    p.mix = 1.0f;
    return p;
}

/** x[i] = i: the output then shows how far back each sample was read. */
std::vector<float> indexRamp (int n)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) i;
    return x;
}

std::vector<float> run (Chop& c, const SlotParams& p, std::vector<float> x, int block = 512)
{
    auto r = x;
    test::runInBlocks (c, p, x, r, block);
    return x;
}

std::unique_ptr<Chop> preparedChop (double sampleRate)
{
    auto c = std::make_unique<Chop>();
    c->prepare (sampleRate);
    return c;
}

TEST (Chop, SliceLengthFollowsRateTempoAndTriplet)
{
    struct Case
    {
        const char* name;
        double sampleRate, bpm;
        float rate;
        bool triplet;
        float expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"one beat", 48000.0, 120.0, 0.4f, false, 24000.0f},
        {"one beat triplet", 48000.0, 120.0, 0.4f, true, 16000.0f},
        {"four beats", 48000.0, 120.0, 0.0f, false, 96000.0f},
        {"an eighth of a beat at 44.1 kHz", 44100.0, 120.0, 1.0f, false, 2756.25f},
        {"a slow tempo is held to half the ring", 48000.0, 20.0, 0.0f, false, 262144.0f},
        {"a tempo beyond 300 counts as 300", 48000.0, 1000.0, 0.4f, false, 9600.0f},
        {"no tempo counts as 120", 48000.0, nan, 0.4f, false, 24000.0f},
        {"an endless tempo counts as 120", 48000.0, inf, 0.4f, false, 24000.0f},
        {"a zero tempo counts as 120", 48000.0, 0.0, 0.4f, false, 24000.0f},
        {"a negative tempo counts as 120", 48000.0, -90.0, 0.4f, false, 24000.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto chop = preparedChop (c.sampleRate);
        auto p = chopParams (c.rate);
        p.bpm = c.bpm;
        p.s2 = c.triplet;
        chop->set (p);
        EXPECT_FLOAT_EQ (chop->getSliceLength(), c.expected);
    }
}

TEST (Chop, StutterDelaysByOneSliceLessOneSample)
{
    // Slices of 3000 and 16000 samples (an eighth of a beat; a triplet beat) and 22050 at 44.1 kHz.
    struct Case
    {
        double sampleRate;
        float rate;
        bool triplet;
        int slice;
    };
    for (const auto c : {Case{48000.0, 1.0f, false, 3000}, Case{48000.0, 0.4f, true, 16000}, Case{44100.0, 0.4f, false, 22050}})
    {
        SCOPED_TRACE (c.slice);
        auto chop = preparedChop (c.sampleRate);
        auto p = chopParams (c.rate);
        p.s2 = c.triplet;
        p.knobs[4] = 1.0f; // eight repeats: the grid alone decides where repeats start
        const auto in = indexRamp (5 * c.slice);
        const auto out = run (*chop, p, in);

        for (int i = 0; i < c.slice; ++i)
            ASSERT_EQ (out[(size_t) i], in[(size_t) i]) << "the first slice plays dry, " << i;
        for (int i = c.slice; i < (int) in.size(); ++i)
        {
            const int intoSlice = (i - c.slice) % c.slice;
            const float late = in[(size_t) (i - (c.slice - 1))];
            if (intoSlice < 16)
            {
                // The fade-in: sample j of a repeat is (j + 1) / 16 of the way from dry to late.
                const float ramp = (float) (intoSlice + 1) / 16.0f;
                ASSERT_NEAR (out[(size_t) i], in[(size_t) i] + ramp * (late - in[(size_t) i]), 0.01f) << i;
            }
            else
            {
                ASSERT_EQ (out[(size_t) i], late) << i;
            }
        }
    }
}

TEST (Chop, GateClosesWithItsFade)
{
    // A constant input shows the gate's envelope: open for 5 % of a 24000-sample slice, then down
    // to silence over 16 samples.
    auto chop = preparedChop (48000.0);
    auto p = chopParams (0.4f);
    p.knobs[2] = 0.0f;
    const auto out = run (*chop, p, std::vector<float> (3 * 24000, 1.0f));
    for (int i = 0; i < 24000; ++i)
        ASSERT_EQ (out[(size_t) i], 1.0f) << i;
    for (int i = 24000; i < 72000; ++i)
    {
        const int j = (i - 24000) % 24000;
        const float expected = j <= 1200 ? 1.0f : std::max (0.0f, 1.0f - (float) (j - 1200) / 16.0f);
        ASSERT_NEAR (out[(size_t) i], expected, 1e-6f) << i;
    }
}

TEST (Chop, RepeatsKeepTheGridWhenTheSliceIsFractional)
{
    // 2756.25-sample slices at 44.1 kHz, two repeats each. Every slice boundary starts a repeat,
    // whether the second of a pair or the first of the next, so ten seconds hold 159 repeats
    // (the 160th boundary falls on the first sample after them) and no dry stretch after the first slice.
    auto chop = preparedChop (44100.0);
    auto p = chopParams (1.0f);
    p.knobs[4] = 1.0f / 7.0f;
    const auto in = indexRamp (441000);
    const auto out = run (*chop, p, in);

    const double lag = 2755.25; // one slice less the sample just written
    int repeatStarts = 0, drySamples = 0;
    for (size_t i = 2757; i < in.size(); ++i)
    {
        const double behind = (double) in[i] - (double) out[i];
        if (std::abs (behind - lag / 16.0) < 1.0)
            ++repeatStarts; // the first sample of a fade-in is a sixteenth of the way
        if (behind == 0.0)
            ++drySamples;
        ASSERT_TRUE (behind == 0.0 || std::abs (behind - lag) < 0.01 ||
                     std::abs (std::fmod (behind * 16.0 / lag + 0.5, 1.0) - 0.5) < 0.01)
            << i;
    }
    EXPECT_EQ (repeatStarts, 159);
    EXPECT_EQ (drySamples, 0);
}

TEST (Chop, FadeInStartsOnTheFirstSampleOfARepeat)
{
    // The last sample of a repeat is still fully wet; the next one is the first of the fade-in.
    auto chop = preparedChop (48000.0);
    auto p = chopParams (1.0f);
    p.knobs[4] = 1.0f;
    const auto in = test::noise (30000, 3, 0.5f);
    const auto out = run (*chop, p, in, 333);
    for (int boundary = 6000; boundary < 30000; boundary += 3000)
    {
        const auto before = (size_t) boundary - 1;
        EXPECT_NEAR (out[before], in[before - 2999], 1e-7f) << boundary;
        const auto first = (size_t) boundary;
        EXPECT_NEAR (out[first], in[first] + (in[first - 2999] - in[first]) / 16.0f, 1e-6f) << boundary;
    }
}

TEST (Chop, ReversePlaysTheLastSliceBackwards)
{
    auto chop = preparedChop (48000.0);
    const auto in = indexRamp (12000);
    const auto out = run (*chop, chopParams (1.0f, Chop::reversed), in);
    for (int start : {3000, 6000, 9000})
        for (int j = 16; j < 3000; ++j)
            ASSERT_EQ (out[(size_t) (start + j)], in[(size_t) (start - j)]) << start << " + " << j;
}

TEST (Chop, ShuffleReadsWholeSlicesBack)
{
    // 3000-sample slices: k = 87 slices fit in half the ring, so each group reads from 1 to 86
    // slices back. With a slice longer than a sixth of the ring it is always one slice back.
    struct Case
    {
        float rate;
        int slice;
        int most;
    };
    for (const auto c : {Case{1.0f, 3000, 86}, Case{0.0f, 96000, 1}})
    {
        SCOPED_TRACE (c.slice);
        auto chop = preparedChop (48000.0);
        // Start measuring once the ring holds half its length of history, so no read finds silence.
        const int first = 262144 / c.slice + 1;
        const auto in = indexRamp (c.slice * (first + 40));
        const auto out = run (*chop, chopParams (c.rate, Chop::shuffle), in);
        int distinct = 0, previous = -1;
        for (int s = first; s < first + 39; ++s)
        {
            const auto i = (size_t) (s * c.slice + c.slice / 2);
            const double back = (double) in[i] - (double) out[i] + 1.0;
            const int slices = (int) std::lround (back / c.slice);
            EXPECT_NEAR (back, slices * (double) c.slice, 1e-3) << s;
            EXPECT_GE (slices, 1);
            EXPECT_LE (slices, c.most);
            if (slices != previous)
                ++distinct;
            previous = slices;
        }
        if (c.most > 1)
        {
            EXPECT_GT (distinct, 10);
        }
    }
}

TEST (Chop, NoDepthKeepsItDry)
{
    auto chop = preparedChop (48000.0);
    auto p = chopParams (1.0f);
    p.knobs[1] = 0.0001f;
    const auto in = test::noise (12000, 8, 0.5f);
    EXPECT_EQ (run (*chop, p, in), in);
}
} // namespace
} // namespace vltn
