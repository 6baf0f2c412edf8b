/*
 * Turns a slot's settings into a phase step, depth and mix in set, then has process derive both
 * channels' gains from one shared LFO phase. The phase step divides by the sample rate, so prepare
 * has to come before set.
 */
#include "effects/fx/StereoPan.h"

#include "effects/Lfo.h"
#include "effects/MixLaws.h"
#include "effects/Modules.h"
#include "effects/SlotParams.h"

#include <cmath>

namespace vltn
{
namespace
{
// The equal-power pair sums to 1.414 · 0.7071 at the centre, a hair under unity.
constexpr float centreGain = 1.414f;
constexpr float quarterTurn = 1.57079632679489662f;
} // namespace

void StereoPan::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void StereoPan::reset() { phase = 0.0f; }

void StereoPan::set (const SlotParams& p)
{
    double rateHz;
    if (p.s1)
    {
        const int division = p.sel < 0 ? 0 : (p.sel > 8 ? 8 : p.sel);
        rateHz = (usableTempo (p.bpm) / 60.0) / (double) divisionBeats (division);
    }
    else
    {
        // Exponential knob law: 0 gives 0.05 Hz, 0.5 about 0.77 Hz, 1 gives 12 Hz.
        rateHz = 0.05 * std::pow (240.0, (double) clampUnit (p.knobs[0]));
    }

    phaseStep = (float) (rateHz / sampleRate);
    amount = clampUnit (p.knobs[1]);
    mix = clampUnit (p.mix);
}

void StereoPan::process (float* left, float* right, int n)
{
    // The phase stands still during a bypass; the negated comparison also returns for a NaN
    // amount.
    if (n < 1 || isBypassed (mix) || !(amount > bypassThreshold))
        return;

    const float depth = 0.5f * amount;
    const float wetMix = mix;
    const float step = phaseStep;
    float ph = phase;

    for (int i = 0; i < n; ++i)
    {
        advancePhase (ph, step);
        // Depth is at most 0.5, so theta stays within 0..pi/2 and neither gain turns negative.
        const float theta = (0.5f + depth * lfoSine (ph)) * quarterTurn;
        const float l = left[i];
        const float r = right[i];
        left[i] = mixCrossfade (l, l * std::cos (theta) * centreGain, wetMix);
        right[i] = mixCrossfade (r, r * std::sin (theta) * centreGain, wetMix);
    }

    phase = ph;
}
} // namespace vltn
