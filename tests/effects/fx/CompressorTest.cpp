/*
 * Compares the compressor's output with a static curve and envelope formulas computed
 * independently in double precision. The steady tests let a constant input settle and check the
 * level in dB, while the attack test follows the gain sample by sample. Audio is processed in
 * place and the envelope carries over between calls, so a test that needs a clean start creates
 * its own Compressor and calls prepare() before set() and process().
 */
#include "effects/fx/Compressor.h"

#include "effects/SlotParams.h"
#include "tests/support/Signals.h"
#include "tests/support/EffectRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vltn
{
namespace
{
constexpr double rate = 48000.0;

// The default makeup knob of 0.5 means 48 * 0.5 - 24 = 0 dB, so tests that leave it alone see only
// the gain reduction.
SlotParams compressorParams (float threshold, float ratio, float makeup = 0.5f, bool autoMakeup = false)
{
    SlotParams p;
    p.knobs[0] = threshold;
    p.knobs[1] = ratio;
    p.knobs[2] = 0.0f; // 0.1 ms attack
    p.knobs[3] = 0.5f;
    p.knobs[4] = makeup;
    p.s1 = autoMakeup;
    p.mix = 1.0f;
    return p;
}

/** Runs a constant input through the compressor long enough to settle; returns the last sample. */
float steadyOutput (const SlotParams& p, float level)
{
    Compressor c;
    c.prepare (rate);
    std::vector<float> l (480), r (480);
    for (int block = 0; block < 20; ++block)
    {
        // Refilled for every block because process() overwrites its input. Twenty blocks make 9600
        // samples, or 0.2 s.
        std::fill (l.begin(), l.end(), level);
        std::fill (r.begin(), r.end(), -0.5f * level); // the louder channel leads the envelope
        c.set (p);
        c.process (l.data(), r.data(), 480);
    }
    return l.back();
}

// Knob positions a (threshold), b (ratio) and e (makeup), with the input level in dB. With
// autoMakeup set, e must have no effect, which is why those rows use 0.9.
struct StaticCase
{
    const char* name;
    float a, b, e;
    bool autoMakeup;
    float inputDb;
};

TEST (Compressor, StaticCurveOfADcInput)
{
    // The square roots invert the ratio law 19 * b * b + 1: sqrt(3 / 19) gives 4 and sqrt(1 / 19)
    // gives 2.
    const StaticCase cases[] = {
        {"ratio 4 at -24 dB", 0.5f, std::sqrt (3.0f / 19.0f), 0.5f, false, -6.0f},
        {"ratio 20 at -48 dB", 0.0f, 1.0f, 0.5f, false, -12.0f},
        {"ratio 2 at -12 dB with +12 dB makeup", 0.75f, std::sqrt (1.0f / 19.0f), 0.75f, false, -1.0f},
        {"below the threshold only makeup", 0.5f, 1.0f, 0.25f, false, -30.0f},
        {"automatic makeup", 0.5f, std::sqrt (3.0f / 19.0f), 0.9f, true, -6.0f},
        {"automatic makeup at a 0 dB threshold is unity", 1.0f, 1.0f, 0.9f, true, -3.0f},
        {"ratio 1 is unity", 0.0f, 0.0f, 0.5f, false, -1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double threshold = 48.0 * c.a - 48.0;
        const double ratio = 19.0 * c.b * c.b + 1.0;
        const double makeupDb = c.autoMakeup ? -0.6 * threshold * (1.0 - 1.0 / ratio) : 48.0 * c.e - 24.0;
        const double over = std::max (0.0, (double) c.inputDb - threshold);
        // First row: -6 dB is 18 dB over the -24 dB threshold, ratio 4 removes 18 * 0.75 = 13.5
        // dB, and the result is -19.5 dB. Automatic makeup on the same setting adds 0.6 * 24 *
        // 0.75 = 10.8 dB, for -8.7 dB.
        const double expectedDb = c.inputDb - over * (1.0 - 1.0 / ratio) + makeupDb;

        const float in = (float) std::pow (10.0, c.inputDb / 20.0);
        const float out = steadyOutput (compressorParams (c.a, c.b, c.e, c.autoMakeup), in);
        // The follower settles to the level within float rounding; 0.001 dB covers it.
        EXPECT_NEAR (20.0 * std::log10 (out), expectedDb, 0.001);
    }
}

TEST (Compressor, RatioOneLeavesEveryLevelAlone)
{
    // The threshold is at its lowest, -48 dB, so nearly all of the noise lies above it. Only the
    // slope 1 - 1 / ratio = 0 keeps the gain at one.
    auto p = compressorParams (0.0f, 0.0f);
    p.knobs[2] = 0.5f;
    Compressor c;
    c.prepare (rate);
    auto l = test::noise (4800, 4, 1.0f), r = test::noise (4800, 8, 1.0f);
    const auto inL = l;
    c.set (p);
    c.process (l.data(), r.data(), 4800);
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_NEAR (l[i], inL[i], 1e-6f) << i;
}

TEST (Compressor, AttackFollowsItsTimeConstant)
{
    // A step from silence to full scale: the follower rises with the attack coefficient and the
    // gain follows the static curve of the follower's value.
    auto p = compressorParams (0.0f, 1.0f);
    p.knobs[2] = 0.5f; // 0.1 ms * 2000^0.5 = 4.47 ms
    Compressor c;
    c.prepare (rate);
    // The right channel is silent, so the envelope must come from the left one alone.
    std::vector<float> l (2400, 1.0f), r (2400, 0.0f);
    c.set (p);
    c.process (l.data(), r.data(), 2400);

    const double attack = 0.0001 * std::sqrt (2000.0);
    const double coef = 1.0 - std::exp (-1.0 / (rate * attack));
    double env = 0.0;
    for (size_t i = 0; i < l.size(); ++i)
    {
        // The envelope moves before the gain is computed, so the first sample is already reduced:
        // env is about 0.0046, or -46.7 dB, which is 1.3 dB over the threshold and gives a gain
        // near 0.86.
        env += (1.0 - env) * coef;
        const double levelDb = std::max (20.0 * std::log10 (std::max (env, 1e-6)), -100.0);
        const double reduction = levelDb > -48.0 ? (1.0 - 1.0 / 20.0) * (levelDb + 48.0) : 0.0;
        ASSERT_NEAR (l[i], std::pow (10.0, -reduction / 20.0), 1e-4) << i;
    }
}

TEST (Compressor, ReleaseLetsTheGainRecover)
{
    auto p = compressorParams (0.5f, 1.0f);
    p.knobs[3] = 0.0f; // 5 ms release
    Compressor c;
    c.prepare (rate);
    std::vector<float> l (4800, 1.0f), r (4800, 1.0f);
    c.set (p);
    c.process (l.data(), r.data(), 4800);
    // Full scale is 24 dB over the threshold and ratio 20 removes 22.8 dB, leaving about 0.07.
    EXPECT_LT (l.back(), 0.1f);

    // After 50 ms (ten time constants) at -40 dB the follower is below the threshold again.
    std::fill (l.begin(), l.end(), 0.01f);
    std::fill (r.begin(), r.end(), 0.01f);
    c.set (p);
    // This must be the same instance, since the high envelope left by the loud part is what has to
    // decay. With 0 dB makeup the gain returns to one and the output equals the input.
    c.process (l.data(), r.data(), 4800);
    EXPECT_NEAR (l.back(), 0.01f, 1e-6f);
}
} // namespace
} // namespace vltn
