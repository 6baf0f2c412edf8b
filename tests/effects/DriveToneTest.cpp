/*
 * Tests a drive stage that runs gain, saturator, DC blocker, low shelf and high shelf in that
 * order, with its settings smoothed once per block. Short inputs are checked against hand-worked
 * values, and long ones against a double-precision model that has the same block logic. Further
 * tests cover the smoothing law, a change of sample rate, invalid targets and reset. In the stage
 * and in the model the first settings take effect at once, so a test that wants to see smoothing
 * has to set twice.
 */
#include "effects/DriveTone.h"

#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace vltn
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The whole stage written plainly in double precision.
struct ReferenceStage
{
    // The defaults are the identity filter.
    struct Coefs
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };

    // Computes both shelves from one set of formulas; sign flips the terms in which a high shelf
    // mirrors a low one. The slope is fixed at 0.9. At 0 dB A is 1, so numerator and denominator
    // match and the shelf passes the signal unchanged.
    static Coefs shelf (bool isLow, double rate, double hz, double gainDb)
    {
        const double A = std::pow (10.0, gainDb / 40.0), w = 2.0 * pi * hz / rate;
        const double c = std::cos (w), alpha = std::sin (w) / 2.0 * std::sqrt ((A + 1.0 / A) * (1.0 / 0.9 - 1.0) + 2.0);
        const double beta = 2.0 * std::sqrt (A) * alpha, sign = isLow ? 1.0 : -1.0;
        const double b0 = A * ((A + 1) - sign * (A - 1) * c + beta);
        const double b1 = sign * 2 * A * ((A - 1) - sign * (A + 1) * c);
        const double b2 = A * ((A + 1) - sign * (A - 1) * c - beta);
        const double a0 = (A + 1) + sign * (A - 1) * c + beta;
        const double a1 = -sign * 2 * ((A - 1) + sign * (A + 1) * c);
        const double a2 = (A + 1) + sign * (A - 1) * c - beta;
        return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
    }

    double rate = 48000.0;
    // The plain names are the smoothed values, the t names are their targets, and pre and post are
    // the gains reached at the end of the last block. Both gains are 1 at a drive of 0.
    double drive = 0, low = 0, high = 0, tDrive = 0, tLow = 0, tHigh = 0, pre = 1, post = 1;
    Coefs lo, hi;
    // The shelf gains for which lo and hi were last computed; a difference from the smoothed gains
    // starts a ramp.
    double lastLow = 0, lastHigh = 0;
    double state[2][4]{}; // per channel: low z1, z2, high z1, z2
    double dcIn[2]{}, dcOut[2]{};
    bool first = true;

    // Stores targets only, except on the first call, which puts every value in place so that the
    // stage does not fade in from zero.
    void set (double d, double l, double h)
    {
        tDrive = d;
        tLow = l;
        tHigh = h;
        if (first)
        {
            drive = d;
            low = l;
            high = h;
            // Full drive multiplies by 12 before the saturator and by 1/8 after it; half drive
            // gives 6.5 and 1/4.5.
            pre = 11 * d + 1;
            post = 1 / (7 * d + 1);
            lo = shelf (true, rate, 180, l);
            hi = shelf (false, rate, 3200, h);
            lastLow = l;
            lastHigh = h;
            first = false;
        }
    }

    static double step (const Coefs& c, double x, double* z)
    {
        const double y = c.b0 * x + z[0];
        // z[0] takes the old z[1], so it must be updated before the next line overwrites that
        // value.
        z[0] = c.b1 * x - c.a1 * y + z[1];
        z[1] = c.b2 * x - c.a2 * y;
        return y;
    }

    void process (float* left, float* right, int n)
    {
        // The share of the remaining distance covered in this block, from a time constant of 15
        // ms. A block of 480 samples at 48 kHz covers 1 - exp (-480 / 720) = 0.487, and an empty
        // block covers nothing.
        const double k = 1 - std::exp (-n / (0.015 * rate));
        for (double* v : {&drive, &low, &high})
        {
            const double t = v == &drive ? tDrive : v == &low ? tLow : tHigh;
            *v += (t - *v) * k;
            // Without this snap the value would go on creeping towards its target, and the shelves
            // would be ramped on block after block.
            if (std::abs (t - *v) < 0.0001)
                *v = t;
        }
        const double newPre = 11 * drive + 1, newPost = 1 / (7 * drive + 1);
        const bool moving = low != lastLow || high != lastHigh;
        // Copies are needed because lo and hi are overwritten on each sample of the ramp, while
        // the interpolation has to start from fixed ends.
        const Coefs loFrom = lo, hiFrom = hi;
        const Coefs loTo = shelf (true, rate, 180, low), hiTo = shelf (false, rate, 3200, high);
        auto lerp = [] (const Coefs& a, const Coefs& b, double t)
        {
            return Coefs{a.b0 + (b.b0 - a.b0) * t, a.b1 + (b.b1 - a.b1) * t, a.b2 + (b.b2 - a.b2) * t, a.a1 + (b.a1 - a.a1) * t,
                         a.a2 + (b.a2 - a.a2) * t};
        };
        for (int i = 0; i < n; ++i)
        {
            if (moving)
            {
                // Counting from i + 1 lands exactly on the new coefficients at the last sample, so
                // the next block can start from them.
                lo = lerp (loFrom, loTo, (i + 1.0) / n);
                hi = lerp (hiFrom, hiTo, (i + 1.0) / n);
            }
            // The gains count from i, unlike the shelves: the first sample still has the old gain,
            // and the new one is reached at the first sample of the next block.
            const double g = pre + (newPre - pre) * i / n, h = post + (newPost - post) * i / n;
            float* io[2] = {left, right};
            for (int ch = 0; ch < 2; ++ch)
            {
                // The saturator curve reaches exactly 1 at an input of 3, since 3 * 36 / 108 = 1.
                // The clamp stops there because the curve would rise past 1 beyond it.
                const double x = std::clamp ((double) io[ch][i] * g, -3.0, 3.0);
                const double y = x * (27 + x * x) / (27 + 9 * x * x) * h;
                // The DC blocker: the difference removes a constant level, and the 0.9995 feedback
                // keeps low frequencies from going with it.
                const double e = (y - dcIn[ch]) + 0.9995 * dcOut[ch];
                dcIn[ch] = y;
                dcOut[ch] = e;
                io[ch][i] = (float) step (hi, step (lo, e, state[ch]), state[ch] + 2);
            }
        }
        pre = newPre;
        post = newPost;
        // The snap above can change a gain even in an empty block. Leaving the last gains alone
        // keeps that change pending for the next block that has samples to ramp over.
        if (n > 0)
        {
            lastLow = low;
            lastHigh = high;
        }
    }
};

// The stage returned has no targets yet, so the caller's first set applies without smoothing.
DriveTone prepared (double rate = 48000.0)
{
    DriveTone stage;
    stage.prepare (rate);
    return stage;
}

TEST (DriveTone, NeutralSettingsGiveTheSaturatorThroughTheDcBlocker)
{
    auto stage = prepared();
    stage.set (0.0f, 0.0f, 0.0f);
    std::vector<float> left{0.5f, 0.5f, -0.25f, 0.0f}, right{0.0f, 0.1f, 0.2f, 0.3f};
    const auto inL = left, inR = right;
    stage.process (left.data(), right.data(), 4);
    // Runs the saturator and the DC blocker from the first sample up to the one asked for, as the
    // blocker's output depends on all earlier input.
    auto expected = [] (const std::vector<float>& in, size_t upTo)
    {
        double prevIn = 0, prevOut = 0, e = 0;
        for (size_t i = 0; i <= upTo; ++i)
        {
            const double x = in[i], y = x * (27 + x * x) / (27 + 9 * x * x);
            e = (y - prevIn) + 0.9995 * prevOut;
            prevIn = y;
            prevOut = e;
        }
        return e;
    };
    // 0 dB shelves are exact identities, so only float rounding separates the two.
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_NEAR (left[i], expected (inL, i), 2.0e-7) << "sample " << i;
        EXPECT_NEAR (right[i], expected (inR, i), 2.0e-7) << "sample " << i;
    }
    // The first sample meets an empty DC blocker and leaves it unchanged: 0.5 * 27.25 / 29.25 =
    // 0.4658.
    EXPECT_NEAR (left[0], 0.5 * 27.25 / 29.25, 1.0e-7);
}

TEST (DriveTone, FullDriveSaturatesAtAnEighth)
{
    // The gain of 12 takes even the smallest of these inputs to 0.25 * 12 = 3, the clamp, so all
    // of them give 1/8. Each needs a new stage, because an earlier sample in the DC blocker would
    // shift the result.
    for (float in : {0.25f, 0.5f, 1.0f, 40.0f})
    {
        auto stage = prepared();
        stage.set (1.0f, 0.0f, 0.0f);
        float l = in, r = -in;
        stage.process (&l, &r, 1);
        EXPECT_NEAR (l, 3.0 * 36.0 / 108.0 / 8.0, 1.0e-7) << "input " << in;
        EXPECT_NEAR (r, -0.125, 1.0e-7) << "input " << in;
    }
    auto stage = prepared();
    stage.set (1.0f, 0.0f, 0.0f);
    float l = 0.1f, r = 0.0f;
    stage.process (&l, &r, 1);
    // An input below the clamp: 0.1 * 12 = 1.2, whose square is 1.44, gives about 0.107.
    EXPECT_NEAR (l, 1.2 * (27 + 1.44) / (27 + 12.96) / 8.0, 1.0e-6);
}

TEST (DriveTone, DriveTargetIsClamped)
{
    for (auto [given, same] : {std::pair{3.0f, 1.0f}, {-2.0f, 0.0f}})
    {
        auto a = prepared();
        auto b = prepared();
        a.set (given, 4.0f, -3.0f);
        b.set (same, 4.0f, -3.0f);
        // Noise is used so that any difference in gain would show up in the samples.
        auto la = test::noise (2048, 1u), ra = la, lb = la, rb = la;
        a.process (la.data(), ra.data(), 2048);
        b.process (lb.data(), rb.data(), 2048);
        EXPECT_EQ (la, lb) << "drive " << given;
        EXPECT_EQ (a.smoothedDrive(), same);
    }
}

TEST (DriveTone, ShelvesHaveTheirGainsAtTheEnds)
{
    for (float gain : {-12.0f, -6.0f, 6.0f, 12.0f})
    {
        const auto low = DriveTone::Shelf::lowShelfCoefs (48000.0, 180.0f, gain);
        const auto high = DriveTone::Shelf::highShelfCoefs (48000.0, 3200.0f, gain);
        auto db = [] (const DriveTone::Shelf& s, double hz)
        {
            // At 0 Hz z is 1 and at 24000 Hz it is -1, the two ends of the band, where a shelf has
            // either its full gain or none.
            const auto z = std::polar (1.0, -2.0 * pi * hz / 48000.0);
            return 20.0 * std::log10 (std::abs (((double) s.b0 + (double) s.b1 * z + (double) s.b2 * z * z) /
                                                (1.0 + (double) s.a1 * z + (double) s.a2 * z * z)));
        };
        // Float coefficients of a 180 Hz section at 48 kHz shift its DC gain by a few thousandths of a dB.
        EXPECT_NEAR (db (low, 0.0), gain, 0.01);
        EXPECT_NEAR (db (low, 24000.0), 0.0, 0.01);
        EXPECT_NEAR (db (high, 0.0), 0.0, 0.01);
        EXPECT_NEAR (db (high, 24000.0), gain, 0.01);

        const auto ref = ReferenceStage::shelf (true, 48000.0, 180.0, gain);
        EXPECT_NEAR (low.b0, ref.b0, 1.0e-6);
        EXPECT_NEAR (low.b1, ref.b1, 1.0e-6);
        EXPECT_NEAR (low.b2, ref.b2, 1.0e-6);
        EXPECT_NEAR (low.a1, ref.a1, 1.0e-6);
        EXPECT_NEAR (low.a2, ref.a2, 1.0e-6);
        // The member function must store the same coefficients that the static one returns.
        DriveTone::Shelf member;
        member.highShelf (48000.0, 3200.0f, gain);
        EXPECT_EQ (member.b0, high.b0);
        EXPECT_EQ (member.a2, high.a2);
    }
}

TEST (DriveTone, GainsFollowTheFifteenMillisecondLawBlockByBlock)
{
    auto stage = prepared();
    // This uses up the first, unsmoothed set; the change to 12 and -6 dB below is then a real
    // move.
    stage.set (0.0f, 0.0f, 0.0f);
    std::vector<float> l (480, 0.0f), r (480, 0.0f);
    stage.process (l.data(), r.data(), 480);
    stage.set (0.0f, 12.0f, -6.0f);
    const double k = 1.0 - std::exp (-480.0 / (0.015 * 48000.0));
    int blocksTo99 = 0;
    for (int block = 1; block <= 20; ++block)
    {
        stage.process (l.data(), r.data(), 480);
        const double remaining = std::pow (1.0 - k, block);
        // Beyond this point the value has snapped and no longer follows the exponential. With 12
        // dB to go that happens at block 18, as 12 * exp (-12) is below 0.0001, so twenty blocks
        // are enough.
        if (12.0 * remaining >= 0.0001)
        {
            EXPECT_NEAR (stage.smoothedLowDb(), 12.0 * (1.0 - remaining), 1.0e-4) << "block " << block;
            EXPECT_NEAR (stage.smoothedHighDb(), -6.0 * (1.0 - remaining), 1.0e-4) << "block " << block;
        }
        // Each block leaves exp (-2/3) of the distance: 1.8 percent remains after six blocks and
        // 0.94 percent after seven.
        if (blocksTo99 == 0 && stage.smoothedLowDb() >= 0.99f * 12.0f)
            blocksTo99 = block;
    }
    EXPECT_EQ (stage.smoothedLowDb(), 12.0f); // snapped
    EXPECT_EQ (blocksTo99, 7);                // 70 ms of 10 ms blocks: 4.6 time constants
}

TEST (DriveTone, MatchesThePlainStageWhileEverythingMoves)
{
    auto stage = prepared (44100.0);
    ReferenceStage ref;
    ref.rate = 44100.0;
    const auto noise = test::noise (44100, 5u, 0.8f);
    auto l = noise, r = test::sine (44100, 97.0, 44100.0, 0.6f);
    auto rl = l, rr = r;
    struct Step
    {
        int n;
        float drive, low, high;
    };
    // The sizes include a single sample, where the whole shelf ramp falls into one step, and an
    // empty block, which brings new targets but no time to move. One pass uses 3517 samples, so
    // four passes stay well within the buffers.
    const Step steps[] = {{512, 0.2f, 0.0f, 0.0f}, {256, 0.9f, 12.0f, -12.0f}, {1, 0.9f, 12.0f, -12.0f},
                          {0, 0.1f, -4.0f, 7.0f},  {700, 0.1f, -4.0f, 7.0f},   {2048, 0.5f, 3.0f, 3.0f}};
    size_t at = 0;
    for (int pass = 0; pass < 4; ++pass)
        for (const auto& s : steps)
        {
            stage.set (s.drive, s.low, s.high);
            ref.set (s.drive, s.low, s.high);
            stage.process (l.data() + at, r.data() + at, s.n);
            ref.process (rl.data() + at, rr.data() + at, s.n);
            at += (size_t) s.n;
        }
    // Float against double: the 180 Hz shelf's poles sit close to z = 1, where float coefficients
    // and states drift by up to about 1e-4 of the signal's scale (here below 1).
    for (size_t i = 0; i < at; ++i)
    {
        ASSERT_NEAR (l[i], rl[i], 2.0e-4) << "sample " << i;
        ASSERT_NEAR (r[i], rr[i], 2.0e-4) << "sample " << i;
    }
}

TEST (DriveTone, BlockAfterPrepareRecomputesShelvesEvenAfterAnEmptyBlock)
{
    for (bool emptyBlockFirst : {false, true})
    {
        SCOPED_TRACE (emptyBlockFirst ? "with an empty block" : "without");
        // This stage receives its settings at 48 kHz and is then prepared for another rate without
        // a new set.
        auto moved = prepared (48000.0);
        moved.set (0.0f, 12.0f, -9.0f);
        moved.prepare (96000.0); // settings stay; the shelves must follow the new rate
        float none = 0.0f;
        if (emptyBlockFirst)
            moved.process (&none, &none, 0);
        // Silence gives the stage one block in which to bring its shelves to the new rate. The
        // reset then clears the memories, so the comparison with a fresh stage can be exact.
        std::vector<float> warm (256, 0.0f);
        moved.process (warm.data(), warm.data(), 256);
        moved.reset();

        auto fresh = prepared (96000.0);
        fresh.set (0.0f, 12.0f, -9.0f);
        auto a = test::noise (4096, 2u), ar = a, b = a, br = a;
        moved.process (a.data(), ar.data(), 4096);
        fresh.process (b.data(), br.data(), 4096);
        EXPECT_EQ (a, b);
        EXPECT_EQ (ar, br);
    }
}

TEST (DriveTone, TargetsThatAreNotNumbersAreIgnored)
{
    auto stage = prepared();
    stage.set (0.4f, 6.0f, -6.0f);
    // Each bad value must leave the earlier target in place. The high gain has no check of its
    // own, but an infinite one would show in the finite-output loop below.
    stage.set (std::nanf (""), std::nanf (""), INFINITY);
    auto l = test::noise (4800, 3u), r = l;
    stage.process (l.data(), r.data(), 4800);
    EXPECT_EQ (stage.smoothedDrive(), 0.4f);
    EXPECT_EQ (stage.smoothedLowDb(), 6.0f);
    for (float x : l)
        ASSERT_TRUE (std::isfinite (x));
}

TEST (DriveTone, ResetClearsTheMemoriesOnly)
{
    auto a = prepared();
    auto b = prepared();
    a.set (0.7f, 5.0f, 2.0f);
    b.set (0.7f, 5.0f, 2.0f);
    auto x = test::noise (2048, 4u), xr = x;
    a.process (x.data(), xr.data(), 2048);
    a.reset();
    auto l = test::impulse (1024), r = l, l2 = l, r2 = l;
    // Stage a is not set again after the reset, so matching the unused stage b shows that its
    // settings survived while the noise left no trace.
    a.process (l.data(), r.data(), 1024);
    b.process (l2.data(), r2.data(), 1024);
    EXPECT_EQ (l, l2);
}
} // namespace
} // namespace vltn
