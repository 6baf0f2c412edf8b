#include "effects/OnePole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vltn
{
namespace
{
constexpr double pi = 3.14159265358979323846;

TEST (OnePole, CoefficientPutsTheCornerWhereAsked)
{
    // The low-pass y += c (x - y) is H(z) = c / (1 - (1 - c) / z); well below Nyquist it is 3 dB
    // down at the corner, and a corner of 100 Hz is ten times lower.
    const auto gainDb = [] (double cornerHz, double atHz)
    {
        const double c = onePoleCoef (cornerHz, 48000.0);
        const double w = 2.0 * pi * atHz / 48000.0;
        const double re = 1.0 - (1.0 - c) * std::cos (w), im = (1.0 - c) * std::sin (w);
        return 20.0 * std::log10 (c / std::sqrt (re * re + im * im));
    };
    EXPECT_NEAR (gainDb (1000.0, 1000.0), -3.01, 0.05);
    EXPECT_NEAR (gainDb (100.0, 100.0), -3.01, 0.01);
    EXPECT_NEAR (gainDb (100.0, 1000.0), -20.0, 0.2); // 6 dB per octave above the corner
    EXPECT_EQ (onePoleCoefHeld (0.2, 48000.0), onePoleCoef (1.0, 48000.0));
    EXPECT_EQ (onePoleCoefHeld (-5.0, 48000.0), onePoleCoef (1.0, 48000.0));
    EXPECT_EQ (onePoleCoefHeld (30000.0, 48000.0), onePoleCoef (21600.0, 48000.0));
    EXPECT_EQ (onePoleCoefHeld (5000.0, 48000.0), onePoleCoef (5000.0, 48000.0));
}

TEST (OnePole, StepResponseReachesOneMinusOneOverEAfterTheTimeConstant)
{
    constexpr double rate = 48000.0;
    const float c = rampCoef (0.02, rate);
    float y = 0.0f;
    for (int i = 0; i < 960; ++i) // 20 ms
        onePoleStep (y, 1.0f, c);
    EXPECT_NEAR (y, 1.0 - std::exp (-1.0), 1.0e-4);
    // One step of the block coefficient lands where n steps of the per-sample ramp would.
    EXPECT_NEAR (1.0 - blockCoef (480, 0.02, rate), std::pow (1.0 - (double) c, 480.0), 1.0e-5);
    EXPECT_EQ (blockCoef (0, 0.015, rate), 0.0f);
}

TEST (OnePole, HighPassIsInputLessLowPass)
{
    const float c = onePoleCoef (100.0, 48000.0);
    float y = 0.0f, hp = 0.0f;
    for (int i = 0; i < 48000; ++i)
        hp = 1.0f - onePoleStep (y, 1.0f, c);
    EXPECT_NEAR (hp, 0.0f, 1.0e-5f); // DC is removed, down to the float step the pole stalls at
}

TEST (Smoothing, StepsTowardTheTargetAndSnaps)
{
    float v = 0.0f;
    smoothToward (v, 1.0f, 0.25f, 0.00001f);
    EXPECT_FLOAT_EQ (v, 0.25f);
    smoothToward (v, 1.0f, 0.0f, 0.00001f);
    EXPECT_FLOAT_EQ (v, 0.25f);

    float near = 0.999995f;
    smoothToward (near, 1.0f, 0.0f, 0.00001f); // inside the snap distance even without a step
    EXPECT_EQ (near, 1.0f);
    float full = -3.0f;
    smoothToward (full, 2.0f, 1.0f, 0.0001f);
    EXPECT_EQ (full, 2.0f);
}

TEST (Smoothing, ValueThatIsNotFiniteRecoversAndBadTargetsAreIgnored)
{
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()})
    {
        float v = bad;
        smoothToward (v, 0.3f, 0.1f, 0.00001f);
        EXPECT_EQ (v, 0.3f);
        float w = 0.6f;
        smoothToward (w, bad, 0.1f, 0.00001f);
        EXPECT_EQ (w, 0.6f);
    }
}
} // namespace
} // namespace vltn
