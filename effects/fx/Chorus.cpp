/*
 * Thickens a stereo signal by reading recently written samples back at LFO-swept distances. The
 * knob version of set and process both branch on mode; the two modes keep their own depth and mix
 * but share the phase, its increment and the left ring. prepare comes first, because the settings
 * and reads convert Hz and ms through sampleRate. Each process loop runs on local copies of the
 * state and stores them back at its end.
 */
#include "effects/fx/Chorus.h"

#include "effects/Lfo.h"
#include "effects/MixLaws.h"
#include "effects/SlotParams.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
// std::clamp hands a NaN straight through, so the finite test comes first; a NaN increment would
// spoil the running phase for good.
float heldRate (float rate) { return std::isfinite (rate) ? std::clamp (rate, 0.01f, 20.0f) : 0.01f; }

} // namespace

void Chorus::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // The longest classic read is 20 ms of delay plus 10 ms of depth, so 45 ms leaves room to
    // spare.
    lineL.resize ((int) (0.045 * sampleRate));
    lineR.resize ((int) (0.045 * sampleRate));
    reset();
}

void Chorus::reset()
{
    lineL.clear();
    lineR.clear();
    phase = 0.0f;
    wetL = wetR = fbL = fbR = 0.0f;
    tapA = tapB = 0.0f;
}

void Chorus::set (const SlotParams& p)
{
    const float a = clampUnit (p.knobs[0]), b = clampUnit (p.knobs[1]), c = clampUnit (p.knobs[2]);
    if (mode == jun6)
    {
        // Exponential pots: each law starts at its low end at 0 and reaches its top at 1.
        setJun6 (0.2782f * std::exp (4.0027f * a) - 0.2282f, 0.5208f * (std::exp (3.0057f * b) - 1.0f),
                 180.0f * (std::exp (2.2f * c) - 1.0f) / 8.025014f, p.mix);
        return;
    }
    // A sel of 0 or less gives one voice, 1 gives two, and 2 or more gives three.
    const int numVoices = p.sel < 0 ? 1 : std::min (p.sel, 2) + 1;
    set (0.1f * std::pow (50.0f, a), 10.0f * b, 19.4f * c + 0.6f, 0.9f * clampUnit (p.knobs[3]), numVoices, p.s2, p.s1, p.mix);
}

void Chorus::set (float rate, float newDepth, float newDelay, float newFeedback, int newVoices, bool isTriangle, bool isStereo,
                  float newMix)
{
    // The increment is in cycles per sample: 1 Hz at 48 kHz adds 1/48000.
    phaseInc = (float) (heldRate (rate) / sampleRate);
    // The delay must be settled before the depth, whose ceiling derives from it: a 5 ms delay
    // allows at most 4.6 ms of sweep.
    delay = std::isfinite (newDelay) ? std::clamp (newDelay, 0.6f, 20.0f) : 0.6f;
    feedback = std::isfinite (newFeedback) ? std::clamp (newFeedback, 0.0f, 0.95f) : 0.0f;
    // The sweep never brings the delay below 0.4 ms.
    depth = newDepth >= 0.0f ? std::min (newDepth, std::min (delay - 0.4f, 10.0f)) : 0.0f;
    voices = std::clamp (newVoices, 1, 3);
    triangle = isTriangle;
    stereo = isStereo;
    mix = clampUnit (newMix);
}

void Chorus::setJun6 (float rate, float newDepth, float phaseDegrees, float newMix)
{
    phaseInc = (float) (heldRate (rate) / sampleRate);
    jun6Depth = newDepth >= 0.0f ? std::min (newDepth, 10.0f) : 0.0f;
    // A NaN fails the comparison and becomes 0. The offset ends at half a cycle, which lets
    // processJun6 wrap the second phase with a single subtraction.
    jun6Phase = phaseDegrees >= 0.0f ? std::min (phaseDegrees, 180.0f) / 360.0f : 0.0f;
    jun6Mix = clampUnit (newMix);
}

void Chorus::process (float* left, float* right, int n)
{
    if (mode == jun6)
        processJun6 (left, right, n);
    else
        processClassic (left, right, n);
}

void Chorus::processClassic (float* left, float* right, int n)
{
    if (n < 1 || isBypassed (mix))
        return;

    // Samples per millisecond, 48 at 48 kHz.
    const float s = (float) (sampleRate / 1000.0);
    const float invVoices = 1.0f / (float) voices;
    const float stereoOffset = stereo ? 0.25f : 0.0f;
    float ph = phase, wl = wetL, wr = wetR, fl = fbL, fr = fbR;

    for (int i = 0; i < n; ++i)
    {
        const float xL = left[i], xR = right[i];
        // The feedback is the smoothed wet signal of the previous sample, since this sample's
        // voices are read only after the push.
        lineL.push (xL + feedback * fl);
        lineR.push (xR + feedback * fr);
        advancePhase (ph, phaseInc);

        float sumL = 0.0f, sumR = 0.0f;
        for (int j = 0; j < voices; ++j)
        {
            // Voices are spread evenly over the cycle: three of them sit at 0, 1/3 and 2/3. The
            // sums are not wrapped here, so the LFO shapes receive phases above 1.
            const float pL = ph + (float) j * invVoices;
            const float pR = pL + stereoOffset;
            const float shapeL = triangle ? lfoTriangle (pL) : lfoSine (pL);
            const float shapeR = triangle ? lfoTriangle (pR) : lfoSine (pR);
            sumL += lineL.readCubic ((shapeL * depth + delay) * s);
            sumR += lineR.readCubic ((shapeR * depth + delay) * s);
        }

        // Dividing by the voice count keeps the level from growing with it. The one-pole covers 62
        // % of the remaining distance per sample and, because its output is also the feedback,
        // darkens every pass through the loop.
        wl += (sumL * invVoices - wl) * 0.62f;
        wr += (sumR * invVoices - wr) * 0.62f;
        fl = wl;
        fr = wr;

        if (stereo)
        {
            left[i] = mixHalfDry (xL, wl, mix);
            right[i] = mixHalfDry (xR, wr, mix);
        }
        else
        {
            const float m = (wl + wr) * 0.5f;
            left[i] = mixHalfDry (xL, m, mix);
            right[i] = mixHalfDry (xR, m, mix);
        }
    }

    phase = ph;
    wetL = wl;
    wetR = wr;
    fbL = fl;
    fbR = fr;
}

void Chorus::processJun6 (float* left, float* right, int n)
{
    if (n < 1 || isBypassed (jun6Mix))
        return;

    const float s = (float) (sampleRate / 1000.0);
    const float halfDepth = jun6Depth * 0.5f;
    float ph = phase, a = tapA, b = tapB;

    for (int i = 0; i < n; ++i)
    {
        const float xL = left[i], xR = right[i];
        lineL.push ((xL + xR) * 0.5f);
        advancePhase (ph, phaseInc);
        float q = ph + jun6Phase;
        if (q >= 1.0f)
            q -= 1.0f;

        // Depth is the full width of the sweep around 5.5 ms: 10 ms runs from 0.5 to 10.5 ms.
        const float dA = std::max (lfoTriangle (ph) * halfDepth + 5.5f, 0.2f);
        const float dB = std::max (lfoTriangle (q) * halfDepth + 5.5f, 0.2f);
        a += (lineL.readCubic (dA * s) - a) * 0.55f;
        b += (lineL.readCubic (dB * s) - b) * 0.55f;

        left[i] = mixHalfDry (xL, a, jun6Mix);
        right[i] = mixHalfDry (xR, b, jun6Mix);
    }

    phase = ph;
    tapA = a;
    tapB = b;
}
} // namespace vltn
