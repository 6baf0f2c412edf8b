#pragma once

#include "SynthParams.h"

#include <cmath>

namespace vltn
{
/** Attack time in seconds for a knob of 0..1 (clamped): 1.33 ms to 35.1 s. Any thread. */
float attackSeconds (float knob);

/** Decay time in seconds for a knob of 0..1 (clamped): 5 ms to 80 s. Any thread. */
float decaySeconds (float knob);

/** Release time in seconds for a knob of 0..1 (clamped): 4 ms to 81.9 s. Any thread. */
float releaseSeconds (float knob);

/** One envelope of a voice: attack, decay, sustain and release as one-pole segments, plus a short
    linear fade that ends an amplifier envelope once it is inaudible. Advanced once per internal
    sample; its coefficients are set once per block. */
class Envelope
{
public:
    enum Stage
    {
        idle = 0,
        attack = 1,
        decay = 2,
        sustain = 3,
        release = 4,
        finalFade = 5
    };

    /** Sets the internal rate in Hz and the final fade's step (0.0001 over 10 ms). */
    void setRate (float rate);

    /** Sets the coefficients for stage times in seconds and a sustain level (clamped to 0..1).
        The attack aims past full level, so it reaches 1 after about 0.0627 of its time. */
    void setTimes (float attackS, float decayS, float releaseS, float sustainValue);

    /** Attacks from the present level. */
    void start() { stage = attack; }

    /** Goes to the release stage unless idle. */
    void noteOff()
    {
        if (stage != idle)
            stage = release;
    }

    /** Idle at level 0. */
    void kill()
    {
        stage = idle;
        level = 0.0;
    }

    bool isIdle() const { return stage == idle; }

    /** advance() would return the present level unchanged until the next setTimes or stage
        change: a sustain that has reached its level (and is not about to fade out). */
    bool isSteady() const { return stage == sustain && level == (double) sustainLevel && !(isAmp && sustainLevel <= 0.0f); }

    /** One sample; returns the new level. */
    float advance()
    {
        switch (stage)
        {
            case attack:
                level += (1.28 - level) * coef[0];
                if (level >= 1.0)
                {
                    level = 1.0;
                    stage = decay;
                }
                break;
            case decay:
                level += (sustainLevel - level) * coef[1];
                if (std::abs (level - sustainLevel) < 0.0001)
                {
                    level = sustainLevel;
                    stage = sustain;
                }
                break;
            case sustain:
                level += (sustainLevel - level) * coef[3];
                if (isAmp && sustainLevel <= 0.0f && level < 0.0001)
                    stage = finalFade;
                break;
            case release:
                level -= coef[2] * level;
                if (isAmp)
                {
                    if (level < 0.0001)
                        stage = finalFade;
                }
                else if (level < 0.00001)
                {
                    level = 0.0;
                    stage = idle;
                }
                break;
            case finalFade:
                level -= fadeStep;
                if (level <= 0.0)
                {
                    level = 0.0;
                    stage = idle;
                }
                break;
            default:
                level = 0.0;
                break;
        }
        return (float) level;
    }

    float internalRate = 48000.0f;
    float fadeStep = 0.0001f / (0.01f * 48000.0f);
    // Double, because a float level stalls: at a 192 kHz internal rate a long decay's step falls
    // below half a float step while still audibly above the sustain level, and never ends.
    double level = 0.0;
    float sustainLevel = 1.0f;
    float coef[4] = {0.1f, 0.1f, 0.1f, 0.05f}; // attack, decay, release, sustain following
    int stage = idle;
    bool isAmp = false;
};

/** Once per block: both envelopes' coefficients from the envelope settings, the release switch,
    the circuit and a drift time factor (1 without drift). */
void setEnvelopeTimes (Envelope& filterEnv, Envelope& ampEnv, const SynthParams& params, float driftTimeScale);
} // namespace vltn
