#include "engine/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace vltn
{
namespace
{
// Every value is checked against the maths library in double, and the vector form against the
// scalar form bit for bit, lane by lane with four different inputs.
template <typename Scalar, typename Vector, typename Reference>
void sweep (float from, float to, int steps, double relTolerance, Scalar scalar, Vector vector, Reference reference)
{
    double worst = 0.0;
    for (int i = 0; i < steps; i += 4)
    {
        alignas (16) float x[4], y[4];
        for (int lane = 0; lane < 4; ++lane)
            x[lane] = from + (to - from) * (float) (i + lane) / (float) steps;
        vector (Vec4::load (x)).store (y);
        for (int lane = 0; lane < 4; ++lane)
        {
            const float s = scalar (x[lane]);
            ASSERT_EQ (std::memcmp (&s, &y[lane], sizeof (float)), 0) << "lane " << lane << " at " << x[lane];
            const double expected = reference ((double) x[lane]);
            worst = std::max (worst, std::abs (s - expected) / std::abs (expected));
        }
    }
    EXPECT_LT (worst, relTolerance);
}

TEST (FastMath, Exp2IsWithinAFewUlp)
{
    // The voices' range: pitches and cutoffs up to 2^12, level laws down to 2^-1.
    sweep (
        -30.0f, 20.0f, 200000, 4e-7, [] (float x) { return fastmath::exp2 (x); }, [] (Vec4 x) { return fastmath::exp2 (x); },
        [] (double x) { return std::exp2 (x); });
    EXPECT_EQ (fastmath::exp2 (0.0f), 1.0f);
    EXPECT_EQ (fastmath::exp2 (10.0f), 1024.0f);
    EXPECT_EQ (fastmath::exp2 (-3.0f), 0.125f);
}

TEST (FastMath, Exp2ClampsFarOutside)
{
    EXPECT_TRUE (std::isfinite (fastmath::exp2 (1000.0f)));
    EXPECT_GT (fastmath::exp2 (1000.0f), 1e38f);
    EXPECT_GE (fastmath::exp2 (-1000.0f), 0.0f);
    EXPECT_LT (fastmath::exp2 (-1000.0f), 1e-37f);
}

TEST (FastMath, TanIsWithinAFewUlp)
{
    // The filter's range: 8 Hz at any rate up to 0.35 x 1.018 x pi.
    sweep (
        1e-5f, 1.2f, 200000, 4e-7, [] (float x) { return fastmath::tan (x); }, [] (Vec4 x) { return fastmath::tan (x); },
        [] (double x) { return std::tan (x); });
}
} // namespace
} // namespace vltn
