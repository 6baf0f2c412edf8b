#pragma once

#include "effects/DelayRing.h"
#include "effects/OnePole.h"

namespace vltn
{
struct SlotParams;

/** Pitch-shifting delay: two taps one window apart sweep through the recorded signal at the pitch
    ratio and crossfade, so each echo returns shifted by whole semitones and feeds back shifted again. */
class PitchDelay
{
public:
    /** Sample rate in Hz; sizes the rings for 2.5 s. The only call that allocates. */
    void prepare (double newSampleRate);

    /** Clears the rings, the tap offsets and the filters. */
    void reset();

    /** Once per block: A time (20 ms .. 2 s, or the division in `sel` when s1 syncs), B feedback,
        C pitch (-12 .. +12 semitones), D spray (right up to 50 ms later), E high-pass, F low-pass. */
    void set (const SlotParams& p);

    /** Processes n samples of both channels in place (added wet). */
    void process (float* left, float* right, int n);

private:
    // Settings from set().
    float delaySamples[2]{4800.0f, 4800.0f};
    float feedback = 0.0f; // 0..0.95
    float ratio = 1.0f;
    float window = 2400.0f; // samples between the taps
    float mixTarget = 0.0f;
    float lpCoef = 1.0f, hpCoef = 0.0f;
    bool isPrimed = false; // the first set after construction has happened

    // Smoothed values.
    float mix = 0.0f;

    // Signal state.
    DelayRing rings[2];
    float offset[2]{}; // 0 .. window
    float lowState[2]{}, highState[2]{};

    // Derived from the rate.
    double sampleRate = 48000.0;
    float fullWindow = 2400.0f; // 50 ms
    float mixCoef = rampCoef (0.02, 48000.0);
};
} // namespace vltn
