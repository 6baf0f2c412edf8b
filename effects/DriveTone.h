#pragma once

namespace vltn
{
/** The master drive and tone stage: boost into a rational saturator, scale back, block DC, then a
    low shelf at 180 Hz and a high shelf at 3200 Hz. Drive and shelf gains follow their targets
    block by block (15 ms); the gains ramp linearly inside a block, and when a shelf gain moved the
    coefficients are interpolated sample by sample. Allocates nothing. */
class DriveTone
{
public:
    /** Five coefficients of one shelving biquad, normalised by a0. */
    struct Shelf
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

        /** Low shelf (slope 0.9) at frequencyHz with gainDb, computed in double precision. */
        static Shelf lowShelfCoefs (double sampleRate, float frequencyHz, float gainDb);
        /** High shelf (slope 0.9) at frequencyHz with gainDb, computed in double precision. */
        static Shelf highShelfCoefs (double sampleRate, float frequencyHz, float gainDb);

        void lowShelf (double rate, float frequencyHz, float gainDb) { *this = lowShelfCoefs (rate, frequencyHz, gainDb); }
        void highShelf (double rate, float frequencyHz, float gainDb) { *this = highShelfCoefs (rate, frequencyHz, gainDb); }
    };

    /** Sample rate in Hz; the shelves are recomputed at the next block. */
    void prepare (double newSampleRate);

    /** Clears the shelf and DC blocker memories; settings and smoothing stay. */
    void reset();

    /** Once per block: drive 0..1 (clamped), shelf gains in dB (clamped to -12..12). Values that
        are not finite keep the previous target. */
    void set (float newDrive, float lowDb, float highDb);

    /** Processes n samples of both channels in place. */
    void process (float* left, float* right, int n);

    /** The smoothed drive (0..1) and shelf gains (dB) reached by the last block. */
    float smoothedDrive() const noexcept { return drive; }
    float smoothedLowDb() const noexcept { return lowGain; }
    float smoothedHighDb() const noexcept { return highGain; }

    static constexpr float lowShelfHz = 180.0f;
    static constexpr float highShelfHz = 3200.0f;

private:
    double sampleRate = 48000.0;

    Shelf lowCoefs;
    float lowZ1L = 0.0f, lowZ2L = 0.0f, lowZ1R = 0.0f, lowZ2R = 0.0f;
    Shelf lowFrom, lowTo;
    Shelf highCoefs;
    float highZ1L = 0.0f, highZ2L = 0.0f, highZ1R = 0.0f, highZ2R = 0.0f;
    Shelf highFrom, highTo;

    float lastLow = 999.0f, lastHigh = 999.0f; // gains the coefficients in use were made for

    float targetDrive = 0.0f, targetLow = 0.0f, targetHigh = 0.0f;
    float drive = 0.0f, lowGain = 0.0f, highGain = 0.0f;
    float rampPre = 1.0f, rampPost = 1.0f; // gains reached at the end of the last block
    bool initialised = false;

    float dcInL = 0.0f, dcOutL = 0.0f, dcInR = 0.0f, dcOutR = 0.0f;
};
} // namespace vltn
