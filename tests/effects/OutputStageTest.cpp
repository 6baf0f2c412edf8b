#include "effects/OutputStage.h"

#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vltn
{
namespace
{
struct Stereo
{
    std::vector<float> left, right;
};

// The gain reached at sample k of a ramp from 1 to 0.5: a fresh stage sees zeros, then an impulse
// of 0.5 at k (below the clip), and with the DC blocker's memory empty the output is half the gain.
float gainAt (int k, double rate)
{
    OutputStage stage;
    stage.prepare (rate, 1.0f);
    stage.set (0.5f);
    std::vector<float> left ((size_t) k + 1, 0.0f);
    left[(size_t) k] = 0.5f;
    auto right = left;
    stage.process (left.data(), right.data(), k + 1);
    return 2.0f * left[(size_t) k];
}

TEST (OutputStage, GainRampsLinearlyOverTwentyMilliseconds)
{
    // 960 steps at 48 kHz; the ramp adds its step in float, and 480 additions drift by a few ulps.
    EXPECT_NEAR (gainAt (0, 48000.0), 1.0f - 0.5f / 960.0f, 1.0e-6f);
    EXPECT_NEAR (gainAt (479, 48000.0), 0.75f, 1.0e-5f);
    EXPECT_GT (gainAt (958, 48000.0), 0.5f);
    EXPECT_FLOAT_EQ (gainAt (959, 48000.0), 0.5f);
    EXPECT_FLOAT_EQ (gainAt (3000, 48000.0), 0.5f);
    EXPECT_FLOAT_EQ (gainAt (881, 44100.0), 0.5f); // floor (0.02 x 44100) = 882 steps
    EXPECT_GT (gainAt (880, 44100.0), 0.5f);
}

TEST (OutputStage, ResetEndsTheRampAtItsTarget)
{
    OutputStage stage;
    stage.prepare (48000.0, 1.0f);
    stage.set (0.25f);
    stage.reset();
    auto left = test::impulse (1), right = left;
    stage.process (left.data(), right.data(), 1);
    EXPECT_EQ (left[0], 0.25f);
}

TEST (OutputStage, SoftClipMeetsTheLineAtPointSevenAndNeverReachesOne)
{
    struct Case
    {
        float in, out, tolerance;
    };
    // 0.7 + 0.3 tanh (1) for a full-scale sample; tolerance for the float tanh.
    for (const auto& c : {Case{0.7f, 0.7f, 0.0f}, Case{-0.5f, -0.5f, 0.0f}, Case{1.0f, 0.92848f, 1.0e-5f},
                          Case{-1.0f, -0.92848f, 1.0e-5f}, Case{1.0e6f, 1.0f, 1.0e-6f}})
    {
        SCOPED_TRACE (c.in);
        OutputStage stage;
        stage.prepare (48000.0, 1.0f);
        std::vector<float> left{c.in}, right{-c.in};
        const float peak = stage.process (left.data(), right.data(), 1);
        EXPECT_NEAR (left[0], c.out, c.tolerance);
        EXPECT_NEAR (right[0], -c.out, c.tolerance);
        EXPECT_LE (std::abs (left[0]), 1.0f);
        EXPECT_EQ (peak, std::abs (left[0]));
    }
}

TEST (OutputStage, DcBlockerRemovesAConstantOffset)
{
    OutputStage stage;
    stage.prepare (48000.0, 1.0f);
    std::vector<float> left (48000, 0.5f), right (48000, -0.25f);
    stage.process (left.data(), right.data(), 48000);
    EXPECT_EQ (left[0], 0.5f);
    EXPECT_LT (std::abs (left.back()), 1.0e-6f); // 24 time constants of 2000 samples
    EXPECT_LT (std::abs (right.back()), 1.0e-6f);
}

TEST (OutputStage, SampleThatIsNotFiniteBecomesZeroAndTheNextRecovers)
{
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        OutputStage stage;
        stage.prepare (48000.0, 1.0f);
        std::vector<float> left{0.3f, bad, 0.2f}, right{0.3f, 0.1f, 0.2f};
        stage.process (left.data(), right.data(), 3);
        EXPECT_EQ (left[1], 0.0f);
        EXPECT_EQ (left[2], 0.2f); // the blocker's memory went with the bad sample
        EXPECT_TRUE (std::isfinite (right[1]));
    }
}

struct FadeCase
{
    double rate;
    int length;
};

class OutputStageFade : public testing::TestWithParam<FadeCase>
{
};

// The preset fade multiplies by a falling line (len - i) / len over 6 ms, then 0 for the rest of
// the block it ends in; the peak is the one before the fade.
TEST_P (OutputStageFade, FallsLinearlyOverSixMillisecondsAgainstAnUnfadedTwin)
{
    const auto [rate, len] = GetParam();
    OutputStage faded, twin;
    faded.prepare (rate, 1.0f);
    twin.prepare (rate, 1.0f);
    faded.startFade();
    EXPECT_EQ (faded.fadeTotal(), len);

    const int blockSize = len / 2 + 7; // the fade ends inside the second block
    const auto x = test::noise (2 * blockSize, 5u, 0.5f);
    int done = 0;
    for (int b = 0; b < 2; ++b)
    {
        Stereo a{{x.begin() + b * blockSize, x.begin() + (b + 1) * blockSize}, {}};
        a.right = a.left;
        Stereo t = a;
        const float peak = faded.process (a.left.data(), a.right.data(), blockSize);
        EXPECT_EQ (peak, twin.process (t.left.data(), t.right.data(), blockSize));
        for (int i = 0; i < blockSize; ++i)
        {
            const int s = done + i;
            const float gain = s < len ? (float) (len - s) / (float) len : 0.0f;
            ASSERT_EQ (a.left[(size_t) i], t.left[(size_t) i] * gain) << "sample " << s;
        }
        EXPECT_EQ (faded.fadeEnded(), b == 1);
        done += blockSize;
    }
    EXPECT_FALSE (faded.isFading());
}

INSTANTIATE_TEST_SUITE_P (Rates, OutputStageFade,
                          testing::Values (FadeCase{48000.0, 288}, FadeCase{44100.0, 265}, FadeCase{8000.0, 48}),
                          [] (const testing::TestParamInfo<FadeCase>& caseInfo)
                          { return std::to_string ((int) caseInfo.param.rate); });

TEST (OutputStage, CancelEndsAFadeAtOnce)
{
    OutputStage stage;
    stage.prepare (48000.0, 1.0f);
    stage.startFade();
    stage.cancelFade();
    EXPECT_FALSE (stage.isFading());
    std::vector<float> left{0.4f}, right{0.4f};
    stage.process (left.data(), right.data(), 1);
    EXPECT_EQ (left[0], 0.4f);
    EXPECT_FALSE (stage.fadeEnded());
}
} // namespace
} // namespace vltn
