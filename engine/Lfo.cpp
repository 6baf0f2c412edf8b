/*
 * Renders a block of modulation by stepping a phase, averaging the chosen shapes and blending in
 * smoothed random values. The rate must be prepared before the settings are applied, because the
 * phase step is derived from it. Phase and random state carry over between blocks, so consecutive
 * fills join without a jump in either.
 */
#include "Lfo.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
constexpr double randomDrawsPerSecond = 420.0;
constexpr float randomSmoothing = 0.004f; // one-pole per internal sample

// NaN fails the comparison and becomes 0.
float clamp01 (float x) { return x > 0.0f ? std::min (x, 1.0f) : 0.0f; }
} // namespace

Lfo::Lfo() { random.setSeed (0xbeef01); }

float Lfo::freeRateHz (float knob)
{
    // Exponential over the knob, so the slow end has room: 0.9 Hz at mid-travel, 5.7 Hz at 0.764.
    return std::exp (7.0f * clamp01 (knob)) * 0.02738f - 0.01238f;
}

// At 120 bpm, 0.5 quarters gives 2 / 0.5 = 4 Hz; the floor prevents division by zero.
float Lfo::syncedRateHz (double bpm, float quarters) { return (float) ((bpm / 60.0) / std::max ((double) quarters, 0.01)); }

void Lfo::prepare (double rate)
{
    internalRate = rate;
    reset();
}

void Lfo::reset() { phase = 0.0f; }

void Lfo::set (float rateHz, bool useSaw, bool useTri, bool useSquare, float newSrcMix, float newAmount)
{
    inc = (float) ((double) rateHz / internalRate);
    saw = useSaw;
    tri = useTri;
    square = useSquare;
    srcMix = clamp01 (newSrcMix);
    amount = clamp01 (newAmount);
}

void Lfo::fill (float* out, int count, float modWheel)
{
    const float amt = clamp01 (amount + modWheel);
    // At 192 kHz this is 457 samples, and the countdown's test against 2 makes the draws exactly
    // that far apart.
    const int reload = (int) (internalRate / randomDrawsPerSecond);
    const float numShapes = (float) ((tri ? 1 : 0) + (saw ? 1 : 0) + (square ? 1 : 0));

    float p = phase;
    for (int i = 0; i < count; ++i)
    {
        p += inc;
        if (p >= 1.0f)
            p -= 1.0f;

        // Triangle bipolar (-1 at phase 0, 1 at 0.5); saw and square unipolar; several are averaged.
        float sum = 0.0f;
        if (tri)
            sum += 1.0f - 4.0f * std::abs (p - 0.5f);
        if (saw)
            sum += p;
        if (square)
            sum += p < 0.5f ? 1.0f : 0.0f;
        // With no shape chosen the sum stays 0 and the division is skipped.
        if (numShapes >= 2.0f)
            sum /= numShapes;

        if (rndCountdown < 2)
        {
            rndCountdown = reload;
            rndHeld = 2.0f * random.nextFloat() - 1.0f;
        }
        else
        {
            --rndCountdown;
        }
        // Each sample closes 0.4 % of the gap, about 84 % over 457 samples.
        rndSmooth += (rndHeld - rndSmooth) * randomSmoothing;

        out[i] = (rndSmooth * srcMix + sum * (1.0f - srcMix)) * amt;
    }
    phase = p;
}
} // namespace vltn
