#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace vltn
{
struct SlotParams;

/** Short-time spectral effect: 1024-sample Hann frames every 256 samples get new bin magnitudes
    (a moving band, a tilt or a decaying wash, optionally blurred, frozen or inverted) with their
    phases kept, and are overlap-added back. The wet signal lags the input by 1024 samples.

    Both channels share one complex transform each way: left as the real part, right as the
    imaginary part, split and rejoined through the conjugate symmetry of real signals. That halves
    the transforms, which are nearly all of the cost. */
class Spectral
{
public:
    static constexpr int fftOrder = 10;
    static constexpr int frameSize = 1 << fftOrder; // 1024
    static constexpr int hopSize = frameSize / 4;   // 256
    static constexpr int numBins = frameSize / 2 + 1;

    /** Builds the transform and the window; allocates (the slot makes it on the heap). */
    Spectral();

    /** Sample rate in Hz (only the motion rate depends on it); allocates nothing, as every buffer is a member. */
    void prepare (double newSampleRate);

    /** Clears the frames, accumulators, magnitudes, freeze captures and the motion phase. */
    void reset();

    /** Once per block: A centre, B motion, C blur, D tilt, E width, F resonance, s1 freeze,
        s2 invert, sel mode (0 band, 1 tilt, 2 wash); knobs 0..1, mix 0..1. */
    void set (const SlotParams& p);

    /** Processes n samples of both channels in place (crossfade). */
    void process (float* left, float* right, int n);

private:
    struct Channel
    {
        std::array<float, frameSize> input{};       // ring of the last 1024 inputs
        std::array<float, frameSize> accumulator{}; // overlap-add of the frames still to be played
        std::array<float, numBins> smoothed{};      // blurred magnitudes
        std::array<float, numBins> frozenMagnitudes{};
        bool frozen = false; // frozenMagnitudes hold a capture
    };

    void computeGains();
    float binScale (Channel& ch, int k, float m) noexcept;
    void processFrames();

    // Settings from set().
    float centre = 0.5f, motion = 0.0f, blur = 0.0f, tilt = 0.5f, width = 0.5f, resonance = 0.0f;
    bool freeze = false, invert = false;
    int mode = 0;
    float mix = 0.0f;
    float angleStep = 0.0f;   // radians per hop
    bool gainsChanged = true; // the bin gains need computing before the next frame

    // Signal state.
    std::array<Channel, 2> channels;
    int position = 0;    // shared read and write index of the rings
    int hopCounter = 0;  // samples since the last frame
    float angle = 0.0f;  // radians of the motion LFO
    bool isClear = true; // nothing has been processed since the buffers were last zeroed

    // Work space and constants.
    std::array<float, numBins> gains{};
    std::array<juce::dsp::Complex<float>, frameSize> frame{};    // left + i right, windowed
    std::array<juce::dsp::Complex<float>, frameSize> spectrum{}; // its transform
    std::array<float, frameSize> window{};                       // periodic Hann, for analysis
    std::array<float, frameSize> synthesis{};                    // the window again, times 2/3 for the overlap sum
    juce::dsp::FFT fft;
    double sampleRate = 48000.0;
};
} // namespace vltn
