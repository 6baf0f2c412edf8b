#include "effects/fx/TapeEcho.h"

#include "effects/Lfo.h"
#include "effects/MixLaws.h"
#include "effects/Modules.h"
#include "effects/SlotParams.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
float holdDelay (double samples, double shortest, double longest) { return (float) std::clamp (samples, shortest, longest); }
} // namespace

void TapeEcho::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const int longest = (int) (2.5 * sampleRate);
    rings[0].resize (longest);
    rings[1].resize (longest);
    wowStep = (float) (0.6 / sampleRate);
    flutterStep = (float) (7.3 / sampleRate);
    mixCoef = rampCoef (0.02, sampleRate);
    reset();
}

void TapeEcho::reset()
{
    for (int c = 0; c < 2; ++c)
    {
        rings[c].clear();
        lowState[c] = 0.0f;
        highState[c] = 0.0f;
        currentDelay[c] = targetDelay[c];
    }
    wowPhase = 0.0f;
    flutterPhase = 0.0f;
    delayPending = true;
}

void TapeEcho::set (const SlotParams& p)
{
    const double seconds = p.s1 ? (double) divisionBeats (p.sel) * 60.0 / usableTempo (p.bpm)
                                : 0.02 * std::pow (100.0, (double) clampUnit (p.knobs[0]));
    const double spread = 1.0 + 0.35 * (double) clampUnit (p.knobs[4]);
    targetDelay[0] = holdDelay (seconds * sampleRate, 16.0, 2.4 * sampleRate);
    targetDelay[1] = holdDelay (seconds * spread * sampleRate, 16.0, 2.4 * sampleRate);

    // After construction or a reset the head starts at the new time: a glide from a stale time
    // would play the first seconds of echoes at a fraction of their speed.
    if (delayPending)
    {
        currentDelay[0] = targetDelay[0];
        currentDelay[1] = targetDelay[1];
        delayPending = false;
    }

    feedback = 0.95f * clampUnit (p.knobs[1]);
    wowTarget = 0.01f * clampUnit (p.knobs[2]);
    drive = 6.0f * clampUnit (p.knobs[3]) + 1.0f;
    inputGain = clampUnit (p.knobs[5]) + 0.5f;

    mixTarget = clampUnit (p.mix);
    if (!isPrimed)
    {
        mix = mixTarget;
        wowDepth = wowTarget;
        isPrimed = true;
    }

    lpCoef = onePoleCoef (std::min (6500.0, 0.45 * sampleRate), sampleRate);
    hpCoef = onePoleCoef (std::min (110.0, 0.45 * sampleRate), sampleRate);
}

void TapeEcho::process (float* left, float* right, int n)
{
    if (n < 1 || (isBypassed (mix) && isBypassed (mixTarget)))
        return;

    wowDepth += (wowTarget - wowDepth) * blockCoef (n, 0.04, sampleRate);

    // The feedback is scaled so that its small-signal loop gain is `feedback`; dividing by
    // tanh(drive) makes the curve pass through 1 at 1.
    const float tanhDrive = std::tanh (drive);
    const float feedbackScale = feedback * tanhDrive / drive;
    const float normalise = 1.0f / tanhDrive;
    const float gain = inputGain, k = drive, lp = lpCoef, hp = hpCoef, depth = wowDepth;
    const float target = mixTarget, coef = mixCoef;
    float m = mix, wow = wowPhase, flutter = flutterPhase;

    // One channel's head, write-path filters and ring; returns the echo read at this sample.
    struct Line
    {
        double head, aim;
        float low, high;
    };
    Line lines[2] = {{currentDelay[0], targetDelay[0], lowState[0], highState[0]},
                     {currentDelay[1], targetDelay[1], lowState[1], highState[1]}};
    const auto echo = [&] (Line& line, DelayRing& ring, float x, float mod) noexcept
    {
        // The head glides at most 0.75 samples per sample, like a capstan changing speed.
        line.head += std::clamp (0.0008 * (line.aim - line.head), -0.75, 0.75);
        const float w = ring.readCubic ((float) line.head * mod);
        const float s = std::tanh (k * (gain * x + feedbackScale * w)) * normalise;
        const float l = onePoleStep (line.low, s, lp);
        ring.push (l - onePoleStep (line.high, l, hp));
        return w;
    };

    Line& l = lines[0];
    Line& r = lines[1];
    // The shared read modulation is worked out a stretch at a time: the sine calls then run in a
    // loop of their own instead of spilling the channels' state around every call. Without wow
    // the modulation is exactly 1 and needs no sines.
    constexpr int stretch = 64;
    float mods[stretch];
    for (int start = 0; start < n; start += stretch)
    {
        const int count = std::min (stretch, n - start);
        for (int j = 0; j < count; ++j)
        {
            advancePhase (wow, wowStep);
            advancePhase (flutter, flutterStep);
            mods[j] = depth == 0.0f ? 1.0f : 1.0f + depth * (0.7f * lfoSine (wow) + 0.3f * lfoSine (flutter));
        }
        for (int j = 0; j < count; ++j)
        {
            const int i = start + j;
            const float xl = left[i], xr = right[i];
            const float wl = echo (l, rings[0], xl, mods[j]);
            m += (target - m) * coef;
            const float wr = echo (r, rings[1], xr, mods[j]);
            left[i] = mixAddedWet (xl, wl, m);
            right[i] = mixAddedWet (xr, wr, m);
        }
    }

    for (int c = 0; c < 2; ++c)
    {
        currentDelay[c] = lines[c].head;
        lowState[c] = lines[c].low;
        highState[c] = lines[c].high;
    }
    mix = m;
    wowPhase = wow;
    flutterPhase = flutter;
}
} // namespace vltn
