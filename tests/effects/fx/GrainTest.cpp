#include "effects/fx/Grain.h"

#include "effects/SlotParams.h"
#include "tests/support/EffectRun.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

namespace
{
using vltn::Grain;
using vltn::SlotParams;

// Knobs: A size, B texture, C pitch, D spread, E feedback, F jitter; s1 reverse, s2 freeze.
SlotParams grainParams (float size, float texture, float pitch, float spread, float feedback, float jitter, int sel = 0,
                        float mix = 1.0f)
{
    SlotParams p;
    p.knobs[0] = size;
    p.knobs[1] = texture;
    p.knobs[2] = pitch;
    p.knobs[3] = spread;
    p.knobs[4] = feedback;
    p.knobs[5] = jitter;
    p.sel = sel;
    p.mix = mix;
    return p;
}

struct Stereo
{
    std::vector<float> left, right;
};

Stereo run (Grain& grain, const SlotParams& p, Stereo in, int block = 512)
{
    vltn::test::runInBlocks (grain, p, in.left, in.right, block);
    return in;
}

Stereo dc (int n) { return {std::vector<float> ((size_t) n, 1.0f), std::vector<float> ((size_t) n, 1.0f)}; }

// The settings as the effect derives them, in the effect's own single precision.
struct Derived
{
    float length, interval, pitch;
    double overlap, grainGain;
    int period; // samples between grain starts: the counter counts whole samples up to interval
};

Derived derive (const SlotParams& p, double rate)
{
    const bool crystal = p.sel == 1;
    const float a = p.knobs[0], b = p.knobs[1], c = p.knobs[2];
    Derived d{};
    d.length = std::max (crystal ? (0.44f * a + 0.06f) * (float) rate : (0.24f * a + 0.01f) * (float) rate, 32.0f);
    d.interval = std::max (d.length / (6.8f * b + 1.2f), 64.0f);
    d.pitch = crystal ? (float) std::min (std::lround (3.0f * c), 3L) + 1.0f : std::exp2 (2.0f * c - 1.0f);
    d.overlap = std::max ((double) d.length / d.interval, 1.0);
    d.grainGain = 2.6 / std::sqrt (d.overlap);
    d.period = (int) std::ceil (d.interval);
    return d;
}

double hann (double age, double length) { return 0.5 - 0.5 * std::cos (2.0 * M_PI * std::min (age / length, 1.0)); }

TEST (Grain, SteadyLevelForDcFollowsTheOverlapNormalisation)
{
    struct Case
    {
        const char* name;
        float size, texture;
        int sel;
        double overlap;   // as the figures give it
        double grainGain; // 2.6 / sqrt (overlap)
    };
    const Case cases[]{
        {"classic, sparsest", 0.375f, 0.0f, 0, 1.2, 2.3735},
        {"classic, densest", 0.375f, 1.0f, 0, 8.0, 0.9192},
        {"crystal, densest", 0.5f, 1.0f, 1, 8.0, 0.9192},
        {"classic, middle", 1.0f, 0.5f, 0, 4.6, 1.2122},
    };
    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Pitch ratio 1, spread 0: every grain reads the DC at a constant 64 samples, centred.
        const auto p = grainParams (c.size, c.texture, c.sel == 1 ? 0.0f : 0.5f, 0.0f, 0.0f, 0.0f, c.sel);
        const auto d = derive (p, rate);
        EXPECT_NEAR (d.overlap, c.overlap, 1e-4 * c.overlap);
        EXPECT_NEAR (d.grainGain, c.grainGain, 1e-4);
        EXPECT_EQ (d.pitch, 1.0f);

        auto grain = std::make_unique<Grain>();
        grain->prepare (rate);
        const int settle = 3 * (int) d.length;
        const int n = settle + 10 * d.period;
        const auto out = run (*grain, p, dc (n));

        // Over whole spawn periods each grain adds its full window, sum of w over its ages.
        double windowSum = 0.0;
        for (int age = 0; age < (int) std::ceil (d.length); ++age)
            windowSum += hann (age, d.length);
        const double expectedMean = d.grainGain * std::cos (M_PI / 4.0) * windowSum / d.period;
        const double mean = std::accumulate (out.left.begin() + settle, out.left.end(), 0.0) / (n - settle);
        EXPECT_NEAR (mean, expectedMean, 1e-4 * expectedMean);
        EXPECT_EQ (out.left, out.right) << "spread 0 centres every grain";
        if (c.overlap == 8.0)
        {
            // Hann windows eight to a length sum to a constant 4: the level is 2.6 throughout.
            EXPECT_NEAR (expectedMean, 2.6, 1e-4);
            const auto [lo, hi] = std::minmax_element (out.left.begin() + settle, out.left.end());
            EXPECT_NEAR (*lo, 2.6f, 1e-3f);
            EXPECT_NEAR (*hi, 2.6f, 1e-3f);
        }
    }
}

TEST (Grain, SpreadPansEachGrainWithEqualPower)
{
    // Sparsest texture: between the overlaps a single grain plays, so left and right are its
    // window times cos and sin of its own angle, and their squares sum to (window * gain)^2.
    const double rate = 48000.0;
    const auto p = grainParams (0.375f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f);
    const auto d = derive (p, rate);
    auto grain = std::make_unique<Grain>();
    grain->prepare (rate);
    const int numGrains = 12;
    const auto out = run (*grain, p, dc (numGrains * d.period + 10));

    const int length = (int) std::ceil (d.length);
    std::vector<double> ratios;
    for (int j = 3; j < numGrains; ++j) // later grains: the ring holds DC as far back as any start
    {
        const int startAt = j * d.period - 1; // the counter reaches the interval on this sample
        const int soloFrom = startAt + length - d.period + 1;
        const int soloTo = startAt + d.period;
        for (int i = soloFrom; i < soloTo; i += 37)
        {
            const double w = hann (i - startAt, d.length) * d.grainGain;
            if (w < 0.1)
                continue;
            EXPECT_NEAR (std::hypot (out.left[(size_t) i], out.right[(size_t) i]), w, 1e-5 * w + 1e-6) << "sample " << i;
        }
        const size_t mid = (size_t) (startAt + length / 2);
        ratios.push_back (std::atan2 (out.right[mid], out.left[mid]));
    }
    // The angles spread over the quarter circle rather than sitting at the centre.
    const auto [lo, hi] = std::minmax_element (ratios.begin(), ratios.end());
    EXPECT_GT (*hi - *lo, 0.5);
    EXPECT_GE (*lo, 0.0);
    EXPECT_LE (*hi, M_PI / 2.0);
}

// The grain effect with spread and jitter at 0 (so the generator's draws change nothing), step
// by step over an unbounded history of the written samples.
struct ReferenceGrain
{
    struct Voice
    {
        float start, rate, age, length;
        bool reverse;
    };

    static Stereo run (const SlotParams& p, const Stereo& in, double rate) { return run ({p}, in, rate, 512); }

    // Block b of blockSize samples runs with perBlock[b] (the last one beyond the list).
    static Stereo run (const std::vector<SlotParams>& perBlock, const Stereo& in, double rate, int blockSize)
    {
        const double feedbackCoef = 1.0 - std::exp (-2.0 * M_PI * 8.0 / rate);
        std::vector<double> history[2];
        std::vector<Voice> voices;
        double low[2]{}, last[2]{};
        float counter = 0.0f;
        Stereo out = in;
        for (size_t n = 0; n < in.left.size(); ++n)
        {
            const auto& p = perBlock[std::min (n / (size_t) blockSize, perBlock.size() - 1)];
            const auto d = derive (p, rate);
            const double feedbackGain = std::min (0.95 / (0.5 * d.grainGain * d.overlap), 1.0) * 0.75 * p.knobs[4];
            const double dry[2]{in.left[n], in.right[n]};
            for (int ch = 0; ch < 2; ++ch)
            {
                low[ch] += feedbackCoef * (last[ch] - low[ch]);
                history[ch].push_back (dry[ch] + feedbackGain * (last[ch] - low[ch]));
            }
            counter += 1.0f;
            if (counter >= d.interval)
            {
                counter = 0.0f;
                const float m =
                    p.s1 ? d.length * std::max (d.pitch, 1.0f) + 64.0f : d.length * std::max (d.pitch - 1.0f, 0.0f) + 64.0f;
                voices.push_back ({m, d.pitch, 0.0f, d.length, p.s1});
            }
            // Spread 0 centres every grain: equal power, cos and sin of a quarter turn's half.
            const float theta = 0.5f * 1.57079632679489662f;
            const double gains[2]{std::cos (theta), std::sin (theta)};
            double sum[2]{};
            for (auto& v : voices)
            {
                const double w = hann (v.age, v.length);
                const float t = v.reverse ? v.length - v.age : v.age;
                const float distance = v.start + v.age - t * v.rate;
                // Linear read d back, d = 1 being the sample just written.
                const long k = (long) distance;
                const double f = distance - (float) k;
                const long newer = (long) n + 1 - k;
                for (int ch = 0; ch < 2; ++ch)
                {
                    auto at = [&] (long i) { return i >= 0 ? history[ch][(size_t) i] : 0.0; };
                    sum[ch] += w * (at (newer) + f * (at (newer - 1) - at (newer))) * gains[ch];
                }
                v.age += 1.0f;
            }
            voices.erase (std::remove_if (voices.begin(), voices.end(), [] (const Voice& v) { return v.age >= v.length; }),
                          voices.end());
            for (int ch = 0; ch < 2; ++ch)
                last[ch] = sum[ch] * d.grainGain;
            out.left[n] = (float) last[0];
            out.right[n] = (float) last[1];
        }
        return out;
    }
};

TEST (Grain, GrainsReadWhereTheyShouldAtEveryRate)
{
    struct Case
    {
        const char* name;
        double rate;
        SlotParams p;
        double seconds;
    };
    auto reverse = [] (SlotParams p)
    {
        p.s1 = true;
        return p;
    };
    const Case cases[]{
        // Reverse crystal grains at four times the speed read the furthest back of all.
        {"reverse crystal x4 at 32 kHz", 32000.0, reverse (grainParams (1.0f, 0.5f, 1.0f, 0.0f, 0.6f, 0.0f, 1)), 4.0},
        {"reverse crystal x4 at 64 kHz", 64000.0, reverse (grainParams (1.0f, 0.5f, 1.0f, 0.0f, 0.6f, 0.0f, 1)), 4.0},
        {"reverse crystal x4 at 48 kHz", 48000.0, reverse (grainParams (1.0f, 0.2f, 1.0f, 0.0f, 0.0f, 0.0f, 1)), 3.0},
        {"reverse crystal x3 at 44.1 kHz", 44100.0, reverse (grainParams (0.8f, 0.9f, 0.7f, 0.0f, 0.3f, 0.0f, 1)), 3.0},
        {"forward crystal x2 at 96 kHz", 96000.0, grainParams (1.0f, 0.5f, 0.4f, 0.0f, 0.5f, 0.0f, 1), 2.0},
        {"forward classic down a fifth", 48000.0, grainParams (0.6f, 0.7f, 0.2f, 0.0f, 0.8f, 0.0f, 0), 2.0},
        {"reverse classic an octave up", 48000.0, reverse (grainParams (1.0f, 0.3f, 1.0f, 0.0f, 0.4f, 0.0f, 0)), 2.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int n = (int) (c.seconds * c.rate);
        // Two slow sines: smooth enough that the linear read's single-precision distance and the
        // ring's stored floats stay far below the tolerance.
        Stereo in{vltn::test::sine (n, 110.0, c.rate, 0.4f), {}};
        const auto second = vltn::test::sine (n, 37.0, c.rate, 0.3f);
        for (int i = 0; i < n; ++i)
            in.left[(size_t) i] += second[(size_t) i];
        in.right = in.left;

        auto grain = std::make_unique<Grain>();
        grain->prepare (c.rate);
        const auto out = run (*grain, c.p, in);
        const auto expected = ReferenceGrain::run (c.p, in, c.rate);
        double worst = 0.0;
        int worstAt = -1;
        for (int i = 0; i < n; ++i)
        {
            const double e = std::max (std::abs (out.left[(size_t) i] - expected.left[(size_t) i]),
                                       std::abs (out.right[(size_t) i] - expected.right[(size_t) i]));
            if (e > worst)
                worst = e, worstAt = i;
        }
        EXPECT_LT (worst, 1e-3) << "at sample " << worstAt;
    }
}

TEST (Grain, GrainsKeepTheirLengthWhileTheSizeMoves)
{
    // The size glides every block, so grains of many lengths overlap, each with its own window.
    const double rate = 48000.0;
    const int blockSize = 256, numBlocks = 400;
    std::vector<SlotParams> perBlock;
    for (int b = 0; b < numBlocks; ++b)
    {
        const float size = b < 100 ? 0.3f : (b < 300 ? 0.3f + 0.5f * (float) (b - 100) / 200.0f : 0.8f);
        perBlock.push_back (grainParams (size, 0.8f, b < 200 ? 0.5f : 0.7f, 0.0f, 0.4f, 0.0f));
    }
    const int n = blockSize * numBlocks;
    Stereo in{vltn::test::sine (n, 150.0, rate, 0.5f), {}};
    in.right = in.left;

    auto grain = std::make_unique<Grain>();
    grain->prepare (rate);
    auto out = in;
    for (int b = 0; b < numBlocks; ++b)
    {
        grain->set (perBlock[(size_t) b]);
        grain->process (out.left.data() + b * blockSize, out.right.data() + b * blockSize, blockSize);
    }
    const auto expected = ReferenceGrain::run (perBlock, in, rate, blockSize);
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
        worst = std::max ({worst, (double) std::abs (out.left[(size_t) i] - expected.left[(size_t) i]),
                           (double) std::abs (out.right[(size_t) i] - expected.right[(size_t) i])});
    EXPECT_LT (worst, 1e-3);
}

TEST (Grain, FreezeKeepsGranulatingTheHeldRing)
{
    const double rate = 48000.0;
    const int n = 48000;
    for (bool freeze : {false, true})
    {
        SCOPED_TRACE (freeze ? "frozen" : "running");
        auto grain = std::make_unique<Grain>();
        grain->prepare (rate);
        auto p = grainParams (0.5f, 0.6f, 0.6f, 0.5f, 0.0f, 0.3f);
        run (*grain, p, {vltn::test::noise (n, 8, 0.5f), vltn::test::noise (n, 9, 0.5f)});
        p.s2 = freeze;
        // Silence in: a frozen ring goes on sounding, a running one empties within a second.
        const auto out = run (*grain, p, {std::vector<float> ((size_t) 2 * n, 0.0f), std::vector<float> ((size_t) 2 * n, 0.0f)});
        const double tail = vltn::test::rms (out.left.data(), n, 2 * n);
        if (freeze)
            EXPECT_GT (tail, 0.1);
        else
            EXPECT_EQ (tail, 0.0);
    }
}

TEST (Grain, MixStartsAtItsTargetThenGlides)
{
    auto grain = std::make_unique<Grain>();
    grain->prepare (48000.0);
    auto p = grainParams (0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f);
    const auto d = derive (p, 48000.0);
    ASSERT_GT (d.period, 1300); // no grain sounds in the stretch below

    // Full mix from the first sample: the output is the still silent wet signal, not the dry DC.
    const auto out = run (*grain, p, dc (64));
    EXPECT_EQ (out.left[0], 0.0f);
    EXPECT_EQ (out.left[63], 0.0f);

    // A later change glides per sample with a 20 ms time constant: 1 - mix of the dry DC.
    p.mix = 0.0f;
    grain->set (p);
    auto l = std::vector<float> (1200, 1.0f), r = l;
    grain->process (l.data(), r.data(), 1200);
    for (int i : {0, 99, 959, 1199})
        EXPECT_NEAR (l[(size_t) i], 1.0 - std::exp (-(i + 1) / 960.0), 1e-5) << "sample " << i;
}
} // namespace
