#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vltn
{
/** The last stage before the device: the output gain with a 20 ms linear ramp, a DC blocker, a
    guard that turns samples that are not finite into 0, a soft clip above 0.7 that never reaches
    1, the block's peak, and the 6 ms fade-out around a preset change. */
class OutputStage
{
public:
    /** Sample rate in Hz and the gain (linear) to start at, with no ramp. */
    void prepare (double sampleRate, float gain);

    /** Clears the DC blocker and ends any gain ramp at its target; a running fade goes on. */
    void reset();

    /** Once per block: the target gain (linear); a new target ramps from the current gain. */
    void set (float gain);

    /** Processes n samples in place and returns their peak after the clip, before the fade. */
    float process (float* left, float* right, int n);

    /** Starts the 6 ms fade-out; the output reaches 0 at its end and stays 0 for that block. */
    void startFade();

    /** Ends any fade at once. */
    void cancelFade() noexcept { fadeSamplesLeft = fadeLength = 0; }

    bool isFading() const noexcept { return fadeSamplesLeft > 0; }

    /** True when the last process ran a fade out to its end. */
    bool fadeEnded() const noexcept { return fadeJustEnded; }

    int fadeRemaining() const noexcept { return fadeSamplesLeft; }
    int fadeTotal() const noexcept { return fadeLength; }

private:
    void applyFade (float* left, float* right, int n);

    double sampleRate = 48000.0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain{0.0f};
    float x1L = 0.0f, x1R = 0.0f; // the blocker's previous input
    float y1L = 0.0f, y1R = 0.0f; // and previous output
    int fadeSamplesLeft = 0;
    int fadeLength = 0;
    bool fadeJustEnded = false;
};
} // namespace vltn
