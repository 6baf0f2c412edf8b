#pragma once

// Four floats processed together: one SSE2 register on x86-64, a plain array elsewhere. The two
// forms give the same IEEE results lane by lane (min and max follow the SSE operand rule, so a
// NaN picks the second operand in both), which lets scalar code and vector code be compared bit
// for bit. Comparisons return a mask with all bits set in the lanes where they hold. Defining
// VLTN_VEC4_PORTABLE builds the plain form on x86 too, so that it can be tested there.

#if !defined(VLTN_VEC4_PORTABLE) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define VLTN_VEC4_SSE2 1
#include <emmintrin.h>
#else
#define VLTN_VEC4_SSE2 0
#include <cstdint>
#include <cstring>
#endif

namespace vltn
{
struct alignas (16) Vec4
{
    static constexpr int lanes = 4;
    static constexpr int banks = 1; // ladder banks of four lanes held

    /** The one-bank forms of the wider vectors' bank access: p[0] + o must be 16-byte aligned. */
    static Vec4 gather (const float* const* p, int o) { return load (p[0] + o); }
    void scatter (float* const* p, int o) const { store (p[0] + o); }
    static Vec4 mask (const bool* const* flags) { return mask (flags[0][0], flags[0][1], flags[0][2], flags[0][3]); }

#if VLTN_VEC4_SSE2
    __m128 v;

    Vec4() = default;
    Vec4 (__m128 x) : v (x) {}
    /** Broadcast: all four lanes hold x. */
    Vec4 (float x) : v (_mm_set1_ps (x)) {}
    /** Lanes 0..3 from a, b, c, d, built in registers (a load of four separate stores would wait
        for them to reach the cache). */
    Vec4 (float a, float b, float c, float d) : v (_mm_setr_ps (a, b, c, d)) {}

    /** p must be 16-byte aligned. */
    static Vec4 load (const float* p) { return _mm_load_ps (p); }
    static Vec4 loadUnaligned (const float* p) { return _mm_loadu_ps (p); }
    /** p must be 16-byte aligned. */
    void store (float* p) const { _mm_store_ps (p, v); }
    void storeUnaligned (float* p) const { _mm_storeu_ps (p, v); }
    static Vec4 zero() { return _mm_setzero_ps(); }
    /** A mask whose lane i is set when flag i is true. */
    static Vec4 mask (bool a, bool b, bool c, bool d)
    {
        return _mm_castsi128_ps (_mm_set_epi32 (d ? -1 : 0, c ? -1 : 0, b ? -1 : 0, a ? -1 : 0));
    }
    /** A mask whose lane i is set where bit i of bits is. */
    static Vec4 maskOf (int bits) { return mask (bits & 1, (bits >> 1) & 1, (bits >> 2) & 1, (bits >> 3) & 1); }
    /** One bit per lane, lane 0 in bit 0: which lanes of a mask are set. */
    int bits() const { return _mm_movemask_ps (v); }
    /** The sum of the four lanes, as (v0 + v2) + (v1 + v3). */
    float sum() const
    {
        const __m128 pairs = _mm_add_ps (v, _mm_movehl_ps (v, v));
        return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, 1)));
    }
    /** Each lane rounded toward zero to a whole number (lanes within the int range). */
    static Vec4 truncate (Vec4 x) { return _mm_cvtepi32_ps (_mm_cvttps_epi32 (x.v)); }
    /** table[index] per lane, index holding whole numbers 0..15; table has 16 entries. */
    static Vec4 lookup (const float* table, Vec4 index)
    {
        alignas (16) int i[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (i), _mm_cvttps_epi32 (index.v));
        return _mm_setr_ps (table[i[0]], table[i[1]], table[i[2]], table[i[3]]);
    }
#else
    float v[4];

    Vec4() = default;
    Vec4 (float x) : v{x, x, x, x} {}
    Vec4 (float a, float b, float c, float d) : v{a, b, c, d} {}

    static Vec4 load (const float* p)
    {
        Vec4 r;
        std::memcpy (r.v, p, sizeof (r.v));
        return r;
    }
    static Vec4 loadUnaligned (const float* p) { return load (p); }
    void store (float* p) const { std::memcpy (p, v, sizeof (v)); }
    void storeUnaligned (float* p) const { store (p); }
    static Vec4 zero() { return Vec4 (0.0f); }
    static Vec4 mask (bool a, bool b, bool c, bool d)
    {
        Vec4 r;
        const bool flags[4] = {a, b, c, d};
        for (int i = 0; i < 4; ++i)
            r.v[i] = fromBits (flags[i] ? 0xffffffffu : 0u);
        return r;
    }
    static Vec4 maskOf (int bits) { return mask (bits & 1, (bits >> 1) & 1, (bits >> 2) & 1, (bits >> 3) & 1); }
    float sum() const { return (v[0] + v[2]) + (v[1] + v[3]); }
    static Vec4 truncate (Vec4 x)
    {
        Vec4 r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = (float) (int) x.v[i];
        return r;
    }
    static Vec4 lookup (const float* table, Vec4 index)
    {
        Vec4 r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = table[(int) index.v[i]];
        return r;
    }
    int bits() const
    {
        int r = 0;
        for (int i = 0; i < 4; ++i)
            r |= (int) ((toBits (v[i]) >> 31u) << (unsigned) i);
        return r;
    }

    static std::uint32_t toBits (float x)
    {
        std::uint32_t u;
        std::memcpy (&u, &x, sizeof (u));
        return u;
    }
    static float fromBits (std::uint32_t u)
    {
        float x;
        std::memcpy (&x, &u, sizeof (x));
        return x;
    }
    template <typename Op>
    static Vec4 map (Vec4 a, Vec4 b, Op op)
    {
        Vec4 r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = op (a.v[i], b.v[i]);
        return r;
    }
    template <typename Op>
    static Vec4 mapBits (Vec4 a, Vec4 b, Op op)
    {
        Vec4 r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = fromBits (op (toBits (a.v[i]), toBits (b.v[i])));
        return r;
    }
#endif
};

#if VLTN_VEC4_SSE2
inline Vec4 operator+ (Vec4 a, Vec4 b) { return _mm_add_ps (a.v, b.v); }
inline Vec4 operator- (Vec4 a, Vec4 b) { return _mm_sub_ps (a.v, b.v); }
inline Vec4 operator* (Vec4 a, Vec4 b) { return _mm_mul_ps (a.v, b.v); }
inline Vec4 operator/ (Vec4 a, Vec4 b) { return _mm_div_ps (a.v, b.v); }
inline Vec4 vmin (Vec4 a, Vec4 b) { return _mm_min_ps (a.v, b.v); }
inline Vec4 vmax (Vec4 a, Vec4 b) { return _mm_max_ps (a.v, b.v); }
inline Vec4 vabs (Vec4 a) { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v); }
inline Vec4 operator<(Vec4 a, Vec4 b) { return _mm_cmplt_ps (a.v, b.v); }
inline Vec4 operator> (Vec4 a, Vec4 b) { return _mm_cmpgt_ps (a.v, b.v); }
inline Vec4 operator>= (Vec4 a, Vec4 b) { return _mm_cmpge_ps (a.v, b.v); }
inline Vec4 operator== (Vec4 a, Vec4 b) { return _mm_cmpeq_ps (a.v, b.v); }
inline Vec4 operator& (Vec4 a, Vec4 b) { return _mm_and_ps (a.v, b.v); }
inline Vec4 operator| (Vec4 a, Vec4 b) { return _mm_or_ps (a.v, b.v); }
/** The bits of b where the mask a is clear. */
inline Vec4 andNot (Vec4 a, Vec4 b) { return _mm_andnot_ps (a.v, b.v); }
/** Lanes of a where the mask is set, else lanes of b. */
inline Vec4 select (Vec4 mask, Vec4 a, Vec4 b) { return _mm_or_ps (_mm_and_ps (mask.v, a.v), _mm_andnot_ps (mask.v, b.v)); }
#else
inline Vec4 operator+ (Vec4 a, Vec4 b)
{
    return Vec4::map (a, b, [] (float x, float y) { return x + y; });
}
inline Vec4 operator- (Vec4 a, Vec4 b)
{
    return Vec4::map (a, b, [] (float x, float y) { return x - y; });
}
inline Vec4 operator* (Vec4 a, Vec4 b)
{
    return Vec4::map (a, b, [] (float x, float y) { return x * y; });
}
inline Vec4 operator/ (Vec4 a, Vec4 b)
{
    return Vec4::map (a, b, [] (float x, float y) { return x / y; });
}
inline Vec4 vmin (Vec4 a, Vec4 b)
{
    return Vec4::map (a, b, [] (float x, float y) { return x < y ? x : y; });
}
inline Vec4 vmax (Vec4 a, Vec4 b)
{
    return Vec4::map (a, b, [] (float x, float y) { return x > y ? x : y; });
}
inline Vec4 vabs (Vec4 a)
{
    return Vec4::mapBits (a, a, [] (std::uint32_t x, std::uint32_t) { return x & 0x7fffffffu; });
}
inline Vec4 toMask (Vec4 a, Vec4 b, bool (*test) (float, float))
{
    Vec4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = Vec4::fromBits (test (a.v[i], b.v[i]) ? 0xffffffffu : 0u);
    return r;
}
inline Vec4 operator<(Vec4 a, Vec4 b)
{
    return toMask (a, b, [] (float x, float y) { return x < y; });
}
inline Vec4 operator> (Vec4 a, Vec4 b)
{
    return toMask (a, b, [] (float x, float y) { return x > y; });
}
inline Vec4 operator>= (Vec4 a, Vec4 b)
{
    return toMask (a, b, [] (float x, float y) { return x >= y; });
}
inline Vec4 operator== (Vec4 a, Vec4 b)
{
    return toMask (a, b, [] (float x, float y) { return x == y; });
}
inline Vec4 operator& (Vec4 a, Vec4 b)
{
    return Vec4::mapBits (a, b, [] (std::uint32_t x, std::uint32_t y) { return x & y; });
}
inline Vec4 operator| (Vec4 a, Vec4 b)
{
    return Vec4::mapBits (a, b, [] (std::uint32_t x, std::uint32_t y) { return x | y; });
}
inline Vec4 andNot (Vec4 a, Vec4 b)
{
    return Vec4::mapBits (a, b, [] (std::uint32_t x, std::uint32_t y) { return ~x & y; });
}
inline Vec4 select (Vec4 mask, Vec4 a, Vec4 b)
{
    return Vec4::mapBits (Vec4::mapBits (mask, a, [] (std::uint32_t m, std::uint32_t x) { return m & x; }),
                          Vec4::mapBits (mask, b, [] (std::uint32_t m, std::uint32_t x) { return ~m & x; }),
                          [] (std::uint32_t x, std::uint32_t y) { return x | y; });
}
#endif

/** Transposes four vectors as the rows of a 4 x 4 matrix: lane j of a becomes lane 0 of the j-th
    vector, and so on. */
inline void transpose (Vec4& a, Vec4& b, Vec4& c, Vec4& d)
{
#if VLTN_VEC4_SSE2
    _MM_TRANSPOSE4_PS (a.v, b.v, c.v, d.v);
#else
    Vec4* rows[4] = {&a, &b, &c, &d};
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
        {
            const float t = rows[i]->v[j];
            rows[i]->v[j] = rows[j]->v[i];
            rows[j]->v[i] = t;
        }
#endif
}

// Scalar twins, so that branch-free maths can be written once as a template over float and Vec4.
inline float vmin (float a, float b) { return a < b ? a : b; }
inline float vmax (float a, float b) { return a > b ? a : b; }
} // namespace vltn
