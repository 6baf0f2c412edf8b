#pragma once

// Eight floats in one AVX register: two banks of four voices side by side, lanes 0..3 from the
// first and 4..7 from the second. Only the files built with AVX2 enabled include this header,
// and their code runs only on processors that report AVX2. The type sits in an unnamed
// namespace so that none of its inline functions can be merged into code built for plain SSE2.
// No fused multiply-add: every operation rounds as its SSE twin does, lane for lane.
#include <immintrin.h>

namespace vltn
{
namespace
{
struct alignas (32) Vec8
{
    static constexpr int lanes = 8;
    static constexpr int banks = 2;

    __m256 v;

    Vec8() = default;
    Vec8 (__m256 x) : v (x) {}
    Vec8 (float x) : v (_mm256_set1_ps (x)) {}

    static Vec8 zero() { return _mm256_setzero_ps(); }
    /** p must be 32-byte aligned. */
    static Vec8 load (const float* p) { return _mm256_load_ps (p); }
    /** p must be 32-byte aligned. */
    void store (float* p) const { _mm256_store_ps (p, v); }
    /** Four aligned floats at p[j] + o for bank j = 0, 1. */
    static Vec8 gather (const float* const* p, int o)
    {
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_load_ps (p[0] + o)), _mm_load_ps (p[1] + o), 1);
    }
    void scatter (float* const* p, int o) const
    {
        _mm_store_ps (p[0] + o, _mm256_castps256_ps128 (v));
        _mm_store_ps (p[1] + o, _mm256_extractf128_ps (v, 1));
    }
    /** A mask whose lane 4j + i is set where flags[j][i] is true. */
    static Vec8 mask (const bool* const* flags)
    {
        const auto m = [flags] (int j, int i) { return flags[j][i] ? -1 : 0; };
        return _mm256_castsi256_ps (
            _mm256_setr_epi32 (m (0, 0), m (0, 1), m (0, 2), m (0, 3), m (1, 0), m (1, 1), m (1, 2), m (1, 3)));
    }
    /** A mask whose lane i is set where bit i of bits is. */
    static Vec8 maskOf (int bits)
    {
        const __m256i lane = _mm256_setr_epi32 (1, 2, 4, 8, 16, 32, 64, 128);
        return _mm256_castsi256_ps (_mm256_cmpeq_epi32 (_mm256_and_si256 (_mm256_set1_epi32 (bits), lane), lane));
    }
    int bits() const { return _mm256_movemask_ps (v); }
    /** Each lane rounded toward zero to a whole number (lanes within the int range). */
    static Vec8 truncate (Vec8 x) { return _mm256_cvtepi32_ps (_mm256_cvttps_epi32 (x.v)); }
    /** table[index] per lane, index holding whole numbers 0..15; table has 16 entries. */
    static Vec8 lookup (const float* table, Vec8 index)
    {
        const __m256i i = _mm256_cvttps_epi32 (index.v);
        const __m256 low = _mm256_permutevar8x32_ps (_mm256_loadu_ps (table), i); // by the low three bits
        const __m256 high = _mm256_permutevar8x32_ps (_mm256_loadu_ps (table + 8), i);
        return _mm256_blendv_ps (low, high, _mm256_castsi256_ps (_mm256_cmpgt_epi32 (i, _mm256_set1_epi32 (7))));
    }
};

using Mask8 = Vec8;

inline Vec8 operator+ (Vec8 a, Vec8 b) { return _mm256_add_ps (a.v, b.v); }
inline Vec8 operator- (Vec8 a, Vec8 b) { return _mm256_sub_ps (a.v, b.v); }
inline Vec8 operator* (Vec8 a, Vec8 b) { return _mm256_mul_ps (a.v, b.v); }
inline Vec8 operator/ (Vec8 a, Vec8 b) { return _mm256_div_ps (a.v, b.v); }
inline Vec8 vmin (Vec8 a, Vec8 b) { return _mm256_min_ps (a.v, b.v); }
inline Vec8 vmax (Vec8 a, Vec8 b) { return _mm256_max_ps (a.v, b.v); }
inline Vec8 vabs (Vec8 a) { return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), a.v); }
// The predicates of the SSE comparisons, so that a NaN compares the same way.
inline Vec8 operator<(Vec8 a, Vec8 b) { return _mm256_cmp_ps (a.v, b.v, _CMP_LT_OS); }
inline Vec8 operator> (Vec8 a, Vec8 b) { return _mm256_cmp_ps (a.v, b.v, _CMP_GT_OS); }
inline Vec8 operator>= (Vec8 a, Vec8 b) { return _mm256_cmp_ps (a.v, b.v, _CMP_GE_OS); }
inline Vec8 operator== (Vec8 a, Vec8 b) { return _mm256_cmp_ps (a.v, b.v, _CMP_EQ_OQ); }
inline Vec8 operator& (Vec8 a, Vec8 b) { return _mm256_and_ps (a.v, b.v); }
inline Vec8 operator| (Vec8 a, Vec8 b) { return _mm256_or_ps (a.v, b.v); }
/** The bits of b where the mask a is clear. */
inline Vec8 andNot (Vec8 a, Vec8 b) { return _mm256_andnot_ps (a.v, b.v); }
/** Lanes of a where the mask is set, else lanes of b. */
inline Vec8 select (Mask8 mask, Vec8 a, Vec8 b) { return _mm256_blendv_ps (b.v, a.v, mask.v); }

/** x times 2^n for whole n in -126..127, as fastmath's exponential needs it. */
inline Vec8 scaleByPow2 (Vec8 x, Vec8 n)
{
    const __m256i e = _mm256_slli_epi32 (_mm256_add_epi32 (_mm256_cvttps_epi32 (n.v), _mm256_set1_epi32 (127)), 23);
    return _mm256_mul_ps (x.v, _mm256_castsi256_ps (e));
}
} // namespace
} // namespace vltn
