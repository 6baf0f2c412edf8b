/*
 * Mixes each channel with a low-passed copy of itself read at a sine-swept delay, and feeds that
 * copy back into its ring. Knob laws are worked out once per block in set, while process converts
 * milliseconds to samples and calls flangeStep for each channel. One phase drives both sweeps. The
 * phase, filter and feedback values live in locals during the loop and must be stored back
 * afterwards for the next block to continue smoothly.
 */
#include "effects/fx/BL20Flanger.h"

#include "effects/Lfo.h"
#include "effects/MixLaws.h"
#include "effects/OnePole.h"
#include "effects/SlotParams.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
// One channel for one sample: write input plus feedback, read the swept delay (d = 1 is the
// sample just written), then the wet low-pass. Returns the wet sample.
inline float flangeStep (DelayRing& ring, float input, float d, float fb, float lp, float& low, float& last) noexcept
{
    // The feedback is the wet value of the previous call, since this sample's wet value depends on
    // the push.
    ring.push (input + fb * last);
    const float v = ring.readCubic (d);
    low += (v - low) * lp;
    last = low;
    return low;
}
} // namespace

void BL20Flanger::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const int capacity = (int) (0.03 * sampleRate); // the longest sweep reaches 9.2 ms
    ringLeft.resize (capacity);
    ringRight.resize (capacity);
    reset();
}

void BL20Flanger::reset()
{
    ringLeft.clear();
    ringRight.clear();
    phase = 0.0f;
    lastLeft = lastRight = 0.0f;
    lowLeft = lowRight = 0.0f;
}

void BL20Flanger::set (const SlotParams& p)
{
    // Equal knob travel multiplies the rate equally: 0 gives 0.02 Hz, 0.5 about 0.28 Hz and 1
    // gives 4 Hz.
    phaseStep = (float) (0.02 * std::pow (200.0, (double) clampUnit (p.knobs[0])) / sampleRate);
    depth = 5.0f * clampUnit (p.knobs[1]);
    feedback = 0.9f * clampUnit (p.knobs[2]);
    manual = 4.0f * clampUnit (p.knobs[3]) + 0.2f;
    lpCoef = onePoleCoefHeld (std::min (0.45 * sampleRate, 7000.0), sampleRate);
    mix = clampUnit (p.mix);
}

void BL20Flanger::process (float* left, float* right, int n)
{
    if (n < 1 || isBypassed (mix))
        return;

    const float samplesPerMs = (float) (sampleRate / 1000.0);
    const float step = phaseStep;
    const float fb = feedback;
    const float lp = lpCoef;
    const float wetMix = mix;
    const float base = manual;
    const float sweep = depth;
    float ph = phase;
    float lastL = lastLeft, lastR = lastRight;
    float lowL = lowLeft, lowR = lowRight;

    for (int i = 0; i < n; ++i)
    {
        advancePhase (ph, step);

        const float l = left[i];
        // The sine is shifted to 0..1, so the delay runs from base up to base + sweep and not
        // below base. With 2.2 ms and 2.5 ms, the middle of the sweep is 3.45 ms, about 166
        // samples at 48 kHz.
        const float dl = (base + sweep * (lfoSine (ph) + 1.0f) * 0.5f) * samplesPerMs;
        left[i] = mixHalfDry (l, flangeStep (ringLeft, l, dl, fb, lp, lowL, lastL), wetMix);

        // The right channel runs a quarter cycle ahead.
        const float r = right[i];
        const float dr = (base + sweep * (lfoSine (ph + 0.25f) + 1.0f) * 0.5f) * samplesPerMs;
        right[i] = mixHalfDry (r, flangeStep (ringRight, r, dr, fb, lp, lowR, lastR), wetMix);
    }

    phase = ph;
    lastLeft = lastL;
    lastRight = lastR;
    lowLeft = lowL;
    lowRight = lowR;
}
} // namespace vltn
