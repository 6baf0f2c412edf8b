#pragma once

#include "effects/DelayRing.h"
#include "effects/OnePole.h"

#include <juce_core/juce_core.h>

namespace vltn
{
struct SlotParams;

/** Bucket-brigade delay: a compander around a noisy, softly saturating line whose anti-aliasing
    low-passes follow the clock a 1024-stage chip would need for the delay time. */
class BBD
{
public:
    BBD();

    /** Sample rate in Hz; sizes the rings for 1.2 s. The only call that allocates. */
    void prepare (double newSampleRate);

    /** Clears the rings, filters, envelopes and modulation; the next set places the delay at its target. */
    void reset();

    /** Once per block: A time (20 .. 600 ms, or the division in `sel`, longest first, when s1 syncs),
        B feedback, C clock, D noise, E modulation, F input, s2 ping-pong; knobs 0..1, mix 0..1. */
    void set (const SlotParams& p);

    /** Processes n samples of both channels in place (added wet). */
    void process (float* left, float* right, int n);

    /** The delay both lines now sit at, in samples. */
    double currentDelaySamples() const noexcept { return currentDelay; }

    /** The input low-pass corner in Hz that the clock gives; the output low-pass sits at 0.9 of it. */
    float clockCornerHz() const noexcept { return cornerHz; }

private:
    // Settings from set().
    float targetDelay = 4800.0f; // samples
    float feedback = 0.0f;       // 0..0.95
    float noise = 0.0f;          // 0..0.0025
    float inputGain = 1.0f;      // 0.3..1.6
    float modDepth = 0.0f;       // samples
    bool pingPong = false;
    float mixTarget = 0.0f;
    float cornerHz = 700.0f;
    float inCoef = 1.0f, outCoef = 1.0f, highCoef = 0.0f; // one-pole coefficients
    bool isPrimed = false;                                // the first set after construction has happened
    bool delayPending = true;                             // the next set places the delay at its target

    // Smoothed values.
    // Double precision: in float the last few samples of a glide would round to no step.
    double currentDelay = 4800.0;
    float mix = 0.0f;

    // Signal state.
    DelayRing rings[2];
    float lfoPhase = 0.0f; // radians
    float inLow[2]{}, outLow[2]{}, outHigh[2]{};
    float compressorEnv[2]{}, expanderEnv[2]{};
    juce::Random random;

    // Derived from the rate.
    double sampleRate = 48000.0;
    float lfoStep = 0.0f; // radians per sample of the 0.7 Hz modulation
    float mixCoef = rampCoef (0.02, 48000.0);
};
} // namespace vltn
