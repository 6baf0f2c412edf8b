#pragma once

#include "effects/DelayRing.h"
#include "effects/OnePole.h"

namespace vltn
{
struct SlotParams;

/** Tape-style echo: a saturated, band-limited feedback line whose read head wobbles with wow and
    flutter and glides toward a new time at a limited slew, bending the pitch of the repeats. */
class TapeEcho
{
public:
    /** Sample rate in Hz; sizes the rings for 2.5 s. The only call that allocates. */
    void prepare (double newSampleRate);

    /** Clears the rings, filters and phases; the next set places the delay at its target. */
    void reset();

    /** Once per block: A time (20 ms .. 2 s, or the division in `sel` when s1 syncs), B intensity,
        C wow, D saturation, E spread, F input; knobs 0..1, mix 0..1, bpm beats per minute. */
    void set (const SlotParams& p);

    /** Processes n samples of both channels in place (added wet). */
    void process (float* left, float* right, int n);

    /** The delay the read head of a channel (0 left, 1 right) now sits at, in samples. */
    double currentDelaySamples (int channel) const noexcept { return currentDelay[channel & 1]; }

private:
    // Settings from set().
    float targetDelay[2]{4800.0f, 4800.0f}; // samples
    float feedback = 0.0f;                  // small-signal loop gain, 0..0.95
    float drive = 1.0f;                     // 1..7
    float inputGain = 1.0f;                 // 0.5..1.5
    float wowTarget = 0.0f;                 // relative depth of the read modulation, 0..0.01
    float mixTarget = 0.0f;
    float lpCoef = 1.0f, hpCoef = 0.0f; // write-path one-poles
    bool isPrimed = false;              // the first set after construction has happened
    bool delayPending = true;           // the next set places the delay at its target

    // Smoothed values.
    // Double precision: in float the last few samples of a long glide would round to no step.
    double currentDelay[2]{4800.0, 4800.0};
    float wowDepth = 0.0f;
    float mix = 0.0f;

    // Signal state.
    DelayRing rings[2];
    float lowState[2]{};
    float highState[2]{};
    float wowPhase = 0.0f, flutterPhase = 0.0f; // cycles 0..1

    // Derived from the rate.
    double sampleRate = 48000.0;
    float wowStep = 0.6f / 48000.0f, flutterStep = 7.3f / 48000.0f;
    float mixCoef = rampCoef (0.02, 48000.0); // the mix ramp's 20 ms
};
} // namespace vltn
