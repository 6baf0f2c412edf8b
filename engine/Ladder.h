#pragma once

#include "Simd.h"
#include "Vec4.h"

// The four-pole ladder lowpass: four nonlinear one-pole stages in series, each solved implicitly
// (trapezoidal integration) by Newton steps, with resonance fed back from the last stage through
// a soft limiter, in a predictor pass and a corrector pass per sample.
//
// Ladder is the scalar form for one voice and the reference. LadderBank runs the same steps for
// four voice slots at once, lane i of bank b being slot 4b + i. The voices write their filter
// input and per-sample coefficients through a LaneWriter into lane-interleaved buffers (sample s
// of a bank's four voices is one aligned group of four floats at 4s); the bank reads them through
// a LadderBank::Block and writes the outputs beside them.
namespace vltn
{
/** Where the voices of one bank write their per-sample filter input, coefficients and output
    gains: sample s of lane i at 4s + i in each. */
struct LaneWriter
{
    float* in = nullptr;      // filter input
    float* g = nullptr;       // integrator gain
    float* k = nullptr;       // feedback amount
    float* inGain = nullptr;  // input gain
    float* outGain = nullptr; // output gain
    float* gainL = nullptr;   // left output gain
    float* gainR = nullptr;   // right output gain
};

/** One voice's ladder filter, one sample at a time. */
class Ladder
{
public:
    struct Stage
    {
        float s = 0.0f; // integrator state
        float y = 0.0f; // stage output, also the next Newton start value
    };

    /** Below this first correction a hard sample takes no second Newton step. */
    static constexpr float newtonTolerance = 0.003f;

    /** The circuit's drive and its output level scale: rev 3, or the earlier circuit. */
    static constexpr float driveFor (bool isRev3) { return isRev3 ? 2.8f : 1.9f; }
    static constexpr float levelScaleFor (bool isRev3) { return isRev3 ? 1.0f : 1.45f; }

    /** Sets the circuit and its drive; keeps the other coefficients. */
    void setCircuit (bool isRev3);

    /** Stores every coefficient for a filter control (-0.05..1.15), a resonance (0..1) and the
        circuit, at internalRate, by the laws the voices use. */
    void setCoefficients (float control, float resonance, bool isRev3);

    /** One sample with the stored coefficients. */
    float process (float x);

    /** Zeroes the stages and the feedback memory; keeps the coefficients. */
    void reset();

    /** Zeroes the state if any of it is not finite, so one bad value cannot silence the voice
        for good. Called once per rendered block. */
    void clearIfNotFinite();

    float internalRate = 96000.0f;
    float g = 0.1f; // tan (pi * 1.018 * fc / rate)
    float k = 0.0f; // feedback amount
    float drive = 1.9f;
    float invDrive = 1.0f / 1.9f;
    float inGain = 1.0f;
    float outGain = 1.0f;
    float last = 0.0f; // previous output of stage 4, the feedback source
    bool rev3 = true;
    Stage stages[4];
    Stage savedStages[4];
};

/** Four voices' ladder filters as 4-wide vectors. */
class alignas (16) LadderBank
{
public:
    /** One bank's lanes for a block: sample n of lane i at 4n + i. */
    struct Block
    {
        const float* in = nullptr;
        const float* g = nullptr;
        const float* k = nullptr;
        const float* inGain = nullptr;
        const float* outGain = nullptr;
        float* out = nullptr;
        const bool* active = nullptr; // the bank's four lane-active flags
    };

    /** Filters count samples of N banks (N = 1, 2, 4 or 8) with one circuit and drive for all
        lanes. Inactive lanes keep their state; every lane's output is written. A lane whose
        state is not finite at the end is zeroed. */
    template <int N>
    static void processBanks (LadderBank* const* banks, const Block* blocks, int count, bool rev3, float drive, float tolerance);

    /** Filters count samples of numBanks banks (up to 8) with one circuit and drive. Where
        width (at most simd::widest()) allows AVX-512 or AVX2, several banks share one wide
        register; the rest go eight, four, two or one at a time through processBanks. The outputs and
        states are the same either way, bit for bit. */
    static void processAll (LadderBank* const* banks, const Block* blocks, int numBanks, int count, bool rev3, float drive,
                            float tolerance, simd::Width width);

    /** Zeroes all four lanes. */
    void reset();

    /** Zeroes one lane (0..3) of every state vector. */
    void clearLane (int lane);

    Vec4 s[4]{}; // integrator states of the four stages
    Vec4 y[4]{}; // stage outputs
    Vec4 last{}; // previous stage-4 output
};
} // namespace vltn
