#include "effects/fx/Chop.h"

#include "effects/MixLaws.h"
#include "effects/Random.h"
#include "effects/SlotParams.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
constexpr double chopBeats[] = {4.0, 2.0, 1.0, 0.5, 0.25, 0.125};

// The ring margin a DelayRing adds to the capacity it is sized for.
constexpr int ringMargin = 16;
} // namespace

Chop::Chop() : random (seeds::chop) {}

void Chop::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const int wanted = std::max ((int) (9.6 * sampleRate), 1024);
    int size = 1024;
    while (size < wanted)
        size <<= 1;
    ringSize = size;
    // Sized so the ring is exactly the power of two above 9.6 s: the slice limits derive from it.
    ringLeft.resize (ringSize - ringMargin);
    ringRight.resize (ringSize - ringMargin);
    reset();
}

void Chop::reset()
{
    ringLeft.clear();
    ringRight.clear();
    sliceClock = 0.0f;
    active = false;
    reverse = false;
    repeatPosition = 0.0f;
    repeatCount = 0;
    ramp = 1.0f;
    rampStep = 0.0f;
}

void Chop::set (const SlotParams& p)
{
    const float a = clampUnit (p.knobs[0]);
    const float b = clampUnit (p.knobs[1]);
    const float c = clampUnit (p.knobs[2]);
    const float d = clampUnit (p.knobs[3]);
    const float e = clampUnit (p.knobs[4]);
    const float f = clampUnit (p.knobs[5]);

    const int rateIndex = std::clamp ((int) std::round (5.0f * a), 0, 5);
    // A host may report no usable tempo; the standalone default stands in for it.
    const double bpm = std::clamp (usableTempo (p.bpm), 20.0, 300.0);
    const double t = p.s2 ? 2.0 / 3.0 : 1.0;
    const double length = sampleRate * (chopBeats[rateIndex] * t * 60.0 / bpm);
    // Held to half the ring, and never below 64 samples (a ring that was never prepared is tiny).
    sliceLength = (float) std::max (std::min (length, (double) (ringSize / 2)), 64.0);

    depth = b;
    gate = 0.95f * c + 0.05f;
    fadeLength = std::clamp (1008.0f * d + 16.0f, 16.0f, 2048.0f);
    repeats = (int) std::round (7.0f * e) + 1;
    smear = f;
    mode = std::clamp (p.sel, (int) stutter, (int) shuffle);
    mix = clampUnit (p.mix);
}

void Chop::beginSlice()
{
    // The repeat runs in step with the slice clock, fraction included, so a slice length that is not
    // a whole number of samples ends each repeat one sample before the next boundary, not after it.
    repeatPosition = sliceClock;
    repeatCount = 0;
    active = depth > 0.0001f;
    if (!active)
        return;
    reverse = mode == reversed;

    if (mode == shuffle)
    {
        const int k = (int) ((float) (ringSize / 2) / sliceLength);
        const int r = k >= 3 ? random.nextInt (k - 1) : random.nextInt (1);
        offset = (float) (r + 1) * sliceLength;
    }
    else
    {
        offset = sliceLength;
    }
    if (smear > 0.0f)
        offset += (random.nextFloat() - 0.5f) * smear * sliceLength;
    offset = std::max (std::min (offset, (float) (ringSize - 8)), sliceLength);

    ramp = 0.0f;
    rampStep = 1.0f / fadeLength;
}

void Chop::process (float* left, float* right, int n)
{
    if (n < 1 || isBypassed (mix))
        return;

    const float gateStart = gate * sliceLength;
    const float gateFade = std::max (fadeLength, 16.0f);

    for (int i = 0; i < n; ++i)
    {
        const float dryL = left[i], dryR = right[i];
        ringLeft.push (dryL);
        ringRight.push (dryR);

        if (sliceClock >= sliceLength)
        {
            sliceClock -= sliceLength;
            if (!active)
                beginSlice();
        }

        float outL = dryL, outR = dryR;
        if (active)
        {
            const float p = reverse ? 2.0f * repeatPosition + (offset - sliceLength) + 1.0f : offset;
            float vl = ringLeft.readLinear (p);
            float vr = ringRight.readLinear (p);

            if (repeatPosition > gateStart)
            {
                const float g = std::max (0.0f, 1.0f - (repeatPosition - gateStart) / gateFade);
                vl *= g;
                vr *= g;
            }

            // The fade-in belongs to the sample it is armed for; a repeat that ends here re-arms
            // it for the first sample of the next one.
            if (ramp < 1.0f)
            {
                ramp = std::min (ramp + rampStep, 1.0f);
                vl = dryL + ramp * (vl - dryL);
                vr = dryR + ramp * (vr - dryR);
            }

            repeatPosition += 1.0f;
            if (repeatPosition >= sliceLength)
            {
                repeatPosition -= sliceLength;
                ++repeatCount;
                if (repeatCount < repeats)
                    ramp = 0.0f;
                else
                    active = false;
            }

            outL = dryL + depth * (vl - dryL);
            outR = dryR + depth * (vr - dryR);
        }

        sliceClock += 1.0f;
        left[i] = mixCrossfade (dryL, outL, mix);
        right[i] = mixCrossfade (dryR, outR, mix);
    }
}
} // namespace vltn
