#include "effects/fx/StereoPan.h"

#include "effects/SlotParams.h"
#include "tests/support/Signals.h"
#include "tests/support/EffectRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using vltn::SlotParams;
using vltn::StereoPan;

constexpr double rate = 48000.0;

SlotParams panParams (float amount, float mix)
{
    SlotParams p;
    p.knobs[0] = 0.5f;
    p.knobs[1] = amount;
    p.mix = mix;
    return p;
}

struct Gains
{
    std::vector<float> left, right;
};

// Runs a unit DC through both channels, so each output sample is that channel's gain.
Gains runGains (StereoPan& pan, const SlotParams& p, int n, int block = 256)
{
    Gains g{std::vector<float> ((size_t) n, 1.0f), std::vector<float> ((size_t) n, 1.0f)};
    vltn::test::runInBlocks (pan, p, g.left, g.right, block);
    return g;
}

// Sample indices where the right gain rises through the left one: phase 0 of each sweep.
std::vector<int> sweepStarts (const Gains& g)
{
    std::vector<int> starts;
    for (size_t i = 1; i < g.left.size(); ++i)
        if (g.right[i - 1] - g.left[i - 1] <= 0.0f && g.right[i] - g.left[i] > 0.0f)
            starts.push_back ((int) i);
    return starts;
}

// The phase is a float: each step rounds by up to half a unit of the phase's last place (2^-25
// above 0.5), so a cycle of P steps of 1/P can stretch or shrink by up to P * 2^-25 of itself.
double periodTolerance (double periodSamples) { return 1.0 + periodSamples * periodSamples * std::ldexp (1.0, -25); }

TEST (StereoPan, GainsFollowTheEqualPowerLawWithTheCentreScale)
{
    struct Case
    {
        float amount, mix;
    };
    for (const Case c : {Case{1.0f, 1.0f}, Case{1.0f, 0.5f}, Case{0.5f, 1.0f}, Case{0.25f, 0.3f}})
    {
        SCOPED_TRACE (testing::Message() << "amount " << c.amount << " mix " << c.mix);
        StereoPan pan;
        pan.prepare (rate);
        auto p = panParams (c.amount, c.mix);
        p.s1 = true;
        p.sel = 4; // one beat: 2 Hz at 120 beats per minute
        const auto g = runGains (pan, p, 30000);

        const double dry = 1.0 - c.mix;
        const double scale = 1.414 * c.mix;
        // Each wet gain is the dry part plus 1.414 mix times cos or sin of one angle, so their
        // squares sum to (1.414 mix)^2 at every sample, whatever the phase.
        double worst = 0.0;
        for (size_t i = 0; i < g.left.size(); ++i)
        {
            const double wl = g.left[i] - dry, wr = g.right[i] - dry;
            worst = std::max (worst, std::abs (std::sqrt (wl * wl + wr * wr) - scale));
        }
        EXPECT_LT (worst, 2e-6 * scale + 1e-6);

        // Extremes: theta = (0.5 +- 0.5 amount) pi/2; sampled 24000 times a cycle, the closest
        // sample sits within 1e-8 of the extreme of a cosine.
        const double quarter = M_PI / 2.0;
        const double highest = dry + scale * std::sin ((0.5 + 0.5 * c.amount) * quarter);
        const double lowest = dry + scale * std::cos ((0.5 + 0.5 * c.amount) * quarter);
        EXPECT_NEAR (*std::max_element (g.right.begin(), g.right.end()), highest, 1e-5);
        EXPECT_NEAR (*std::min_element (g.left.begin(), g.left.end()), lowest, 1e-5);
        EXPECT_NEAR (*std::max_element (g.left.begin(), g.left.end()), highest, 1e-5);
        EXPECT_NEAR (*std::min_element (g.right.begin(), g.right.end()), lowest, 1e-5);
    }
}

TEST (StereoPan, FullAmountSilencesEachChannelOncePerCycleAtFullMix)
{
    StereoPan pan;
    pan.prepare (rate);
    auto p = panParams (1.0f, 1.0f);
    p.s1 = true;
    p.sel = 4;
    const auto g = runGains (pan, p, 24000);
    // Phase 0.25 is the right extreme (sample 6000), 0.75 the left one (sample 18000).
    EXPECT_NEAR (g.left[5999], 0.0f, 1e-4f);
    EXPECT_NEAR (g.right[5999], 1.414f, 1e-4f);
    EXPECT_NEAR (g.right[17999], 0.0f, 1e-4f);
    EXPECT_NEAR (g.left[17999], 1.414f, 1e-4f);
    // The first sample sits next to the centre, just under unity: 1.414 * 0.7071.
    EXPECT_NEAR (g.left[0], 1.414 * std::sqrt (0.5), 1e-3);
}

TEST (StereoPan, SyncedPeriodIsOneDivision)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double bpm;
        int sel;
        double periodSamples;
    };
    const Case cases[]{
        {120.0, 4, 24000.0},                        // one beat at 120: 2 Hz
        {90.0, 2, 16000.0},                         // an eighth at 90: 3 Hz
        {120.0, 12, 96000.0},                       // beyond the table: the whole note
        {120.0, -1, 6000.0},                        // below it: the sixteenth
        {140.0, 1, 48000.0 * 0.375 * 60.0 / 140.0}, // a dotted sixteenth
        {nan, 4, 24000.0},                          // a tempo that cannot be used counts as 120
        {inf, 4, 24000.0},
        {0.0, 4, 24000.0},
        {-60.0, 4, 24000.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "bpm " << c.bpm << " sel " << c.sel);
        StereoPan pan;
        pan.prepare (rate);
        auto p = panParams (1.0f, 1.0f);
        p.s1 = true;
        p.sel = c.sel;
        p.bpm = c.bpm;
        p.knobs[0] = 0.9f; // the free rate must not count while synced
        const auto starts = sweepStarts (runGains (pan, p, (int) (3.5 * c.periodSamples)));
        ASSERT_GE (starts.size(), 3u);
        for (size_t i = 1; i < starts.size(); ++i)
            EXPECT_NEAR (starts[i] - starts[i - 1], c.periodSamples, periodTolerance (c.periodSamples));
    }
}

TEST (StereoPan, FreeRateSpansItsRange)
{
    for (const auto& [knob, hz] : {std::pair{0.0f, 0.05}, std::pair{1.0f, 12.0}, std::pair{0.5f, 0.05 * std::sqrt (240.0)}})
    {
        SCOPED_TRACE (knob);
        StereoPan pan;
        pan.prepare (rate);
        auto p = panParams (1.0f, 1.0f);
        p.knobs[0] = knob;
        const double period = rate / hz;
        const auto starts = sweepStarts (runGains (pan, p, (int) (2.5 * period)));
        ASSERT_GE (starts.size(), 2u);
        EXPECT_NEAR (starts[1] - starts[0], period, periodTolerance (period));
    }
}

// The mix at the threshold is the contract's case; the amount is this effect's own threshold.
TEST (StereoPan, AmountBelowThresholdPassesThroughAndHoldsThePhase)
{
    // The block is untouched and the sweep does not move, so the next block matches a fresh
    // instance sample for sample.
    StereoPan held, fresh;
    held.prepare (rate);
    fresh.prepare (rate);
    auto l = vltn::test::noise (4096, 5), r = vltn::test::noise (4096, 6);
    const auto inL = l, inR = r;
    held.set (panParams (0.0001f, 1.0f));
    held.process (l.data(), r.data(), 4096);
    EXPECT_EQ (l, inL);
    EXPECT_EQ (r, inR);

    const auto loud = panParams (1.0f, 1.0f);
    auto fl = l, fr = r;
    held.set (loud);
    held.process (l.data(), r.data(), 4096);
    fresh.set (loud);
    fresh.process (fl.data(), fr.data(), 4096);
    EXPECT_EQ (l, fl);
    EXPECT_EQ (r, fr);
}

TEST (StereoPan, BlockSplitsDoNotChangeTheOutput)
{
    StereoPan whole, split;
    whole.prepare (rate);
    split.prepare (rate);
    const auto p = panParams (0.8f, 0.7f);
    auto l = vltn::test::noise (3000, 1), r = vltn::test::noise (3000, 2);
    auto sl = l, sr = r;
    whole.set (p);
    whole.process (l.data(), r.data(), 3000);
    for (int at = 0, len = 1; at < 3000; at += len, len = len * 2 + 1)
    {
        split.set (p);
        split.process (sl.data() + at, sr.data() + at, std::min (len, 3000 - at));
    }
    EXPECT_EQ (l, sl);
    EXPECT_EQ (r, sr);
}
} // namespace
