#include "effects/fx/Grain.h"

#include "effects/MixLaws.h"
#include "effects/OnePole.h"
#include "effects/SlotParams.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
constexpr float twoPi = 6.28318530717958647692f;
constexpr float quarterTurn = 1.57079632679489662f;

inline float hann (float age, float length) noexcept { return 0.5f - 0.5f * std::cos (twoPi * std::min (age / length, 1.0f)); }

// About two seconds of ring: the reach of the spread scales with it.
int nominalLength (double sampleRate)
{
    long long size = 1024;
    while ((double) size < (double) (int) (2.0 * sampleRate))
        size <<= 1;
    return (int) size;
}

// The longest grain (crystal, full size) and the fastest rate (crystal's four times with full
// jitter). A reverse grain starts length * rate + 64 back and ends a length further back, and
// spread may add up to a twentieth of the nominal ring. At some rates (32 and 64 kHz) that reaches
// past the nominal ring, so the ring doubles until it holds every read.
constexpr double longestGrainSeconds = 0.5;
constexpr double fastestRate = 4.0 * (1.0 + 0.5 * 0.012);
constexpr double spreadShare = 0.05;

int ringLength (double sampleRate)
{
    const int nominal = nominalLength (sampleRate);
    const double longestRead = longestGrainSeconds * sampleRate * (1.0 + fastestRate) + 64.0 + 16.0 + spreadShare * nominal;
    long long size = nominal;
    while ((double) size < longestRead)
        size <<= 1;
    return (int) size;
}
} // namespace

void Grain::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // The ring adds its 16-sample margin to the capacity asked for, which lands on the power of two.
    const int capacity = ringLength (sampleRate) - 16;
    ringLeft.resize (capacity);
    ringRight.resize (capacity);
    spreadSpan = nominalLength (sampleRate);
    window.assign ((size_t) (0.5 * sampleRate) + 64, 0.0f); // the longest grain is half a second
    windowLength = 0.0f;
    numWindowed = 0;
    reset();
}

void Grain::reset()
{
    ringLeft.clear();
    ringRight.clear();
    spawnCounter = 0.0f;
    lastWetLeft = lastWetRight = 0.0f;
    feedbackLowLeft = feedbackLowRight = 0.0f;
    for (auto& g : grains)
        g.active = false;
}

void Grain::set (const SlotParams& p)
{
    const float a = clampUnit (p.knobs[0]);
    const float b = clampUnit (p.knobs[1]);
    const float c = clampUnit (p.knobs[2]);
    crystal = p.sel == 1;

    const float rate = (float) sampleRate;
    grainSize = crystal ? (0.44f * a + 0.06f) * rate : (0.24f * a + 0.01f) * rate;
    grainSize = std::min (std::max (grainSize, 32.0f), (float) (ringLeft.size / 2));

    interval = std::max (grainSize / (6.8f * b + 1.2f), 64.0f);

    if (crystal)
    {
        static constexpr float ratios[]{1.0f, 2.0f, 3.0f, 4.0f};
        pitch = ratios[std::min ((int) std::lround (3.0f * c), 3)];
    }
    else
    {
        pitch = std::exp2 (2.0f * c - 1.0f);
    }

    spread = clampUnit (p.knobs[3]);
    feedback = 0.75f * clampUnit (p.knobs[4]);
    jitter = clampUnit (p.knobs[5]);

    const float overlap = std::max (grainSize / interval, 1.0f);
    grainGain = 2.6f / std::sqrt (overlap);
    feedbackGain = std::min (0.95f / (0.5f * grainGain * overlap), 1.0f) * feedback;

    feedbackCoef = onePoleCoef (8.0, sampleRate);
    mixCoef = rampCoef (0.02, sampleRate);

    reverse = p.s1;
    freeze = p.s2;
    mixTarget = clampUnit (p.mix);
    if (!isMixSet)
    {
        mix = mixTarget;
        isMixSet = true;
    }
}

void Grain::spawn()
{
    Voice* g = nullptr;
    for (auto& candidate : grains)
    {
        if (!candidate.active)
        {
            g = &candidate;
            break;
        }
    }
    if (g == nullptr)
        return; // every voice busy: skip this start, never steal

    g->active = true;
    g->length = grainSize;
    if (grainSize != windowLength)
    {
        windowLength = grainSize;
        numWindowed = 0;
    }
    g->age = 0.0f;
    g->rate = pitch;
    if (jitter > 0.0f)
        g->rate *= 1.0f + (random.nextFloat() - 0.5f) * jitter * 0.012f;
    g->reverse = reverse;

    // Far enough back that the read stays behind the write position for the grain's whole life.
    const float m =
        g->reverse ? grainSize * std::max (g->rate, 1.0f) + 64.0f : grainSize * std::max (g->rate - 1.0f, 0.0f) + 64.0f;
    const int size = ringLeft.size;
    const float room = std::max (spread * 0.1f * (float) (spreadSpan / 2 - (int) m - 8), 0.0f);
    g->start = std::min (std::max (m + room * random.nextFloat(), m), (float) (size - 8));

    const float theta = ((random.nextFloat() - 0.5f) * spread + 0.5f) * quarterTurn;
    g->gainLeft = std::cos (theta);
    g->gainRight = std::sin (theta);
}

void Grain::process (float* left, float* right, int n)
{
    if (n < 1 || (isBypassed (mix) && isBypassed (mixTarget)))
        return;

    const float target = mixTarget;
    const float step = mixCoef;
    const float fbCoef = feedbackCoef;
    const float fbGain = feedbackGain;
    const float norm = grainGain;
    const bool isFrozen = freeze;
    float wetMix = mix;
    float counter = spawnCounter;
    float lowL = feedbackLowLeft, lowR = feedbackLowRight;
    float lastL = lastWetLeft, lastR = lastWetRight;
    float* const windowed = window.data();
    const int windowSize = (int) window.size();

    for (int i = 0; i < n; ++i)
    {
        const float dryL = left[i];
        const float dryR = right[i];

        if (isFrozen)
        {
            // Nothing is recorded, but the ring keeps cycling under the grains.
            ringLeft.write = (ringLeft.write + 1) & ringLeft.mask;
            ringRight.write = (ringRight.write + 1) & ringRight.mask;
        }
        else
        {
            lowL += fbCoef * (lastL - lowL);
            lowR += fbCoef * (lastR - lowR);
            ringLeft.push (dryL + fbGain * (lastL - lowL));
            ringRight.push (dryR + fbGain * (lastR - lowR));
        }

        counter += 1.0f;
        if (counter >= interval)
        {
            counter = 0.0f;
            spawn();
        }

        float sumL = 0.0f, sumR = 0.0f;
        for (auto& g : grains)
        {
            if (!g.active)
                continue;
            // The same expression either way, so a looked-up window is bit for bit the computed one.
            const int age = (int) g.age; // ages are whole numbers
            const bool isShared = g.length == windowLength;
            float w;
            if (isShared && age < numWindowed)
            {
                w = windowed[age];
            }
            else
            {
                w = hann (g.age, g.length);
                if (isShared && age == numWindowed && age < windowSize)
                {
                    windowed[age] = w;
                    ++numWindowed;
                }
            }
            const float t = g.reverse ? g.length - g.age : g.age;
            const float d = g.start + g.age - t * g.rate;
            sumL += w * ringLeft.readLinear (d) * g.gainLeft;
            sumR += w * ringRight.readLinear (d) * g.gainRight;
            g.age += 1.0f;
            if (g.age >= g.length)
                g.active = false;
        }

        lastL = sumL * norm;
        lastR = sumR * norm;
        wetMix += (target - wetMix) * step;
        left[i] = mixCrossfade (dryL, lastL, wetMix);
        right[i] = mixCrossfade (dryR, lastR, wetMix);
    }

    mix = wetMix;
    spawnCounter = counter;
    feedbackLowLeft = lowL;
    feedbackLowRight = lowR;
    lastWetLeft = lastL;
    lastWetRight = lastR;
}
} // namespace vltn
