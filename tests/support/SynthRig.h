#pragma once

#include "engine/Synth.h"

#include <algorithm>
#include <memory>
#include <vector>

// A prepared engine for the engine's tests, rendered into whole stereo buffers.
namespace vltn::test
{
struct Stereo
{
    std::vector<float> left, right;
};

/** A prepared engine on the heap (it is large), with drift off so pitches and times are exact. */
struct SynthRig
{
    std::unique_ptr<Synth> synth = std::make_unique<Synth>();
    double rate;

    /** sampleRate in Hz; maxBlock is the longest block the engine is prepared for, in samples. */
    explicit SynthRig (double sampleRate = 48000.0, int maxBlock = 512) : rate (sampleRate)
    {
        synth->prepare (sampleRate, maxBlock);
        synth->params.drift = 0.0f;
    }

    /** n samples rendered in calls of block samples, the last one shorter. */
    Stereo render (int n, int block = 512)
    {
        Stereo out{std::vector<float> ((size_t) n), std::vector<float> ((size_t) n)};
        for (int done = 0; done < n; done += block)
        {
            const int m = std::min (block, n - done);
            synth->render (out.left.data() + done, out.right.data() + done, m);
        }
        return out;
    }
};
} // namespace vltn::test
