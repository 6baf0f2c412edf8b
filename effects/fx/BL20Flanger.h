#pragma once

#include "effects/DelayRing.h"

namespace vltn
{
struct SlotParams;

/** Sine-swept flanger whose channels sweep in quadrature, with a fixed 7 kHz low-pass in the wet
    path and its feedback taken after that filter. */
class BL20Flanger
{
public:
    /** Sample rate in Hz; sizes the rings for 30 ms (the only allocation). */
    void prepare (double newSampleRate);
    /** Clears the rings, the phase, the feedback and the filters; settings stay. */
    void reset();
    /** Once per block: A rate (0.02..4 Hz), B depth (0..5 ms), C feedback, D manual (0.2..4.2 ms), mix. */
    void set (const SlotParams& p);
    /** Processes n samples of both channels in place. */
    void process (float* left, float* right, int n);

private:
    // Settings
    float phaseStep = 0.0f; // cycles per sample
    float depth = 0.0f;     // ms
    float manual = 0.2f;    // ms
    float feedback = 0.0f;  // 0..0.9
    float mix = 0.0f;
    float lpCoef = 1.0f; // the fixed 7 kHz wet low-pass

    // Signal state
    DelayRing ringLeft, ringRight;
    float phase = 0.0f;
    float lastLeft = 0.0f, lastRight = 0.0f; // last wet samples, fed back
    float lowLeft = 0.0f, lowRight = 0.0f;

    double sampleRate = 48000.0;
};
} // namespace vltn
