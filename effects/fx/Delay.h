#pragma once

#include "effects/DelayRing.h"

namespace vltn
{
struct SlotParams;

/** Stereo delay with band-limited feedback and optional ping-pong. Small time changes glide
    (50 ms); a jump of more than 10 ms of the left time is made as a 30 ms equal-power crossfade
    between the old and the new taps. The first echo is the unfiltered tap. */
class Delay
{
public:
    /** Sample rate in Hz; sizes both rings for 2.2 s. The only call that allocates. */
    void prepare (double newSampleRate);

    /** Clears the lines and filters, ends any crossfade and places the times at their targets. */
    void reset();

    /** Once per block: A time (20 ms..2 s), or with s1 the division sel (0..8) at the tempo; B
        feedback (0..0.95), C tone, D low cut, E right time 1..1.4 times the left, s2 ping-pong, mix. */
    void set (const SlotParams& p);

    /** Once per block: times in seconds (0.001..2), feedback 0..0.98, tone and low cut 0..1,
        ping-pong, mix 0..1. */
    void set (float leftSeconds, float rightSeconds, float feedback, float tone, float lowCut, bool isPingPong, float mix);

    /** Processes n samples of both channels in place. */
    void process (float* left, float* right, int n);

private:
    void startCrossfade (float toL, float toR);

    double sampleRate = 48000.0;
    DelayRing lineL, lineR;

    float timeTargetL = 0.0f, timeTargetR = 0.0f; // samples
    float timeL = 0.0f, timeR = 0.0f;             // negative until the first set places them
    float feedbackNow = 0.0f, feedbackTarget = 0.0f;
    float mixNow = 0.0f, mixTarget = 0.0f;
    bool mixReady = false;
    bool pingPong = false;
    float toneCoef = 0.5f, lowCutCoef = 0.01f;
    float toneL = 0.0f, toneR = 0.0f, lowCutL = 0.0f, lowCutR = 0.0f;
    float fadeFromL = 0.0f, fadeFromR = 0.0f, fadeToL = 0.0f, fadeToR = 0.0f;
    float fadePos = 1.0f, fadeStep = 1.0f; // fadePos 1: no crossfade runs
};
} // namespace vltn
