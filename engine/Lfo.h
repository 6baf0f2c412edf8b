#pragma once

#include <juce_core/juce_core.h>

// The engine's one free-running LFO, shared by every voice: a blend of triangle, saw and square
// with a smoothed random source, scaled by its amount plus the modulation wheel, rendered once per
// block for every internal sample. The random source draws a new value 420 times per second
// whatever the internal rate; its generator is seeded once, at construction.
namespace vltn
{
class Lfo
{
public:
    Lfo();

    /** Free-running rate in Hz for the rate knob, 0..1 (clamped): 0.015 Hz to 30 Hz. */
    static float freeRateHz (float knob);

    /** Tempo-synced rate in Hz: one cycle per division of the given length in quarter notes
        (at least 0.01) at bpm beats per minute. */
    static float syncedRateHz (double bpm, float quarters);

    /** Sets the internal rate in Hz and restarts the phase. Message thread. */
    void prepare (double rate);

    /** Restarts the phase at 0; the random source runs on. */
    void reset();

    /** Once per block: rate in Hz, the shapes, the blend of shapes (0) and random source (1), the
        amount 0..1. The phase is kept. */
    void set (float rateHz, bool saw, bool tri, bool square, float srcMix, float amount);

    /** Writes count internal samples of the scaled LFO into out; modWheel (0..1) adds to the
        amount. */
    void fill (float* out, int count, float modWheel);

    double internalRate = 192000.0;
    float phase = 0.0f;  // 0..1
    float inc = 0.0f;    // phase step per internal sample
    float srcMix = 0.0f; // 0 shapes only, 1 random source only
    float amount = 0.0f;
    bool saw = false;
    bool tri = true;
    bool square = false;
    float rndSmooth = 0.0f;
    float rndHeld = 0.0f;
    int rndCountdown = 0; // internal samples until the next random value
    juce::Random random;
};
} // namespace vltn
