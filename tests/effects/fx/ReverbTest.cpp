#include "effects/fx/Reverb.h"

#include "tests/support/EffectRun.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace vltn
{
namespace
{
constexpr double pi = 3.14159265358979323846;
// The chain from an impulse to the first wet sample (four allpasses, damping, output gain) scales
// by about 0.07, so a read weight above 1e-3 arrives well above this floor and one below 1e-5 (a
// fraction within a hair of an integer, which float rounding may cancel) well below it.
constexpr float arrivalFloor = 1.0e-6f;

struct Output
{
    std::vector<float> left, right;
};

Output render (Reverb& r, std::vector<float> left, std::vector<float> right, int block = 512)
{
    test::runInBlocks (r, left, right, block);
    return {left, right};
}

// Catmull-Rom weights of the neighbours d - 1, d, d + 1 samples back for a read at distance d.
void cubicWeights (double d, double& k, double (&w)[3])
{
    k = std::floor (d);
    const double f = d - k;
    w[0] = std::abs (-0.5 * f * (1.0 - f) * (1.0 - f));
    w[1] = std::abs (1.0 - 2.5 * f * f + 1.5 * f * f * f);
    w[2] = std::abs (0.5 * f + 2.0 * f * f - 1.5 * f * f * f);
}

// The nearest distance whose sample a cubic read at distance d weighs noticeably. Weights that
// float rounding may or may not cancel are reported, so every expected figure is unambiguous.
double nearestWeighed (double d, bool check)
{
    double k, w[3];
    cubicWeights (d, k, w);
    for (int j = 0; j < 3; ++j)
    {
        if (check)
        {
            EXPECT_TRUE (w[j] == 0.0 || w[j] > 1.0e-3 || w[j] < 1.0e-5) << "weight " << w[j] << " too close to call";
        }
        if (w[j] > 1.0e-4)
            return k - 1.0 + j;
    }
    return k + 2.0;
}

// First sample at which a read at distanceAt(i) weighs an input that became non-zero at sample `from`.
int firstTouch (int from, const std::function<double (int)>& distanceAt, int limit)
{
    for (int i = from; i < limit; ++i)
        if (i - from >= nearestWeighed (distanceAt (i), false))
        {
            nearestWeighed (distanceAt (i), true);
            nearestWeighed (distanceAt (i - 1), true);
            return i;
        }
    return -1;
}

struct Arrival
{
    int mode;
    double rate;
};

// First arrival of the network at the output (line 0) and the first sample at which line 1
// arrives, from the line lengths, predelay rules and modulation phases.
std::pair<int, int> expectedArrivals (int mode, double rate, float size)
{
    const double r = (float) (rate / 48000.0);
    // The predelay in samples, in float as the reverb computes it; a knob of 0 reads the current sample.
    float predelay = 0.0f * (float) rate + 1.0f;
    if (mode == 1)
        predelay = std::min (predelay, 0.004f * (float) rate + 1.0f);
    else if (mode == 2)
        predelay = predelay + 0.018f * (float) rate;
    else if (mode == 3)
        predelay = std::min (predelay, 0.002f * (float) rate + 1.0f);
    // Read after the write: the impulse at sample 0 sits at distance i + 1 at sample i.
    const int fromPredelay = (int) nearestWeighed (predelay, false) - 1;
    const double q = 0.55 + 0.45 * size;
    auto line = [&] (int j, double base)
    {
        const double inc = (0.13 + 0.07 * j) / rate;
        return firstTouch (
            fromPredelay,
            [&] (int i)
            {
                const double phase = 0.125 * j + (i + 1) * inc;
                return base * r * q + 3.0 * std::sin (2.0 * pi * phase);
            },
            100000);
    };
    return {line (0, 1153.0), line (1, 1523.0)};
}

TEST (Reverb, FirstArrivalAndMonoUntilTheSecondLinePerModeAndRate)
{
    for (int mode = 0; mode < 4; ++mode)
        for (double rate : {44100.0, 48000.0, 96000.0})
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + " at " + std::to_string (rate));
            Reverb reverb;
            reverb.prepare (rate);
            reverb.mode = mode;
            reverb.set (1.0f, 0.3f, 0.0f, 1.0f);
            const int n = (int) (0.2 * rate);
            const auto out = render (reverb, test::impulse (n), test::impulse (n));
            const auto [first, second] = expectedArrivals (mode, rate, 1.0f);
            ASSERT_GT (first, 0);
            EXPECT_EQ (test::firstAbove (out.left.data() + 1, n - 1, arrivalFloor) + 1, first);
            EXPECT_EQ (test::firstAbove (out.right.data() + 1, n - 1, arrivalFloor) + 1, first);
            // Until line 1 arrives both outputs carry line 0 alone (up to the unheard weights).
            for (int i = 0; i < second; ++i)
                ASSERT_NEAR (out.left[(size_t) i], out.right[(size_t) i], arrivalFloor) << "sample " << i;
            EXPECT_GT (std::abs (out.left[(size_t) second] - out.right[(size_t) second]), 1.0e-5f);
        }
}

TEST (Reverb, BlockBeforeAnySetAfterPrepareUsesTheDefaultSize)
{
    Reverb reverb;
    reverb.prepare (48000.0);
    reverb.set (1.0f, 0.3f, 0.0f, 1.0f);
    reverb.prepare (48000.0); // settings stay, the size is unknown again
    const auto out = render (reverb, test::impulse (4800), test::impulse (4800));
    const auto [first, second] = expectedArrivals (0, 48000.0, 0.5f);
    EXPECT_EQ (test::firstAbove (out.left.data() + 1, 4799, arrivalFloor) + 1, first);
}

TEST (Reverb, ModesScaleTheDampingCoefficient)
{
    // Room and plate share the predelay and the geometry, so their first arrivals differ only by
    // the damping coefficient: plate = 0.55 x room.
    auto firstWet = [] (int mode)
    {
        Reverb r;
        r.prepare (48000.0);
        r.mode = mode;
        r.set (0.7f, 0.5f, 0.0f, 1.0f);
        const auto out = render (r, test::impulse (4800), test::impulse (4800));
        const int at = test::firstAbove (out.left.data() + 1, 4799) + 1;
        return out.left[(size_t) at];
    };
    const double c = 1.0 - std::exp (-2.0 * pi * 18000.0 * std::pow (0.03, 0.5) / 48000.0);
    EXPECT_NEAR (firstWet (1) / firstWet (0), 0.55, 1.0e-4);
    EXPECT_LT (c, 1.0);
}

TEST (Reverb, HallTailRingsOnWhileSmallSpringDiesOut)
{
    auto tail = [] (int mode, float size)
    {
        Reverb r;
        r.prepare (48000.0);
        r.mode = mode;
        r.set (size, 0.0f, 0.0f, 1.0f);
        const auto out = render (r, test::impulse (96000), test::impulse (96000));
        return test::rms (out.left.data(), 72000, 96000);
    };
    EXPECT_GT (tail (2, 1.0f), 1.0e-3);
    EXPECT_LT (tail (3, 0.0f), 1.0e-9);
}

TEST (Reverb, FirstSetPlacesTheMixAtOnce)
{
    Reverb half, full;
    for (auto* r : {&half, &full})
        r->prepare (48000.0);
    half.set (0.5f, 0.2f, 0.0f, 0.5f);
    full.set (0.5f, 0.2f, 0.0f, 1.0f);
    const auto a = render (half, test::impulse (4800), test::impulse (4800));
    const auto b = render (full, test::impulse (4800), test::impulse (4800));
    for (size_t i = 1; i < a.left.size(); ++i)
        ASSERT_NEAR (a.left[i], 0.5f * b.left[i], 1.0e-7f + 1.0e-6f * std::abs (b.left[i])) << "sample " << i;
}

TEST (Reverb, LaterMixChangesRampWithTwentyMilliseconds)
{
    // The wet signal does not depend on the mix, so the ratio of the two wet parts is the ramp.
    Reverb steady, moving;
    for (auto* r : {&steady, &moving})
    {
        r->prepare (48000.0);
        r->set (0.6f, 0.2f, 0.0f, 1.0f);
    }
    const auto in = test::noise (4800, 41u, 0.5f);
    ASSERT_EQ (render (steady, in, in).left, render (moving, in, in).left);
    moving.set (0.6f, 0.2f, 0.0f, 0.5f);
    const auto more = test::noise (4800, 42u, 0.5f);
    const auto a = render (steady, more, more), b = render (moving, more, more);
    const double step = 1.0 - std::exp (-1.0 / (0.02 * 48000.0));
    for (size_t i = 0; i < more.size(); i += 97)
    {
        const double wetA = (double) a.left[i] - more[i], wetB = (double) b.left[i] - more[i];
        if (std::abs (wetA) < 1.0e-3)
            continue; // the ratio of two tiny numbers says nothing
        EXPECT_NEAR (wetB / wetA, 0.5 + 0.5 * std::pow (1.0 - step, (double) i + 1.0), 2.0e-3) << "sample " << i;
    }
}

TEST (Reverb, SilentMixFreezesTheTailAndResumesIt)
{
    Reverb a, b;
    for (auto* r : {&a, &b})
    {
        r->prepare (48000.0);
        r->mode = 2;
        r->set (0.9f, 0.2f, 0.05f, 1.0f);
    }
    const auto burst = test::noise (9600, 21u, 0.5f);
    ASSERT_EQ (render (a, burst, burst).left, render (b, burst, burst).left);

    // The ramped mix falls below the floor within 0.3 s; both stop at the same block.
    for (auto* r : {&a, &b})
        r->set (0.9f, 0.2f, 0.05f, 0.0f);
    const std::vector<float> quiet (14400, 0.0f);
    ASSERT_EQ (render (a, quiet, quiet).left, render (b, quiet, quiet).left);

    const auto noise = test::noise (4800, 22u, 0.5f);
    const auto frozen = render (a, noise, noise);
    EXPECT_EQ (frozen.left, noise);
    EXPECT_EQ (frozen.right, noise);

    for (auto* r : {&a, &b})
        r->set (0.9f, 0.2f, 0.05f, 1.0f);
    const auto ra = render (a, quiet, quiet), rb = render (b, quiet, quiet);
    EXPECT_EQ (ra.left, rb.left);
    EXPECT_EQ (ra.right, rb.right);
    EXPECT_GT (test::rms (ra.left.data(), 0, 4800), 1.0e-3); // the tail is still there
}
} // namespace
} // namespace vltn
