#pragma once

#include "effects/Biquad.h"
#include "effects/fx/Compressor.h"

namespace vltn
{
struct SlotParams;

/** Three-band compressor: fourth-order Linkwitz-Riley crossovers, one stereo-linked envelope per
    band with a shared threshold and ratio, and a tanh output stage. */
class MultibandCompressor
{
public:
    /** Sample rate in Hz; clears every state. Allocates nothing. */
    void prepare (double newSampleRate);
    /** Clears the envelopes and filter states; settings stay. */
    void reset();
    /** Once per block: A low crossover 50..800 Hz, B high crossover 800 Hz..8 kHz, C threshold
        -48..0 dB, D ratio 1..20, E output -12..+12 dB, F input -24..+24 dB. */
    void set (const SlotParams& p);
    /** Processes n samples of both channels in place. */
    void process (float* left, float* right, int n);

private:
    /** Two equal Butterworth sections in series: a fourth-order Linkwitz-Riley low or high pass. */
    struct Crossover
    {
        Biquad coefs;
        float z[2][4]{}; // per channel: z1, z2 of the first section, then of the second

        float process (float x, int channel) noexcept
        {
            float* s = z[channel];
            return coefs.process (coefs.process (x, s[0], s[1]), s[2], s[3]);
        }
    };

    double sampleRate = 48000.0;

    // Settings, from set().
    Crossover lowPass1, highPass1, lowPass2, highPass2;
    // The mid and high bands pass two crossovers whose low and high halves sum to the allpass of
    // the high crossover; the low band gets that allpass too, so the three bands sum flat.
    Biquad lowAllpass;
    float threshold = 0.0f; // dB
    float ratio = 1.0f;
    float inputGain = 1.0f;
    float outputScale = 1.0f; // the output gain divided by the input gain
    float attackCoef = 1.0f;
    float releaseCoef = 1.0f;
    float mix = 0.0f;
    GainComputer computer;

    // Signal state.
    float allpassZ[2][2]{};
    float envLow = 0.0f, envMid = 0.0f, envHigh = 0.0f;
};
} // namespace vltn
