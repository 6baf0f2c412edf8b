#include "effects/fx/Phaser.h"

#include "effects/Lfo.h"
#include "effects/MixLaws.h"
#include "effects/SlotParams.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vltn
{
namespace
{
float unit (float x) noexcept
{
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; // NaN gives 0
}

constexpr int poles[]{2, 4, 6, 8, 12};
constexpr float pi = 3.14159265358979323846f;

// One channel's chain for one sample; returns the chain output.
inline float runChain (float input, float x, float centre, float octaves, float lowest, float highest, float piOverRate,
                       float feedback, float* state, int stages, float& last) noexcept
{
    float f = centre * std::exp2 (octaves * lfoSine (x));
    f = f < lowest ? lowest : (f > highest ? highest : f);
    const float g = std::tan (f * piOverRate);
    const float a = (g - 1.0f) / (g + 1.0f);

    float s = input + feedback * last;
    for (int k = 0; k < stages; ++k)
    {
        const float y = a * s + state[k];
        state[k] = s - a * y;
        s = y;
    }
    last = s;
    return s;
}
} // namespace

void Phaser::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void Phaser::reset()
{
    std::fill (std::begin (stateLeft), std::end (stateLeft), 0.0f);
    std::fill (std::begin (stateRight), std::end (stateRight), 0.0f);
    lastLeft = lastRight = 0.0f;
    phase = 0.0f;
}

void Phaser::set (const SlotParams& p)
{
    phaseStep = (float) (0.02 * std::pow (400.0, (double) unit (p.knobs[0])) / sampleRate);
    feedback = 0.95f * unit (p.knobs[1]);
    centre = 100.0f * std::pow (60.0f, unit (p.knobs[2]));
    amount = unit (p.knobs[3]);
    spread = 0.5f * unit (p.knobs[4]);
    stages = poles[std::clamp (p.sel, 0, 4)];
    mix = unit (p.mix);
}

void Phaser::process (float* left, float* right, int n)
{
    if (n < 1 || isBypassed (mix))
        return;

    const float piOverRate = (float) (pi / sampleRate);
    const float highest = (float) (0.45 * sampleRate);
    const float lowest = 20.0f;
    const float octaves = 2.0f * amount;
    const float wetMix = mix;
    const float step = phaseStep;
    const float offset = spread;
    const int numStages = stages;
    float ph = phase;
    float lastL = lastLeft;
    float lastR = lastRight;

    for (int i = 0; i < n; ++i)
    {
        advancePhase (ph, step);
        const float l = left[i];
        const float r = right[i];
        const float wetL = runChain (l, ph, centre, octaves, lowest, highest, piOverRate, feedback, stateLeft, numStages, lastL);
        const float wetR =
            runChain (r, ph + offset, centre, octaves, lowest, highest, piOverRate, feedback, stateRight, numStages, lastR);
        left[i] = mixHalfDry (l, wetL, wetMix);
        right[i] = mixHalfDry (r, wetR, wetMix);
    }

    phase = ph;
    lastLeft = lastL;
    lastRight = lastR;
}
} // namespace vltn
