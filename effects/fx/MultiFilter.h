#pragma once

namespace vltn
{
struct SlotParams;

/** Pass-through placeholder until the effect itself lands. */
class MultiFilter
{
public:
    /** Sample rate in Hz; the only call that may allocate. */
    void prepare (double newSampleRate);
    /** Clears the signal memory; settings stay. */
    void reset();
    /** Once per block, with the slot's smoothed settings. */
    void set (const SlotParams& p);
    /** Processes n samples of both channels in place. */
    void process (float* left, float* right, int n);

private:
    double sampleRate = 48000.0;
};
} // namespace vltn
