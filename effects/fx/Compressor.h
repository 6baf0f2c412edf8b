#pragma once

namespace vltn
{
struct SlotParams;

/** Hard-knee static curve shared by the compressors: above the threshold the level rises by
    1 / ratio of the input's rise. */
struct GainComputer
{
    /** thresholdDb at most 0, ratio at least 1. */
    void set (float thresholdDb, float ratio) noexcept;

    /** Linear gain for a linear envelope value. */
    float gain (float envelope) const noexcept;

    float thresholdLinear = 1.0f;
    float inverseThreshold = 1.0f;
    float slope = 0.0f; // -(1 - 1 / ratio): the gain's exponent of the level above the threshold
};

/** Peak follower of a linked stereo pair: attack when the level rises above it, release otherwise. */
inline float followEnvelope (float& envelope, float level, float attackCoef, float releaseCoef) noexcept
{
    envelope += (level - envelope) * (level > envelope ? attackCoef : releaseCoef);
    return envelope;
}

/** Stereo-linked single-band compressor with a hard knee. */
class Compressor
{
public:
    /** Sample rate in Hz; clears the envelope. Allocates nothing. */
    void prepare (double newSampleRate);
    /** Clears the envelope; settings stay. */
    void reset();
    /** Once per block: A threshold -48..0 dB, B ratio 1..20, C attack 0.1..200 ms, D release
        5 ms..2 s, E makeup -24..+24 dB, or automatic makeup with S1. */
    void set (const SlotParams& p);
    /** Processes n samples of both channels in place. */
    void process (float* left, float* right, int n);

private:
    double sampleRate = 48000.0;

    // Settings, from set().
    float threshold = 0.0f; // dB
    float ratio = 1.0f;
    float attackCoef = 1.0f;
    float releaseCoef = 1.0f;
    float makeup = 1.0f; // linear
    float mix = 0.0f;
    GainComputer computer;

    // Signal state.
    float envelope = 0.0f; // linear peak follower
};
} // namespace vltn
