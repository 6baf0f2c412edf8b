/*
 * Makes repeatable test signals and measures buffers, with samples held as float and sums taken in
 * double. The makers need n of zero or more.
 */
#include "tests/support/Signals.h"

#include <cmath>
#include <limits>

namespace vltn::test
{
std::vector<float> sine (int n, double frequencyHz, double sampleRate, float amplitude)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * frequencyHz * i / sampleRate);
    return x;
}

std::vector<float> impulse (int n, int at)
{
    std::vector<float> x ((size_t) n, 0.0f);
    // An index outside the buffer gives plain silence.
    if (at >= 0 && at < n)
        x[(size_t) at] = 1.0f;
    return x;
}

std::vector<float> noise (int n, std::uint32_t seed, float amplitude)
{
    std::vector<float> x ((size_t) n);
    // Zero is a fixed point of xorshift, so seed 0 runs as seed 1.
    auto state = seed == 0 ? 1u : seed;
    for (auto& v : x)
    {
        // xorshift32: fixed seeds give the same noise on every run and machine.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v = amplitude * (float) ((double) state / 4294967295.0 * 2.0 - 1.0);
    }
    return x;
}

double rms (const float* x, int from, int to)
{
    // An empty range would otherwise divide by zero.
    if (to <= from)
        return 0.0;
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (to - from));
}

double rmsDbSettled (const std::vector<float>& x)
{
    const auto n = (int) x.size();
    // Five samples are measured over indices 2, 3 and 4; none gives -inf.
    const auto r = rms (x.data(), n / 2, n);
    return r > 0.0 ? 20.0 * std::log10 (r) : -std::numeric_limits<double>::infinity();
}

float peak (const float* x, int n)
{
    float p = 0.0f;
    for (int i = 0; i < n; ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

int firstAbove (const float* x, int n, float threshold)
{
    // The comparison is strict, so threshold 0 finds the first nonzero sample.
    for (int i = 0; i < n; ++i)
        if (std::abs (x[i]) > threshold)
            return i;
    return -1;
}
} // namespace vltn::test
