#pragma once

namespace vltn
{
struct SlotParams;

/** Auto-pan: a sine LFO, free or synced to the tempo, moves an equal-power balance between the
    channels. Each channel keeps its own signal; only its level moves. */
class StereoPan
{
public:
    /** Sample rate in Hz. Allocates nothing. */
    void prepare (double newSampleRate);
    /** Restarts the LFO at phase 0; settings stay. */
    void reset();
    /** Once per block: A rate (0.05..12 Hz), B amount, s1 sync to p.bpm at division p.sel, mix. */
    void set (const SlotParams& p);
    /** Pans n samples of both channels in place. */
    void process (float* left, float* right, int n);

private:
    // Settings
    float amount = 0.0f; // 0..1
    float mix = 0.0f;    // 0..1

    // Signal state
    float phase = 0.0f;     // cycles, 0..1
    float phaseStep = 0.0f; // cycles per sample

    double sampleRate = 48000.0;
};
} // namespace vltn
