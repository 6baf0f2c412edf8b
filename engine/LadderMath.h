#pragma once

// The ladder's per-stage maths, written once over float and any vector type with the Vec4
// operations. It sits in an unnamed namespace on purpose: the wide filter kernels include it in
// files built for other instruction sets, and each file must keep its own copy, never share one
// with the SSE2 build through the linker.

#if defined(__GNUC__)
#define VLTN_ALWAYS_INLINE __attribute__ ((always_inline)) inline
#elif defined(_MSC_VER)
#define VLTN_ALWAYS_INLINE __forceinline
#else
#define VLTN_ALWAYS_INLINE inline
#endif

namespace vltn
{
namespace
{
// The feedback passes the limiter scaled by 3.4, so it saturates only well above the stage level.
constexpr float feedbackScale = 3.4f;
constexpr float invFeedbackScale = 1.0f / 3.4f;

// Samples that stress the solver (strong feedback, high cutoff, loud feedback or input) may take
// a second Newton step.
constexpr float hardK = 2.2f;
constexpr float hardG = 0.3f;
constexpr float hardLast = 0.9f;
constexpr float hardInput = 1.2f;

// The limiter's input range, -bound..bound. A vector type may offer a faster form of its own
// (one range instruction on AVX-512), found by argument lookup; it must agree for finite input.
template <typename V>
VLTN_ALWAYS_INLINE V clampSymmetric (V z, float bound)
{
    return vmin (vmax (z, V (-bound)), V (bound));
}

// A rational stand-in for tanh (equal to it near 0, reaching 1 with zero slope at |z| = 3); the
// Newton slope below uses 1 - T(z)^2 for its derivative, as for tanh.
template <typename V>
VLTN_ALWAYS_INLINE V limiter (V z)
{
    z = clampSymmetric (z, 5.0f);
    const V z2 = z * z;
    return z * (V (27.0f) + z2) / (V (27.0f) + V (9.0f) * z2);
}

// Newton corrections F(y) / F'(y) of one trapezoidal stage with integrator state s, where
// F'(y) = 1 + g (1 - t^2) and t = T(z) = N / D. Both fractions are brought over one denominator,
// F / F' = D ((y - s) D - gd N) / ((1 + g) D^2 - g N^2), which needs one division instead of
// two; D lies in 27..252, so nothing can overflow. g1 = 1 + g.
// "rev 3": the nonlinearity sits on the difference between the stage's input and its output,
// t = T ((in - y) / drive), F(y) = y - s - gd t.
template <typename V>
VLTN_ALWAYS_INLINE V correctionRev3 (V y, V in, V s, V g, V g1, V gd, V invDrive)
{
    const V z = clampSymmetric ((in - y) * invDrive, 5.0f);
    const V z2 = z * z;
    const V n = z * (V (27.0f) + z2);
    const V d = V (27.0f) + V (9.0f) * z2;
    return ((y - s) * d - gd * n) * d / (g1 * (d * d) - g * (n * n));
}

// "rev 1/2": input and output pass the nonlinearity separately, t = T (y / drive),
// F(y) = y - s - (gdTIn - gd t), with gdTIn = gd T (in / drive) fixed for the stage's sample.
template <typename V>
VLTN_ALWAYS_INLINE V correctionRev12 (V y, V gdTIn, V s, V g, V g1, V gd, V invDrive)
{
    const V z = clampSymmetric (y * invDrive, 5.0f);
    const V z2 = z * z;
    const V n = z * (V (27.0f) + z2);
    const V d = V (27.0f) + V (9.0f) * z2;
    return ((y - s - gdTIn) * d + gd * n) * d / (g1 * (d * d) - g * (n * n));
}

template <bool isRev3, typename V>
VLTN_ALWAYS_INLINE V correction (V y, V inOrGdTIn, V s, V g, V g1, V gd, V invDrive)
{
    return isRev3 ? correctionRev3 (y, inOrGdTIn, s, g, g1, gd, invDrive)
                  : correctionRev12 (y, inOrGdTIn, s, g, g1, gd, invDrive);
}

// The value that stays fixed through a stage's Newton steps: the input itself for "rev 3", its
// limited and scaled form for "rev 1/2".
template <bool isRev3, typename V>
VLTN_ALWAYS_INLINE V stageConstant (V in, V gd, V invDrive)
{
    return isRev3 ? in : gd * limiter (in * invDrive);
}
} // namespace
} // namespace vltn
