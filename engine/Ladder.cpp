#include "Ladder.h"

#include <algorithm>
#include <cmath>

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
    if (hard && std::abs (d) >= Ladder::newtonTolerance) // the bank takes this step by mask
        y = y - correction<isRev3> (y, x, s, g, g1, gd, invDrive);
    return y;
}

template <bool isRev3>
float processScalar (Ladder& f, float x)
{
    const float u0 = x * f.inGain;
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
        st.s = 2.0f * y - st.s;
        st.y = y;
        in = y;
    }

    f.last = in;
    return in * f.outGain;
}

inline bool isFinite (float x) { return x - x == 0.0f; }

inline Vec4 finiteMask (Vec4 x) { return (x - x) == Vec4::zero(); }

inline Vec4 activeMask (const bool* flags) { return Vec4::mask (flags[0], flags[1], flags[2], flags[3]); }
} // namespace

void Ladder::setCoefficients (float control, float resonance, bool isRev3)
{
    const float maxHz = std::min (0.35f * internalRate, 18000.0f);
    const float fc = std::clamp (6.9f * std::pow (900.6f, control), 8.0f, maxHz);
    const float pi = 3.14159265358979f;

    g = std::tan (pi * 1.018f * fc / internalRate);
    k = feedbackFor (resonance);
    inGain = 1.0f + 0.044f * k;
    // Level compensation: the ladder loses level towards low cutoffs; "rev 1/2" is quieter still.
    const float ratio = fc / 430.0f;
    outGain = std::pow (10.0f, -(4.15f / (ratio * ratio + 1.0f) + 1.28f) / 20.0f) * (isRev3 ? 1.0f : 1.45f);
    rev3 = isRev3;
    drive = isRev3 ? 2.8f : 1.9f;
    invDrive = 1.0f / drive;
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
    const Vec4 keep = Vec4::mask (lane != 0, lane != 1, lane != 2, lane != 3);
    for (int i = 0; i < 4; ++i)
    {
        s[i] = s[i] & keep;
        y[i] = y[i] & keep;
    }
    last = last & keep;
}

// Inlined into the sample loop, so that the stage chains of the N banks interleave in registers.
template <int N, bool isRev3>
VLTN_ALWAYS_INLINE void LadderBank::step (const Vec4* in, const Vec4* stageS, const Vec4* stageY, const Vec4* g, const Vec4* gd,
                                          const Vec4* hard, bool anyHard, Vec4 invDrive, Vec4 tolerance, Vec4* yOut)
{
    constexpr auto numBanks = (size_t) N;
    Vec4 x[numBanks], y[numBanks], g1[numBanks], need[numBanks];
    int needsSecond = 0;
    for (int b = 0; b < N; ++b)
    {
        x[b] = stageConstant<isRev3> (in[b], gd[b], invDrive);
        g1[b] = Vec4 (1.0f) + g[b];
        const Vec4 d = correction<isRev3> (stageY[b], x[b], stageS[b], g[b], g1[b], gd[b], invDrive);
        y[b] = stageY[b] - d;
        if (anyHard)
        {
            need[b] = hard[b] & (vabs (d) >= tolerance);
            needsSecond |= need[b].bits();
        }
    }

    // The scalar filter's "if" as a mask: only lanes of hard samples whose first correction was
    // large take the second step; the others keep their one-step value.
    if (needsSecond != 0)
    {
        for (int b = 0; b < N; ++b)
        {
            const Vec4 y2 = y[b] - correction<isRev3> (y[b], x[b], stageS[b], g[b], g1[b], gd[b], invDrive);
            y[b] = select (need[b], y2, y[b]);
        }
    }

    for (int b = 0; b < N; ++b)
        yOut[b] = y[b];
}

template <int N>
void LadderBank::processBanks (LadderBank* const* banks, const Block* blocks, int count, bool rev3, float drive, float tolerance)
{
    if (count <= 0)
        return;
    if (rev3)
        run<N, true> (banks, blocks, count, drive, tolerance);
    else
        run<N, false> (banks, blocks, count, drive, tolerance);
}

template <int N, bool isRev3>
void LadderBank::run (LadderBank* const* banks, const Block* blocks, int count, float drive, float tolerance)
{
    // Locals, stage-major so that one stage of all N banks is contiguous for step(). Every lane
    // runs freely through the block; the inactive lanes get their state back at the end, which
    // costs one select per state vector per block instead of one per sample.
    constexpr auto numBanks = (size_t) N;
    Vec4 st[4][numBanks], yt[4][numBanks], lastV[numBanks];
    for (int b = 0; b < N; ++b)
    {
        for (int i = 0; i < 4; ++i)
        {
            st[i][b] = banks[b]->s[i];
            yt[i][b] = banks[b]->y[i];
        }
        lastV[b] = banks[b]->last;
    }

    const Vec4 driveV (drive), invDrive (1.0f / drive), tol (tolerance);
    const Vec4 two (2.0f), fbScale (feedbackScale), invFbScale (invFeedbackScale);
    const Vec4 kHard (hardK), gHard (hardG), lastHard (hardLast), inputHard (hardInput);

    for (int n = 0; n < count; ++n)
    {
        const int o = 4 * n;
        Vec4 u0[numBanks], g[numBanks], gd[numBanks], fb[numBanks], hard[numBanks], in[numBanks];
        int hardBits = 0;

        for (int b = 0; b < N; ++b)
        {
            const Block& blk = blocks[b];
            const Vec4 k = Vec4::load (blk.k + o);
            g[b] = Vec4::load (blk.g + o);
            u0[b] = Vec4::load (blk.in + o) * Vec4::load (blk.inGain + o);
            hard[b] = (k > kHard) | (g[b] > gHard) | (vabs (lastV[b]) > lastHard) | (vabs (u0[b]) > inputHard);
            hardBits |= hard[b].bits();
            gd[b] = g[b] * driveV;
            fb[b] = fbScale * k;
            in[b] = u0[b] - fb[b] * limiter (lastV[b] * invFbScale);
        }
        const bool anyHard = hardBits != 0;

        // Predictor, leaving the stages untouched.
        for (int i = 0; i < 4; ++i)
            step<N, isRev3> (in, st[i], yt[i], g, gd, hard, anyHard, invDrive, tol, in);

        // Corrector, advancing the integrators.
        for (int b = 0; b < N; ++b)
            in[b] = u0[b] - fb[b] * limiter (in[b] * invFbScale);

        for (int i = 0; i < 4; ++i)
        {
            step<N, isRev3> (in, st[i], yt[i], g, gd, hard, anyHard, invDrive, tol, in);
            for (int b = 0; b < N; ++b)
            {
                st[i][b] = two * in[b] - st[i][b];
                yt[i][b] = in[b];
            }
        }

        for (int b = 0; b < N; ++b)
        {
            lastV[b] = in[b];
            (in[b] * Vec4::load (blocks[b].outGain + o)).store (blocks[b].out + o);
        }
    }

    for (int b = 0; b < N; ++b)
    {
        const Vec4 active = activeMask (blocks[b].active);
        for (int i = 0; i < 4; ++i)
        {
            st[i][b] = select (active, st[i][b], banks[b]->s[i]);
            yt[i][b] = select (active, yt[i][b], banks[b]->y[i]);
        }
        lastV[b] = select (active, lastV[b], banks[b]->last);

        // A lane whose state went non-finite is zeroed, so one bad value cannot silence its voice
        // slot for good.
        Vec4 ok = finiteMask (lastV[b]);
        for (int i = 0; i < 4; ++i)
            ok = ok & finiteMask (st[i][b]) & finiteMask (yt[i][b]);

        for (int i = 0; i < 4; ++i)
        {
            banks[b]->s[i] = st[i][b] & ok;
            banks[b]->y[i] = yt[i][b] & ok;
        }
        banks[b]->last = lastV[b] & ok;
    }
}

void LadderBank::processAll (LadderBank* const* banks, const Block* blocks, int numBanks, int count, bool rev3, float drive,
                             float tolerance)
{
    int i = 0;
#if VLTN_HAVE_AVX512
    if (simd::width == simd::Width::avx512)
        i += wide::processAvx512 (banks + i, blocks + i, numBanks - i, count, rev3, drive, tolerance);
#endif
#if VLTN_HAVE_AVX2
    if (simd::width >= simd::Width::avx2)
        i += wide::processAvx2 (banks + i, blocks + i, numBanks - i, count, rev3, drive, tolerance);
#endif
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
} // namespace vltn
