/*
 * Turns a filter kind, corner, Q and gain into the five coefficients of a second-order filter.
 * Inputs are limited first, each kind then fills unscaled values, and one division at the end
 * scales them all.
 */
#include "effects/Biquad.h"

#include <cmath>

namespace vltn
{
void Biquad::set (Kind kind, float frequencyHz, float q, float gainDb, double sampleRate) noexcept
{
    const float rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? (float) sampleRate : 48000.0f;
    float f = frequencyHz;
    if (!(f >= 10.0f)) // NaN counts as the lowest corner
        f = 10.0f;
    // Stays below half the sample rate, 21600 Hz at 48000, so the sine below is positive and alpha
    // with it. It comes after the lower limit and wins at very low rates.
    if (f > 0.45f * rate)
        f = 0.45f * rate;
    // Also catches NaN, and keeps the division for alpha away from zero.
    if (!(q >= 0.05f))
        q = 0.05f;
    if (!std::isfinite (gainDb))
        gainDb = 0.0f;

    const float w = 2.0f * 3.14159265358979f * f / rate;
    const float s = std::sin (w);
    const float c = std::cos (w);
    // Divided by 40 and not 20, so A is the square root of the linear gain. The peak and shelf
    // formulas apply it twice: +12 dB gives A = 1.995 and a gain of 3.98.
    const float A = std::pow (10.0f, gainDb / 40.0f);
    const float alpha = s / (2.0f * q);
    const float rootA2Alpha = 2.0f * std::sqrt (A) * alpha;

    // These values pass the signal unchanged, and an unknown kind keeps them.
    float nb0 = 1.0f, nb1 = 0.0f, nb2 = 0.0f, na0 = 1.0f, na1 = 0.0f, na2 = 0.0f;
    switch (kind)
    {
        case Kind::lowPass:
            nb0 = (1.0f - c) / 2.0f;
            nb1 = 1.0f - c;
            nb2 = (1.0f - c) / 2.0f;
            na0 = 1.0f + alpha;
            na1 = -2.0f * c;
            na2 = 1.0f - alpha;
            break;
        case Kind::highPass:
            nb0 = (1.0f + c) / 2.0f;
            nb1 = -(1.0f + c);
            nb2 = (1.0f + c) / 2.0f;
            na0 = 1.0f + alpha;
            na1 = -2.0f * c;
            na2 = 1.0f - alpha;
            break;
        // The gain at the corner is alpha / alpha = 1, whatever the Q.
        case Kind::bandPass:
            nb0 = alpha;
            nb1 = 0.0f;
            nb2 = -alpha;
            na0 = 1.0f + alpha;
            na1 = -2.0f * c;
            na2 = 1.0f - alpha;
            break;
        case Kind::notch:
            nb0 = 1.0f;
            nb1 = -2.0f * c;
            nb2 = 1.0f;
            na0 = 1.0f + alpha;
            na1 = -2.0f * c;
            na2 = 1.0f - alpha;
            break;
        // At 0 dB A is 1, so both halves are equal and the filter does nothing.
        case Kind::peak:
            nb0 = 1.0f + alpha * A;
            nb1 = -2.0f * c;
            nb2 = 1.0f - alpha * A;
            na0 = 1.0f + alpha / A;
            na1 = -2.0f * c;
            na2 = 1.0f - alpha / A;
            break;
        // The gain is A * A at the bottom of the spectrum and 1 at the top; the high shelf is the
        // mirror image.
        case Kind::lowShelf:
            nb0 = A * ((A + 1.0f) - (A - 1.0f) * c + rootA2Alpha);
            nb1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c);
            nb2 = A * ((A + 1.0f) - (A - 1.0f) * c - rootA2Alpha);
            na0 = (A + 1.0f) + (A - 1.0f) * c + rootA2Alpha;
            na1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * c);
            na2 = (A + 1.0f) + (A - 1.0f) * c - rootA2Alpha;
            break;
        case Kind::highShelf:
            nb0 = A * ((A + 1.0f) + (A - 1.0f) * c + rootA2Alpha);
            nb1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c);
            nb2 = A * ((A + 1.0f) + (A - 1.0f) * c - rootA2Alpha);
            na0 = (A + 1.0f) - (A - 1.0f) * c + rootA2Alpha;
            na1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * c);
            na2 = (A + 1.0f) - (A - 1.0f) * c - rootA2Alpha;
            break;
        default:
            break;
    }

    // Scaled so that the leading feedback coefficient is 1 and need not be stored.
    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
}
} // namespace vltn
