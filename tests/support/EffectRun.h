#pragma once

#include "effects/SlotParams.h"
#include "tests/support/Signals.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

// Running an effect over whole buffers in blocks, and reading what it added to the dry signal.
namespace vltn::test
{
/** Runs fx over left and right (the same length) in blocks of block samples, the last one shorter,
    with its settings as they stand. */
template <typename Effect>
void runInBlocks (Effect& fx, std::vector<float>& left, std::vector<float>& right, int block)
{
    const int n = (int) left.size();
    for (int i = 0; i < n; i += block)
        fx.process (left.data() + i, right.data() + i, std::min (block, n - i));
}

/** Runs fx over left and right in blocks of block samples, calling set (params) before each block
    as the slot does. */
template <typename Effect>
void runInBlocks (Effect& fx, const SlotParams& params, std::vector<float>& left, std::vector<float>& right, int block)
{
    const int n = (int) left.size();
    for (int i = 0; i < n; i += block)
    {
        fx.set (params);
        fx.process (left.data() + i, right.data() + i, std::min (block, n - i));
    }
}

/** x on both channels through a fresh instance prepared at sampleRate, with set (params) before
    each block of block samples; gives the left output. */
template <typename Effect>
std::vector<float> runFresh (const SlotParams& params, double sampleRate, std::vector<float> x, int block)
{
    auto fx = std::make_unique<Effect>(); // some effects hold long rings: keep them off the stack
    fx->prepare (sampleRate);
    auto right = x;
    runInBlocks (*fx, params, x, right, block);
    return x;
}

/** The wet part of an added-wet output at mix 1: out - in, sample by sample. */
inline std::vector<float> wetOf (const std::vector<float>& out, const std::vector<float>& in)
{
    std::vector<float> w (out.size());
    for (size_t i = 0; i < out.size(); ++i)
        w[i] = out[i] - in[i];
    return w;
}

struct Onsets
{
    int left, right; // -1 where the channel added nothing
};

/** Sends a unit impulse at sample 0 through fx on both channels, n samples in blocks of 512, and
    gives the first sample at which each channel's output differs from its input. */
template <typename Effect>
Onsets echoOnsets (Effect& fx, int n)
{
    const auto in = impulse (n, 0);
    auto left = in, right = in;
    runInBlocks (fx, left, right, 512);
    return {firstAbove (wetOf (left, in).data(), n), firstAbove (wetOf (right, in).data(), n)};
}
} // namespace vltn::test
