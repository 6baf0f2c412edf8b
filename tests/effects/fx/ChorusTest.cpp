/*
 * Feeds impulses, constants, ramps and noise through a chorus at 48 kHz and checks its two modes,
 * classic and jun6, against values worked out by hand or against a second instance. A test
 * prepares an instance, picks the mode, applies settings and then renders; delay lines, sweep
 * phase and smoothing carry over from one render to the next, which the reset and freeze tests
 * rely on. Depth 0 holds the taps still so that single samples can be predicted, while ramps turn
 * a moving delay into a readable level.
 */
#include "effects/fx/Chorus.h"

#include "tests/support/EffectRun.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vltn
{
namespace
{
constexpr double rate = 48000.0;

// Settings for the classic mode: rate in Hz, depth and delay in ms. The tests fill it with
// positional braces, so reordering the fields would silently change their meaning; fields left out
// of a list keep the defaults here.
struct Classic
{
    float rate = 0.8f, depth = 2.0f, delay = 7.0f, feedback = 0.0f;
    int voices = 2;
    bool triangle = false, stereo = true;
    float mix = 0.5f;
};

void apply (Chorus& c, const Classic& s)
{
    c.mode = Chorus::classic;
    c.set (s.rate, s.depth, s.delay, s.feedback, s.voices, s.triangle, s.stereo, s.mix);
}

struct Output
{
    std::vector<float> left, right;
};

// Takes both channels by value because the chorus overwrites its buffers; the caller's input stays
// intact for comparison. A second call on the same instance continues the signal where the first
// one stopped.
Output render (Chorus& c, std::vector<float> left, std::vector<float> right)
{
    test::runInBlocks (c, left, right, 256);
    return {left, right};
}

Chorus prepared()
{
    Chorus c;
    c.prepare (rate);
    return c;
}

// With depth 0 and one voice the tap stands still, so the output is the scaled dry impulse
// followed by the smoothed echo. The right input is silent and must stay so, as the classic mode
// keeps the channels' lines apart.
TEST (Chorus, ClassicTapAndWetSmoothingOnAnImpulse)
{
    auto c = prepared();
    apply (c, {1.0f, 0.0f, 10.0f, 0.0f, 1, false, true, 0.5f});
    const auto out = render (c, test::impulse (1000), std::vector<float> (1000, 0.0f));
    // The write comes before the read, so 10 ms (480 samples) back lands on sample 479.
    EXPECT_EQ (out.left[0], 0.75f); // half-dry: 1 - mix / 2
    // The search skips the dry impulse at sample 0, so index 478 here means sample 479.
    EXPECT_EQ (test::firstAbove (out.left.data() + 1, 999), 478);
    EXPECT_FLOAT_EQ (out.left[479], 0.62f * 0.5f);
    // One sample after the impulse the smoother keeps 0.38 of its value: 0.62 * 0.38 = 0.2356,
    // then times the mix of 0.5.
    EXPECT_FLOAT_EQ (out.left[480], (0.62f - 0.62f * 0.62f) * 0.5f);
    EXPECT_EQ (test::firstAbove (out.right.data(), 1000), -1);
}

// Three voices must together have a gain of 1, or the level would not match. The longest tap is 8
// + 3 = 11 ms, 528 samples, so the line is long full after 4800. A mix of 0.6 gives 0.7 dry plus
// 0.6 wet, 1.3.
TEST (Chorus, HalfDryLawOnDc)
{
    for (float mix : {0.25f, 0.6f, 1.0f})
    {
        auto c = prepared();
        apply (c, {1.3f, 3.0f, 8.0f, 0.0f, 3, true, true, mix});
        const auto out = render (c, std::vector<float> (4800, 1.0f), std::vector<float> (4800, 1.0f));
        // Once the line is full of ones every tap reads 1: dry 1 - mix / 2 plus wet mix.
        EXPECT_NEAR (out.left.back(), 1.0f + mix / 2.0f, 1.0e-5f) << "mix " << mix;
        EXPECT_NEAR (out.right.back(), 1.0f + mix / 2.0f, 1.0e-5f) << "mix " << mix;
    }
}

// Each case runs an out-of-range setting and its expected in-range equivalent on the same noise.
// Exact equality of the outputs shows that both end up as the same setting, without reading any
// internal value.
TEST (Chorus, SettingsAreHeldToTheirRanges)
{
    struct Case
    {
        const char* what;
        Classic given, same;
    };
    // Builds a default setting with one field changed, so that the two sides of a case differ in
    // that field alone.
    auto with = [] (auto change)
    {
        Classic s;
        change (s);
        return s;
    };
    // Depth may not exceed the delay less 0.4 ms, nor 10 ms. A delay of 0.5 is first raised to
    // 0.6, which leaves a depth of 0.2; writing 0.2f instead would round differently and break the
    // exact comparison.
    const Case cases[] = {
        // 0.6 - 0.4 ms in float, as the limit is computed
        {"short delay raised, depth limited", {0.8f, 5.0f, 0.5f}, {0.8f, 0.6f - 0.4f, 0.6f}},
        {"long delay and depth", {0.8f, 12.0f, 25.0f}, {0.8f, 10.0f, 20.0f}},
        {"depth negative", {0.8f, -3.0f, 7.0f}, {0.8f, 0.0f, 7.0f}},
        {"voices 0", with ([] (Classic& s) { s.voices = 0; }), with ([] (Classic& s) { s.voices = 1; })},
        {"voices 7", with ([] (Classic& s) { s.voices = 7; }), with ([] (Classic& s) { s.voices = 3; })},
        {"fast rate", with ([] (Classic& s) { s.rate = 100.0f; }), with ([] (Classic& s) { s.rate = 20.0f; })},
        {"zero rate", with ([] (Classic& s) { s.rate = 0.0f; }), with ([] (Classic& s) { s.rate = 0.01f; })},
        {"feedback", with ([] (Classic& s) { s.feedback = 2.0f; }), with ([] (Classic& s) { s.feedback = 0.95f; })},
        {"mix", with ([] (Classic& s) { s.mix = 3.0f; }), with ([] (Classic& s) { s.mix = 1.0f; })},
    };
    const auto in = test::noise (6000, 7u, 0.5f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto a = prepared();
        auto b = prepared();
        apply (a, c.given);
        apply (b, c.same);
        const auto oa = render (a, in, in);
        const auto ob = render (b, in, in);
        EXPECT_EQ (oa.left, ob.left);
        EXPECT_EQ (oa.right, ob.right);
    }
}

TEST (Chorus, MonoSweepSharesTheWetSignalAndStereoSplitsIt)
{
    const auto in = test::noise (9600, 8u, 0.5f);
    auto mono = prepared();
    apply (mono, {1.1f, 3.0f, 6.0f, 0.3f, 2, false, false, 0.7f});
    const auto m = render (mono, in, in);
    EXPECT_EQ (m.left, m.right);

    // Different inputs: the wet parts still agree.
    auto mono2 = prepared();
    // At a mix of 0.7 the dry gain is 1 - 0.35 = 0.65. Subtracting each channel's own dry part
    // leaves the wet signal, which has to be common to both sides even though the inputs differ.
    apply (mono2, {1.1f, 3.0f, 6.0f, 0.3f, 2, false, false, 0.7f});
    const auto inR = test::noise (9600, 9u, 0.5f);
    const auto d = render (mono2, in, inR);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR (d.left[i] - in[i] * 0.65f, d.right[i] - inR[i] * 0.65f, 1.0e-6f) << "sample " << i;

    auto wide = prepared();
    apply (wide, {1.1f, 3.0f, 6.0f, 0.3f, 2, false, true, 0.7f});
    const auto w = render (wide, in, in);
    EXPECT_NE (w.left, w.right);
}

TEST (Chorus, StereoSweepRunsAQuarterCycleAheadOnTheRight)
{
    // On a ramp the cubic read is exact, so the wet signal tells the delay of each tap: the read
    // d samples back (written first) is the ramp at i + 1 - d, and the 0.62 smoothing lags a ramp
    // of slope a by a * 0.38 / 0.62.
    auto c = prepared();
    // Rate 1 Hz, depth 2 ms around 6 ms: the delay moves between 192 and 384 samples. Starting the
    // checks at sample 1000 keeps every read on the ramp and lets the smoothing settle.
    apply (c, {1.0f, 2.0f, 6.0f, 0.0f, 1, false, true, 0.5f});
    const float a = 1.0e-4f;
    std::vector<float> ramp (9600);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = a * (float) i;
    const auto out = render (c, ramp, ramp);
    const double s = 48.0, inc = 1.0 / 48000.0;
    for (size_t i = 1000; i < ramp.size(); i += 101)
    {
        // The phase is one step ahead of the sample index because it advances before the read.
        const double phase = (double) (i + 1) * inc;
        for (int ch = 0; ch < 2; ++ch)
        {
            const double y = ch == 0 ? out.left[i] : out.right[i];
            const double wet = (y - ramp[i] * 0.75) / 0.5;
            // Solves wet = a * (i + 1 - delay) - a * 0.38 / 0.62 for the delay, in samples.
            const double delay = (double) i + 1.0 - wet / a - 0.38 / 0.62;
            const double sweep = std::sin (2.0 * 3.14159265358979 * (phase + (ch == 0 ? 0.0 : 0.25)));
            // The sweep's float phase drifts from the exact one by a few parts in 10^5 of a cycle.
            EXPECT_NEAR (delay, (sweep * 2.0 + 6.0) * s, 0.1) << (ch == 0 ? "left" : "right") << " sample " << i;
        }
    }
}

// The dry path stays per channel, so the right output is silent at sample 0, yet the echo appears
// equally on both sides because the taps share one line fed with half of left plus right.
TEST (Chorus, Jun6TapsReadTheMonoSum)
{
    auto c = prepared();
    c.mode = Chorus::jun6;
    c.setJun6 (0.5f, 0.0f, 90.0f, 0.8f);
    const auto out = render (c, test::impulse (600), std::vector<float> (600, 0.0f));
    // Depth 0 parks both taps at 5.5 ms (264 samples); the left impulse enters as half of the sum.
    EXPECT_FLOAT_EQ (out.left[0], 1.0f - 0.4f);
    EXPECT_EQ (out.right[0], 0.0f);
    EXPECT_EQ (test::firstAbove (out.right.data(), 600), 263);
    EXPECT_FLOAT_EQ (out.right[263], 0.5f * 0.55f * 0.8f);
    EXPECT_FLOAT_EQ (out.left[263], 0.5f * 0.55f * 0.8f);
    EXPECT_FLOAT_EQ (out.right[264], (0.275f - 0.275f * 0.55f) * 0.8f);
}

// Without an offset both taps move together, so removing the dry part, 1 - 0.6 / 2 = 0.7 of each
// input, must leave the same wet signal on both sides.
TEST (Chorus, Jun6PhaseZeroGivesOneWetSignal)
{
    auto c = prepared();
    c.mode = Chorus::jun6;
    c.setJun6 (2.0f, 6.0f, 0.0f, 0.6f);
    const auto inL = test::noise (9600, 1u, 0.5f), inR = test::noise (9600, 2u, 0.5f);
    const auto out = render (c, inL, inR);
    for (size_t i = 0; i < inL.size(); ++i)
        ASSERT_NEAR (out.left[i] - inL[i] * 0.7f, out.right[i] - inR[i] * 0.7f, 1.0e-6f) << "sample " << i;
}

TEST (Chorus, Jun6HalfCycleOffsetMirrorsTheSweeps)
{
    // With 180 degrees the two tap delays always add up to 11 ms. On a ramp the cubic read is
    // exact, so the two reads sum to a ramp; the 0.55 smoothing lags a ramp of slope b by
    // b * 0.45 / 0.55.
    for (float degrees : {180.0f, 270.0f})
    {
        SCOPED_TRACE (std::to_string (degrees));
        auto c = prepared();
        c.mode = Chorus::jun6;
        c.setJun6 (3.0f, 10.0f, degrees, 0.5f);
        std::vector<float> ramp (6000);
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = 0.001f * (float) i;
        const auto out = render (c, ramp, ramp);
        for (size_t i = 1000; i < ramp.size(); ++i)
        {
            const double wetSum = ((double) out.left[i] + out.right[i] - 2.0 * ramp[i] * 0.75) / 0.5;
            // Two reads at i + 1 less their delays add up to twice i + 1 less 11 ms, 528 samples.
            // The sum climbs by 0.002 per sample, hence that slope in the lag below.
            const double reads = 0.001 * (2.0 * ((double) i + 1.0) - 11.0 * 48.0);
            ASSERT_NEAR (wetSum, reads - 0.002 * 0.45 / 0.55, 2.0e-3) << "sample " << i;
        }
    }
}

// Loud noise first fills the lines, with feedback running in the classic mode. Silence after the
// reset must then give silence, so no old sample may survive in a line or smoother.
TEST (Chorus, ResetLeavesNothingToHearInBothModes)
{
    for (int mode : {Chorus::classic, Chorus::jun6})
    {
        SCOPED_TRACE (mode);
        auto c = prepared();
        c.mode = mode;
        if (mode == Chorus::classic)
            c.set (0.7f, 3.0f, 9.0f, 0.5f, 3, true, true, 1.0f);
        else
            c.setJun6 (0.7f, 5.0f, 120.0f, 1.0f);
        render (c, test::noise (4800, 5u, 0.9f), test::noise (4800, 6u, 0.9f));
        c.reset();
        const auto out = render (c, std::vector<float> (2400, 0.0f), std::vector<float> (2400, 0.0f));
        EXPECT_EQ (test::firstAbove (out.left.data(), 2400), -1);
        EXPECT_EQ (test::firstAbove (out.right.data(), 2400), -1);
    }
}

// Instance a gets one extra render at a mix of 0.0001 that b never sees. Had that render written
// to the lines or moved the sweep, the two would no longer match afterwards.
TEST (Chorus, MixAtFloorFreezesBlockAndStateInBothModes)
{
    for (int mode : {Chorus::classic, Chorus::jun6})
    {
        SCOPED_TRACE (mode);
        auto a = prepared();
        auto b = prepared();
        auto setBoth = [&] (float mix)
        {
            for (auto* c : {&a, &b})
            {
                c->mode = mode;
                if (mode == Chorus::classic)
                    c->set (0.7f, 3.0f, 9.0f, 0.5f, 3, true, true, mix);
                else
                    c->setJun6 (0.7f, 5.0f, 120.0f, mix);
            }
        };
        setBoth (0.8f);
        const auto in = test::noise (4800, 4u, 0.5f);
        // Confirms that both instances start from the same history before only one of them is
        // frozen.
        ASSERT_EQ (render (a, in, in).left, render (b, in, in).left);

        a.mode = mode;
        if (mode == Chorus::classic)
            a.set (0.7f, 3.0f, 9.0f, 0.5f, 3, true, true, 0.0001f);
        else
            a.setJun6 (0.7f, 5.0f, 120.0f, 0.0001f);
        const auto frozen = render (a, in, in);
        // Exact equality matters: even a tiny wet part or dry gain change would show here.
        EXPECT_EQ (frozen.left, in);
        EXPECT_EQ (frozen.right, in);

        setBoth (0.8f);
        const auto ra = render (a, in, in), rb = render (b, in, in);
        EXPECT_EQ (ra.left, rb.left);
        EXPECT_EQ (ra.right, rb.right);
    }
}
} // namespace
} // namespace vltn
