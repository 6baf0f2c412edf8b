#pragma once

// Brings the oversampled mix down to the host rate: a linear-phase FIR lowpass evaluated once per
// output sample over a ring of the latest internal samples (127 taps at 4x, a 43-tap half-band at
// 2x), or a plain copy at 1x. The ring carries across calls, so consecutive calls filter one
// continuous signal.
namespace vltn
{
class Decimator
{
public:
    /** Kaiser-windowed sinc (beta 10, cutoff 0.115 of the internal rate), 127 taps summing to 1,
        stored as 128 with a trailing 0. */
    alignas (16) static const float taps4[128];
    /** Half-band lowpass, 43 taps summing to 1, stored as 44 with a trailing 0. */
    alignas (16) static const float taps2[44];

    /** 1 or 2 stay, anything else becomes 4; clears the history. */
    void setFactor (int newFactor);

    /** Clears the history. */
    void reset();

    /** Reads count x factor internal samples from in and writes count samples to out. */
    void process (const float* in, float* out, int count);

    int getFactor() const { return factor; }
    int getTapCount() const { return tapCount; }

private:
    const float* taps = taps4;
    int tapCount = 127;
    int factor = 4;
    // Ring of the latest 256 internal samples, addressed with 8-bit wrap. Each sample is also
    // written 256 places further on, so every filter window is one contiguous run.
    alignas (16) float history[512]{};
    int position = 0; // next write index, 0..255
};
} // namespace vltn
