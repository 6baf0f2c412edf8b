#pragma once

#include <cmath>

namespace vltn
{
/** One module's settings for one block; the member defaults are the template each block starts from. */
struct SlotParams
{
    float knobs[6]{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}; // knobs A to F, each 0..1
    bool s1 = false;                                    // toggle S1
    bool s2 = false;                                    // toggle S2
    int sel = 0;                                        // choice index (the model's variant or Sel)
    float mix = 0.5f;                                   // wet amount 0..1
    double bpm = 120.0;                                 // tempo in beats per minute
};

/** A knob or mix value held to 0..1; not a number counts as 0, so no NaN reaches a law. */
inline float clampUnit (float x) noexcept { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

/** The tempo a tempo-synced effect plays at: a host tempo that is not finite or not positive
    counts as 120 beats per minute. */
inline double usableTempo (double bpm) noexcept { return std::isfinite (bpm) && bpm > 0.0 ? bpm : 120.0; }
} // namespace vltn
