#include "effects/SlotParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vltn
{
namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Every knob and mix passes this clamp before a law sees it; a NaN must not get through.
TEST (SlotParams, ClampUnitHoldsToZeroToOneAndReadsNaNAsZero)
{
    struct Case
    {
        float in, out;
    };
    for (const auto& c : {Case{0.0f, 0.0f}, Case{0.25f, 0.25f}, Case{1.0f, 1.0f}, Case{-0.5f, 0.0f}, Case{7.0f, 1.0f},
                          Case{nan, 0.0f}, Case{-nan, 0.0f}, Case{inf, 1.0f}, Case{-inf, 0.0f}})
    {
        SCOPED_TRACE (c.in);
        EXPECT_EQ (clampUnit (c.in), c.out);
    }
}

TEST (SlotParams, TempoThatIsNotUsableCountsAs120)
{
    struct Case
    {
        double in, out;
    };
    for (const auto& c : {Case{90.0, 90.0}, Case{300.0, 300.0}, Case{0.0, 120.0}, Case{-30.0, 120.0}, Case{(double) nan, 120.0},
                          Case{(double) inf, 120.0}})
    {
        SCOPED_TRACE (c.in);
        EXPECT_EQ (usableTempo (c.in), c.out);
    }
}
} // namespace
} // namespace vltn
