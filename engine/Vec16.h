#pragma once

// Sixteen floats in one AVX-512 register: four banks of four voices side by side, lanes 4j..4j+3
// from the j-th. Comparisons give a Mask16 in a mask register, which the filter kernel uses as it
// is; where code written for Vec4 treats a mask as float bits, it turns into a vector with all
// bits set in its lanes. Only the files built with AVX-512F and DQ enabled include this header, and
// their code runs only on processors that report both. The type sits in an unnamed namespace so
// that none of its inline functions can be merged into code built for plain SSE2. No fused
// multiply-add: every operation rounds as its SSE twin does, lane for lane.
#include <immintrin.h>

namespace vltn
{
namespace
{
struct Mask16
{
    __mmask16 m;

    int bits() const { return (int) m; }
    /** The mask as float bits, all set in its lanes. */
    operator __m512() const { return _mm512_castsi512_ps (_mm512_maskz_set1_epi32 (m, -1)); }
};

struct alignas (64) Vec16
{
    static constexpr int lanes = 16;
    static constexpr int banks = 4;

    __m512 v;

    Vec16() = default;
    Vec16 (__m512 x) : v (x) {}
    Vec16 (float x) : v (_mm512_set1_ps (x)) {}
    Vec16 (Mask16 mask) : v (mask) {}

    static Vec16 zero() { return _mm512_setzero_ps(); }
    /** p must be 64-byte aligned. */
    static Vec16 load (const float* p) { return _mm512_load_ps (p); }
    /** p must be 64-byte aligned. */
    void store (float* p) const { _mm512_store_ps (p, v); }
    /** Four aligned floats at p[j] + o for bank j = 0..3. */
    static Vec16 gather (const float* const* p, int o)
    {
        __m512 r = _mm512_zextps128_ps512 (_mm_load_ps (p[0] + o));
        r = _mm512_insertf32x4 (r, _mm_load_ps (p[1] + o), 1);
        r = _mm512_insertf32x4 (r, _mm_load_ps (p[2] + o), 2);
        return _mm512_insertf32x4 (r, _mm_load_ps (p[3] + o), 3);
    }
    void scatter (float* const* p, int o) const
    {
        _mm_store_ps (p[0] + o, part<0>());
        _mm_store_ps (p[1] + o, part<1>());
        _mm_store_ps (p[2] + o, part<2>());
        _mm_store_ps (p[3] + o, part<3>());
    }
    /** Lanes 4j..4j+3. The masked form: GCC 12's plain one reads an undefined source. */
    template <int j>
    __m128 part() const
    {
        return _mm512_mask_extractf32x4_ps (_mm_setzero_ps(), (__mmask8) 0xf, v, j);
    }
    /** A mask whose lane i is set where bit i of bits is. */
    static Vec16 maskOf (int bits) { return _mm512_castsi512_ps (_mm512_maskz_set1_epi32 ((__mmask16) bits, -1)); }
    /** A mask whose lane 4j + i is set where flags[j][i] is true. */
    static Mask16 mask (const bool* const* flags)
    {
        unsigned m = 0;
        for (unsigned j = 0; j < 4; ++j)
            for (unsigned i = 0; i < 4; ++i)
                m |= (flags[j][i] ? 1u : 0u) << (4 * j + i);
        return {(__mmask16) m};
    }
    /** One bit per lane: which lanes of a mask are set (their sign bits). */
    int bits() const { return (int) _mm512_cmplt_epi32_mask (_mm512_castps_si512 (v), _mm512_setzero_si512()); }
    /** Each lane rounded toward zero to a whole number (lanes within the int range). */
    static Vec16 truncate (Vec16 x) { return _mm512_cvtepi32_ps (_mm512_cvttps_epi32 (x.v)); }
    /** table[index] per lane, index holding whole numbers 0..15; table has 16 entries. */
    static Vec16 lookup (const float* table, Vec16 index)
    {
        return _mm512_permutexvar_ps (_mm512_cvttps_epi32 (index.v), _mm512_loadu_ps (table));
    }
};

inline __m512i asInts (Vec16 a) { return _mm512_castps_si512 (a.v); }

inline Vec16 operator+ (Vec16 a, Vec16 b) { return _mm512_add_ps (a.v, b.v); }
inline Vec16 operator- (Vec16 a, Vec16 b) { return _mm512_sub_ps (a.v, b.v); }
inline Vec16 operator* (Vec16 a, Vec16 b) { return _mm512_mul_ps (a.v, b.v); }
inline Vec16 operator/ (Vec16 a, Vec16 b) { return _mm512_div_ps (a.v, b.v); }
inline Vec16 vmin (Vec16 a, Vec16 b) { return _mm512_min_ps (a.v, b.v); }
inline Vec16 vmax (Vec16 a, Vec16 b) { return _mm512_max_ps (a.v, b.v); }
inline Vec16 vabs (Vec16 a) { return _mm512_abs_ps (a.v); }
// The predicates of the SSE comparisons, so that a NaN compares the same way.
inline Mask16 operator<(Vec16 a, Vec16 b) { return {_mm512_cmp_ps_mask (a.v, b.v, _CMP_LT_OS)}; }
inline Mask16 operator> (Vec16 a, Vec16 b) { return {_mm512_cmp_ps_mask (a.v, b.v, _CMP_GT_OS)}; }
inline Mask16 operator>= (Vec16 a, Vec16 b) { return {_mm512_cmp_ps_mask (a.v, b.v, _CMP_GE_OS)}; }
inline Mask16 operator== (Vec16 a, Vec16 b) { return {_mm512_cmp_ps_mask (a.v, b.v, _CMP_EQ_OQ)}; }
inline Mask16 operator& (Mask16 a, Mask16 b) { return {(__mmask16) (a.m & b.m)}; }
inline Mask16 operator| (Mask16 a, Mask16 b) { return {(__mmask16) (a.m | b.m)}; }
inline Vec16 operator& (Vec16 a, Vec16 b) { return _mm512_castsi512_ps (_mm512_and_si512 (asInts (a), asInts (b))); }
inline Vec16 operator| (Vec16 a, Vec16 b) { return _mm512_castsi512_ps (_mm512_or_si512 (asInts (a), asInts (b))); }
/** The lanes of a where the mask is set, zero elsewhere. */
inline Vec16 operator& (Mask16 mask, Vec16 a) { return _mm512_maskz_mov_ps (mask.m, a.v); }
inline Vec16 operator& (Vec16 a, Mask16 mask) { return _mm512_maskz_mov_ps (mask.m, a.v); }
/** The bits of b where the mask a is clear. */
inline Vec16 andNot (Vec16 a, Vec16 b) { return _mm512_castsi512_ps (_mm512_andnot_si512 (asInts (a), asInts (b))); }
inline Vec16 andNot (Mask16 a, Vec16 b) { return _mm512_maskz_mov_ps ((__mmask16) ~a.m, b.v); }
/** Lanes of a where the mask is set, else lanes of b. */
inline Vec16 select (Mask16 mask, Vec16 a, Vec16 b) { return _mm512_mask_blend_ps (mask.m, b.v, a.v); }
inline Vec16 select (Vec16 mask, Vec16 a, Vec16 b) { return _mm512_mask_blend_ps ((__mmask16) mask.bits(), b.v, a.v); }

/** x clamped to -bound..bound in one instruction: the smaller magnitude of x and bound, with the
    sign of x (AVX-512DQ). Exact for finite x; a NaN stays NaN where min and max would give a
    bound. */
inline Vec16 clampSymmetric (Vec16 x, float bound) { return _mm512_range_ps (x.v, _mm512_set1_ps (bound), 0x02); }

/** x times 2^n for whole n in -126..127, as fastmath's exponential needs it. */
inline Vec16 scaleByPow2 (Vec16 x, Vec16 n)
{
    const __m512i e = _mm512_slli_epi32 (_mm512_add_epi32 (_mm512_cvttps_epi32 (n.v), _mm512_set1_epi32 (127)), 23);
    return _mm512_mul_ps (x.v, _mm512_castsi512_ps (e));
}
} // namespace
} // namespace vltn
