#pragma once

namespace vltn
{
struct SlotParams;

class TapeEcho
{
public:
    /** Sample rate in Hz; the only call that allocates. */
    void prepare (double newSampleRate);

    /** Clears the signal memory; keeps the settings. */
    void reset();

    /** Once per block, with the slot's smoothed settings (knobs 0..1). */
    void set (const SlotParams& p);

    /** Processes n samples of both channels in place. */
    void process (float* left, float* right, int n);

private:
    double sampleRate = 48000.0;
};
} // namespace vltn
