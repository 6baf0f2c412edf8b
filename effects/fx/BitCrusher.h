#pragma once

namespace vltn
{
struct SlotParams;

/** Placeholder that passes audio through unchanged. */
class BitCrusher
{
public:
    /** sampleRate in Hz. */
    void prepare (double newSampleRate);
    void reset();
    /** Once per block with the slot's smoothed settings. */
    void set (const SlotParams& p);
    /** In place over n samples of both channels. */
    void process (float* left, float* right, int n);

private:
    double sampleRate = 48000.0;
};
} // namespace vltn
