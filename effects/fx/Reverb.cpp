/*
 * Runs an eight-line feedback network block by block. prepare() sizes the rings and must come
 * before the first process(), set() turns knobs into loop gain, damping and predelay, and
 * process() reads them once per block. For each sample the mono input goes through predelay and
 * diffusers, then joins the matrix output on its way back into the lines. Filter states, phases
 * and the mix ramp are copied to locals for the block and written back at its end, so they carry
 * on across blocks.
 */
#include "effects/fx/Reverb.h"

#include "effects/MixLaws.h"
#include "effects/OnePole.h"
#include "effects/SlotParams.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
// Delays in samples at 48 kHz, all primes so that the lines share no common factor: 1153 is about
// 24 ms, 4093 about 85 ms.
constexpr float baseLines[Reverb::numLines] = {1153, 1523, 1949, 2371, 2791, 3187, 3617, 4093};
constexpr float baseAllpasses[Reverb::numAllpasses] = {149, 233, 331, 461};
constexpr float twoPi = 6.28318530717958647692f;
constexpr float orthonormal = 0.35355338f; // 1 / sqrt(8)
// A block that runs before any set uses the size a fresh module starts from.
constexpr float defaultSize = 0.5f;

inline void butterfly (float& a, float& b) noexcept
{
    const float sum = a + b;
    b = a - b;
    a = sum;
}

// Sylvester-order Hadamard transform in three butterfly stages, written out so it compiles to
// straight-line code.
inline void hadamard8 (float (&o)[Reverb::numLines]) noexcept
{
    butterfly (o[0], o[1]);
    butterfly (o[2], o[3]);
    butterfly (o[4], o[5]);
    butterfly (o[6], o[7]);
    butterfly (o[0], o[2]);
    butterfly (o[1], o[3]);
    butterfly (o[4], o[6]);
    butterfly (o[5], o[7]);
    butterfly (o[0], o[4]);
    butterfly (o[1], o[5]);
    butterfly (o[2], o[6]);
    butterfly (o[3], o[7]);
}

// Any non-finite input, even plus infinity, gives lo, so a bad setting can't enter the feedback
// loop.
float held (float x, float lo, float hi) { return std::isfinite (x) ? std::clamp (x, lo, hi) : lo; }
} // namespace

void Reverb::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const float r = (float) (sampleRate / 48000.0);
    for (int j = 0; j < numLines; ++j)
    {
        lineLength[j] = baseLines[j] * r;
        // process() reads at most lineLength + 3 samples back, which this leaves ample room for.
        lines[j].resize ((int) (2.2f * lineLength[j]) + 24);
        lfoInc[j] = (float) ((0.13 + 0.07 * j) / sampleRate);
        // Starting an eighth of a cycle apart keeps the lines from all stretching together.
        lfoPhase[j] = 0.125f * (float) j;
    }
    for (int k = 0; k < numAllpasses; ++k)
    {
        allpassLength[k] = baseAllpasses[k] * r;
        allpasses[k].resize ((int) allpassLength[k] + 8);
    }
    predelayLine.resize ((int) (0.25 * sampleRate) + 8);
    size = -1.0f;
    reset();
}

void Reverb::reset()
{
    for (auto& line : lines)
        line.clear();
    for (auto& allpass : allpasses)
        allpass.clear();
    predelayLine.clear();
    std::fill (std::begin (damp), std::end (damp), 0.0f);
    springPhase = springL = springR = 0.0f;
    mixNow = mix;
}

void Reverb::set (const SlotParams& p)
{
    // The mode must be stored first, because the overload called next picks its ranges from it.
    mode = std::clamp (p.sel, 0, 3);
    set (p.knobs[0], p.knobs[1], 0.2f * clampUnit (p.knobs[2]), p.mix);
}

void Reverb::set (float newSize, float damping, float predelaySeconds, float newMix)
{
    const float s = held (newSize, 0.0f, 1.0f);
    size = s;
    const float rate = (float) sampleRate;
    const float d = held (damping, 0.0f, 1.0f);
    // The cutoff falls exponentially from 18 kHz at d = 0 to 540 Hz at d = 1.
    const float c = onePoleCoef (18000.0f * std::pow (0.03f, d), sampleRate);
    const float p = held (predelaySeconds, 0.0f, 0.24f) * rate + 1.0f;

    mix = held (newMix, 0.0f, 1.0f);
    if (!mixReady)
    {
        mixNow = mix;
        mixReady = true;
    }

    // Feedback stays below 1 in each mode (hall peaks at 0.995), so the tail decays; capping
    // dampCoef at 1 keeps the damping filters from overshooting.
    switch (mode)
    {
        case 1: // plate: darker, nearly no predelay
            feedback = 0.66f + 0.3f * s;
            dampCoef = std::min (0.55f * c, 1.0f);
            predelay = std::min (p, 0.004f * rate + 1.0f);
            break;
        case 2: // hall: 18 ms of extra predelay
            feedback = 0.7f + 0.295f * s;
            dampCoef = std::min (1.25f * c, 1.0f);
            predelay = p + 0.018f * rate;
            break;
        case 3: // spring: brighter, at most 2 ms of predelay
            feedback = 0.55f + 0.33f * s;
            dampCoef = std::min (2.1f * c, 1.0f);
            predelay = std::min (p, 0.002f * rate + 1.0f);
            break;
        default:
            feedback = 0.62f + 0.365f * s;
            dampCoef = c;
            predelay = p;
            break;
    }
}

void Reverb::process (float* left, float* right, int n)
{
    // Both values are tested so that a mix turned to zero still fades out before processing stops.
    if (n < 1 || (isBypassed (mixNow) && isBypassed (mix)))
        return;

    const float q = 0.55f + 0.45f * (size >= 0.0f ? size : defaultSize);
    const float m = rampCoef (0.02, sampleRate);
    const bool isSpring = mode == 3;
    float lengths[numLines], phase[numLines], state[numLines];
    for (int j = 0; j < numLines; ++j)
    {
        lengths[j] = lineLength[j] * q;
        phase[j] = lfoPhase[j];
        state[j] = damp[j];
    }
    const float fb = feedback, dc = dampCoef, target = mix, pre = predelay;
    float wetMix = mixNow, sp = springPhase, sL = springL, sR = springR;

    for (int i = 0; i < n; ++i)
    {
        const float xL = left[i], xR = right[i];

        predelayLine.push ((xL + xR) * 0.5f);
        float x = predelayLine.readCubic (pre);

        for (int k = 0; k < numAllpasses; ++k)
        {
            // Schroeder allpass: the old sample is read before the new one is pushed, and the 0.62
            // gains of opposite sign smear the signal in time while leaving its spectrum level.
            const float d = allpasses[k].readCubic (allpassLength[k]);
            const float w = x + 0.62f * d;
            allpasses[k].push (w);
            x = d - 0.62f * w;
        }

        float o[numLines];
        for (int j = 0; j < numLines; ++j)
        {
            phase[j] += lfoInc[j];
            if (phase[j] >= 1.0f)
                phase[j] -= 1.0f;
            const float v = lines[j].readCubic (lengths[j] + 3.0f * std::sin (twoPi * phase[j]));
            state[j] += dc * (v - state[j]);
            o[j] = state[j];
        }

        hadamard8 (o);

        // The unscaled transform raises the level by sqrt(8); orthonormal undoes that, leaving fb
        // as the loop's gain.
        for (int j = 0; j < numLines; ++j)
            lines[j].push (o[j] * fb * orthonormal + x);

        // These sums undo most of the matrix: left equals 0.72 * (state[0] + state[1]) and right
        // 0.72 * (state[0] - state[1]). The other lines are heard once they have recirculated.
        float wetL = 0.18f * (o[0] + o[2] + o[4] + o[6]);
        float wetR = 0.18f * (o[1] + o[3] + o[5] + o[7]);

        if (isSpring)
        {
            sp += 0.00013f;
            if (sp > 1.0f)
                sp -= 1.0f;
            // g swings between 0.56 and 0.68, below 1 as the recursive allpass needs for
            // stability.
            const float g = 0.62f + 0.06f * std::sin (twoPi * sp);
            float y = sL - g * wetL;
            sL = wetL + g * y;
            wetL = y;
            y = sR - g * wetR;
            sR = wetR + g * y;
            wetR = y;
        }

        wetMix += (target - wetMix) * m;
        left[i] = mixAddedWet (xL, wetL, wetMix);
        right[i] = mixAddedWet (xR, wetR, wetMix);
    }

    for (int j = 0; j < numLines; ++j)
    {
        lfoPhase[j] = phase[j];
        damp[j] = state[j];
    }
    mixNow = wetMix;
    springPhase = sp;
    springL = sL;
    springR = sR;
}
} // namespace vltn
