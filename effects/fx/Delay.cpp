/*
 * Echoes each channel from its own ring, with the filtered taps fed back into the rings. set only
 * moves targets and filter coefficients, or starts a crossfade; process then approaches the
 * targets sample by sample, so a block boundary causes no step. The read times have two ways to
 * move, a glide and a crossfade, and fadePos decides which one runs. prepare must precede the
 * first set, as times are stored in samples.
 */
#include "effects/fx/Delay.h"

#include "effects/MixLaws.h"
#include "effects/Modules.h"
#include "effects/OnePole.h"
#include "effects/SlotParams.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
constexpr float halfPi = 1.57079632679489662f;

// A non-finite value falls back to the low end, because std::clamp would let a NaN through into
// the times and the feedback loop.
float held (float x, float lo, float hi) { return std::isfinite (x) ? std::clamp (x, lo, hi) : lo; }
} // namespace

void Delay::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    lineL.resize ((int) (2.2 * sampleRate));
    lineR.resize ((int) (2.2 * sampleRate));
    // A negative time marks the read positions as unplaced, so the next set puts them at their
    // targets without a glide or crossfade.
    timeL = timeR = -1.0f;
    toneL = toneR = lowCutL = lowCutR = 0.0f;
    fadePos = 1.0f;
    feedbackNow = feedbackTarget;
}

void Delay::reset()
{
    lineL.clear();
    lineR.clear();
    toneL = toneR = lowCutL = lowCutR = 0.0f;
    fadePos = 1.0f;
    feedbackNow = feedbackTarget;
    // Gliding from an old time over a silent line would only delay the new time for nothing.
    if (timeL >= 0.0f)
    {
        timeL = timeTargetL;
        timeR = timeTargetR;
    }
}

// The fade starts from the members timeL and timeR, so a caller holding newer times in locals has
// to store them first. At 48 kHz the 30 ms take 1440 samples, each advancing fadePos by 1/1440.
void Delay::startCrossfade (float toL, float toR)
{
    fadeFromL = timeL;
    fadeFromR = timeR;
    fadeToL = toL;
    fadeToR = toR;
    fadePos = 0.0f;
    fadeStep = (float) (1.0 / std::max (0.03 * sampleRate, 1.0));
}

void Delay::set (const SlotParams& p)
{
    // In double, so a synced time lands on its sample.
    const double t = p.s1 ? (double) divisionBeats (p.sel) * 60.0 / usableTempo (p.bpm)
                          : 0.02 * std::pow (100.0, (double) clampUnit (p.knobs[0]));
    const float b = clampUnit (p.knobs[1]), c = clampUnit (p.knobs[2]), d = clampUnit (p.knobs[3]);
    // The right time is held to 2 s further on: 0.5 s with E at 1 gives 0.7 s, but 2 s gives 2 s
    // again instead of 2.8 s.
    set ((float) t, (float) (t * (1.0 + 0.4 * (double) clampUnit (p.knobs[4]))), 0.95f * b, c, d, p.s2, p.mix);
}

void Delay::set (float leftSeconds, float rightSeconds, float feedback, float tone, float lowCut, bool isPingPong, float mix)
{
    const float rate = (float) sampleRate;
    const float tL = held (leftSeconds, 0.001f, 2.0f) * rate;
    const float tR = held (rightSeconds, 0.001f, 2.0f) * rate;

    if (timeL < 0.0f)
    {
        timeL = timeTargetL = tL;
        timeR = timeTargetR = tR;
    }
    else if (std::abs (tL - timeTargetL) > 0.01f * rate && fadePos >= 1.0f)
    {
        // The jump is measured between successive targets, not from the gliding time, so a slow
        // turn made of small steps keeps gliding. While a fade runs, only the targets change and
        // process deals with them when it ends.
        startCrossfade (tL, tR);
    }
    timeTargetL = tL;
    timeTargetR = tR;

    // Held below 1 so that the repeats die away.
    feedbackTarget = held (feedback, 0.0f, 0.98f);
    pingPong = isPingPong;

    mixTarget = held (mix, 0.0f, 1.0f);
    // The first mix applies at once; later ones are ramped in process.
    if (!mixReady)
    {
        mixNow = mixTarget;
        mixReady = true;
    }

    // The corner climbs from 400 Hz at 0 through about 2.8 kHz at 0.25 to 20 kHz at 0.5, and stays
    // there above that.
    const float toneCorner = 400.0f * std::pow (50.0f, std::min (2.0f * held (tone, 0.0f, 1.0f), 1.0f));
    toneCoef = onePoleCoef (toneCorner, sampleRate);
    const float lowCutCorner = 30.0f * std::pow (40.0f, held (lowCut, 0.0f, 1.0f));
    lowCutCoef = onePoleCoef (lowCutCorner, sampleRate);
}

void Delay::process (float* left, float* right, int n)
{
    // Skipping needs the current and target values of both mix and feedback to be bypassed;
    // otherwise a ramp would stop halfway or a feeding line would miss input.
    if (n < 1 || (isBypassed (mixNow) && isBypassed (mixTarget) && isBypassed (feedbackNow) && isBypassed (feedbackTarget)))
        return;

    const float m = rampCoef (0.02, sampleRate);
    const float g = rampCoef (0.05, sampleRate);
    const float jump = 0.01f * (float) sampleRate;

    float fbNow = feedbackNow, wetMix = mixNow, tL = timeL, tR = timeR, pos = fadePos;
    float lpL = toneL, lpR = toneR, hpL = lowCutL, hpR = lowCutR;
    const float fbTarget = feedbackTarget, mixGoal = mixTarget, tc = toneCoef, lc = lowCutCoef;
    const bool isPingPong = pingPong;

    for (int i = 0; i < n; ++i)
    {
        const float xL = left[i], xR = right[i];
        fbNow += (fbTarget - fbNow) * g;

        float tapL, tapR;
        if (pos < 1.0f)
        {
            // The squares of the two gains sum to 1; halfway through, both are about 0.707.
            const float out = std::cos (pos * halfPi);
            const float in = std::sin (pos * halfPi);
            tapL = lineL.readCubic (fadeFromL) * out + lineL.readCubic (fadeToL) * in;
            tapR = lineR.readCubic (fadeFromR) * out + lineR.readCubic (fadeToR) * in;
            pos += fadeStep;
            if (pos >= 1.0f)
            {
                pos = 1.0f;
                // Gliding resumes from the time just faded to, so a target that moved slightly
                // during the fade is reached without a step.
                tL = fadeToL;
                tR = fadeToR;
                // A jump that arrived meanwhile is crossfaded too: gliding that far would scrub the line.
                if (std::abs (timeTargetL - tL) > jump)
                {
                    // startCrossfade reads the members, which are stale inside this loop, and
                    // restarts fadePos; the local pos must take that value or the store after the
                    // loop would cancel the new fade.
                    timeL = tL;
                    timeR = tR;
                    startCrossfade (timeTargetL, timeTargetR);
                    pos = fadePos;
                }
            }
        }
        else
        {
            tL += (timeTargetL - tL) * g;
            tR += (timeTargetR - tR) * g;
            tapL = lineL.readCubic (tL);
            tapR = lineR.readCubic (tR);
        }

        // The low-pass output minus its own slow average leaves a band. Only this feedback path is
        // filtered, so each further repeat gets narrower.
        lpL += tc * (tapL - lpL);
        hpL += lc * (lpL - hpL);
        const float fbL = lpL - hpL;
        lpR += tc * (tapR - lpR);
        hpR += lc * (lpR - hpR);
        const float fbR = lpR - hpR;

        if (isPingPong)
        {
            // Each side's repeat goes into the opposite line, so an echo changes sides on every
            // pass.
            lineL.push (xL + fbNow * fbR);
            lineR.push (xR + fbNow * fbL);
        }
        else
        {
            lineL.push (xL + fbNow * fbL);
            lineR.push (xR + fbNow * fbR);
        }

        wetMix += (mixGoal - wetMix) * m;
        left[i] = mixAddedWet (xL, tapL, wetMix);
        right[i] = mixAddedWet (xR, tapR, wetMix);
    }

    feedbackNow = fbNow;
    mixNow = wetMix;
    timeL = tL;
    timeR = tR;
    fadePos = pos;
    toneL = lpL;
    toneR = lpR;
    lowCutL = hpL;
    lowCutR = hpR;
}
} // namespace vltn
