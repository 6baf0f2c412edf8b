#pragma once

#include "effects/DelayRing.h"
#include "effects/Random.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace vltn
{
struct SlotParams;

/** Granular effect: records the input (plus feedback) into a stereo ring of two seconds or more and
    plays up to 24 overlapping Hann-windowed grains from it, each with its own start, pitch ratio,
    direction and pan. */
class Grain
{
public:
    static constexpr int numGrains = 24;

    /** Sample rate in Hz; sizes the rings (the only allocation). */
    void prepare (double newSampleRate);
    /** Clears the rings, the grains and the feedback; settings, mix and generator stay. */
    void reset();
    /** Once per block: A size, B texture, C pitch, D spread, E feedback, F jitter, s1 reverse,
        s2 freeze, sel 1 for crystal, mix. */
    void set (const SlotParams& p);
    /** Processes n samples of both channels in place. */
    void process (float* left, float* right, int n);

private:
    struct Voice
    {
        bool active = false;
        float start = 0.0f;  // samples back from the write position when the grain began
        float rate = 1.0f;   // pitch ratio
        float age = 0.0f;    // samples
        float length = 0.0f; // samples
        float gainLeft = 0.0f;
        float gainRight = 0.0f;
        bool reverse = false;
    };

    void spawn();

    // Settings
    float grainSize = 480.0f; // samples
    float interval = 480.0f;  // samples between grain starts
    float pitch = 1.0f;       // ratio
    float spread = 0.0f;      // 0..1
    float feedback = 0.0f;    // 0..0.75
    float jitter = 0.0f;      // 0..1
    float grainGain = 1.0f;   // overlap normalisation
    float feedbackGain = 0.0f;
    float feedbackCoef = 0.0f; // one-pole at 8 Hz: the feedback loses its content below it
    bool reverse = false;
    bool freeze = false;
    bool crystal = false;

    // Smoothed mix
    float mixTarget = 0.0f;
    float mix = 0.0f;
    bool isMixSet = false;
    float mixCoef = 0.0f; // per-sample step for a 20 ms time constant

    // Rate-derived constant: the ring length the spread's reach is measured against, about two
    // seconds; the rings themselves may be longer.
    int spreadSpan = 16;

    // The window of the newest grain length, filled age by age while the first grain of that
    // length plays: the grains after it look the same values up instead of taking a cosine each.
    std::vector<float> window;
    float windowLength = 0.0f;
    int numWindowed = 0;

    // Signal state
    DelayRing ringLeft, ringRight;
    Voice grains[numGrains];
    float spawnCounter = 0.0f;
    float feedbackLowLeft = 0.0f, feedbackLowRight = 0.0f;
    float lastWetLeft = 0.0f, lastWetRight = 0.0f;

    juce::Random random{seeds::grain};
    double sampleRate = 48000.0;
};
} // namespace vltn
