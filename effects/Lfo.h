#pragma once

#include <cmath>

// LFO phases run 0..1 and wrap by subtracting 1.
namespace vltn
{
/** Advances phase by increment (rate / sampleRate) and wraps it into 0..1. */
template <typename T>
inline void advancePhase (T& phase, T increment) noexcept
{
    phase += increment;
    if (phase >= T (1))
        phase -= T (1);
    if (!(phase >= T (0) && phase < T (1))) // a huge step or NaN
        phase = std::isfinite (phase) ? phase - std::floor (phase) : T (0);
}

/** Triangle of a phase: 1 at 0, -1 at 0.5. */
template <typename T>
inline T lfoTriangle (T x) noexcept
{
    return std::abs (x - std::floor (x) - T (0.5)) * T (4) - T (1);
}

/** Sine of a phase: sin(2 pi x). */
template <typename T>
inline T lfoSine (T x) noexcept
{
    return std::sin (T (6.28318530717958647692) * x);
}
} // namespace vltn
