/*
 * Runs the module slots over a stereo block, chained or summed, and fades modules in and out as
 * they are switched. set records the routing, decides which slots must run and passes them their
 * settings; process then does the audio work and is the place where the crossfades move. After
 * prepare or reset, placeCrossfades should come before set, since set reads the ramps to decide
 * what runs.
 */
#include "effects/ModuleRack.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
constexpr float crossfadeSeconds = 0.01f;
constexpr float smoothingSeconds = 0.02f; // the slots' knob and mix smoothing
} // namespace

// At 48000 Hz the fade lasts 480 samples, so the step is 1/480. Below 100 Hz the maximum keeps the
// step at 1.
float crossfadeStep (double sampleRate) { return 1.0f / std::max (1.0f, (float) sampleRate * crossfadeSeconds); }

void ModuleRack::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    inc = crossfadeStep (sampleRate);
    for (int m = 0; m < numModules; ++m)
        slots[(size_t) m].prepare (sampleRate, static_cast<ModuleId> (m));
    // These buffers bound the block length: process indexes them up to n without a check.
    for (auto* b : {&wetL, &wetR, &sumL, &sumR, &weight})
        b->assign ((size_t) std::max (1, maxBlockSize), 0.0f);
    placed = false;
}

void ModuleRack::reset()
{
    for (auto& slot : slots)
        slot.reset();
    placed = false;
}

void ModuleRack::placeCrossfades (const std::array<bool, numModules>& isActive)
{
    for (size_t m = 0; m < ramps.size(); ++m)
        ramps[m] = isActive[m] ? 1.0f : 0.0f;
    placed = true;
}

void ModuleRack::set (const std::array<ModuleSettings, numModules>& modules, bool isParallel, int n)
{
    parallel = isParallel;
    // The one-pole step for a whole block: at 48000 Hz the time constant is 960 samples, so n =
    // 480 gives 1 - exp(-0.5), about 0.39.
    const float coef = 1.0f - std::exp (-(float) n / (smoothingSeconds * (float) sampleRate));
    for (size_t m = 0; m < slots.size(); ++m)
    {
        const auto& module = modules[m];
        active[m] = module.active;
        // A module switched off keeps running until its ramp reaches 0, otherwise its output would
        // be cut off at once.
        processing[m] = module.active || ramps[m] > 0.0f;
        slots[m].set (module.type, module.params, processing[m], coef);
    }
    wasSet = true;
}

void ModuleRack::process (float* left, float* right, int n)
{
    const bool isHeld = !wasSet;
    wasSet = false;
    if (parallel)
        processParallel (left, right, n, isHeld);
    else
        processSerial (left, right, n, isHeld);
}

void ModuleRack::processSerial (float* left, float* right, int n, bool isHeld)
{
    for (size_t m = 0; m < slots.size(); ++m)
    {
        if (!processing[m])
            continue;
        const bool ramping = !isHeld && (active[m] ? ramps[m] < 1.0f : ramps[m] > 0.0f);
        if (!ramping)
        {
            slots[m].process (left, right, n);
            continue;
        }
        // The slot overwrites its buffers, so it works on a copy while left and right keep the dry
        // signal for the blend. The next module then reads the blended result.
        std::copy (left, left + n, wetL.data());
        std::copy (right, right + n, wetR.data());
        slots[m].process (wetL.data(), wetR.data(), n);
        for (int i = 0; i < n; ++i)
        {
            // The ramp advances once per sample and serves both channels; stepping it per channel
            // would halve the fade time.
            const float ramp = stepCrossfade (ramps[m], active[m], inc);
            left[i] += (wetL[(size_t) i] - left[i]) * ramp;
            right[i] += (wetR[(size_t) i] - right[i]) * ramp;
        }
    }
}

void ModuleRack::processParallel (float* left, float* right, int n, bool isHeld)
{
    // Every module reads the rack's input, which stays in left and right until the end.
    std::fill (sumL.begin(), sumL.begin() + n, 0.0f);
    std::fill (sumR.begin(), sumR.begin() + n, 0.0f);
    std::fill (weight.begin(), weight.begin() + n, 0.0f);
    int numFullyOn = 0;
    bool anyRamp = false;

    for (size_t m = 0; m < slots.size(); ++m)
    {
        if (!processing[m])
            continue;
        std::copy (left, left + n, wetL.data());
        std::copy (right, right + n, wetR.data());
        slots[m].process (wetL.data(), wetR.data(), n);
        const bool ramping = !isHeld && (active[m] ? ramps[m] < 1.0f : ramps[m] > 0.0f);
        if (ramping)
        {
            for (size_t i = 0; i < (size_t) n; ++i)
            {
                const float ramp = stepCrossfade (ramps[m], active[m], inc);
                sumL[i] += ramp * wetL[i];
                sumR[i] += ramp * wetR[i];
                weight[i] += ramp;
            }
            anyRamp = true;
        }
        else
        {
            // Modules fully on are counted instead of being added to weight for each sample; the
            // count joins the total below.
            ++numFullyOn;
            for (size_t i = 0; i < (size_t) n; ++i)
            {
                sumL[i] += wetL[i];
                sumR[i] += wetR[i];
            }
        }
    }

    if (anyRamp)
    {
        for (size_t i = 0; i < (size_t) n; ++i)
        {
            // One module at ramp 0.25 gives a total of 0.25: its weighted output plus 0.75 of the
            // input. With another fully on the total is 1.25, so the sum is divided by 1.25 and no
            // input is added.
            const float total = weight[i] + (float) numFullyOn;
            const float divisor = std::max (1.0f, total);
            const float filled = std::min (1.0f, total);
            left[i] = sumL[i] / divisor + left[i] * (1.0f - filled);
            right[i] = sumR[i] / divisor + right[i] * (1.0f - filled);
        }
    }
    else if (numFullyOn > 0)
    {
        for (size_t i = 0; i < (size_t) n; ++i)
        {
            left[i] = sumL[i] / (float) numFullyOn;
            right[i] = sumR[i] / (float) numFullyOn;
        }
    }
}
} // namespace vltn
