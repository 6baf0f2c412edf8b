#pragma once

#include "FastMath.h"
#include "LadderMath.h"

// The laws that turn a voice's filter control and resonance into the ladder's coefficients,
// written once over float (the scalar Ladder) and the vector types (the voice lanes). They sit in
// an unnamed namespace for the reason given in LadderMath.h: the files built for wider instruction
// sets keep their own copies.
namespace vltn
{
namespace
{
constexpr float cutoffAtZeroHz = 6.9f;           // the cutoff law's corner at control 0 (before its 8 Hz floor)
constexpr float log2Of900_6 = 9.8147426f;        // the cutoff law's base, 900.6, as a power of two
constexpr float outGainLog2PerDb = -0.16609640f; // -log2 (10) / 20: dB of attenuation to a power of two

// k at resonance 0, 0.1, ... 1, padded to the sixteen entries a vector lookup reads.
struct FeedbackTable
{
    alignas (64) float v[16];
};

constexpr FeedbackTable feedbackTable{{0.433f, 1.736f, 2.158f, 2.488f, 2.994f, 3.284f, 3.635f, 3.966f, 3.992f, 4.02f, 4.4f}};

/** The highest cutoff at an internal rate: 18 kHz, or 0.35 of the rate where that is lower. */
inline float maxCutoffHz (float rate) { return 0.35f * rate < 18000.0f ? 0.35f * rate : 18000.0f; }

/** The factor from cutoff to the tangent's argument, pi x 1.018 / rate: the ladder's cutoff sits
    1.8 % above the integrator's own. */
inline float tanScaleFor (float rate) { return 3.14159265358979f * 1.018f / rate; }

inline float select (bool m, float a, float b) { return m ? a : b; }
inline float truncateOf (float x) { return (float) (int) x; }
inline float lookupOf (const float* table, float index) { return table[(int) index]; }
template <typename V>
V truncateOf (V x)
{
    return V::truncate (x);
}
template <typename V>
V lookupOf (const float* table, V index)
{
    return V::lookup (table, index);
}

/** Cutoff in Hz for a filter control (-0.05..1.15): 6.9 x 900.6^control, within 8 Hz..maxHz. */
template <typename V>
VLTN_ALWAYS_INLINE V cutoffHz (V control, V maxHz)
{
    return vmin (vmax (V (cutoffAtZeroHz) * fastmath::exp2 (control * V (log2Of900_6)), V (8.0f)), maxHz);
}

/** The integrator gain tan (pi x 1.018 x fc / rate); tanScale = pi x 1.018 / rate. */
template <typename V>
VLTN_ALWAYS_INLINE V integratorGain (V fc, V tanScale)
{
    return fastmath::tan (fc * tanScale);
}

/** Output gain for cutoff fc: the ladder loses level towards low cutoffs, so up to 5.4 dB are
    given back below 430 Hz; circuitScale is 1 for "rev 3", 1.45 for the quieter "rev 1/2". */
template <typename V>
VLTN_ALWAYS_INLINE V levelCompensation (V fc, V circuitScale)
{
    V q = fc * V (1.0f / 430.0f);
    q = q * q;
    const V lossDb = V (4.15f) / (q + V (1.0f)) + V (1.28f);
    return fastmath::exp2 (lossDb * V (outGainLog2PerDb)) * circuitScale;
}

/** Feedback amount k (0.433..4.4) for a resonance (clamped to 0..1; NaN reads as 0), linear
    between the table's entries. */
template <typename V>
VLTN_ALWAYS_INLINE V feedbackAmount (V resonance)
{
    const V x = select (resonance > V (0.0f), select (resonance < V (1.0f), resonance, V (1.0f)), V (0.0f)) * V (10.0f);
    const V at = vmin (truncateOf (x), V (9.0f));
    const V from = lookupOf (feedbackTable.v, at);
    return from + (x - at) * (lookupOf (feedbackTable.v, at + V (1.0f)) - from);
}

/** The input gain that offsets the level the feedback takes away. */
template <typename V>
VLTN_ALWAYS_INLINE V inputGain (V k)
{
    return V (1.0f) + V (0.044f) * k;
}
} // namespace
} // namespace vltn
