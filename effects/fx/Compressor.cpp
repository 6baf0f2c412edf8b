#include "effects/fx/Compressor.h"

#include "effects/MixLaws.h"
#include "effects/SlotParams.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
float timeCoef (double seconds, double sampleRate) noexcept { return (float) (1.0 - std::exp (-1.0 / (sampleRate * seconds))); }
} // namespace

void GainComputer::set (float thresholdDb, float newRatio) noexcept
{
    thresholdLinear = std::pow (10.0f, thresholdDb / 20.0f);
    inverseThreshold = 1.0f / thresholdLinear;
    slope = -(1.0f - 1.0f / std::max (newRatio, 1.0f));
}

float GainComputer::gain (float envelope) const noexcept
{
    // Below the threshold there is no reduction; the threshold is never under -48 dB, so the level
    // floor of -100 dB can never reach the curve and needs no test here.
    if (!(envelope > thresholdLinear) || slope == 0.0f)
        return 1.0f;
    // 10^(-(1 - 1/ratio) (levelDb - thresholdDb) / 20), written as one power of the level ratio.
    return std::exp (slope * std::log (envelope * inverseThreshold));
}

void Compressor::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void Compressor::reset() { envelope = 0.0f; }

void Compressor::set (const SlotParams& p)
{
    const float a = clampUnit (p.knobs[0]);
    const float b = clampUnit (p.knobs[1]);
    const float c = clampUnit (p.knobs[2]);
    const float d = clampUnit (p.knobs[3]);
    const float e = clampUnit (p.knobs[4]);

    threshold = 48.0f * a - 48.0f;
    ratio = 19.0f * b * b + 1.0f;
    attackCoef = timeCoef (0.0001 * std::pow (2000.0, (double) c), sampleRate);
    releaseCoef = timeCoef (0.005 * std::pow (400.0, (double) d), sampleRate);
    const float makeupDb = p.s1 ? -0.6f * threshold * (1.0f - 1.0f / ratio) : 48.0f * e - 24.0f;
    makeup = std::pow (10.0f, makeupDb / 20.0f);
    mix = p.mix;
    computer.set (threshold, ratio);
}

void Compressor::process (float* left, float* right, int n)
{
    if (n < 1 || isBypassed (mix))
        return;

    float env = envelope;
    for (int i = 0; i < n; ++i)
    {
        const float l = left[i], r = right[i];
        followEnvelope (env, std::max (std::abs (l), std::abs (r)), attackCoef, releaseCoef);
        const float g = computer.gain (env) * makeup;
        left[i] = mixCrossfade (l, l * g, mix);
        right[i] = mixCrossfade (r, r * g, mix);
    }
    envelope = env;
}
} // namespace vltn
