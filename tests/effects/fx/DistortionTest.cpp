/*
 * Checks the distortion effect at two levels: its static curves point by point through shapeSample
 * and tapeCurve, and the whole effect through run, which renders a mono signal for one set of
 * parameters. Curve tests compare against closed formulas, while signal tests compare levels, two
 * renders with each other, or a reference loop written out in the test. Parameters come from one
 * helper, and tests adjust single fields afterwards.
 */
#include "effects/fx/Distortion.h"

#include "effects/SlotParams.h"
#include "tests/support/EffectRun.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace vltn
{
namespace
{
constexpr double rate = 48000.0;

// The defaults leave the signal as open as possible: by the overdrive reference's formulas, tone 1
// is a 16 kHz cutoff and output 1 is 0 dB. Full mix leaves the dry signal out of the result.
SlotParams distortionParams (int shape, float drive, float tone = 1.0f, float output = 1.0f)
{
    SlotParams p;
    p.knobs[0] = drive;
    p.knobs[1] = tone;
    p.knobs[2] = output;
    p.sel = shape;
    p.mix = 1.0f;
    return p;
}

// Takes the input by value, so a test can render one signal several times and still compare
// against the original.
std::vector<float> run (const SlotParams& p, std::vector<float> x)
{
    return test::runFresh<Distortion> (p, rate, std::move (x), 480);
}

TEST (Distortion, FoldPeaksAtOddInputs)
{
    // sin(x pi / 2): +1 at 1, 5, 9, -1 at 3, 7 and their mirror images.
    for (int k = 0; k < 5; ++k)
    {
        const float x = 1.0f + 2.0f * (float) k;
        const float peak = (k % 2 == 0) ? 1.0f : -1.0f;
        EXPECT_NEAR (Distortion::shapeSample (Distortion::fold, x), peak, 1e-5f) << x;
        EXPECT_NEAR (Distortion::shapeSample (Distortion::fold, -x), -peak, 1e-5f) << x;
        EXPECT_NEAR (Distortion::shapeSample (Distortion::fold, 2.0f * (float) k), 0.0f, 1e-5f) << x;
    }
}

TEST (Distortion, ClippingShapesStayWithinUnity)
{
    for (int shape : {(int) Distortion::opAmp, (int) Distortion::fuzz, (int) Distortion::overdrive})
        for (float x = -80.0f; x <= 80.0f; x += 0.01f)
            ASSERT_LE (std::abs (Distortion::shapeSample (shape, x)), 1.0f) << shape << " at " << x;
    EXPECT_FLOAT_EQ (Distortion::shapeSample (Distortion::fuzz, 0.5f), 0.8f);
    // The cubic gives about 0.583 here. At input 1, u is 0.55 and the cubic would reach about
    // 1.076, so the exact 1.0 expected below shows the curve being limited.
    const double u = 0.55 * 0.5;
    EXPECT_NEAR (Distortion::shapeSample (Distortion::opAmp, 0.5f), 1.45 * (1.5 * u - 0.5 * u * u * u), 1e-6);
    EXPECT_FLOAT_EQ (Distortion::shapeSample (Distortion::opAmp, 1.0f), 1.0f);
}

TEST (Distortion, TubeIsAsymmetricAroundItsOffset)
{
    EXPECT_NEAR (Distortion::shapeSample (Distortion::tube, 0.0f), std::tanh (0.8 * 0.18), 1e-6);
    EXPECT_NEAR (Distortion::shapeSample (Distortion::tube, 1.0f), std::tanh (0.8 * 1.18), 1e-6);
    // Below the offset the curve changes both gain and slope: -1 + 0.18 = -0.82 goes through the
    // 0.74 and 1.35 branch.
    EXPECT_NEAR (Distortion::shapeSample (Distortion::tube, -1.0f), 0.74 * std::tanh (1.35 * -0.82), 1e-6);

    // The offset makes a constant output for silence; the DC blocker takes it away.
    const auto out = run (distortionParams (Distortion::tube, 0.0f), std::vector<float> (96000, 0.0f));
    EXPECT_GT (std::abs (out[0]), 0.01f);
    EXPECT_LT (test::peak (out.data() + 90000, 6000), 1e-4f);
}

TEST (Distortion, TapeCurveRisesToItsPeakAndHoldsIt)
{
    // x / (1 + 0.28 x²) has its maximum at x = 1 / sqrt (0.28), about 1.89, where it equals half
    // of x, about 0.945. Beyond that the formula would fall again, so the curve must hold the peak
    // to stay monotonic.
    const float knee = 1.0f / std::sqrt (0.28f);
    const double peakValue = knee / (1.0 + 0.28 * knee * knee);
    float last = 0.0f;
    for (float x = 0.0f; x <= 100.0f; x += 0.001f)
    {
        const float s = Distortion::tapeCurve (x);
        ASSERT_GE (s, last) << "not monotonic at " << x;
        ASSERT_FLOAT_EQ (Distortion::tapeCurve (-x), -s);
        // The formula is compared only short of the knee; past it the held value applies.
        if (x < knee - 0.001f)
        {
            ASSERT_NEAR (s, x / (1.0 + 0.28 * x * x), 1e-6) << x;
        }
        last = s;
    }
    EXPECT_NEAR (Distortion::tapeCurve (3.0f), peakValue, 1e-6);
    EXPECT_NEAR (Distortion::tapeCurve (60.0f), peakValue, 1e-6);
}

TEST (Distortion, MoreDriveIsNeverQuieterOnTape)
{
    const auto in = test::sine (48000, 200.0, rate, 0.5f);
    double last = -1000.0;
    for (float drive : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
    {
        const double level = test::rmsDbSettled (run (distortionParams (Distortion::tape, drive), in));
        EXPECT_GE (level, last - 0.01) << "drive " << drive;
        last = level;
    }
    // A sine peaking at 0.94 has an RMS of about -3.5 dB, and a flattened one lies higher.
    EXPECT_GT (last, -4.0); // near the held peak of about 0.94
}

TEST (Distortion, OverdriveMatchesAPlainReference)
{
    // Drive, tanh, one-pole tone, DC blocker and output gain, written out in double precision.
    const float a = 0.3f, b = 0.4f, c = 0.6f;
    const auto in = test::noise (4800, 5, 0.9f);
    const auto out = run (distortionParams (Distortion::overdrive, a, b, c), in);

    // With these knobs the drive is 10.8 dB, the cutoff about 1750 Hz and the output gain -9.6 dB.
    const double drive = std::pow (10.0, 36.0 * a / 20.0);
    const double gain = std::pow (10.0, (24.0 * c - 24.0) / 20.0);
    const double coef = 1.0 - std::exp (-2.0 * M_PI * 400.0 * std::pow (40.0, (double) b) / rate);
    double tone = 0.0, prevIn = 0.0, prevOut = 0.0;
    for (size_t i = 0; i < in.size(); ++i)
    {
        tone += coef * (std::tanh (in[i] * drive) - tone);
        // Needs the previous toned sample, so prevIn may only be updated after this line.
        const double e = 0.9995 * prevOut + (tone - prevIn);
        prevIn = tone;
        prevOut = e;
        ASSERT_NEAR (out[i], e * gain, 2e-4) << i;
    }
}

TEST (Distortion, HighPassRoutingFollowsTheToggles)
{
    const auto in = test::sine (24000, 60.0, rate, 0.3f);
    auto p = distortionParams (Distortion::overdrive, 0.0f);
    p.knobs[3] = 1.0f; // 2 kHz
    p.knobs[4] = 0.0f;

    const auto plain = run (p, in);
    p.s2 = true;
    EXPECT_EQ (run (p, in), plain) << "S2 alone changes nothing";

    // S1 switches the filter in and S2 then picks its place: after the shaper when set, before it
    // when clear.
    p.s1 = true;
    const auto post = run (p, in);
    p.s2 = false;
    const auto pre = run (p, in);
    // A 60 Hz tone five octaves below a 2 kHz second-order high-pass loses about 60 dB.
    EXPECT_LT (test::rmsDbSettled (pre), test::rmsDbSettled (plain) - 40.0);
    // The 40 dB limit leaves about 20 dB of room below the theoretical loss.
    EXPECT_LT (test::rmsDbSettled (post), test::rmsDbSettled (plain) - 40.0);
    EXPECT_NE (pre, post);
}

TEST (Distortion, ShapeChoiceIsClamped)
{
    const auto in = test::noise (2000, 9, 0.7f);
    // Valid shapes run from 0 to 5, and anything outside must render exactly like the nearest end.
    EXPECT_EQ (run (distortionParams (-1, 0.5f), in), run (distortionParams (0, 0.5f), in));
    EXPECT_EQ (run (distortionParams (9, 0.5f), in), run (distortionParams (5, 0.5f), in));
}

TEST (Distortion, HalfMixCrossfadesDryAndWet)
{
    const auto in = test::noise (2000, 3, 0.5f);
    const auto wet = run (distortionParams (Distortion::fuzz, 0.6f), in);
    auto p = distortionParams (Distortion::fuzz, 0.6f);
    // The blend is linear: dry 0.4 and wet 0.8 give 0.3 + 0.2 = 0.5. Since the comparison starts
    // at sample 0, the mix must already be at its target there.
    p.mix = 0.25f;
    const auto mixed = run (p, in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR (mixed[i], 0.75f * in[i] + 0.25f * wet[i], 1e-6f) << i;
}
} // namespace
} // namespace vltn
