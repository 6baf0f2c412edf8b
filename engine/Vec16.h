#pragma once

// Sixteen floats in one AVX-512 register: four ladder banks side by side, lanes 4j..4j+3 from
// the j-th. Comparisons give a 16-bit mask register. Only the wide filter kernel's own file,
// built with AVX-512 enabled, includes this header, and it runs only on processors that report
// AVX-512F. The types sit in an unnamed namespace so that none of their inline functions can be
// merged into code built for plain SSE2. No fused multiply-add: every operation rounds as its
// SSE twin does, lane for lane.
#include <immintrin.h>

namespace vltn
{
namespace
{
struct Mask16
{
    __mmask16 m;

    int bits() const { return (int) m; }
};

struct alignas (64) Vec16
{
    static constexpr int banks = 4;

    __m512 v;

    Vec16() = default;
    Vec16 (__m512 x) : v (x) {}
    Vec16 (float x) : v (_mm512_set1_ps (x)) {}

    static Vec16 zero() { return _mm512_setzero_ps(); }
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
    /** A mask whose lane 4j + i is set where flags[j][i] is true. */
    static Mask16 mask (const bool* const* flags)
    {
        unsigned m = 0;
        for (unsigned j = 0; j < 4; ++j)
            for (unsigned i = 0; i < 4; ++i)
                m |= (flags[j][i] ? 1u : 0u) << (4 * j + i);
        return {(__mmask16) m};
    }
};

inline Vec16 operator+ (Vec16 a, Vec16 b) { return _mm512_add_ps (a.v, b.v); }
inline Vec16 operator- (Vec16 a, Vec16 b) { return _mm512_sub_ps (a.v, b.v); }
inline Vec16 operator* (Vec16 a, Vec16 b) { return _mm512_mul_ps (a.v, b.v); }
inline Vec16 operator/ (Vec16 a, Vec16 b) { return _mm512_div_ps (a.v, b.v); }
inline Vec16 vmin (Vec16 a, Vec16 b) { return _mm512_min_ps (a.v, b.v); }
inline Vec16 vmax (Vec16 a, Vec16 b) { return _mm512_max_ps (a.v, b.v); }
inline Vec16 vabs (Vec16 a) { return _mm512_abs_ps (a.v); }
// The predicates of the SSE comparisons, so that a NaN compares the same way.
inline Mask16 operator> (Vec16 a, Vec16 b) { return {_mm512_cmp_ps_mask (a.v, b.v, _CMP_GT_OS)}; }
inline Mask16 operator>= (Vec16 a, Vec16 b) { return {_mm512_cmp_ps_mask (a.v, b.v, _CMP_GE_OS)}; }
inline Mask16 operator== (Vec16 a, Vec16 b) { return {_mm512_cmp_ps_mask (a.v, b.v, _CMP_EQ_OQ)}; }
inline Mask16 operator& (Mask16 a, Mask16 b) { return {(__mmask16) (a.m & b.m)}; }
inline Mask16 operator| (Mask16 a, Mask16 b) { return {(__mmask16) (a.m | b.m)}; }
/** The lanes of a where the mask is set, zero elsewhere. */
inline Vec16 operator& (Vec16 a, Mask16 mask) { return _mm512_maskz_mov_ps (mask.m, a.v); }
/** Lanes of a where the mask is set, else lanes of b. */
inline Vec16 select (Mask16 mask, Vec16 a, Vec16 b) { return _mm512_mask_blend_ps (mask.m, b.v, a.v); }
} // namespace
} // namespace vltn
