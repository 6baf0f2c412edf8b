#include "Decimator.h"

#include "Vec4.h"

#include <cstring>

namespace vltn
{
// Kaiser-windowed sinc, 127 taps, beta 10, cutoff 0.115 of the internal rate, normalised to sum 1
// (the tests rebuild it in double precision). Stop band below -100 dB from 0.146 of the rate.
alignas (16) const float Decimator::taps4[128] = {
    1.7935256e-06f,   2.60062166e-06f,  5.73628427e-07f,  -5.62513469e-06f,
    -1.3871886e-05f,  -1.77750499e-05f, -9.50901722e-06f, 1.39552249e-05f,
    4.47001185e-05f,  6.32159936e-05f,  4.70284431e-05f,  -1.32711139e-05f,
    -9.93805297e-05f, -0.000164091602f, -0.000151053784f, -3.0716019e-05f,
    0.000166369922f,  0.000343823864f,  0.000376865821f,  0.000184413599f,
    -0.000199857473f, -0.000605757115f, -0.000786526594f, -0.000549770717f,
    0.000101713209f,  0.00090673269f,   0.00142532564f,   0.00125515973f,
    0.000290110795f,  -0.00112765329f,  -0.00228645792f,  -0.00243051932f,
    -0.0012003344f,   0.00104825106f,   0.00326948124f,   0.00416898774f,
    0.00290075131f,   -0.000330785813f, -0.0041396725f,   -0.00648371689f,
    -0.00568923587f,  -0.00149375224f,  0.00448917504f,   0.00927343313f,
    0.00989150163f,   0.00507268962f,   -0.00367564638f,  -0.0123110237f,
    -0.0159588493f,   -0.0114344629f,   0.000627159141f,  0.0152646918f,
    0.0249041114f,    0.0228348393f,    0.00700016459f,   -0.0177518632f,
    -0.0403443836f,   -0.0472449102f,   -0.0280500855f,   0.0194150209f,
    0.0868169665f,    0.157147288f,     0.210251316f,     0.23000069f,
    0.210251316f,     0.157147288f,     0.0868169665f,    0.0194150209f,
    -0.0280500855f,   -0.0472449102f,   -0.0403443836f,   -0.0177518632f,
    0.00700016459f,   0.0228348393f,    0.0249041114f,    0.0152646918f,
    0.000627159141f,  -0.0114344629f,   -0.0159588493f,   -0.0123110237f,
    -0.00367564638f,  0.00507268962f,   0.00989150163f,   0.00927343313f,
    0.00448917504f,   -0.00149375224f,  -0.00568923587f,  -0.00648371689f,
    -0.0041396725f,   -0.000330785813f, 0.00290075131f,   0.00416898774f,
    0.00326948124f,   0.00104825106f,   -0.0012003344f,   -0.00243051932f,
    -0.00228645792f,  -0.00112765329f,  0.000290110795f,  0.00125515973f,
    0.00142532564f,   0.00090673269f,   0.000101713209f,  -0.000549770717f,
    -0.000786526594f, -0.000605757115f, -0.000199857473f, 0.000184413599f,
    0.000376865821f,  0.000343823864f,  0.000166369922f,  -3.0716019e-05f,
    -0.000151053784f, -0.000164091602f, -9.93805297e-05f, -1.32711139e-05f,
    4.70284431e-05f,  6.32159936e-05f,  4.47001185e-05f,  1.39552249e-05f,
    -9.50901722e-06f, -1.77750499e-05f, -1.3871886e-05f,  -5.62513469e-06f,
    5.73628427e-07f,  2.60062166e-06f,  1.7935256e-06f,   0.0f,
};

alignas (16) const float Decimator::taps2[44] = {
    0.000134474001f,  0.0f,         -0.000498544017f, 0.0f, 0.00133893895f, 0.0f, -0.00298968703f, 0.0f, 0.00591365015f, 0.0f,
    -0.010754318f,    0.0f,         0.0184849836f,    0.0f, -0.0309002306f, 0.0f, 0.0523872375f,   0.0f, -0.0989595205f, 0.0f,
    0.31584239f,      0.500001252f, 0.31584239f,      0.0f, -0.0989595205f, 0.0f, 0.0523872375f,   0.0f, -0.0309002306f, 0.0f,
    0.0184849836f,    0.0f,         -0.010754318f,    0.0f, 0.00591365015f, 0.0f, -0.00298968703f, 0.0f, 0.00133893895f, 0.0f,
    -0.000498544017f, 0.0f,         0.000134474001f,  0.0f,
};

namespace
{
constexpr unsigned ringMask = 255u;

// The 127-tap dot product over a contiguous window, oldest sample first. The taps are symmetric,
// so the oldest sample meets coefficient 0 just as the newest does.
inline float dot127 (const float* taps, const float* window)
{
    Vec4 acc0 = Vec4::zero(), acc1 = Vec4::zero(), acc2 = Vec4::zero(), acc3 = Vec4::zero();
    int i = 0;
    for (; i + 16 <= 112; i += 16)
    {
        acc0 = acc0 + Vec4::load (taps + i) * Vec4::loadUnaligned (window + i);
        acc1 = acc1 + Vec4::load (taps + i + 4) * Vec4::loadUnaligned (window + i + 4);
        acc2 = acc2 + Vec4::load (taps + i + 8) * Vec4::loadUnaligned (window + i + 8);
        acc3 = acc3 + Vec4::load (taps + i + 12) * Vec4::loadUnaligned (window + i + 12);
    }
    acc0 = acc0 + Vec4::load (taps + 112) * Vec4::loadUnaligned (window + 112);
    acc1 = acc1 + Vec4::load (taps + 116) * Vec4::loadUnaligned (window + 116);
    acc2 = acc2 + Vec4::load (taps + 120) * Vec4::loadUnaligned (window + 120);
    // The last three taps on their own: the fourth slot of that vector would read the sample
    // about to be overwritten, and a stale non-finite value there would poison the output.
    const float tail = taps[124] * window[124] + taps[125] * window[125] + taps[126] * window[126];
    return ((acc0 + acc1) + (acc2 + acc3)).sum() + tail;
}

// The half-band filter: only the even taps and the centre are non-zero.
// Four running sums, so that the additions do not wait on each other.
inline float dot43 (const float* taps, const float* window)
{
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
    for (int i = 0; i < 40; i += 8)
    {
        a += taps[i] * window[i];
        b += taps[i + 2] * window[i + 2];
        c += taps[i + 4] * window[i + 4];
        d += taps[i + 6] * window[i + 6];
    }
    a += taps[40] * window[40];
    b += taps[42] * window[42];
    return ((a + b) + (c + d)) + taps[21] * window[21];
}
} // namespace

void Decimator::setFactor (int newFactor)
{
    factor = (newFactor == 1 || newFactor == 2) ? newFactor : 4;
    taps = factor == 2 ? taps2 : taps4;
    tapCount = factor == 2 ? 43 : 127;
    reset();
}

void Decimator::reset()
{
    std::memset (history, 0, sizeof (history));
    position = 0;
}

void Decimator::process (const float* in, float* out, int count)
{
    if (count <= 0)
        return;

    if (factor == 1)
    {
        std::memcpy (out, in, sizeof (float) * (size_t) count);
        return;
    }

    // Unsigned arithmetic with a mask: the index stays in the ring whatever the position.
    unsigned pos = (unsigned) position & ringMask;
    const unsigned span = (unsigned) tapCount;

    for (int j = 0; j < count; ++j)
    {
        for (int f = 0; f < factor; ++f)
        {
            const float x = *in++;
            history[pos] = x;
            history[pos + 256] = x;
            pos = (pos + 1u) & ringMask;
        }

        // The window of the latest tapCount samples starts here; with the mirror it never wraps.
        const float* window = history + ((pos - span) & ringMask);
        out[j] = factor == 2 ? dot43 (taps, window) : dot127 (taps, window);
    }

    position = (int) pos;
}
} // namespace vltn
