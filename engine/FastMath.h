#pragma once

#include "Vec4.h"

#include <cstdint>
#include <cstring>

// Exponentials and tangents for the voices' per-sample pitch and filter laws. Every voice
// recomputes its filter coefficients at every internal sample, which with the maths library
// would cost more than the rest of the voice; these forms are accurate to a few units in the
// last place over the ranges the voices use, and are written once as templates over float and
// Vec4 so the scalar and the vector paths give the same bits.
namespace vltn::fastmath
{
namespace detail
{
inline float scaleByPow2 (float x, float n)
{
    const auto e = static_cast<std::uint32_t> (static_cast<int> (n) + 127) << 23;
    float scale;
    std::memcpy (&scale, &e, sizeof (scale));
    return x * scale;
}

inline Vec4 scaleByPow2 (Vec4 x, Vec4 n)
{
#if VLTN_VEC4_SSE2
    const __m128i e = _mm_slli_epi32 (_mm_add_epi32 (_mm_cvttps_epi32 (n.v), _mm_set1_epi32 (127)), 23);
    return _mm_mul_ps (x.v, _mm_castsi128_ps (e));
#else
    Vec4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = scaleByPow2 (x.v[i], n.v[i]);
    return r;
#endif
}
} // namespace detail

/** 2^x for x in -126..127 (clamped), within about 2 ulp. */
template <typename T>
inline T exp2 (T x)
{
    // Adding and removing 1.5 * 2^23 rounds to the nearest integer without a conversion, the
    // same way in both forms.
    const T magic (12582912.0f);
    x = vmin (vmax (x, T (-126.0f)), T (127.0f));
    const T n = (x + magic) - magic;
    const T f = x - n; // -0.5..0.5

    // Taylor series of e^(f ln 2) to degree 7: the remainder is below 1e-8 on this interval.
    T p (1.5252733804e-5f);
    p = p * f + T (1.5403530393e-4f);
    p = p * f + T (1.3333558146e-3f);
    p = p * f + T (9.6181291076e-3f);
    p = p * f + T (5.5504108665e-2f);
    p = p * f + T (2.4022650696e-1f);
    p = p * f + T (6.9314718056e-1f);
    p = p * f + T (1.0f);
    using detail::scaleByPow2; // and, found by its argument type, the form of a wider vector
    return scaleByPow2 (p, n);
}

/** tan x for x in 0..1.2 (the filter's range ends at 1.12), within a few ulp. */
template <typename T>
inline T tan (T x)
{
    const T x2 = x * x;

    // Taylor series of sine to degree 13 and cosine to degree 14: remainders below 1e-9 at 1.2.
    T s (1.6059043837e-10f);
    s = s * x2 - T (2.5052108385e-8f);
    s = s * x2 + T (2.7557319224e-6f);
    s = s * x2 - T (1.9841269841e-4f);
    s = s * x2 + T (8.3333333333e-3f);
    s = s * x2 - T (1.6666666667e-1f);
    s = s * x2 + T (1.0f);
    s = s * x;

    T c (-1.1470745597e-11f);
    c = c * x2 + T (2.0876756988e-9f);
    c = c * x2 - T (2.7557319224e-7f);
    c = c * x2 + T (2.4801587302e-5f);
    c = c * x2 - T (1.3888888889e-3f);
    c = c * x2 + T (4.1666666667e-2f);
    c = c * x2 - T (0.5f);
    c = c * x2 + T (1.0f);
    return s / c;
}
} // namespace vltn::fastmath
