#include "effects/fx/Delay.h"

#include "tests/support/EffectRun.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vltn
{
namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

struct Settings
{
    float leftSeconds = 0.25f, rightSeconds = 0.25f, feedback = 0.0f, tone = 1.0f, lowCut = 0.0f;
    bool pingPong = false;
    float mix = 1.0f;
};

class DelayTest : public ::testing::Test
{
protected:
    void SetUp() override { delay.prepare (rate); }

    void apply (const Settings& s) { delay.set (s.leftSeconds, s.rightSeconds, s.feedback, s.tone, s.lowCut, s.pingPong, s.mix); }

    // Runs the whole buffers in blocks of 480 samples.
    static void run (Delay& d, std::vector<float>& left, std::vector<float>& right) { test::runInBlocks (d, left, right, 480); }

    void run (std::vector<float>& left, std::vector<float>& right) { run (delay, left, right); }

    // Fills a 0.3 s line with a second of ones at full wet; gives the last output sample.
    float fillWithOnes()
    {
        apply ({0.3f, 0.3f});
        std::vector<float> left (48000, 1.0f), right (48000, 1.0f);
        run (left, right);
        return left.back();
    }

    struct Stereo
    {
        std::vector<float> left, right;
    };

    // n samples of ones on both channels through one process call.
    Stereo processOnes (int n)
    {
        Stereo s{std::vector<float> ((size_t) n, 1.0f), std::vector<float> ((size_t) n, 1.0f)};
        delay.process (s.left.data(), s.right.data(), n);
        return s;
    }

    Delay delay;
};

TEST_F (DelayTest, EchoLandsOnTheSampleOfTheDelayTime)
{
    apply ({0.25f, 0.125f, 0.0f, 1.0f, 0.0f, false, 0.5f});
    auto left = test::impulse (30000);
    auto right = test::impulse (30000);
    run (left, right);
    // The tap is read before the sample is written, so a time of t samples lands on sample t.
    EXPECT_EQ (left[12000], 0.5f);
    EXPECT_EQ (right[6000], 0.5f);
    EXPECT_EQ (test::firstAbove (left.data() + 1, 29999), 11999);
    EXPECT_EQ (test::firstAbove (right.data() + 1, 29999), 5999);
    EXPECT_EQ (test::firstAbove (left.data() + 12001, 17999), -1); // no feedback, one echo
}

TEST_F (DelayTest, JumpCrossfadesWithEqualPowerOnDc)
{
    ASSERT_EQ (fillWithOnes(), 2.0f);

    apply ({0.32f, 0.32f}); // 20 ms: more than the 10 ms a glide may cover
    const auto [l2, r2] = processOnes (2400);
    // On a line full of ones both taps read 1, so the output is 1 + cos + sin of the position.
    for (int i = 0; i < 1440; ++i)
    {
        const double p = (double) i / 1440.0 * pi / 2.0;
        ASSERT_NEAR (l2[(size_t) i], 1.0 + std::cos (p) + std::sin (p), 2.0e-4) << "sample " << i;
        ASSERT_NEAR (r2[(size_t) i], 1.0 + std::cos (p) + std::sin (p), 2.0e-4) << "sample " << i;
    }
    EXPECT_NEAR (l2[720], 1.0 + std::sqrt (2.0), 1.0e-4);
    for (size_t i = 1441; i < l2.size(); ++i)
        ASSERT_EQ (l2[i], 2.0f) << "sample " << i;
}

TEST_F (DelayTest, SmallChangeGlidesWithoutCrossfade)
{
    fillWithOnes();
    apply ({0.305f, 0.305f});
    const auto out = processOnes (4800);
    for (float y : out.left)
        ASSERT_EQ (y, 2.0f); // any read of a line of ones is 1: no equal-power bump
}

TEST_F (DelayTest, JumpDuringACrossfadeIsCrossfadedAfterItAndLandsExactly)
{
    fillWithOnes();

    apply ({0.32f, 0.32f});
    processOnes (480);
    apply ({0.8f, 0.8f}); // arrives while the first crossfade runs
    const auto l = processOnes (2880).left;
    // The first crossfade ends 960 samples in; the second runs for the next 1440.
    EXPECT_NEAR (l[960 + 720], 1.0 + std::sqrt (2.0), 1.0e-3);
    for (size_t i = 960 + 1441; i < l.size(); ++i)
        ASSERT_EQ (l[i], 2.0f) << "sample " << i;

    // Silence from here: the last one leaves the 800 ms tap exactly 38400 samples later.
    std::vector<float> quietL (40000, 0.0f), quietR (40000, 0.0f);
    run (quietL, quietR);
    EXPECT_EQ (quietL[38399], 1.0f);
    EXPECT_EQ (quietL[38400], 0.0f);
}

TEST_F (DelayTest, ResetPlacesTheTimesAtTheirTargets)
{
    apply ({0.3f, 0.3f});
    std::vector<float> l (4800, 0.5f), r (4800, 0.5f);
    run (l, r);
    apply ({0.32f, 0.2f});
    delay.reset();
    auto left = test::impulse (20000);
    auto right = test::impulse (20000);
    run (left, right);
    EXPECT_EQ (left[15360], 1.0f);
    EXPECT_EQ (right[9600], 1.0f);
    EXPECT_EQ (test::firstAbove (left.data() + 1, 15359), -1);
}

TEST_F (DelayTest, RepeatsAreBandLimitedButTheFirstEchoIsNot)
{
    apply ({0.125f, 0.125f, 0.9f, 0.0f, 0.0f, false, 1.0f});
    delay.reset(); // feedback at its target from the first sample
    auto left = test::impulse (13000);
    auto right = std::vector<float> (13000, 0.0f);
    run (left, right);
    EXPECT_EQ (left[6000], 1.0f);
    // Second echo: the first one passed once through the 400 Hz low-pass and the 30 Hz high-pass.
    const double ct = 1.0 - std::exp (-2.0 * pi * 400.0 / rate);
    const double cl = 1.0 - std::exp (-2.0 * pi * 30.0 / rate);
    EXPECT_NEAR (left[12000], 0.9 * ct * (1.0 - cl), 1.0e-6);
    EXPECT_EQ (test::firstAbove (right.data(), 13000), -1);
}

TEST_F (DelayTest, PingPongAlternatesSides)
{
    apply ({0.125f, 0.125f, 0.9f, 1.0f, 0.0f, true, 1.0f});
    auto left = test::impulse (19000);
    std::vector<float> right (19000, 0.0f);
    run (left, right);
    // The first echo stays left; each repeat then crosses to the other side.
    EXPECT_EQ (left[6000], 1.0f);
    EXPECT_EQ (test::firstAbove (left.data() + 6001, 11999), -1);
    EXPECT_EQ (test::firstAbove (right.data(), 12000), -1);
    EXPECT_GT (std::abs (right[12000]), 0.5f);
    EXPECT_GT (std::abs (left[18000]), 0.4f);
    EXPECT_LT (std::abs (right[18000]), 0.01f); // only the low cut's slow tail is left there
}

TEST_F (DelayTest, MuteWithFeedbackKeepsTheLinesRunning)
{
    apply ({0.125f, 0.125f, 0.9f, 1.0f, 0.0f, false, 0.0f});
    auto left = test::impulse (13000);
    auto right = test::impulse (13000);
    const auto dry = left;
    run (left, right);
    EXPECT_EQ (left, dry); // heard nothing: the mix starts at 0 on the first set

    apply ({0.125f, 0.125f, 0.9f, 1.0f, 0.0f, false, 1.0f});
    std::vector<float> l (8000, 0.0f), r (8000, 0.0f);
    run (l, r);
    // The third pass of the impulse arrives at 18000, that is 5000 into this run.
    EXPECT_GT (test::peak (l.data() + 4990, 20), 0.5f);
}

TEST_F (DelayTest, SilentSettingsFreezeTheBlockAndTheState)
{
    Delay other;
    other.prepare (rate);
    const Settings loud{0.1f, 0.15f, 0.8f, 0.7f, 0.2f, true, 0.8f};
    const Settings silent{0.1f, 0.15f, 0.0f, 0.7f, 0.2f, true, 0.0f};
    auto in = test::noise (24000, 3u, 0.5f);
    auto inR = test::noise (24000, 4u, 0.5f);
    auto in2 = in, in2R = inR;
    apply (loud);
    other.set (loud.leftSeconds, loud.rightSeconds, loud.feedback, loud.tone, loud.lowCut, loud.pingPong, loud.mix);
    run (in, inR);
    run (other, in2, in2R);
    ASSERT_EQ (in, in2);

    // Mix and feedback fall below the floor within a second; both freeze at the same block.
    apply (silent);
    other.set (silent.leftSeconds, silent.rightSeconds, silent.feedback, silent.tone, silent.lowCut, silent.pingPong, silent.mix);
    std::vector<float> q1 (48000, 0.0f), q2 (48000, 0.0f), q3 (48000, 0.0f), q4 (48000, 0.0f);
    run (q1, q2);
    run (other, q3, q4);

    const auto noise = test::noise (4800, 9u, 0.7f);
    auto frozenL = noise, frozenR = noise;
    for (int block = 0; block < 5; ++block)
    {
        apply (silent);
        delay.process (frozenL.data(), frozenR.data(), 4800);
    }
    EXPECT_EQ (frozenL, noise);
    EXPECT_EQ (frozenR, noise);

    // The instance that sat frozen resumes exactly where the other one is.
    apply (loud);
    other.set (loud.leftSeconds, loud.rightSeconds, loud.feedback, loud.tone, loud.lowCut, loud.pingPong, loud.mix);
    auto a = test::noise (9600, 5u, 0.5f), aR = a, b = a, bR = a;
    run (a, aR);
    run (other, b, bR);
    EXPECT_EQ (a, b);
    EXPECT_EQ (aR, bR);
}

TEST_F (DelayTest, FeedbackAndTimesAreHeld)
{
    Delay held;
    held.prepare (rate);
    held.set (2.0f, 0.001f, 0.98f, 1.0f, 0.0f, false, 1.0f);
    apply ({9.0f, -1.0f, 5.0f, 1.0f, 0.0f, false, 1.0f});
    auto a = test::noise (120000, 6u), aR = a, b = a, bR = a;
    run (a, aR);
    run (held, b, bR);
    EXPECT_EQ (a, b);
    EXPECT_EQ (aR, bR);
}
} // namespace
} // namespace vltn
