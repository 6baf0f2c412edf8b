#pragma once

#include "Ladder.h"
#include "LadderMath.h"

#include <cstddef>
#include <type_traits>

// The bank filter over a vector W that holds W::banks banks side by side (Vec4: one, Vec8: two,
// Vec16: four); C such vectors interleave, so that their chains of Newton steps overlap. Each
// lane takes exactly the steps of the scalar filter in the same order, whatever the width, the
// second Newton step by a select per lane. Ladder.cpp includes it for Vec4 and the files built for wider instruction
// sets for theirs; everything here stays in an unnamed namespace for the reason given in
// LadderMath.h.
namespace vltn
{
namespace
{
template <typename W, int C, bool isRev3>
VLTN_ALWAYS_INLINE void stepBanks (const W* in, const W* stageS, const W* stageY, const W* g, const W* gd,
                                   const decltype (W() > W())* hard, bool anyHard, W invDrive, W tolerance, W* yOut)
{
    // In a sample where some lane is hard, every lane computes the second Newton step and keeps
    // it by select where it is needed (the scalar filter's if): no test on the steps' results
    // breaks their chain, and each lane keeps exactly the scalar result, NaN included. Where no
    // lane is hard (known before the first stage), no lane takes it.
    constexpr auto numC = (size_t) C;
    W x[numC], y[numC], g1[numC], d[numC];
    for (int c = 0; c < C; ++c)
    {
        x[c] = stageConstant<isRev3> (in[c], gd[c], invDrive);
        g1[c] = W (1.0f) + g[c];
        d[c] = correction<isRev3> (stageY[c], x[c], stageS[c], g[c], g1[c], gd[c], invDrive);
        y[c] = stageY[c] - d[c];
    }
    if (!anyHard)
    {
        for (int c = 0; c < C; ++c)
            yOut[c] = y[c];
        return;
    }
    for (int c = 0; c < C; ++c)
    {
        const W y2 = y[c] - correction<isRev3> (y[c], x[c], stageS[c], g[c], g1[c], gd[c], invDrive);
        yOut[c] = select (hard[c] & (vabs (d[c]) >= tolerance), y2, y[c]);
    }
}

template <typename W, int C, bool isRev3>
void runBanks (LadderBank* const* banks, const LadderBank::Block* blocks, int count, float drive, float tolerance)
{
    using Mask = decltype (W() > W());
    constexpr int B = W::banks;
    constexpr auto numC = (size_t) C, numB = (size_t) B;

    // Where each vector's lanes live: bank c * B + j fills lanes 4j..4j+3 of vector c.
    const float *inP[numC][numB], *gP[numC][numB], *kP[numC][numB], *inGainP[numC][numB], *outGainP[numC][numB];
    float *outP[numC][numB], *sP[4][numC][numB], *yP[4][numC][numB], *lastP[numC][numB];
    const bool* activeP[numC][numB];
    for (int c = 0; c < C; ++c)
    {
        for (int j = 0; j < B; ++j)
        {
            const LadderBank::Block& blk = blocks[c * B + j];
            LadderBank& bank = *banks[c * B + j];
            inP[c][j] = blk.in;
            gP[c][j] = blk.g;
            kP[c][j] = blk.k;
            inGainP[c][j] = blk.inGain;
            outGainP[c][j] = blk.outGain;
            outP[c][j] = blk.out;
            activeP[c][j] = blk.active;
            for (int i = 0; i < 4; ++i)
            {
                sP[i][c][j] = reinterpret_cast<float*> (&bank.s[i]);
                yP[i][c][j] = reinterpret_cast<float*> (&bank.y[i]);
            }
            lastP[c][j] = reinterpret_cast<float*> (&bank.last);
        }
    }

    W st[4][numC], yt[4][numC], lastV[numC];
    for (int c = 0; c < C; ++c)
    {
        for (int i = 0; i < 4; ++i)
        {
            st[i][c] = W::gather (sP[i][c], 0);
            yt[i][c] = W::gather (yP[i][c], 0);
        }
        lastV[c] = W::gather (lastP[c], 0);
    }

    const W driveV (drive), invDrive (1.0f / drive), tol (tolerance);
    const W two (2.0f), fbScale (feedbackScale), invFbScale (invFeedbackScale);
    const W kHard (hardK), gHard (hardG), lastHard (hardLast), inputHard (hardInput);

    for (int n = 0; n < count; ++n)
    {
        const int o = 4 * n;
        W u0[numC], g[numC], gd[numC], fb[numC], in[numC];
        Mask hard[numC];
        int hardBits = 0;

        for (int c = 0; c < C; ++c)
        {
            const W k = W::gather (kP[c], o);
            g[c] = W::gather (gP[c], o);
            u0[c] = W::gather (inP[c], o) * W::gather (inGainP[c], o);
            hard[c] = (k > kHard) | (g[c] > gHard) | (vabs (lastV[c]) > lastHard) | (vabs (u0[c]) > inputHard);
            hardBits |= hard[c].bits();
            gd[c] = g[c] * driveV;
            fb[c] = fbScale * k;
            in[c] = u0[c] - fb[c] * limiter (lastV[c] * invFbScale);
        }
        const bool anyHard = hardBits != 0;
        for (int i = 0; i < 4; ++i)
            stepBanks<W, C, isRev3> (in, st[i], yt[i], g, gd, hard, anyHard, invDrive, tol, in);

        for (int c = 0; c < C; ++c)
            in[c] = u0[c] - fb[c] * limiter (in[c] * invFbScale);

        for (int i = 0; i < 4; ++i)
        {
            stepBanks<W, C, isRev3> (in, st[i], yt[i], g, gd, hard, anyHard, invDrive, tol, in);
            for (int c = 0; c < C; ++c)
            {
                st[i][c] = two * in[c] - st[i][c];
                yt[i][c] = in[c];
            }
        }

        for (int c = 0; c < C; ++c)
        {
            lastV[c] = in[c];
            (in[c] * W::gather (outGainP[c], o)).scatter (outP[c], o);
        }
    }

    // As in the SSE2 bank: inactive lanes get their state back, non-finite lanes are zeroed.
    for (int c = 0; c < C; ++c)
    {
        const Mask active = W::mask (activeP[c]);
        for (int i = 0; i < 4; ++i)
        {
            st[i][c] = select (active, st[i][c], W::gather (sP[i][c], 0));
            yt[i][c] = select (active, yt[i][c], W::gather (yP[i][c], 0));
        }
        lastV[c] = select (active, lastV[c], W::gather (lastP[c], 0));

        const auto finite = [] (W x) { return (x - x) == W::zero(); };
        Mask ok = finite (lastV[c]);
        for (int i = 0; i < 4; ++i)
            ok = ok & finite (st[i][c]) & finite (yt[i][c]);

        for (int i = 0; i < 4; ++i)
        {
            (st[i][c] & ok).scatter (sP[i][c], 0);
            (yt[i][c] & ok).scatter (yP[i][c], 0);
        }
        (lastV[c] & ok).scatter (lastP[c], 0);
    }
}

// Filters the first banks of the list, C * W::banks of them for the largest C up to maxC that
// fits; returns how many it took.
template <typename W, int maxC>
int wideProcess (LadderBank* const* banks, const LadderBank::Block* blocks, int numBanks, int count, bool rev3, float drive,
                 float tolerance)
{
    const int groups = numBanks / W::banks < maxC ? numBanks / W::banks : maxC;
    if (groups <= 0 || count <= 0)
        return 0;
    const auto run = [&] (auto c)
    {
        if (rev3)
            runBanks<W, decltype (c)::value, true> (banks, blocks, count, drive, tolerance);
        else
            runBanks<W, decltype (c)::value, false> (banks, blocks, count, drive, tolerance);
    };
    // Only the chain counts this width can have are instantiated.
    if (groups == 1)
        run (std::integral_constant<int, 1>());
    if constexpr (maxC >= 2)
        if (groups == 2)
            run (std::integral_constant<int, 2>());
    if constexpr (maxC >= 3)
        if (groups == 3)
            run (std::integral_constant<int, 3>());
    if constexpr (maxC >= 4)
        if (groups == 4)
            run (std::integral_constant<int, 4>());
    return groups * W::banks;
}
} // namespace
} // namespace vltn
