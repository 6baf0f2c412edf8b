#pragma once

#include "effects/DelayRing.h"

#include <juce_core/juce_core.h>

namespace vltn
{
struct SlotParams;

/** Tempo-synced slice repeater. The input is recorded without pause; on a grid of slices the output
    is replaced by audio read a fixed distance behind the write position (one slice, a random earlier
    slice, or backwards), each repeat fading in and gated, so every repeat carries newer audio. */
class Chop
{
public:
    enum Mode : int
    {
        stutter = 0,
        reversed = 1,
        shuffle = 2
    };

    Chop();

    /** Sample rate in Hz; sizes the rings (about 9.6 s each) and clears them. The only call that allocates. */
    void prepare (double newSampleRate);
    /** Clears the rings and the slice state; settings and the random sequence stay. */
    void reset();
    /** Once per block: A rate 4..1/8 beat, B depth, C gate 5..100 % of a slice, D fade 16..1024
        samples, E repeats 1..8, F smear, S2 triplet, sel mode 0..2, bpm the tempo. */
    void set (const SlotParams& p);
    /** Starts a slice: picks its read distance and arms the fade-in. */
    void beginSlice();
    /** Processes n samples of both channels in place. */
    void process (float* left, float* right, int n);

    /** The current slice length in samples. */
    float getSliceLength() const noexcept { return sliceLength; }

private:
    double sampleRate = 48000.0;

    // Settings, from set().
    float sliceLength = 24000.0f; // samples
    float depth = 0.0f;
    float gate = 1.0f;        // fraction of a slice before the gate closes
    float fadeLength = 16.0f; // samples, 16..2048
    float smear = 0.0f;
    float mix = 0.0f;
    int mode = stutter;
    int repeats = 1;

    // Signal state.
    DelayRing ringLeft, ringRight;
    float sliceClock = 0.0f; // samples into the current slice period
    bool active = false;
    bool reverse = false;
    float offset = 0.0f;         // samples back from the write position
    float repeatPosition = 0.0f; // samples into the current repeat, in step with the slice clock
    int repeatCount = 0;
    float ramp = 1.0f; // fade-in, 0..1
    float rampStep = 0.0f;
    juce::Random random;

    // Constants derived from the rate.
    int ringSize = 16;
};
} // namespace vltn
