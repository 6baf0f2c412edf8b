/*
 * Checks the four-lane float vector against plain scalar arithmetic and hand-worked values. Inputs
 * are packed through an aligned array, the vector operation runs, and the result is stored back
 * into a plain struct so that each lane can be compared by index. Comparisons are exact, with no
 * tolerance, so a change in rounding or in the order of additions can fail a test. The tests share
 * no mutable state and can run in any order.
 */
#include "engine/Vec4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vltn
{
namespace
{
struct Lanes
{
    float v[4];
};

Lanes lanes (Vec4 x)
{
    alignas (16) float out[4];
    x.store (out);
    return {{out[0], out[1], out[2], out[3]}};
}

Vec4 make (float a, float b, float c, float d)
{
    alignas (16) const float in[4] = {a, b, c, d};
    return Vec4::load (in);
}

const float nan = std::numeric_limits<float>::quiet_NaN();

// Every lane must give exactly what the scalar operation gives, NaN rules included, so that
// the vector filter matches the scalar one bit for bit.
TEST (Vec4, ArithmeticMatchesScalarLaneByLane)
{
    // The magnitudes are far apart but stay finite: even the largest product, 1e30 * 3, fits in a
    // float.
    const float a[4] = {1.5f, -2.25f, 3e-8f, 1e30f};
    const float b[4] = {-0.75f, 4.0f, 7.0f, 3.0f};
    const Vec4 va = make (a[0], a[1], a[2], a[3]), vb = make (b[0], b[1], b[2], b[3]);
    const auto sum = lanes (va + vb), diff = lanes (va - vb), prod = lanes (va * vb), quot = lanes (va / vb);
    const auto lo = lanes (vmin (va, vb)), hi = lanes (vmax (va, vb)), mag = lanes (vabs (va));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (sum.v[i], a[i] + b[i]);
        EXPECT_EQ (diff.v[i], a[i] - b[i]);
        EXPECT_EQ (prod.v[i], a[i] * b[i]);
        EXPECT_EQ (quot.v[i], a[i] / b[i]);
        // The float arguments select the scalar overload of vmin, so the vector version is checked
        // against its twin.
        EXPECT_EQ (lo.v[i], vmin (a[i], b[i]));
        EXPECT_EQ (hi.v[i], vmax (a[i], b[i]));
        EXPECT_EQ (mag.v[i], std::abs (a[i]));
    }
}

TEST (Vec4, MinAndMaxPickTheSecondOperandForNaNLikeTheScalarTwins)
{
    // NaN sits only in the first operand. An ordered comparison with NaN is false, so a
    // compare-and-pick falls through to the second, -5.
    const auto lo = lanes (vmin (make (nan, 1.0f, nan, 2.0f), Vec4 (-5.0f)));
    const auto hi = lanes (vmax (make (nan, 1.0f, nan, 2.0f), Vec4 (-5.0f)));
    EXPECT_EQ (lo.v[0], -5.0f);
    EXPECT_EQ (hi.v[0], -5.0f);
    EXPECT_EQ (vmin (nan, -5.0f), -5.0f);
    EXPECT_EQ (vmax (nan, -5.0f), -5.0f);
    EXPECT_EQ (lo.v[1], -5.0f);
    EXPECT_EQ (hi.v[3], 2.0f);
}

TEST (Vec4, ComparisonsGiveMasksAndSelectPicksByThem)
{
    const Vec4 a = make (1.0f, 5.0f, nan, -1.0f), b = make (2.0f, 5.0f, 0.0f, -3.0f);
    // Lane 0 is the lowest bit: 1 < 2 holds only there, giving 0b0001. Lane 2 holds NaN, so its
    // bit stays clear in all these comparisons.
    EXPECT_EQ ((a < b).bits(), 0b0001);
    EXPECT_EQ ((a > b).bits(), 0b1000);
    EXPECT_EQ ((a >= b).bits(), 0b1010);
    EXPECT_EQ ((a == b).bits(), 0b0010);
    EXPECT_EQ (((a < b) | (a > b)).bits(), 0b1001);
    EXPECT_EQ (((a >= b) & (a > b)).bits(), 0b1000);

    const auto picked = lanes (select (Vec4::mask (true, false, false, true), Vec4 (7.0f), Vec4 (-7.0f)));
    EXPECT_EQ (picked.v[0], 7.0f);
    EXPECT_EQ (picked.v[1], -7.0f);
    EXPECT_EQ (picked.v[2], -7.0f);
    EXPECT_EQ (picked.v[3], 7.0f);
    EXPECT_EQ (Vec4::mask (false, true, true, false).bits(), 0b0110);

    // andNot keeps b where the mask is clear: here the sign bit turns 1 into -1 in those lanes.
    const auto signs = lanes (Vec4 (1.0f) | andNot (Vec4::mask (true, false, true, false), Vec4 (-0.0f)));
    EXPECT_EQ (signs.v[0], 1.0f);
    EXPECT_EQ (signs.v[1], -1.0f);
    EXPECT_EQ (signs.v[2], 1.0f);
    EXPECT_EQ (signs.v[3], -1.0f);
    const Vec4 c (1.0f, 2.0f, 3.0f, 4.0f);
    const auto built = lanes (c);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (built.v[i], (float) (i + 1));
}

TEST (Vec4, SumAddsPairsThenThePairSums)
{
    EXPECT_EQ (make (1.0f, 2.0f, 3.0f, 4.0f).sum(), 10.0f);
    const float big = 1e8f, small = 3.0f;
    // Lanes 0 and 2 cancel first, then 3 + 3 gives 6. Adding left to right would give 3, because
    // floats near 1e8 are 8 apart and 1e8 + 3 rounds back to 1e8.
    EXPECT_EQ (make (big, small, -big, small).sum(), (big + -big) + (small + small));
}

TEST (Vec4, LoadsAndStoresKeepTheLaneOrder)
{
    alignas (16) float buffer[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    // One float past a 16-byte boundary, so this address is misaligned for a four-float load.
    const auto unaligned = lanes (Vec4::loadUnaligned (buffer + 1));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (unaligned.v[i], (float) (i + 1));
    // Element 4 is 16 bytes in, so still aligned; buffer[3] shows that nothing before it is
    // overwritten.
    Vec4 (9.0f).store (buffer + 4);
    EXPECT_EQ (buffer[3], 3.0f);
    EXPECT_EQ (buffer[4], 9.0f);
    EXPECT_EQ (buffer[7], 9.0f);
    EXPECT_EQ (lanes (Vec4::zero()).v[2], 0.0f);
}
TEST (Vec4, TransposeSwapsRowsAndColumns)
{
    // Each value encodes its place as 10 * row + column, so after the in-place transpose row 1,
    // lane 2 must hold 21.
    Vec4 rows[4] = {make (0.0f, 1.0f, 2.0f, 3.0f), make (10.0f, 11.0f, 12.0f, 13.0f), make (20.0f, 21.0f, 22.0f, 23.0f),
                    make (30.0f, 31.0f, 32.0f, 33.0f)};
    transpose (rows[0], rows[1], rows[2], rows[3]);
    for (int i = 0; i < 4; ++i)
    {
        const auto row = lanes (rows[i]);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ (row.v[j], 10.0f * (float) j + (float) i) << i << " " << j;
    }
}
} // namespace
} // namespace vltn
