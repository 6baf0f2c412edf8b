#pragma once

#include "effects/DelayRing.h"

namespace vltn
{
struct SlotParams;

/** Triangle-swept flanger: a short ring per channel written with input plus filtered, optionally
    inverted feedback, read back at the swept delay, band-limited and mixed half-dry. */
class Flanger
{
public:
    /** Sample rate in Hz; sizes the rings for 50 ms (the only allocation). */
    void prepare (double newSampleRate);
    /** Clears the rings, the phase, the feedback and the filters; settings stay. */
    void reset();
    /** Once per block: A rate (0.02..8 Hz), B depth (0..9 ms), C feedback, D manual (0.1..4.1 ms),
        E low-pass (800 Hz..18 kHz), F high-pass (20 Hz..1.2 kHz), s1 stereo, s2 invert, mix. */
    void set (const SlotParams& p);
    /** Processes n samples of both channels in place. */
    void process (float* left, float* right, int n);

private:
    // Settings
    float phaseStep = 0.0f; // cycles per sample
    float depth = 0.0f;     // ms
    float manual = 0.1f;    // ms, the shortest delay
    float feedback = 0.0f;  // 0..0.95
    float lpCoef = 1.0f;
    float hpCoef = 0.0f;
    float mix = 0.0f;
    bool stereo = false; // right sweep half a cycle behind
    bool invert = false; // feedback subtracted

    // Signal state
    DelayRing ringLeft, ringRight;
    float phase = 0.0f;
    float lastLeft = 0.0f, lastRight = 0.0f; // last wet samples, fed back
    float lowLeft = 0.0f, highLeft = 0.0f;   // one-pole states
    float lowRight = 0.0f, highRight = 0.0f;

    double sampleRate = 48000.0;
};
} // namespace vltn
