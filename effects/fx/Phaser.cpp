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
constexpr int poles[]{2, 4, 6, 8, 12};
constexpr float pi = 3.14159265358979323846f;

// The allpass coefficient for an LFO phase x: the corner swept around the centre, held to the band.
struct Sweep
{
    float centre, octaves, lowest, highest, piOverRate;

    float coefficient (float x) const noexcept
    {
        float f = centre * std::exp2 (octaves * lfoSine (x));
        f = f < lowest ? lowest : (f > highest ? highest : f);
        const float g = std::tan (f * piOverRate);
        return (g - 1.0f) / (g + 1.0f);
    }
};

// One channel's chain for one sample with allpass coefficient a; returns the chain output.
inline float runChain (float input, float a, float feedback, float* state, int stages, float& last) noexcept
{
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
    phaseStep = (float) (0.02 * std::pow (400.0, (double) clampUnit (p.knobs[0])) / sampleRate);
    feedback = 0.95f * clampUnit (p.knobs[1]);
    centre = 100.0f * std::pow (60.0f, clampUnit (p.knobs[2]));
    amount = clampUnit (p.knobs[3]);
    spread = 0.5f * clampUnit (p.knobs[4]);
    stages = poles[std::clamp (p.sel, 0, 4)];
    mix = clampUnit (p.mix);
}

void Phaser::process (float* left, float* right, int n)
{
    if (n < 1 || isBypassed (mix))
        return;

    const Sweep sweep{centre, 2.0f * amount, 20.0f, (float) (0.45 * sampleRate), (float) (pi / sampleRate)};
    // The transcendentals dominate the cost. Without a sweep the corner stays put, and without an
    // offset both channels share it; both shortcuts give the very same coefficients.
    const bool isSwept = sweep.octaves != 0.0f;
    const bool isOffset = spread != 0.0f;
    const float fixed = sweep.coefficient (0.0f);
    const float wetMix = mix;
    const float step = phaseStep;
    const float offset = spread;
    const float fb = feedback;
    const int numStages = stages;
    float ph = phase;
    float lastL = lastLeft;
    float lastR = lastRight;

    for (int i = 0; i < n; ++i)
    {
        advancePhase (ph, step);
        const float aL = isSwept ? sweep.coefficient (ph) : fixed;
        const float aR = isSwept && isOffset ? sweep.coefficient (ph + offset) : aL;
        const float l = left[i];
        const float r = right[i];
        left[i] = mixHalfDry (l, runChain (l, aL, fb, stateLeft, numStages, lastL), wetMix);
        right[i] = mixHalfDry (r, runChain (r, aR, fb, stateRight, numStages, lastR), wetMix);
    }

    phase = ph;
    lastLeft = lastL;
    lastRight = lastR;
}
} // namespace vltn
