/*
 * Checks the threshold below which an effect's mix counts as off, and the arithmetic of three ways
 * to blend dry and wet.
 */
#include "effects/MixLaws.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vltn
{
namespace
{
TEST (MixLaws, BypassAtOrBelowTheFloorAndForNaN)
{
    EXPECT_TRUE (isBypassed (0.0f));
    EXPECT_TRUE (isBypassed (0.0001f));
    EXPECT_TRUE (isBypassed (-1.0f));
    // NaN compares false with everything, so the test must count it as bypassed explicitly or by
    // negation.
    EXPECT_TRUE (isBypassed (std::nanf ("")));
    EXPECT_FALSE (isBypassed (0.00011f));
    EXPECT_FALSE (isBypassed (1.0f));
}

TEST (MixLaws, ThreeLawsCombineDryAndWet)
{
    EXPECT_FLOAT_EQ (mixCrossfade (0.8f, -0.4f, 0.25f), 0.8f * 0.75f - 0.4f * 0.25f);
    EXPECT_EQ (mixCrossfade (0.8f, -0.4f, 0.0f), 0.8f);
    EXPECT_EQ (mixCrossfade (0.8f, -0.4f, 1.0f), -0.4f);
    EXPECT_FLOAT_EQ (mixAddedWet (0.8f, -0.4f, 0.25f), 0.7f);
    EXPECT_EQ (mixAddedWet (0.8f, -0.4f, 0.0f), 0.8f);
    // Half-dry: at full mix half of the dry signal stays.
    EXPECT_FLOAT_EQ (mixHalfDry (0.8f, -0.4f, 1.0f), 0.4f - 0.4f);
    // 1 x (1 - 0.5 / 2) + 1 x 0.5 = 1.25.
    EXPECT_FLOAT_EQ (mixHalfDry (1.0f, 1.0f, 0.5f), 1.25f);
}
} // namespace
} // namespace vltn
