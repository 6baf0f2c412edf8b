#include "effects/fx/PitchDelay.h"

#include "effects/MixLaws.h"
#include "effects/Modules.h"
#include "effects/SlotParams.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
// Tap B reads no nearer than this, so its four cubic neighbours are all recorded samples.
constexpr float nearestTap = 2.0f;

} // namespace

void PitchDelay::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const int longest = (int) (2.5 * sampleRate);
    rings[0].resize (longest);
    rings[1].resize (longest);
    fullWindow = (float) (0.05 * sampleRate);
    window = fullWindow;
    mixCoef = rampCoef (0.02, sampleRate);
    reset();
}

void PitchDelay::reset()
{
    for (int c = 0; c < 2; ++c)
    {
        rings[c].clear();
        offset[c] = 0.0f;
        lowState[c] = 0.0f;
        highState[c] = 0.0f;
    }
}

void PitchDelay::set (const SlotParams& p)
{
    const double seconds = p.s1 ? (double) divisionBeats (p.sel) * 60.0 / usableTempo (p.bpm)
                                : 0.02 * std::pow (100.0, (double) clampUnit (p.knobs[0]));
    const double spray = 0.05 * (double) clampUnit (p.knobs[3]);
    delaySamples[0] = (float) std::clamp (seconds * sampleRate, 64.0, 2.3 * sampleRate);
    delaySamples[1] = (float) std::clamp ((seconds + spray) * sampleRate, 64.0, 2.3 * sampleRate);

    feedback = 0.95f * clampUnit (p.knobs[1]);
    const double semitones = std::round (((double) clampUnit (p.knobs[2]) - 0.5) * 24.0);
    ratio = (float) std::pow (2.0, semitones / 12.0);

    // Tap B sits one window nearer than tap A. A delay shorter than the window would push it
    // against the write head, where it stops moving and leaks the unshifted input, so the
    // window shrinks to what the shorter channel leaves room for.
    window = std::min (fullWindow, std::min (delaySamples[0], delaySamples[1]) - nearestTap);
    for (float& o : offset)
        if (o >= window)
            o = std::fmod (o, window);

    mixTarget = clampUnit (p.mix);
    if (!isPrimed)
    {
        mix = mixTarget;
        isPrimed = true;
    }

    hpCoef = onePoleCoefHeld (20.0 * std::pow (100.0, (double) clampUnit (p.knobs[4])), sampleRate);
    lpCoef = onePoleCoefHeld (400.0 * std::pow (45.0, (double) clampUnit (p.knobs[5])), sampleRate);
}

void PitchDelay::process (float* left, float* right, int n)
{
    if (n < 1 || (isBypassed (mix) && isBypassed (mixTarget)))
        return;

    // Each tap moves through the recording at `ratio` times normal speed.
    const float drift = 1.0f - ratio;
    const float span = window, fb = feedback, lp = lpCoef, hp = hpCoef;
    const float target = mixTarget, coef = mixCoef;
    float* io[2] = {left, right};
    const float mixStart = mix;

    // The channels share nothing but the mix ramp, which each pass recomputes alike: one channel
    // at a time keeps its state in registers.
    for (int c = 0; c < 2; ++c)
    {
        float m = mixStart, o = offset[c], low = lowState[c], high = highState[c];
        const float delay = delaySamples[c];
        DelayRing& ring = rings[c];
        float* x = io[c];
        for (int i = 0; i < n; ++i)
        {
            o += drift;
            if (o >= span)
                o -= span;
            if (o < 0.0f)
                o += span;
            const float distanceA = delay + o;
            const float tapA = ring.readCubic (distanceA);
            const float tapB = ring.readCubic (distanceA - span);
            // The wrap happens where the outgoing tap has weight 0, so the output stays continuous.
            const float f = o / span;
            const float v = (1.0f - f) * tapA + f * tapB;
            const float l = onePoleStep (low, v, lp);
            const float wet = l - onePoleStep (high, l, hp);
            const float in = x[i];
            ring.push (in + fb * wet);
            m += (target - m) * coef;
            x[i] = mixAddedWet (in, wet, m);
        }
        offset[c] = o;
        lowState[c] = low;
        highState[c] = high;
        mix = m;
    }
}
} // namespace vltn
