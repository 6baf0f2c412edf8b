/*
 * Distorts each channel through one chain: drive, a selectable curve, a tone low-pass, a DC
 * blocker and output gain, with an optional high-pass before the drive or after the curve. set
 * computes the coefficients both channels share, while each channel keeps its own filter memory.
 * process runs on copies of that memory and stores them back after the block.
 */
#include "effects/fx/Distortion.h"

#include "effects/MixLaws.h"
#include "effects/OnePole.h"
#include "effects/SlotParams.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
// |x| / (1 + 0.28 x^2) has its peak at |x| = 1 / sqrt(0.28); beyond it the rational falls again,
// which would make more drive quieter and fold the wave, so the curve holds its peak there.
constexpr float tapeKnee = 1.88982236504613604f; // 1 / sqrt(0.28)
constexpr float tapePeak = 0.94491118252306802f; // the curve's value there, tapeKnee / 2
} // namespace

void Distortion::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void Distortion::reset()
{
    left = {};
    right = {};
}

void Distortion::set (const SlotParams& p)
{
    const float a = clampUnit (p.knobs[0]);
    const float b = clampUnit (p.knobs[1]);
    const float c = clampUnit (p.knobs[2]);
    const float d = clampUnit (p.knobs[3]);
    const float e = clampUnit (p.knobs[4]);

    // The drive spans 0 to 36 dB, so a knob at 0.5 gives 18 dB or about 7.9 times; the output gain
    // spans -24 to 0 dB and never boosts.
    driveGain = std::pow (10.0f, (36.0f * a) / 20.0f);
    outputGain = std::pow (10.0f, (24.0f * c - 24.0f) / 20.0f);
    shape = std::clamp (p.sel, (int) tube, (int) fuzz);
    filterOn = p.s1;
    filterPost = p.s2;
    mix = p.mix;
    // The tone corner runs from 400 Hz to 16 kHz, with about 2.5 kHz at the middle.
    toneCoef = onePoleCoefHeld (400.0 * std::pow (40.0, (double) b), sampleRate);
    highPass.set (Biquad::Kind::highPass, 20.0f * std::pow (100.0f, d), 8.0f * e + 0.5f, 0.0f, sampleRate);
}

float Distortion::tapeCurve (float x) noexcept
{
    const float ax = std::abs (x);
    // An input of 1 gives 1 / 1.28, about 0.78, while 3 lies past the knee and gives the peak.
    const float s = ax >= tapeKnee ? tapePeak : std::min (ax / (1.0f + 0.28f * x * x), tapePeak);
    return x < 0.0f ? -s : s;
}

float Distortion::shapeSample (int shapeIndex, float x) noexcept
{
    switch (shapeIndex)
    {
        case tube:
        {
            // The offset makes the curve asymmetric (even harmonics); the DC blocker removes the shift.
            const float u = x + 0.18f;
            // Both branches meet at zero with no jump; the positive side levels off at 1, the
            // negative at -0.74.
            return u > 0.0f ? std::tanh (0.8f * u) : 0.74f * std::tanh (1.35f * u);
        }
        case tape:
            return tapeCurve (x);
        case opAmp:
        {
            const float u = std::clamp (0.55f * x, -1.0f, 1.0f);
            return std::clamp (1.45f * (1.5f * u - 0.5f * u * u * u), -1.0f, 1.0f);
        }
        case fold:
            // Past 1 the wave turns back: 1 gives 1, 2 gives 0 and 3 gives -1.
            return std::sin (x * 1.57079632679489662f);
        case overdrive:
            return std::tanh (x);
        default:
            return std::clamp (1.6f * x, -1.0f, 1.0f);
    }
}

// The high-pass runs at most once per sample, which is why both of its positions can share z1 and
// z2.
float Distortion::processSample (float input, Channel& c) const noexcept
{
    float x = input;
    if (filterOn && !filterPost)
        x = highPass.process (x, c.z1, c.z2);
    x *= driveGain;

    float y;
    if (shape == tape)
    {
        // The tape shape alone is smoothed, moving 42 % of the way to the curve's value each
        // sample.
        c.tape += 0.42f * (tapeCurve (x) - c.tape);
        y = c.tape;
    }
    else
    {
        y = shapeSample (shape, x);
    }

    if (filterOn && filterPost)
        y = highPass.process (y, c.z1, c.z2);

    const float l = onePoleStep (c.tone, y, toneCoef);
    // Only changes of the input pass: for a constant input the difference is 0 and the output
    // decays by 0.9995 per sample.
    const float e = 0.9995f * c.dcOut + (l - c.dcIn);
    c.dcIn = l;
    c.dcOut = e;
    return mixCrossfade (input, e * outputGain, mix);
}

void Distortion::process (float* leftIn, float* rightIn, int n)
{
    if (n < 1 || isBypassed (mix))
        return;

    Channel l = left, r = right;
    for (int i = 0; i < n; ++i)
    {
        leftIn[i] = processSample (leftIn[i], l);
        rightIn[i] = processSample (rightIn[i], r);
    }
    left = l;
    right = r;
}
} // namespace vltn
