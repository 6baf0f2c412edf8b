#pragma once

#include "effects/DelayRing.h"

namespace vltn
{
struct SlotParams;

/** Algorithmic reverb: the mono sum passes a predelay and four allpass diffusers into a network
    of eight slowly modulated, damped lines mixed by an 8 x 8 Hadamard matrix. The four modes
    (room, plate, hall, spring) set the feedback range, damping and predelay; the spring adds a
    modulated allpass to each output. Line lengths are fixed at 48 kHz and scale with the rate. */
class Reverb
{
public:
    static constexpr int numLines = 8;
    static constexpr int numAllpasses = 4;

    /** Sample rate in Hz; sizes the thirteen rings. The only call that allocates. */
    void prepare (double newSampleRate);

    /** Empties the tail; settings and modulation phases stay. */
    void reset();

    /** Once per block: sel the mode (held to 0..3), A size, B damping, C predelay (0..0.2 s), mix. */
    void set (const SlotParams& p);

    /** Once per block: size, damping and mix 0..1, predelay in seconds (0..0.24). Reads mode. */
    void set (float newSize, float damping, float predelaySeconds, float newMix);

    /** Processes n samples of both channels in place. */
    void process (float* left, float* right, int n);

    int mode = 0; // 0 room, 1 plate, 2 hall, 3 spring

private:
    double sampleRate = 48000.0;
    DelayRing lines[numLines];
    DelayRing allpasses[numAllpasses];
    DelayRing predelayLine;
    float lineLength[numLines]{};
    float allpassLength[numAllpasses]{};
    float damp[numLines]{};
    float lfoPhase[numLines]{};
    float lfoInc[numLines]{};
    float feedback = 0.7f;
    float dampCoef = 0.3f;
    float mixNow = 0.0f;
    float predelay = 0.0f; // samples
    float mix = 0.0f;
    bool mixReady = false;
    float size = -1.0f; // negative until the first set
    float springPhase = 0.0f, springL = 0.0f, springR = 0.0f;
};
} // namespace vltn
