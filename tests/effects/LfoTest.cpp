/*
 * Pins the oscillator shapes at known points of a cycle, and the phase step that keeps a running
 * position within one cycle.
 */
#include "effects/Lfo.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vltn
{
namespace
{
TEST (Lfo, TriangleAndSineShapes)
{
    EXPECT_FLOAT_EQ (lfoTriangle (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (lfoTriangle (0.25f), 0.0f);
    EXPECT_FLOAT_EQ (lfoTriangle (0.5f), -1.0f);
    EXPECT_FLOAT_EQ (lfoTriangle (0.75f), 0.0f);
    EXPECT_FLOAT_EQ (lfoTriangle (1.25f), 0.0f); // beyond one cycle it repeats
    // The fall from 1 to -1 is straight, so an eighth of a cycle gives 1 - 4 x 0.125 = 0.5.
    EXPECT_DOUBLE_EQ (lfoTriangle (0.125), 0.5);
    EXPECT_NEAR (lfoSine (0.25f), 1.0f, 1.0e-6f);
    EXPECT_NEAR (lfoSine (0.5f), 0.0f, 1.0e-6f);
}

TEST (Lfo, PhaseWrapsBySubtractingOne)
{
    float phase = 0.9f;
    advancePhase (phase, 0.25f);
    EXPECT_FLOAT_EQ (phase, 0.15f);
    double p = 0.0;
    for (int i = 0; i < 1000; ++i)
        advancePhase (p, 0.001);
    // Rounding must not leave the sum just below 1, where it would not wrap.
    EXPECT_NEAR (p, 0.0, 1.0e-9);
    float wild = 0.5f;
    advancePhase (wild, 7.25f); // a step above one cycle still lands in 0..1
    EXPECT_FLOAT_EQ (wild, 0.75f);
    // NaN restarts at 0 instead of sticking.
    float broken = std::nanf ("");
    advancePhase (broken, 0.1f);
    EXPECT_EQ (broken, 0.0f);
}
} // namespace
} // namespace vltn
