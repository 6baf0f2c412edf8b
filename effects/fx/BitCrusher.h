#pragma once

#include "effects/DelayRing.h"

#include <juce_core/juce_core.h>

namespace vltn
{
struct SlotParams;

/** Lo-fi: drive, an optional wobbling short delay (wow), a tone low-pass, amplitude quantising with
    a fractional sample hold, level-following noise and, in the tape character, a low cut. */
class BitCrusher
{
public:
    enum Character : int
    {
        sample = 0,
        tape = 1,
        digital = 2
    };

    BitCrusher();

    /** Sample rate in Hz; sizes the wow rings and clears the signal state. The only call that allocates. */
    void prepare (double newSampleRate);
    /** Clears the hold, the wow phase and rings and the filter states; the noise follower, the wow
        depth and the random sequence run on. */
    void reset();
    /** Once per block: A bits 16..8, B hold 1..7 samples, C noise, D tone 800 Hz..18 kHz, E wow
        depth, F drive 1..1.6, sel character 0..2. */
    void set (const SlotParams& p);
    /** Processes n samples of both channels in place. */
    void process (float* left, float* right, int n);

private:
    double sampleRate = 48000.0;

    // Settings, from set().
    float levels = 32768.0f; // quantiser steps per unit amplitude
    float holdLength = 1.0f; // samples, 1..7
    float noise = 0.0f;
    float drive = 1.0f;
    float inverseDrive = 1.0f;
    int character = sample;
    float toneCoef = 1.0f;
    float lowCutCoef = 0.0f;
    float wowTarget = 0.0f; // samples
    float phaseIncrement = 0.0f;
    float mix = 0.0f;
    bool primed = false; // the first set has placed the smoothed values

    // Smoothed values.
    float wowDepth = 0.0f; // samples
    float wowBlend = 0.0f; // 0 = the straight signal, 1 = the delayed one

    // Signal state.
    float holdCounter = 0.0f;
    float heldLeft = 0.0f, heldRight = 0.0f;
    float toneLeft = 0.0f, toneRight = 0.0f;
    float lowCutLeft = 0.0f, lowCutRight = 0.0f;
    DelayRing ringLeft, ringRight;
    float phase = 0.0f;        // radians, 0..2 pi, of the 1.1 Hz wobble
    float flutterPhase = 0.0f; // radians, 0..2 pi, of its partial at 7.3 times the rate
    float noiseEnvelope = 0.0f;
    juce::Random random;

    // Constants derived from the rate.
    float baseDelay = 576.0f; // 12 ms in samples
    float blendStep = 0.0f;   // per sample, for the wow's crossfade in and out
};
} // namespace vltn
