#pragma once

#include "effects/Biquad.h"

namespace vltn
{
struct SlotParams;

/** Waveshaping distortion with an optional resonant high-pass before the drive or after the shaper,
    a one-pole tone low-pass and a DC blocker. */
class Distortion
{
public:
    enum Shape : int
    {
        tube = 0,
        tape = 1,
        opAmp = 2,
        fold = 3,
        overdrive = 4,
        fuzz = 5
    };

    /** Sample rate in Hz; clears the signal state. Allocates nothing. */
    void prepare (double newSampleRate);
    /** Clears the filter, tape and DC blocker memories; settings stay. */
    void reset();
    /** Once per block: A drive 0..+36 dB, B tone 400 Hz..16 kHz, C output -24..0 dB, D high-pass
        20 Hz..2 kHz, E its resonance, S1 high-pass on, S2 high-pass after the shaper, sel shape 0..5. */
    void set (const SlotParams& p);
    /** Processes n samples of both channels in place. */
    void process (float* left, float* right, int n);

    /** The memoryless curve of a shape (tape excepted, whose curve is followed by a smoother). */
    static float shapeSample (int shape, float x) noexcept;
    /** The tape curve before its smoother: rises to its peak near |x| = 1.89 and holds it beyond. */
    static float tapeCurve (float x) noexcept;

private:
    struct Channel
    {
        float z1 = 0.0f, z2 = 0.0f; // high-pass states
        float tape = 0.0f;          // tape smoother
        float tone = 0.0f;          // tone low-pass
        float dcIn = 0.0f;          // DC blocker's previous input
        float dcOut = 0.0f;         // and previous output
    };

    float processSample (float input, Channel& c) const noexcept;

    double sampleRate = 48000.0;

    // Settings, from set().
    float driveGain = 1.0f;
    float outputGain = 1.0f;
    float mix = 0.0f;
    int shape = tube;
    bool filterOn = false;
    bool filterPost = false;
    float toneCoef = 1.0f;
    Biquad highPass;

    // Signal state.
    Channel left, right;
};
} // namespace vltn
