#include "effects/fx/ParamEQ.h"

#include "effects/SlotParams.h"
#include "tests/support/Signals.h"
#include "tests/support/EffectRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace
{
using vltn::ParamEQ;
using vltn::SlotParams;

// Knobs: A low freq, B low gain, C mid freq, D mid gain, E high freq, F high gain.
SlotParams eqParams (std::array<float, 6> knobs, float mix = 1.0f)
{
    SlotParams p;
    for (int i = 0; i < 6; ++i)
        p.knobs[i] = knobs[(size_t) i];
    p.mix = mix;
    return p;
}

// The three cookbook sections in double precision and their cascade's gain at one frequency.
struct Section
{
    double b0, b1, b2, a0, a1, a2;

    std::complex<double> at (std::complex<double> zInv) const
    {
        return (b0 + zInv * (b1 + zInv * b2)) / (a0 + zInv * (a1 + zInv * a2));
    }
};

Section cookbook (int kind, double f, double q, double gainDb, double rate)
{
    f = std::clamp (f, 10.0, 0.45 * rate);
    const double w = 2.0 * M_PI * f / rate, s = std::sin (w), c = std::cos (w);
    const double A = std::pow (10.0, gainDb / 40.0), alpha = s / (2.0 * q), r = 2.0 * std::sqrt (A) * alpha;
    switch (kind)
    {
        case 0: // low shelf
            return {A * ((A + 1) - (A - 1) * c + r), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - r),
                    (A + 1) + (A - 1) * c + r,       -2 * ((A - 1) + (A + 1) * c),    (A + 1) + (A - 1) * c - r};
        case 1: // peak
            return {1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A};
        default: // high shelf
            return {A * ((A + 1) + (A - 1) * c + r), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - r),
                    (A + 1) - (A - 1) * c + r,       2 * ((A - 1) - (A + 1) * c),      (A + 1) - (A - 1) * c - r};
    }
}

double expectedGain (const std::array<float, 6>& k, double frequencyHz, double rate)
{
    const auto zInv = std::polar (1.0, -2.0 * M_PI * frequencyHz / rate);
    const auto low = cookbook (0, 30.0 * std::pow (16.666666, (double) k[0]), 0.707, (k[1] - 0.5) * 30.0, rate);
    const auto mid = cookbook (1, 200.0 * std::pow (30.0, (double) k[2]), 1.2, (k[3] - 0.5) * 30.0, rate);
    const auto high = cookbook (2, 1500.0 * std::pow (10.666667, (double) k[4]), 0.707, (k[5] - 0.5) * 30.0, rate);
    return std::abs (low.at (zInv) * mid.at (zInv) * high.at (zInv));
}

// Gain of a sine over samples [from, to), run in blocks of 64 with set before each.
double measuredGain (ParamEQ& eq, const SlotParams& p, double frequencyHz, double rate, int from, int to)
{
    auto l = vltn::test::sine (to, frequencyHz, rate, 0.1f);
    auto r = l;
    const auto in = l;
    vltn::test::runInBlocks (eq, p, l, r, 64);
    EXPECT_EQ (l, r);
    return vltn::test::rms (l.data(), from, to) / vltn::test::rms (in.data(), from, to);
}

double midHz (float knob) { return 200.0 * std::pow (30.0, (double) knob); }

TEST (ParamEQ, ZeroGainIsFlatBitForBit)
{
    // Gain knobs at 0.5: every section has A = 1, so its numerator equals its denominator and
    // the samples pass unchanged, whatever the corners.
    for (const auto& freqs :
         {std::array<float, 3>{0.0f, 0.0f, 0.0f}, std::array<float, 3>{0.3f, 0.6f, 0.9f}, std::array<float, 3>{1.0f, 1.0f, 1.0f}})
        for (float mix : {1.0f, 0.5f})
        {
            SCOPED_TRACE (testing::Message()
                          << "frequencies " << freqs[0] << " " << freqs[1] << " " << freqs[2] << " mix " << mix);
            ParamEQ eq;
            eq.prepare (44100.0);
            const auto p = eqParams ({freqs[0], 0.5f, freqs[1], 0.5f, freqs[2], 0.5f}, mix);
            auto l = vltn::test::noise (4096, 9), r = vltn::test::noise (4096, 10);
            const auto inL = l, inR = r;
            for (int at = 0; at < 4096; at += 512)
            {
                eq.set (p);
                eq.process (l.data() + at, r.data() + at, 512);
            }
            EXPECT_EQ (l, inL);
            EXPECT_EQ (r, inR);
        }
}

TEST (ParamEQ, BandsMatchTheCookbookSections)
{
    struct Case
    {
        const char* name;
        std::array<float, 6> knobs;
        double frequencyHz;
        double plateauDb; // beside the cookbook figure, the band's nominal gain where it applies
    };
    const Case cases[]{
        {"peak +15 dB at its centre", {0.5f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f}, midHz (0.5f), 15.0},
        {"peak -15 dB at its centre", {0.5f, 0.5f, 0.2f, 0.0f, 0.5f, 0.5f}, midHz (0.2f), -15.0},
        {"low shelf -15 dB on its plateau", {1.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f}, 15.0, -15.0},
        {"high shelf +15 dB on its plateau", {0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 1.0f}, 18000.0, 15.0},
        {"all three bands", {0.3f, 0.8f, 0.6f, 0.25f, 0.4f, 0.65f}, 700.0, 99.0},
        {"all three bands, high", {0.3f, 0.8f, 0.6f, 0.25f, 0.4f, 0.65f}, 9000.0, 99.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double expected = expectedGain (c.knobs, c.frequencyHz, 48000.0);
        if (c.plateauDb < 50.0)
        {
            EXPECT_NEAR (20.0 * std::log10 (expected), c.plateauDb, 0.3);
        }
        ParamEQ eq;
        eq.prepare (48000.0);
        // Relative 0.5 %: single-precision coefficients, and a sine's RMS over no whole number of cycles.
        EXPECT_NEAR (measuredGain (eq, eqParams (c.knobs), c.frequencyHz, 48000.0, 24000, 48000), expected, 5e-3 * expected);
    }
}

TEST (ParamEQ, PeakHasItsGainFromTheFirstBlock)
{
    // The first set places the smoothing at its targets: the gain is right within the first
    // 30 ms, where a glide from the middle would still be far from it.
    const std::array<float, 6> knobs{0.5f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f};
    ParamEQ eq;
    eq.prepare (48000.0);
    const double expected = std::pow (10.0, 15.0 / 20.0);
    EXPECT_NEAR (measuredGain (eq, eqParams (knobs), midHz (0.5f), 48000.0, 480, 1440), expected, 0.01 * expected);
}

TEST (ParamEQ, LaterJumpsGlide)
{
    const std::array<float, 6> flat{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    const std::array<float, 6> boost{0.5f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f};
    ParamEQ eq;
    eq.prepare (48000.0);
    measuredGain (eq, eqParams (flat), midHz (0.5f), 48000.0, 0, 4800);
    // Five to ten blocks after the jump the gain is on its way (+3 to +5.4 dB): well above flat,
    // well below +15 dB.
    const double early = measuredGain (eq, eqParams (boost), midHz (0.5f), 48000.0, 320, 640);
    EXPECT_GT (early, 1.2);
    EXPECT_LT (early, 2.5);
    const double late = measuredGain (eq, eqParams (boost), midHz (0.5f), 48000.0, 9600, 19200);
    EXPECT_NEAR (late, std::pow (10.0, 0.75), 0.01 * std::pow (10.0, 0.75));
}

TEST (ParamEQ, RateChangeRecomputesTheCornersWithoutAKnobMoving)
{
    const std::array<float, 6> knobs{0.5f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f};
    ParamEQ eq;
    eq.prepare (48000.0);
    measuredGain (eq, eqParams (knobs), midHz (0.5f), 48000.0, 0, 9600);
    for (double newRate : {96000.0, 32000.0})
    {
        SCOPED_TRACE (newRate);
        eq.prepare (newRate);
        const double expected = expectedGain (knobs, midHz (0.5f), newRate);
        EXPECT_NEAR (20.0 * std::log10 (expected), 15.0, 0.01);
        EXPECT_NEAR (measuredGain (eq, eqParams (knobs), midHz (0.5f), newRate, (int) newRate / 2, (int) newRate), expected,
                     5e-3 * expected);
    }
}

TEST (ParamEQ, HighShelfIsHeldBelowTheTopOfTheBand)
{
    // At 32 kHz a high shelf asked for 16 kHz sits at 14.4 kHz: the cookbook figure at that corner.
    const std::array<float, 6> knobs{0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.0f};
    ParamEQ eq;
    eq.prepare (32000.0);
    const double expected = expectedGain (knobs, 12000.0, 32000.0);
    EXPECT_NEAR (measuredGain (eq, eqParams (knobs), 12000.0, 32000.0, 16000, 32000), expected, 5e-3 * expected);
}
} // namespace
