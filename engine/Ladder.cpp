#include "Ladder.h"

#include <algorithm>
#include <cmath>

#include "FilterLaws.h"
#include "LadderKernel.h"
#include "LadderMath.h"
#include "LadderWide.h"
#include "Simd.h"

namespace vltn
{
namespace
{
// One stage of the scalar filter, starting from the stage's previous output y0.
template <bool isRev3>
inline float solve (float in, float s, float y0, float g, float gd, float invDrive, bool hard)
{
    const float x = stageConstant<isRev3> (in, gd, invDrive);
    const float g1 = 1.0f + g;
    const float d = correction<isRev3> (y0, x, s, g, g1, gd, invDrive);
    float y = y0 - d;
    // A first correction of 0.01 on a hard sample earns a second step, 0.001 does not. NaN
    // compares false here and passes on as NaN.
    if (hard && std::abs (d) >= Ladder::newtonTolerance) // the bank takes this step by mask
        y = y - correction<isRev3> (y, x, s, g, g1, gd, invDrive);
    return y;
}

template <bool isRev3>
float processScalar (Ladder& f, float x)
{
    const float u0 = x * f.inGain;
    // Decided once, before any stage is solved, so both passes and all four stages share the
    // choice.
    const bool hard = f.k > hardK || f.g > hardG || std::abs (f.last) > hardLast || std::abs (u0) > hardInput;
    const float gd = f.g * f.drive;
    const float fb = feedbackScale * f.k;

    for (int i = 0; i < 4; ++i)
        f.savedStages[i] = f.stages[i];

    // Predictor: the feedback from the previous output gives a first estimate of this one.
    float in = u0 - fb * limiter (f.last * invFeedbackScale);
    for (int i = 0; i < 4; ++i)
        in = solve<isRev3> (in, f.stages[i].s, f.stages[i].y, f.g, gd, f.invDrive, hard);

    for (int i = 0; i < 4; ++i)
        f.stages[i] = f.savedStages[i];

    // Corrector: solve again with the feedback of the estimate, and advance the integrators.
    in = u0 - fb * limiter (in * invFeedbackScale);
    for (int i = 0; i < 4; ++i)
    {
        auto& st = f.stages[i];
        const float y = solve<isRev3> (in, st.s, st.y, f.g, gd, f.invDrive, hard);
        // The trapezoidal rule makes y the midpoint of old and new state: s = 0.2 and y = 0.3 give
        // 0.4. The solve needs the old s, so this comes after it.
        st.s = 2.0f * y - st.s;
        st.y = y;
        in = y;
    }

    // Stored before the output gain, which therefore stays out of the feedback loop.
    f.last = in;
    return in * f.outGain;
}

// Infinity and NaN both give NaN for x - x, which never equals zero.
inline bool isFinite (float x) { return x - x == 0.0f; }

} // namespace

void Ladder::setCircuit (bool isRev3)
{
    rev3 = isRev3;
    drive = driveFor (isRev3);
    invDrive = 1.0f / drive;
}

void Ladder::setCoefficients (float control, float resonance, bool isRev3)
{
    // The cap depends on internalRate: 16.8 kHz at 48 kHz, 18 kHz at 96 kHz.
    const float fc = cutoffHz (control, maxCutoffHz (internalRate));
    g = integratorGain (fc, tanScaleFor (internalRate));
    // Resonance 0.25 falls halfway between two table entries: 2.158 + 0.5 x 0.33 = 2.323, which is
    // above hardK, so every sample counts as hard.
    k = feedbackAmount (resonance);
    inGain = inputGain (k);
    outGain = levelCompensation (fc, levelScaleFor (isRev3));
    setCircuit (isRev3);
}

float Ladder::process (float x) { return rev3 ? processScalar<true> (*this, x) : processScalar<false> (*this, x); }

void Ladder::reset()
{
    for (auto& st : stages)
        st = {};
    for (auto& st : savedStages)
        st = {};
    last = 0.0f;
}

void Ladder::clearIfNotFinite()
{
    bool ok = isFinite (last);
    for (const auto& st : stages)
        ok = ok && isFinite (st.s) && isFinite (st.y);
    if (!ok)
        reset();
}

void LadderBank::reset()
{
    for (int i = 0; i < 4; ++i)
    {
        s[i] = Vec4::zero();
        y[i] = Vec4::zero();
    }
    last = Vec4::zero();
}

void LadderBank::clearLane (int lane)
{
    // True for every lane but the chosen one, so the AND below zeroes that lane and leaves its
    // neighbours' bits alone.
    const Vec4 keep = Vec4::mask (lane != 0, lane != 1, lane != 2, lane != 3);
    for (int i = 0; i < 4; ++i)
    {
        s[i] = s[i] & keep;
        y[i] = y[i] & keep;
    }
    last = last & keep;
}

template <int N>
void LadderBank::processBanks (LadderBank* const* banks, const Block* blocks, int count, bool rev3, float drive, float tolerance)
{
    if (count <= 0)
        return;
    // The kernel of the wider vectors over Vec4: one bank per vector, N of them interleaved.
    if (rev3)
        runBanks<Vec4, N, true> (banks, blocks, count, drive, tolerance);
    else
        runBanks<Vec4, N, false> (banks, blocks, count, drive, tolerance);
}

void LadderBank::processAll (LadderBank* const* banks, const Block* blocks, int numBanks, int count, bool rev3, float drive,
                             float tolerance, simd::Width width)
{
    int i = 0;
#if VLTN_HAVE_AVX512
    if (width == simd::Width::avx512)
        i += wide::processAvx512 (banks + i, blocks + i, numBanks - i, count, rev3, drive, tolerance);
#endif
#if VLTN_HAVE_AVX2
    if (width >= simd::Width::avx2)
        i += wide::processAvx2 (banks + i, blocks + i, numBanks - i, count, rev3, drive, tolerance);
#endif
    // Eight banks in one loop keep eight independent chains in flight, which hides the latency of
    // the Newton steps' divisions better than two loops of four, though their state no longer
    // fits the registers.
    for (; numBanks - i >= 8; i += 8)
        processBanks<8> (banks + i, blocks + i, count, rev3, drive, tolerance);
    for (; numBanks - i >= 4; i += 4)
        processBanks<4> (banks + i, blocks + i, count, rev3, drive, tolerance);
    for (; numBanks - i >= 2; i += 2)
        processBanks<2> (banks + i, blocks + i, count, rev3, drive, tolerance);
    if (numBanks - i == 1)
        processBanks<1> (banks + i, blocks + i, count, rev3, drive, tolerance);
}

template void LadderBank::processBanks<1> (LadderBank* const*, const Block*, int, bool, float, float);
template void LadderBank::processBanks<2> (LadderBank* const*, const Block*, int, bool, float, float);
template void LadderBank::processBanks<4> (LadderBank* const*, const Block*, int, bool, float, float);
template void LadderBank::processBanks<8> (LadderBank* const*, const Block*, int, bool, float, float);
} // namespace vltn
