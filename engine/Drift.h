#pragma once

#include <juce_core/juce_core.h>

// Analogue character of one voice slot: a fixed offset per slot and quantity plus a slow random
// walk per quantity, from a generator seeded by the slot index so that a slot sounds the same
// after every restart. The terms are scaled by the drift depth d (0..1) where they are used.
namespace vltn
{
class Drift
{
public:
    enum Quantity
    {
        pitch = 0,
        pulseWidth = 1,
        cutoff = 2,
        resonance = 3,
        envelopeTime = 4,
        level = 5,
        numQuantities = 6
    };

    struct Walk
    {
        float value = 0.0f;
        float target = 0.0f;
        float speed = 0.2f;
    };

    /** Per quantity (row) and voice slot mod 16 (column): the slot's fixed offset, -1..1. */
    static const float offsets[numQuantities][16];

    /** Seeds the walks for voice slot index (0..31) and restarts them at 0. The walks move per
        block, by the block's duration, so they need no rate. */
    void init (int index);

    /** Moves every walk for a block of dt seconds. */
    void update (float dt);

    /** The combined drift of a quantity: 0.75 x the slot's offset + 0.45 x the walk. */
    float combined (int quantity) const { return 0.75f * offsets[quantity][row] + 0.45f * lanes[quantity].value; }

    /** Pitch offset in semitones at depth d. */
    float pitchSemitones (float d) const { return combined (pitch) * (std::exp (2.0f * d) - 1.0f) / 6.389056f * 0.35f; }
    /** Pulse-width offset (fraction of the period) at depth d. */
    float pulseWidthOffset (float d) const { return combined (pulseWidth) * d * 0.16f; }
    /** Filter-control offset at depth d. */
    float cutoffOffset (float d) const { return (std::exp (2.5f * d) - 1.0f) / 11.182494f * combined (cutoff) * 0.13f; }
    /** Resonance offset at depth d. */
    float resonanceOffset (float d) const { return combined (resonance) * d * 0.1f; }
    /** Factor on every envelope time at depth d. */
    float timeScale (float d) const { return 1.0f + 0.3f * d * combined (envelopeTime); }
    /** Factor on the voice's level at depth d. */
    float levelScale (float d) const { return combined (level) * d * 0.16f + 1.0f; }

    Walk lanes[numQuantities];
    int row = 0; // the slot's column in offsets
    juce::Random random;
};
} // namespace vltn
