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
float unit (float x) noexcept
{
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; // NaN gives 0
}

// A host may report no tempo, zero or garbage; the sweep then runs as at 120 beats per minute.
double usableTempo (double bpm) noexcept { return std::isfinite (bpm) && bpm > 0.0 ? bpm : 120.0; }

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
        rateHz = 0.05 * std::pow (240.0, (double) unit (p.knobs[0]));
    }

    phaseStep = (float) (rateHz / sampleRate);
    amount = unit (p.knobs[1]);
    mix = unit (p.mix);
}

void StereoPan::process (float* left, float* right, int n)
{
    if (n < 1 || isBypassed (mix) || !(amount > bypassThreshold))
        return;

    const float depth = 0.5f * amount;
    const float wetMix = mix;
    const float step = phaseStep;
    float ph = phase;

    for (int i = 0; i < n; ++i)
    {
        advancePhase (ph, step);
        const float theta = (0.5f + depth * lfoSine (ph)) * quarterTurn;
        const float l = left[i];
        const float r = right[i];
        left[i] = mixCrossfade (l, l * std::cos (theta) * centreGain, wetMix);
        right[i] = mixCrossfade (r, r * std::sin (theta) * centreGain, wetMix);
    }

    phase = ph;
}
} // namespace vltn
