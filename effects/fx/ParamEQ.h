#pragma once

#include "effects/Biquad.h"

namespace vltn
{
struct SlotParams;

/** Three-band equaliser: low shelf, peak and high shelf in series on each channel. It smooths its
    six knobs once more per block (30 ms) and recomputes the coefficients only when one moved. */
class ParamEQ
{
public:
    /** Sample rate in Hz; the coefficients follow the new rate at the next block. Allocates nothing. */
    void prepare (double newSampleRate);
    /** Clears the filter states; targets, smoothed values and coefficients stay. */
    void reset();
    /** Once per block: A low freq (30..500 Hz), B low gain, C mid freq (200 Hz..6 kHz), D mid gain,
        E high freq (1.5..16 kHz), F high gain (each gain 0..1 for -15..+15 dB), mix. */
    void set (const SlotParams& p);
    /** Advances the smoothing by one block of n samples; recomputes the coefficients when needed. */
    void refresh (int n);
    /** Equalises n samples of both channels in place. */
    void process (float* left, float* right, int n);

private:
    void computeCoefficients();

    // Settings
    float targets[6]{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    float mix = 0.0f;

    // Smoothed values and the coefficients made from them
    float smoothed[6]{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    bool primed = false;   // smoothed has been set once
    bool computed = false; // the coefficients match the smoothed values and the rate
    Biquad lowShelf, peak, highShelf;

    // Signal state: z1, z2 of each band, per channel
    float zLeft[3][2]{};
    float zRight[3][2]{};

    double sampleRate = 48000.0;
};
} // namespace vltn
