/*
 * Turns block settings into a delay sweep and runs it over two separate channel states. set()
 * stores delays in milliseconds and filter corners as coefficients, so it needs the sample rate
 * that prepare() fixes; process() then converts the delays to samples. A single phase drives both
 * channels, and flangeStep() carries a sample through ring, filters and feedback. The running
 * state is held in locals and stored at block end, so the next block continues without a jump.
 */
#include "effects/fx/Flanger.h"

#include "effects/Lfo.h"
#include "effects/MixLaws.h"
#include "effects/OnePole.h"
#include "effects/SlotParams.h"

#include <cmath>

namespace vltn
{
namespace
{
// One channel for one sample: write input plus feedback, read the swept delay (d = 1 is the
// sample just written), then the band-limiting pair. Returns the wet sample.
inline float flangeStep (DelayRing& ring, float input, float d, float fb, float lp, float hp, float& low, float& high,
                         float& last) noexcept
{
    // last is the wet value from one sample ago, so the feedback repeats d samples apart, although
    // the wet read itself trails the input by d - 1.
    ring.push (input + fb * last);
    const float v = ring.readCubic (d);
    low += (v - low) * lp;
    // Follows the freshly updated low, so the difference keeps the band between the two corners.
    // It is also what recirculates, so repeats are narrowed again on their way round.
    high += (low - high) * hp;
    last = low - high;
    return last;
}
} // namespace

void Flanger::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const int capacity = (int) (0.05 * sampleRate); // the longest sweep reaches 13.1 ms
    ringLeft.resize (capacity);
    ringRight.resize (capacity);
    reset();
}

void Flanger::reset()
{
    ringLeft.clear();
    ringRight.clear();
    phase = 0.0f;
    lastLeft = lastRight = 0.0f;
    lowLeft = highLeft = lowRight = highRight = 0.0f;
}

void Flanger::set (const SlotParams& p)
{
    // Exponential knob law: the middle position gives 0.02 * 20 = 0.4 Hz.
    phaseStep = (float) (0.02 * std::pow (400.0, (double) clampUnit (p.knobs[0])) / sampleRate);
    depth = 9.0f * clampUnit (p.knobs[1]);
    feedback = 0.95f * clampUnit (p.knobs[2]);
    manual = 4.0f * clampUnit (p.knobs[3]) + 0.1f;
    lpCoef = onePoleCoefHeld (800.0 * std::pow (22.5, (double) clampUnit (p.knobs[4])), sampleRate);
    hpCoef = onePoleCoefHeld (20.0 * std::pow (60.0, (double) clampUnit (p.knobs[5])), sampleRate);
    stereo = p.s1;
    invert = p.s2;
    mix = clampUnit (p.mix);
}

void Flanger::process (float* left, float* right, int n)
{
    if (n < 1 || isBypassed (mix))
        return;

    const float samplesPerMs = (float) (sampleRate / 1000.0);
    const float fb = invert ? -feedback : feedback;
    const float rightOffset = stereo ? 0.5f : 0.0f;
    const float step = phaseStep;
    const float lp = lpCoef;
    const float hp = hpCoef;
    const float wetMix = mix;
    const float base = manual;
    const float sweep = depth;
    float ph = phase;
    float lastL = lastLeft, lastR = lastRight;
    float lowL = lowLeft, highL = highLeft, lowR = lowRight, highR = highRight;

    for (int i = 0; i < n; ++i)
    {
        advancePhase (ph, step);

        const float l = left[i];
        // With manual 2.1, depth 9 and the triangle at 0 this is 2.1 + 4.5 = 6.6 ms, or 316.8
        // samples at 48 kHz.
        const float dl = (base + sweep * (lfoTriangle (ph) + 1.0f) * 0.5f) * samplesPerMs;
        left[i] = mixHalfDry (l, flangeStep (ringLeft, l, dl, fb, lp, hp, lowL, highL, lastL), wetMix);

        const float r = right[i];
        const float dr = (base + sweep * (lfoTriangle (ph + rightOffset) + 1.0f) * 0.5f) * samplesPerMs;
        right[i] = mixHalfDry (r, flangeStep (ringRight, r, dr, fb, lp, hp, lowR, highR, lastR), wetMix);
    }

    phase = ph;
    lastLeft = lastL;
    lastRight = lastR;
    lowLeft = lowL;
    highLeft = highL;
    lowRight = lowR;
    highRight = highR;
}
} // namespace vltn
