/*
 * Runs a stereo block in place through a gain-scaled saturator, a DC blocker and two shelving
 * biquads. set only stores clamped targets, except on the first call after construction or
 * prepare, when it also puts them and their coefficients straight into use. process moves the
 * current values toward the targets once per block and spreads each change over the samples, so
 * neither gains nor coefficients step at a block edge. Filter and DC blocker memories carry over
 * between blocks; the working order is prepare, set, process.
 */
#include "effects/DriveTone.h"

#include "effects/OnePole.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
constexpr double slopeTerm = 0.11111111111111116; // 1/S - 1 for the shelf slope S = 0.9
constexpr float snapDistance = 0.0001f;
constexpr double smoothingSeconds = 0.015;

// Terms shared by both shelves: A is the square root of the shelf's linear gain, c the cosine of
// its angular frequency, beta the bandwidth term 2 sqrt(A) alpha.
struct ShelfTerms
{
    double A, c, beta;
};

ShelfTerms shelfTerms (double sampleRate, float frequencyHz, float gainDb)
{
    // Dividing by 40 rather than 20 yields the square root of the gain: 12 dB makes A about 1.995,
    // and the shelf's plateau reaches A squared, about 3.98.
    const double A = std::pow (10.0, (double) gainDb / 40.0);
    const double w = 2.0 * 3.14159265358979323846 * (double) frequencyHz / sampleRate;
    const double s = std::sin (w);
    // A + 1/A is at least 2 and slopeTerm is positive, so the root's argument stays above 2 for
    // boosts and cuts alike.
    const double alpha = (s / 2.0) * std::sqrt ((A + 1.0 / A) * slopeTerm + 2.0);
    return {A, std::cos (w), 2.0 * std::sqrt (A) * alpha};
}

DriveTone::Shelf normalise (double b0, double b1, double b2, double a0, double a1, double a2)
{
    return {(float) (b0 / a0), (float) (b1 / a0), (float) (b2 / a0), (float) (a1 / a0), (float) (a2 / a0)};
}

inline float lerp (float from, float to, float t) noexcept { return from + (to - from) * t; }

// The stable region for a1 and a2 is a triangle, so a straight line between two stable sets passes
// only through stable ones.
inline void interpolate (DriveTone::Shelf& s, const DriveTone::Shelf& from, const DriveTone::Shelf& to, float t) noexcept
{
    s.b0 = lerp (from.b0, to.b0, t);
    s.b1 = lerp (from.b1, to.b1, t);
    s.b2 = lerp (from.b2, to.b2, t);
    s.a1 = lerp (from.a1, to.a1, t);
    s.a2 = lerp (from.a2, to.a2, t);
}

// z1 must be updated before z2, because it needs z2 from the previous sample.
inline float biquad (const DriveTone::Shelf& s, float x, float& z1, float& z2) noexcept
{
    const float y = s.b0 * x + z1;
    z1 = s.b1 * x - s.a1 * y + z2;
    z2 = s.b2 * x - s.a2 * y;
    return y;
}

// The curve reaches exactly 1 with zero slope at x = 3 (3 * 36 / 108), so the clamp joins it
// without a corner and the output stays within -h to h.
inline float saturate (float x, float g, float h) noexcept
{
    x = std::clamp (x * g, -3.0f, 3.0f);
    return x * (27.0f + x * x) / (27.0f + 9.0f * x * x) * h;
}
} // namespace

// At 0 dB A is 1, numerator and denominator become equal, and the section passes its input
// unchanged.
DriveTone::Shelf DriveTone::Shelf::lowShelfCoefs (double sampleRate, float frequencyHz, float gainDb)
{
    const auto [A, c, beta] = shelfTerms (sampleRate, frequencyHz, gainDb);
    return normalise (A * ((A + 1.0) - (A - 1.0) * c + beta), 2.0 * A * ((A - 1.0) - (A + 1.0) * c),
                      A * ((A + 1.0) - (A - 1.0) * c - beta), (A + 1.0) + (A - 1.0) * c + beta,
                      -2.0 * ((A - 1.0) + (A + 1.0) * c), (A + 1.0) + (A - 1.0) * c - beta);
}

// The low shelf mirrored in frequency: c changes sign throughout and b1 and a1 are negated, which
// moves the plateau from DC to the top of the band.
DriveTone::Shelf DriveTone::Shelf::highShelfCoefs (double sampleRate, float frequencyHz, float gainDb)
{
    const auto [A, c, beta] = shelfTerms (sampleRate, frequencyHz, gainDb);
    return normalise (A * ((A + 1.0) + (A - 1.0) * c + beta), -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
                      A * ((A + 1.0) + (A - 1.0) * c - beta), (A + 1.0) - (A - 1.0) * c + beta, 2.0 * ((A - 1.0) - (A + 1.0) * c),
                      (A + 1.0) - (A - 1.0) * c - beta);
}

void DriveTone::prepare (double newSampleRate)
{
    // The rate is a divisor in shelfTerms, so zero, negative, NaN and infinite rates fall back to
    // 48000.
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 48000.0;
    // Gains no set can produce, so the next block recomputes both shelves for the new rate.
    lastLow = -999.0f;
    lastHigh = -999.0f;
    initialised = false;
    reset();
}

void DriveTone::reset()
{
    lowZ1L = lowZ2L = lowZ1R = lowZ2R = 0.0f;
    highZ1L = highZ2L = highZ1R = highZ2R = 0.0f;
    dcInL = dcOutL = dcInR = dcOutR = 0.0f;
}

void DriveTone::set (float newDrive, float lowDb, float highDb)
{
    if (std::isfinite (newDrive))
        targetDrive = std::clamp (newDrive, 0.0f, 1.0f);
    if (std::isfinite (lowDb))
        targetLow = std::clamp (lowDb, -12.0f, 12.0f);
    if (std::isfinite (highDb))
        targetHigh = std::clamp (highDb, -12.0f, 12.0f);

    if (!initialised)
    {
        drive = targetDrive;
        lowGain = targetLow;
        highGain = targetHigh;
        // These two formulas must match the ones in process, or the first block would ramp from a
        // wrong level. Drive 0 gives 1 and 1, drive 1 gives 12 and 0.125.
        rampPre = 11.0f * drive + 1.0f;
        rampPost = 1.0f / (7.0f * drive + 1.0f);
        lowCoefs.lowShelf (sampleRate, lowShelfHz, lowGain);
        highCoefs.highShelf (sampleRate, highShelfHz, highGain);
        lastLow = lowGain;
        lastHigh = highGain;
        initialised = true;
    }
}

void DriveTone::process (float* left, float* right, int n)
{
    const float k = blockCoef (std::max (n, 0), smoothingSeconds, sampleRate);
    smoothToward (drive, targetDrive, k, snapDistance);
    smoothToward (lowGain, targetLow, k, snapDistance);
    smoothToward (highGain, targetHigh, k, snapDistance);

    const float pre = 11.0f * drive + 1.0f;
    const float post = 1.0f / (7.0f * drive + 1.0f);

    if (n >= 1)
    {
        // An exact comparison: coefficients are recomputed only in blocks where a smoothed gain
        // differs from the one they were made for.
        const bool isInterpolating = lowGain != lastLow || highGain != lastHigh;
        if (isInterpolating)
        {
            lowFrom = lowCoefs;
            lowTo = Shelf::lowShelfCoefs (sampleRate, lowShelfHz, lowGain);
            highFrom = highCoefs;
            highTo = Shelf::highShelfCoefs (sampleRate, highShelfHz, highGain);
        }

        const float startPre = rampPre, startPost = rampPost;
        const float invN = 1.0f / (float) n;
        float inL = dcInL, outL = dcOutL, inR = dcInR, outR = dcOutR;
        float lz1L = lowZ1L, lz2L = lowZ2L, lz1R = lowZ1R, lz2R = lowZ2R;
        float hz1L = highZ1L, hz2L = highZ2L, hz1R = highZ1R, hz2R = highZ2R;
        Shelf lo = lowCoefs, hi = highCoefs;

        for (int i = 0; i < n; ++i)
        {
            if (isInterpolating)
            {
                // The last sample takes the target set itself, so lerp rounding never stays behind
                // in the stored coefficients.
                if (i == n - 1)
                {
                    lo = lowTo;
                    hi = highTo;
                }
                else
                {
                    // Coefficients use (i + 1) / n and arrive on the last sample; the gains below
                    // use i / n and arrive on the next block's first. With n = 4 that is 0.25,
                    // 0.5, 0.75, target against 0, 0.25, 0.5, 0.75.
                    const float t = (float) (i + 1) * invN;
                    interpolate (lo, lowFrom, lowTo, t);
                    interpolate (hi, highFrom, highTo, t);
                }
            }

            const float frac = (float) i * invN;
            const float g = startPre + (pre - startPre) * frac;
            const float h = startPost + (post - startPost) * frac;

            float y = saturate (left[i], g, h);
            // DC blocker: the difference of inputs cancels a constant offset, and the 0.9995
            // feedback puts the corner near 3.8 Hz at 48 kHz. It needs the previous y and e, so
            // both are overwritten only afterwards.
            float e = (y - inL) + 0.9995f * outL;
            inL = y;
            outL = e;
            left[i] = biquad (hi, biquad (lo, e, lz1L, lz2L), hz1L, hz2L);

            y = saturate (right[i], g, h);
            e = (y - inR) + 0.9995f * outR;
            inR = y;
            outR = e;
            right[i] = biquad (hi, biquad (lo, e, lz1R, lz2R), hz1R, hz2R);
        }

        lowCoefs = lo;
        highCoefs = hi;
        dcInL = inL;
        dcOutL = outL;
        dcInR = inR;
        dcOutR = outR;
        lowZ1L = lz1L;
        lowZ2L = lz2L;
        lowZ1R = lz1R;
        lowZ2R = lz2R;
        highZ1L = hz1L;
        highZ2L = hz2L;
        highZ1R = hz1R;
        highZ2R = hz2R;

        // Only a block that ran has put the coefficients for these gains in use.
        lastLow = lowGain;
        lastHigh = highGain;
    }

    rampPre = pre;
    rampPost = post;
}
} // namespace vltn
