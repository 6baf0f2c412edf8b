#include "effects/fx/Delay.h"

#include "effects/MixLaws.h"
#include "effects/OnePole.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
constexpr float halfPi = 1.57079632679489662f;

float held (float x, float lo, float hi)
{
    return std::isfinite (x) ? std::clamp (x, lo, hi) : lo;
}
} // namespace

void Delay::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    lineL.resize ((int) (2.2 * sampleRate));
    lineR.resize ((int) (2.2 * sampleRate));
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

void Delay::startCrossfade (float toL, float toR)
{
    fadeFromL = timeL;
    fadeFromR = timeR;
    fadeToL = toL;
    fadeToR = toR;
    fadePos = 0.0f;
    fadeStep = (float) (1.0 / std::max (0.03 * sampleRate, 1.0));
}

void Delay::set (float leftSeconds, float rightSeconds, float feedback, float tone, float lowCut,
                 bool isPingPong, float mix)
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
        startCrossfade (tL, tR);
    }
    timeTargetL = tL;
    timeTargetR = tR;

    feedbackTarget = held (feedback, 0.0f, 0.98f);
    pingPong = isPingPong;

    mixTarget = held (mix, 0.0f, 1.0f);
    if (! mixReady)
    {
        mixNow = mixTarget;
        mixReady = true;
    }

    const float toneCorner = 400.0f * std::pow (50.0f, std::min (2.0f * held (tone, 0.0f, 1.0f), 1.0f));
    toneCoef = onePoleCoef (toneCorner, sampleRate);
    const float lowCutCorner = 30.0f * std::pow (40.0f, held (lowCut, 0.0f, 1.0f));
    lowCutCoef = onePoleCoef (lowCutCorner, sampleRate);
}

void Delay::process (float* left, float* right, int n)
{
    if (n < 1
        || (isBypassed (mixNow) && isBypassed (mixTarget) && isBypassed (feedbackNow) && isBypassed (feedbackTarget)))
        return;

    const float m = rampCoef (0.02, sampleRate);
    const float g = rampCoef (0.05, sampleRate);
    const float jump = 0.01f * (float) sampleRate;

    for (int i = 0; i < n; ++i)
    {
        const float xL = left[i], xR = right[i];
        feedbackNow += (feedbackTarget - feedbackNow) * g;

        float tapL, tapR;
        if (fadePos < 1.0f)
        {
            const float out = std::cos (fadePos * halfPi);
            const float in = std::sin (fadePos * halfPi);
            tapL = lineL.readCubic (fadeFromL) * out + lineL.readCubic (fadeToL) * in;
            tapR = lineR.readCubic (fadeFromR) * out + lineR.readCubic (fadeToR) * in;
            fadePos += fadeStep;
            if (fadePos >= 1.0f)
            {
                fadePos = 1.0f;
                timeL = fadeToL;
                timeR = fadeToR;
                // A jump that arrived meanwhile is crossfaded too: gliding that far would scrub the line.
                if (std::abs (timeTargetL - timeL) > jump)
                    startCrossfade (timeTargetL, timeTargetR);
            }
        }
        else
        {
            timeL += (timeTargetL - timeL) * g;
            timeR += (timeTargetR - timeR) * g;
            tapL = lineL.readCubic (timeL);
            tapR = lineR.readCubic (timeR);
        }

        toneL += toneCoef * (tapL - toneL);
        lowCutL += lowCutCoef * (toneL - lowCutL);
        const float fbL = toneL - lowCutL;
        toneR += toneCoef * (tapR - toneR);
        lowCutR += lowCutCoef * (toneR - lowCutR);
        const float fbR = toneR - lowCutR;

        if (pingPong)
        {
            lineL.push (xL + feedbackNow * fbR);
            lineR.push (xR + feedbackNow * fbL);
        }
        else
        {
            lineL.push (xL + feedbackNow * fbL);
            lineR.push (xR + feedbackNow * fbR);
        }

        mixNow += (mixTarget - mixNow) * m;
        left[i] = mixAddedWet (xL, tapL, mixNow);
        right[i] = mixAddedWet (xR, tapR, mixNow);
    }
}
} // namespace vltn
