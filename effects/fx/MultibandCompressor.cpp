/*
 * Splits the input into three bands, compresses them separately and adds them again ahead of a
 * tanh stage. The first crossover separates the low band from the rest, and the second divides
 * that rest into mid and high. set() derives filters, gains and time constants from the sample
 * rate, so it must run again after prepare() changes it. Envelopes and filter memories carry over
 * between blocks and stand still while the effect is bypassed.
 */
#include "effects/fx/MultibandCompressor.h"

#include "effects/MixLaws.h"
#include "effects/SlotParams.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vltn
{
namespace
{
// One-pole step that covers about 63 % of the distance in the given time: 10 ms at 48 kHz gives 1
// - exp (-1 / 480), about 0.0021.
float timeCoef (double seconds, double sampleRate) noexcept { return (float) (1.0 - std::exp (-1.0 / (sampleRate * seconds))); }

constexpr float butterworthQ = 0.7071f;

/** The second-order allpass with the crossovers' q at frequencyHz (held like the crossovers). */
Biquad allpassFor (float frequencyHz, double sampleRate) noexcept
{
    const float rate = (float) sampleRate;
    const float f = std::clamp (frequencyHz, 10.0f, 0.45f * rate);
    const float w = 2.0f * 3.14159265358979f * f / rate;
    const float alpha = std::sin (w) / (2.0f * butterworthQ);
    const float c = std::cos (w);
    const float a0 = 1.0f + alpha;
    Biquad b;
    // The numerator is the denominator in reverse order, which makes the magnitude 1 at all
    // frequencies and leaves just the phase shift. At a quarter of the sample rate alpha is
    // 0.7071, so b0 and a2 are about 0.172, and b1 and a1 are near 0.
    b.b0 = (1.0f - alpha) / a0;
    b.b1 = -2.0f * c / a0;
    b.b2 = 1.0f; // (1 + alpha) / a0
    b.a1 = b.b1;
    b.a2 = b.b0;
    return b;
}
} // namespace

void MultibandCompressor::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void MultibandCompressor::reset()
{
    // Clears the memories but not the coefficients, which sit in the same Crossover objects.
    for (auto* f : {&lowPass1, &highPass1, &lowPass2, &highPass2})
        for (auto& channel : f->z)
            std::fill (std::begin (channel), std::end (channel), 0.0f);
    for (auto& channel : allpassZ)
        std::fill (std::begin (channel), std::end (channel), 0.0f);
    envLow = envMid = envHigh = 0.0f;
}

void MultibandCompressor::set (const SlotParams& p)
{
    const float a = clampUnit (p.knobs[0]);
    const float b = clampUnit (p.knobs[1]);
    const float c = clampUnit (p.knobs[2]);
    const float d = clampUnit (p.knobs[3]);
    const float e = clampUnit (p.knobs[4]);
    const float f = clampUnit (p.knobs[5]);

    // The low crossover ends at 800 Hz, where the high one begins, so the two can meet but not
    // swap order.
    const float f1 = 50.0f * std::pow (2.0f, 4.0f * a);
    const float f2 = 800.0f * std::pow (10.0f, b);
    lowPass1.coefs.set (Biquad::Kind::lowPass, f1, butterworthQ, 0.0f, sampleRate);
    highPass1.coefs.set (Biquad::Kind::highPass, f1, butterworthQ, 0.0f, sampleRate);
    lowPass2.coefs.set (Biquad::Kind::lowPass, f2, butterworthQ, 0.0f, sampleRate);
    highPass2.coefs.set (Biquad::Kind::highPass, f2, butterworthQ, 0.0f, sampleRate);
    // Must follow f2 and the same q as the second crossover, or the low band's phase no longer
    // matches mid plus high and the sum dips or bulges.
    lowAllpass = allpassFor (f2, sampleRate);

    threshold = 48.0f * c - 48.0f;
    // The square gives finer control of gentle ratios: half a turn is 5.75, not 10.5.
    ratio = 19.0f * d * d + 1.0f;
    computer.set (threshold, ratio);
    inputGain = std::pow (10.0f, (48.0f * f - 24.0f) / 20.0f);
    // Taking the input gain out again means F moves the signal against the threshold without
    // driving the tanh harder. The lowest input gain, -24 dB, is about 0.063, so the 0.05 floor is
    // a guard outside the knob's range.
    outputScale = std::pow (10.0f, (24.0f * e - 12.0f) / 20.0f) / std::max (inputGain, 0.05f);
    attackCoef = timeCoef (0.010, sampleRate);
    releaseCoef = timeCoef (0.150, sampleRate);
    mix = p.mix;
}

void MultibandCompressor::process (float* left, float* right, int n)
{
    if (n < 1 || isBypassed (mix))
        return;

    for (int i = 0; i < n; ++i)
    {
        float low[2], mid[2], high[2];
        const float dry[2] = {left[i], right[i]};
        for (int ch = 0; ch < 2; ++ch)
        {
            const float x = dry[ch] * inputGain;
            low[ch] = lowAllpass.process (lowPass1.process (x, ch), allpassZ[ch][0], allpassZ[ch][1]);
            const float rest = highPass1.process (x, ch);
            mid[ch] = lowPass2.process (rest, ch);
            high[ch] = highPass2.process (rest, ch);
        }

        const auto bandGain = [this] (float& env, const float* band)
        {
            // The louder channel steers the band, and both channels get the same gain, so
            // compression does not shift the stereo image. The envelope has to advance before its
            // gain is read.
            followEnvelope (env, std::max (std::abs (band[0]), std::abs (band[1])), attackCoef, releaseCoef);
            return computer.gain (env);
        };
        const float gLow = bandGain (envLow, low);
        const float gMid = bandGain (envMid, mid);
        const float gHigh = bandGain (envHigh, high);

        // Holds the wet signal within +-1, but also bends it below that: 0.5 becomes about 0.46.
        const float outL = std::tanh ((low[0] * gLow + mid[0] * gMid + high[0] * gHigh) * outputScale);
        const float outR = std::tanh ((low[1] * gLow + mid[1] * gMid + high[1] * gHigh) * outputScale);
        left[i] = mixCrossfade (dry[0], outL, mix);
        right[i] = mixCrossfade (dry[1], outR, mix);
    }
}
} // namespace vltn
