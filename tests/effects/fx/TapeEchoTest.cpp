#include "effects/fx/TapeEcho.h"

#include "effects/SlotParams.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace vltn
{
namespace
{
static_assert (!std::is_polymorphic_v<TapeEcho>);
static_assert (std::is_same_v<decltype (&TapeEcho::prepare), void (TapeEcho::*) (double)>);
static_assert (std::is_same_v<decltype (&TapeEcho::reset), void (TapeEcho::*)()>);
static_assert (std::is_same_v<decltype (&TapeEcho::set), void (TapeEcho::*) (const SlotParams&)>);
static_assert (std::is_same_v<decltype (&TapeEcho::process), void (TapeEcho::*) (float*, float*, int)>);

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

void run (TapeEcho& fx, std::vector<float>& left, std::vector<float>& right, int block)
{
    const int n = (int) left.size();
    for (int i = 0; i < n; i += block)
        fx.process (left.data() + i, right.data() + i, std::min (block, n - i));
}

// The wet part of an added-wet output at mix 1.
std::vector<float> wetOf (const std::vector<float>& out, const std::vector<float>& in)
{
    std::vector<float> w (out.size());
    for (size_t i = 0; i < out.size(); ++i)
        w[i] = out[i] - in[i];
    return w;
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

        const int n = 100000;
        const auto in = test::impulse (n, 0);
        auto left = in, right = in;
        run (fx, left, right, 512);
        EXPECT_EQ (test::firstAbove (wetOf (left, in).data(), n), c.expectedLeft);
        EXPECT_EQ (test::firstAbove (wetOf (right, in).data(), n), c.expectedRight);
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
    run (fx, noise, other, 512);

    // The slot resets before it sets when the model changes.
    fx.reset();
    SlotParams synced = cleanEcho();
    synced.s1 = true;
    synced.sel = 4; // one beat: 0.5 s
    fx.set (synced);
    EXPECT_EQ (fx.currentDelaySamples (0), 24000.0);

    const int n = 30000;
    const auto in = test::impulse (n, 0);
    auto left = in, right = in;
    run (fx, left, right, 512);
    EXPECT_EQ (test::firstAbove (wetOf (left, in).data(), n), 24000);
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
    run (fx, left, right, 480);
    EXPECT_EQ (fx.currentDelaySamples (0), 960.0);

    p.knobs[0] = 1.0f; // 2 s: 96000 samples
    fx.set (p);
    std::vector<float> dry (in.begin() + settle, in.end()), gl = dry, gr = dry;
    run (fx, gl, gr, 480);

    // 95,040 samples to travel at 0.75 per sample: still in the slew after one second.
    EXPECT_EQ (fx.currentDelaySamples (0), 960.0 + 0.75 * glide);
    EXPECT_EQ (fx.currentDelaySamples (1), 960.0 + 0.75 * glide);

    // The head backs away at 0.75 samples per sample, so the echo plays at a quarter speed.
    const auto wet = wetOf (gl, dry);
    EXPECT_NEAR (zeroCrossingHz (wet, 4800, glide, rate), 250.0, 2.0);

    // The slew ends 937.5 samples short of the target (0.0008 of the distance reaches 0.75);
    // from there the approach is exponential.
    std::vector<float> silence (77000, 0.0f), other = silence;
    run (fx, silence, other, 500);
    EXPECT_EQ (fx.currentDelaySamples (0), 960.0 + 0.75 * 125000.0);
    std::vector<float> more (15000, 0.0f), more2 = more;
    run (fx, more, more2, 500);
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
    run (fx, left, right, 256);
    const auto wet = wetOf (left, in);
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
    run (fx, l2, r2, 256);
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
    auto noiseL = test::noise (30000, 15, 0.8f), noiseR = noiseL;
    run (fx, noiseL, noiseR, 512);

    fx.reset();
    const int n = 30000;
    const auto in = test::impulse (n, 0);
    auto left = in, right = in;
    run (fx, left, right, 512);
    EXPECT_EQ (test::firstAbove (wetOf (left, in).data(), n), 24000);
    EXPECT_EQ (test::firstAbove (wetOf (right, in).data(), n), 24000);
}

TEST (TapeEcho, BypassLeavesBuffersAndRingsUntouched)
{
    TapeEcho fx;
    fx.prepare (48000.0);
    SlotParams p = cleanEcho();
    p.knobs[0] = 0.0f;
    p.mix = 0.0001f;
    fx.set (p);
    const auto in = test::noise (4800, 11, 0.8f);
    auto left = in, right = in;
    run (fx, left, right, 512);
    EXPECT_EQ (0, std::memcmp (left.data(), in.data(), in.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (right.data(), in.data(), in.size() * sizeof (float)));
    fx.process (left.data(), right.data(), 0);

    // Nothing was recorded while bypassed: raising the mix plays silence.
    p.mix = 1.0f;
    fx.set (p);
    std::vector<float> quiet (4800, 0.0f), quiet2 = quiet;
    run (fx, quiet, quiet2, 512);
    EXPECT_EQ (test::peak (quiet.data(), 4800), 0.0f);
    EXPECT_EQ (test::peak (quiet2.data(), 4800), 0.0f);
}

TEST (TapeEcho, FreshInstancesAgreeAndBlockSplitsDoNotMatter)
{
    SlotParams p;
    p.knobs[0] = 0.1f;
    p.knobs[1] = 0.7f;
    p.knobs[2] = 0.8f;
    p.knobs[4] = 0.6f;
    p.mix = 0.7f;
    const auto inL = test::noise (20000, 21, 0.5f), inR = test::noise (20000, 22, 0.5f);

    auto render = [&] (int block)
    {
        TapeEcho fx;
        fx.prepare (44100.0);
        fx.set (p);
        std::vector<float> l = inL, r = inR;
        run (fx, l, r, block);
        l.insert (l.end(), r.begin(), r.end());
        return l;
    };
    const auto a = render (512);
    EXPECT_EQ (a, render (512));
    EXPECT_EQ (a, render (37));
    EXPECT_NE (a,
               [&]
               {
                   auto x = inL;
                   x.insert (x.end(), inR.begin(), inR.end());
                   return x;
               }());
}

TEST (TapeEcho, SetAndProcessAllocateNothing)
{
    TapeEcho fx;
    fx.prepare (48000.0);
    SlotParams p;
    p.mix = 0.8f;
    auto left = test::noise (2048, 5), right = test::noise (2048, 6);
    test::AllocationCounter counter;
    for (int b = 0; b < 4; ++b)
    {
        p.s1 = b % 2 == 1;
        p.knobs[0] = 0.25f * b;
        fx.set (p);
        fx.process (left.data() + 512 * b, right.data() + 512 * b, 512);
    }
    EXPECT_EQ (counter.count(), 0u);
}
} // namespace
} // namespace vltn
