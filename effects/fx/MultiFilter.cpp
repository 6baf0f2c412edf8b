/*
 * Filters a stereo block through either a two-integrator state-variable filter or a feedback comb,
 * then crossfades the result with the dry input. set() derives the coefficients of both from the
 * current sample rate, so it has to follow prepare(). process() picks the path once per block; the
 * path not taken keeps its integrators or ring contents as they were. The four filter modes share
 * the same integrators, so a change among them carries on from the running state.
 */
#include "effects/fx/MultiFilter.h"

#include "effects/MixLaws.h"
#include "effects/SlotParams.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// One sample of the trapezoidal state-variable filter; a1 and a2 are fixed per block.
template <int mode>
inline float svfStep (float x, float& s1, float& s2, float g, float k, float a1, float a2) noexcept
{
    // The implicit feedback loop is already solved in a1 and a2, so band and low come out without
    // a unit delay. From rest with x = 1, g = 1 and k = 1, a1 and a2 are 1/3, band, low and
    // high-pass are 1/3 too, and both integrators move to 2/3.
    const float t = x - s2;
    const float band = a1 * s1 + a2 * t;
    const float low = s2 + g * band;
    s1 = 2.0f * band - s1;
    s2 = 2.0f * low - s2;
    if constexpr (mode == MultiFilter::lowPass)
        return low;
    else if constexpr (mode == MultiFilter::highPass)
        return x - k * band - low;
    else if constexpr (mode == MultiFilter::bandPass)
        return band;
    else
        return x - k * band; // low-pass plus high-pass
}

template <int mode>
void runFilter (float* left, float* right, int n, float& s1L, float& s2L, float& s1R, float& s2R, float g, float k,
                float mix) noexcept
{
    // Solving the loop needs this one division; doing it ahead of the loop is valid because g and
    // k hold still for the block.
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float a2 = g * a1;
    for (int i = 0; i < n; ++i)
    {
        const float l = left[i];
        const float r = right[i];
        left[i] = mixCrossfade (l, svfStep<mode> (l, s1L, s2L, g, k, a1, a2), mix);
        right[i] = mixCrossfade (r, svfStep<mode> (r, s1R, s2R, g, k, a1, a2), mix);
    }
}
} // namespace

void MultiFilter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // The comb is held to 40 ms; the ring leaves room for 50.
    const int capacity = (int) (0.05 * sampleRate);
    ringLeft.resize (capacity);
    ringRight.resize (capacity);
    reset();
}

void MultiFilter::reset()
{
    s1Left = s2Left = s1Right = s2Right = 0.0f;
    ringLeft.clear();
    ringRight.clear();
}

void MultiFilter::set (const SlotParams& p)
{
    // The cap keeps the tangent away from its pole at half the sample rate. At 32 kHz the top of
    // the knob is held to 14.4 kHz, where g is about 6.3.
    const double cutoff = std::min (20.0 * std::pow (900.0, (double) clampUnit (p.knobs[0])), 0.45 * sampleRate);
    g = (float) std::tan (pi * cutoff / sampleRate);

    const float resonance = clampUnit (p.knobs[1]);
    // The band-pass peak is 1 / k, so it grows from 0.5 to 20 across the knob. The comb feedback
    // below stops at 0.95, which keeps its repeats decaying.
    k = 2.0f - 1.95f * resonance;
    combFeedback = 0.55f * resonance + 0.4f;

    const double combHz = 20.0 * std::pow (100.0, (double) clampUnit (p.knobs[2]));
    // The middle of the knob gives 200 Hz, 240 samples at 48 kHz. The 40 ms limit means pitches
    // under 25 Hz stay at 25 Hz, and the floor of 2 samples matters just for rates below 4 kHz.
    combDelay = (float) std::max (std::min (sampleRate / combHz, 0.04 * sampleRate), 2.0);

    mode = std::clamp (p.sel, 0, 4);
    mix = clampUnit (p.mix);
}

void MultiFilter::process (float* left, float* right, int n)
{
    if (n < 1 || isBypassed (mix))
        return;

    if (mode == comb)
        processComb (left, right, n);
    else
        processFilter (left, right, n);
}

void MultiFilter::processFilter (float* left, float* right, int n)
{
    // Choosing the template here keeps the mode test out of the sample loop. The comb has been
    // sent elsewhere by process(), so the default case stands for the notch.
    switch (mode)
    {
        case lowPass:
            runFilter<lowPass> (left, right, n, s1Left, s2Left, s1Right, s2Right, g, k, mix);
            break;
        case highPass:
            runFilter<highPass> (left, right, n, s1Left, s2Left, s1Right, s2Right, g, k, mix);
            break;
        case bandPass:
            runFilter<bandPass> (left, right, n, s1Left, s2Left, s1Right, s2Right, g, k, mix);
            break;
        default:
            runFilter<notch> (left, right, n, s1Left, s2Left, s1Right, s2Right, g, k, mix);
            break;
    }
}

void MultiFilter::processComb (float* left, float* right, int n)
{
    const float d = combDelay;
    const float fb = combFeedback;
    const float wetMix = mix;
    for (int i = 0; i < n; ++i)
    {
        // Read before writing, so d is the true delay in samples.
        const float l = left[i];
        const float hl = ringLeft.readCubic (d);
        // A single impulse comes back at d with level 1, at 2d with fb and at 3d with fb squared.
        ringLeft.push (l + fb * hl);
        left[i] = mixCrossfade (l, l + hl, wetMix);

        const float r = right[i];
        const float hr = ringRight.readCubic (d);
        ringRight.push (r + fb * hr);
        right[i] = mixCrossfade (r, r + hr, wetMix);
    }
}
} // namespace vltn
