/*
 * Runs a low shelf, a peak and a high shelf in series, with knob moves smoothed from block to
 * block. set() just records targets; process() calls refresh(), which steps the smoothed knobs and
 * recomputes the coefficients when they moved or the sample rate was set anew. Both channels use
 * the same coefficients but keep their own filter memories. A bypassed block returns before
 * refresh(), so smoothing pauses there and later resumes from where it stopped.
 */
#include "effects/fx/ParamEQ.h"

#include "effects/MixLaws.h"
#include "effects/OnePole.h"
#include "effects/SlotParams.h"

#include <cmath>

namespace vltn
{
namespace
{
float gainDb (float knob) noexcept
{
    // The knob's centre is 0 dB, and 0.75 gives +7.5 dB.
    return (knob - 0.5f) * 30.0f; // +-15 dB
}
} // namespace

void ParamEQ::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // The corners were computed for the old rate: make the next block compute them again even
    // when no knob moves.
    computed = false;
    reset();
}

void ParamEQ::reset()
{
    for (auto& band : zLeft)
        band[0] = band[1] = 0.0f;
    for (auto& band : zRight)
        band[0] = band[1] = 0.0f;
}

void ParamEQ::set (const SlotParams& p)
{
    for (int i = 0; i < 6; ++i)
        targets[i] = clampUnit (p.knobs[i]);

    // The first call adopts the knobs outright, so the effect does not start with a glide from the
    // initial values.
    if (!primed)
    {
        for (int i = 0; i < 6; ++i)
            smoothed[i] = targets[i];
        primed = true;
    }

    mix = clampUnit (p.mix);
}

void ParamEQ::refresh (int n)
{
    const float c = blockCoef (n, 0.03, sampleRate);
    bool moved = false;
    for (int i = 0; i < 6; ++i)
    {
        // Covers the fraction c of the remaining distance: from 0.5 towards 1 with c = 0.2 it goes
        // to 0.6, then 0.68. The block length enters c because this runs once per block.
        const float next = smoothed[i] + (targets[i] - smoothed[i]) * c;
        if (std::abs (next - smoothed[i]) > 0.000001f)
        {
            smoothed[i] = next;
            moved = true;
        }
        else
        {
            // Ends the approach, which would otherwise creep on, so resting knobs cost no new
            // coefficients.
            smoothed[i] = targets[i];
        }
    }

    if (moved || !computed)
        computeCoefficients();
}

void ParamEQ::computeCoefficients()
{
    // Even knobs set frequencies, odd ones gains. The exponential laws put the centres near 122
    // Hz, 1.1 kHz and 4.9 kHz.
    const float lowHz = 30.0f * std::pow (16.666666f, smoothed[0]);
    const float midHz = 200.0f * std::pow (30.0f, smoothed[2]);
    const float highHz = 1500.0f * std::pow (10.666667f, smoothed[4]);

    lowShelf.set (Biquad::Kind::lowShelf, lowHz, 0.707f, gainDb (smoothed[1]), sampleRate);
    peak.set (Biquad::Kind::peak, midHz, 1.2f, gainDb (smoothed[3]), sampleRate);
    highShelf.set (Biquad::Kind::highShelf, highHz, 0.707f, gainDb (smoothed[5]), sampleRate);
    computed = true;
}

void ParamEQ::process (float* left, float* right, int n)
{
    if (n < 1 || isBypassed (mix))
        return;

    refresh (n);

    const Biquad lo = lowShelf;
    const Biquad mid = peak;
    const Biquad hi = highShelf;
    const float wetMix = mix;

    // The states live in locals through the loop: the buffers could alias the members.
    float l1 = zLeft[0][0], l2 = zLeft[0][1], m1 = zLeft[1][0], m2 = zLeft[1][1], h1 = zLeft[2][0], h2 = zLeft[2][1];
    for (int i = 0; i < n; ++i)
    {
        const float x = left[i];
        left[i] = mixCrossfade (x, hi.process (mid.process (lo.process (x, l1, l2), m1, m2), h1, h2), wetMix);
    }
    // The left memories must be stored before the next statement reuses the same locals for the
    // right channel.
    zLeft[0][0] = l1, zLeft[0][1] = l2, zLeft[1][0] = m1, zLeft[1][1] = m2, zLeft[2][0] = h1, zLeft[2][1] = h2;

    l1 = zRight[0][0], l2 = zRight[0][1], m1 = zRight[1][0], m2 = zRight[1][1], h1 = zRight[2][0], h2 = zRight[2][1];
    for (int i = 0; i < n; ++i)
    {
        const float x = right[i];
        right[i] = mixCrossfade (x, hi.process (mid.process (lo.process (x, l1, l2), m1, m2), h1, h2), wetMix);
    }
    zRight[0][0] = l1, zRight[0][1] = l2, zRight[1][0] = m1, zRight[1][1] = m2, zRight[2][0] = h1, zRight[2][1] = h2;
}
} // namespace vltn
