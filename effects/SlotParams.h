#pragma once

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
} // namespace vltn
