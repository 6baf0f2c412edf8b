#pragma once

#include "effects/DelayRing.h"

namespace vltn
{
struct SlotParams;

/** Filter effect: a zero-delay-feedback state-variable filter giving low-pass, high-pass,
    band-pass or notch, or, in its fifth mode, a tuned feedback comb in its place. */
class MultiFilter
{
public:
    enum Mode : int
    {
        lowPass = 0,
        highPass = 1,
        bandPass = 2,
        notch = 3,
        comb = 4
    };

    /** Sample rate in Hz; sizes the comb rings (the only allocation). */
    void prepare (double newSampleRate);
    /** Clears the integrators and the comb rings; settings stay. */
    void reset();
    /** Once per block: A cutoff (20 Hz..18 kHz), B resonance, C comb pitch (20 Hz..2 kHz),
        sel mode (0 lp, 1 hp, 2 bp, 3 notch, 4 comb), mix. */
    void set (const SlotParams& p);
    /** Filters n samples of both channels in place. */
    void process (float* left, float* right, int n);

private:
    void processFilter (float* left, float* right, int n);
    void processComb (float* left, float* right, int n);

    // Settings
    int mode = lowPass;
    float g = 0.0f;            // tan (pi cutoff / sampleRate)
    float k = 2.0f;            // damping, 2 down to 0.05
    float combDelay = 2.0f;    // samples
    float combFeedback = 0.4f; // 0.4..0.95
    float mix = 0.0f;

    // Signal state: two integrators per channel, and the comb rings
    float s1Left = 0.0f, s2Left = 0.0f;
    float s1Right = 0.0f, s2Right = 0.0f;
    DelayRing ringLeft, ringRight;

    double sampleRate = 48000.0;
};
} // namespace vltn
