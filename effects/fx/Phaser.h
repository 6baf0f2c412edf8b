#pragma once

namespace vltn
{
struct SlotParams;

/** Phaser: per channel a chain of 2 to 12 first-order allpass stages sharing one corner, swept
    exponentially by a sine LFO, with feedback from the chain's output to its input. The notches
    come from the half-dry mix of the chain's output with the input. */
class Phaser
{
public:
    static constexpr int maxStages = 12;

    /** Sample rate in Hz. Allocates nothing. */
    void prepare (double newSampleRate);
    /** Clears the allpass states, the feedback and the LFO phase; settings stay. */
    void reset();
    /** Once per block: A rate (0.02..8 Hz), B feedback, C centre (100 Hz..6 kHz), D sweep,
        E right-channel offset, sel poles (2, 4, 6, 8, 12), mix. */
    void set (const SlotParams& p);
    /** Processes n samples of both channels in place. */
    void process (float* left, float* right, int n);

private:
    // Settings
    int stages = 2;
    float centre = 1000.0f; // Hz
    float amount = 0.0f;    // sweep depth: +-2 amount octaves
    float spread = 0.0f;    // cycles of LFO offset on the right
    float feedback = 0.0f;  // 0..0.95
    float mix = 0.0f;       // 0..1
    float phaseStep = 0.0f; // cycles per sample

    // Signal state
    float stateLeft[maxStages]{};
    float stateRight[maxStages]{};
    float lastLeft = 0.0f; // the chain's last output, fed back
    float lastRight = 0.0f;
    float phase = 0.0f;

    double sampleRate = 48000.0;
};
} // namespace vltn
