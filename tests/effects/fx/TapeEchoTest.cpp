#include "effects/fx/TapeEcho.h"

#include "effects/SlotParams.h"
#include "tests/support/EffectContract.h"
#include "tests/support/EffectRun.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vltn
{
namespace
{
// A clean echo: no feedback, no wow, full wet.
SlotParams cleanEcho()
{
    SlotParams p;
    p.knobs[1] = 0.0f; // intensity
    p.knobs[2] = 0.0f; // wow
    p.knobs[4] = 0.0f; // spread
    p.mix = 1.0f;
    return p;
}

double zeroCrossingHz (const std::vector<float>& x, int from, int to, double sampleRate)
{
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
        if ((x[(size_t) i - 1] < 0.0f) != (x[(size_t) i] < 0.0f))
            ++crossings;
    return 0.5 * crossings * sampleRate / (to - from);
}

struct SyncCase
{
    const char* name;
    double sampleRate;
    double bpm;
    int division;
    float spread;
    int expectedLeft, expectedRight;
};

TEST (TapeEcho, SyncedEchoArrivesAtTheExactSampleOnEachChannel)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const SyncCase cases[] = {
        {"quarter at 120, spread 1", 48000.0, 120.0, 4, 1.0f, 24000, 32400},
        {"eighth at 120, 44.1 kHz", 44100.0, 120.0, 2, 0.0f, 11025, 11025},
        {"sixteenth at 240", 48000.0, 240.0, 0, 0.0f, 3000, 3000},
        {"index beyond the table is 1/1", 48000.0, 120.0, 12, 0.0f, 96000, 96000},
        {"tempo not a number counts as 120", 48000.0, nan, 4, 0.0f, 24000, 24000},
        {"tempo 0 counts as 120", 48000.0, 0.0, 4, 0.0f, 24000, 24000},
        {"negative tempo counts as 120", 48000.0, -90.0, 4, 0.0f, 24000, 24000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TapeEcho fx;
        fx.prepare (c.sampleRate);
        SlotParams p = cleanEcho();
        p.s1 = true;
        p.sel = c.division;
        p.bpm = c.bpm;
        p.knobs[4] = c.spread;
        fx.set (p);

        const auto onset = test::echoOnsets (fx, 100000);
        EXPECT_EQ (onset.left, c.expectedLeft);
        EXPECT_EQ (onset.right, c.expectedRight);
    }
}

TEST (TapeEcho, AfterResetTheEchoStartsAtTheNewTimeWithoutGliding)
{
    TapeEcho fx;
    fx.prepare (48000.0);
    SlotParams longTime = cleanEcho();
    longTime.knobs[0] = 1.0f; // 2 s
    fx.set (longTime);
    std::vector<float> noise = test::noise (4096, 7, 0.5f), other = noise;
    test::runInBlocks (fx, noise, other, 512);

    // The slot resets before it sets when the model changes.
    fx.reset();
    SlotParams synced = cleanEcho();
    synced.s1 = true;
    synced.sel = 4; // one beat: 0.5 s
    fx.set (synced);
    EXPECT_EQ (fx.currentDelaySamples (0), 24000.0);
    EXPECT_EQ (test::echoOnsets (fx, 30000).left, 24000);
}

TEST (TapeEcho, ATimeJumpGlidesAtThreeQuarterSamplesPerSample)
{
    const double rate = 48000.0;
    TapeEcho fx;
    fx.prepare (rate);
    SlotParams p = cleanEcho();
    p.knobs[0] = 0.0f; // 20 ms: 960 samples
    p.knobs[3] = 0.0f; // drive 1: nearly linear at this level
    fx.set (p);

    const int settle = 48000, glide = 48000;
    auto in = test::sine (settle + glide, 1000.0, rate, 0.1f);
    std::vector<float> left (in.begin(), in.begin() + settle), right = left;
    test::runInBlocks (fx, left, right, 480);
    EXPECT_EQ (fx.currentDelaySamples (0), 960.0);

    p.knobs[0] = 1.0f; // 2 s: 96000 samples
    fx.set (p);
    std::vector<float> dry (in.begin() + settle, in.end()), gl = dry, gr = dry;
    test::runInBlocks (fx, gl, gr, 480);

    // 95,040 samples to travel at 0.75 per sample: still in the slew after one second.
    EXPECT_EQ (fx.currentDelaySamples (0), 960.0 + 0.75 * glide);
    EXPECT_EQ (fx.currentDelaySamples (1), 960.0 + 0.75 * glide);

    // The head backs away at 0.75 samples per sample, so the echo plays at a quarter speed.
    const auto wet = test::wetOf (gl, dry);
    EXPECT_NEAR (zeroCrossingHz (wet, 4800, glide, rate), 250.0, 2.0);

    // The slew ends 937.5 samples short of the target (0.0008 of the distance reaches 0.75);
    // from there the approach is exponential.
    std::vector<float> silence (77000, 0.0f), other = silence;
    test::runInBlocks (fx, silence, other, 500);
    EXPECT_EQ (fx.currentDelaySamples (0), 960.0 + 0.75 * 125000.0);
    std::vector<float> more (15000, 0.0f), more2 = more;
    test::runInBlocks (fx, more, more2, 500);
    EXPECT_NEAR (fx.currentDelaySamples (0), 96000.0, 937.5 * std::pow (1.0 - 0.0008, 14000.0));
}

TEST (TapeEcho, FullFeedbackAtFullDriveStaysBoundedAndFinite)
{
    TapeEcho fx;
    fx.prepare (48000.0);
    SlotParams p;
    p.knobs[0] = 0.0f; // shortest time: the most passes
    p.knobs[1] = 1.0f; // feedback 0.95
    p.knobs[2] = 1.0f; // full wow
    p.knobs[3] = 1.0f; // drive 7
    p.knobs[5] = 1.0f; // input 1.5
    p.mix = 1.0f;
    fx.set (p);
    const auto in = test::noise (240000, 3, 1.0f);
    auto left = in, right = in;
    test::runInBlocks (fx, left, right, 256);
    const auto wet = test::wetOf (left, in);
    // Each pass is within 1/tanh(7) before the filters; the high-pass and the cubic read can
    // at most double that and add a quarter.
    EXPECT_LT (test::peak (wet.data(), (int) wet.size()), 2.5f);
    EXPECT_GT (test::peak (wet.data(), (int) wet.size()), 0.1f);

    // Settings that are not numbers read as 0 and leave the output finite.
    SlotParams bad;
    for (float& k : bad.knobs)
        k = std::numeric_limits<float>::quiet_NaN();
    bad.mix = 1.0f;
    bad.bpm = std::numeric_limits<double>::infinity();
    bad.s1 = true;
    fx.set (bad);
    auto l2 = in, r2 = in;
    test::runInBlocks (fx, l2, r2, 256);
    for (size_t i = 0; i < l2.size(); ++i)
        ASSERT_TRUE (std::isfinite (l2[i]) && std::isfinite (r2[i])) << i;
}

TEST (TapeEcho, ResetClearsTheTapeAndKeepsTheSettings)
{
    TapeEcho fx;
    fx.prepare (48000.0);
    SlotParams p = cleanEcho();
    p.s1 = true;
    p.sel = 4; // 0.5 s
    p.knobs[1] = 0.9f;
    fx.set (p);
    test::expectResetClearsTheEcho (fx, 30000, 15, 30000, 24000);
}

} // namespace
} // namespace vltn
