#pragma once

#include <cmath>

// The one-pole law and the smoothing steps built on it.
namespace vltn
{
/** One-pole coefficient 1 - exp(-2 pi f / sampleRate) for a corner in Hz; step with onePoleStep. */
inline float onePoleCoef (double cornerHz, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-2.0 * 3.14159265358979323846 * cornerHz / sampleRate));
}

/** As onePoleCoef with the corner first held to 1 Hz .. 0.45 sampleRate. */
inline float onePoleCoefHeld (double cornerHz, double sampleRate) noexcept
{
    double f = cornerHz;
    if (!(f >= 1.0))
        f = 1.0;
    if (f > 0.45 * sampleRate)
        f = 0.45 * sampleRate;
    return onePoleCoef (f, sampleRate);
}

/** One low-pass step y += c (x - y); returns y. The high-pass of the same pole is x - y. */
inline float onePoleStep (float& y, float x, float c) noexcept
{
    y += c * (x - y);
    return y;
}

/** Per-sample ramp coefficient 1 - exp(-1 / (tau sampleRate)) for a time constant in seconds. */
inline float rampCoef (double tauSeconds, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (tauSeconds * sampleRate)));
}

/** Once-per-block coefficient 1 - exp(-n / (tau sampleRate)) for a block of n samples. */
inline float blockCoef (int n, double tauSeconds, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-(double) n / (tauSeconds * sampleRate)));
}

/** Moves current toward target by coef and snaps once within snap. A current that is not finite
    snaps at once so the value recovers; a target that is not finite is ignored. */
inline void smoothToward (float& current, float target, float coef, float snap) noexcept
{
    if (!std::isfinite (target))
        return;
    if (!std::isfinite (current))
    {
        current = target;
        return;
    }
    if (target != current)
        current += (target - current) * coef;
    if (std::abs (target - current) < snap)
        current = target;
}
} // namespace vltn
