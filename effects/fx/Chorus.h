#pragma once

#include "effects/DelayRing.h"

namespace vltn
{
struct SlotParams;

/** The Vibe module's chorus. Classic mode: one to three swept voices per channel with feedback and
    an optional quarter-cycle offset between the channels. Jun6 mode: the mono sum read by two
    triangle-swept taps a set angle apart, one per output, without feedback. */
class Chorus
{
public:
    static constexpr int classic = 0;
    static constexpr int jun6 = 1;

    /** Sample rate in Hz; sizes both rings for 45 ms. The only call that allocates. */
    void prepare (double newSampleRate);

    /** Clears the rings, the sweep phase and the wet, feedback and tap state of both modes. */
    void reset();

    /** Once per block, in the current mode. Classic: A rate (0.1..5 Hz), B depth (0..10 ms), C delay
        (0.6..20 ms), D feedback, sel voices (negative 1, else up to 3), s2 triangle, s1 stereo, mix.
        Jun6: A rate (0.05..15 Hz), B depth (0..10 ms), C tap offset (0..180 degrees), mix. */
    void set (const SlotParams& p);

    /** Classic settings: rate in Hz (0.01..20), depth and delay in ms, feedback 0..0.95,
        voices 1..3, triangle or sine sweep, stereo offset, mix 0..1. */
    void set (float rate, float newDepth, float newDelay, float newFeedback, int newVoices, bool isTriangle, bool isStereo,
              float newMix);

    /** Jun6 settings: rate in Hz (0.01..20), depth in ms (0..10), tap offset in degrees (0..180), mix 0..1. */
    void setJun6 (float rate, float newDepth, float phaseDegrees, float newMix);

    /** Processes n samples of both channels in place in the current mode. */
    void process (float* left, float* right, int n);

    int mode = classic; // fixed for a slot's instance

private:
    void processClassic (float* left, float* right, int n);
    void processJun6 (float* left, float* right, int n);

    double sampleRate = 48000.0;
    DelayRing lineL, lineR; // Jun6 uses lineL alone
    float phase = 0.0f, phaseInc = 0.0f;

    float depth = 2.2f; // ms
    float delay = 5.0f; // ms
    float feedback = 0.0f;
    float mix = 0.0f;
    int voices = 2;
    bool triangle = false;
    bool stereo = true;

    float wetL = 0.0f, wetR = 0.0f, fbL = 0.0f, fbR = 0.0f;

    float jun6Depth = 4.44f; // ms
    float jun6Phase = 0.5f;  // second tap's offset in cycles, 0..0.5
    float jun6Mix = 0.0f;

    float tapA = 0.0f, tapB = 0.0f;
};
} // namespace vltn
