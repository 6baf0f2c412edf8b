#include "effects/fx/BitCrusher.h"

#include "effects/SlotParams.h"
#include "tests/support/EffectRun.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace vltn
{
namespace
{
constexpr double rate = 48000.0;

/** The digital character with no noise, no wow and unit drive: only the quantiser and the hold. */
SlotParams plainParams (float bits = 0.0f, float hold = 0.0f)
{
    SlotParams p;
    p.knobs[0] = bits;
    p.knobs[1] = hold;
    p.knobs[2] = 0.0f;
    p.knobs[3] = 1.0f;
    p.knobs[4] = 0.0f;
    p.knobs[5] = 0.0f;
    p.sel = BitCrusher::digital;
    p.mix = 1.0f;
    return p;
}

// In single precision like the effect: a double tanh would round differently at a step's midpoint.
float quantised (float x, float levels) { return std::round (std::tanh (x) * levels) / levels; }

/** Runs both channels with the same input, blocks of 480, with the settings from settingsAt(sample). */
template <typename Settings>
std::vector<float> run (BitCrusher& b, std::vector<float> x, Settings settingsAt)
{
    auto r = x;
    for (size_t at = 0; at < x.size(); at += 480)
    {
        const int n = (int) std::min<size_t> (480, x.size() - at);
        b.set (settingsAt (at));
        b.process (x.data() + at, r.data() + at, n);
    }
    return x;
}

std::vector<float> run (const SlotParams& p, const std::vector<float>& x) { return test::runFresh<BitCrusher> (p, rate, x, 480); }

TEST (BitCrusher, QuantisesTanhOfTheDrivenInput)
{
    struct Case
    {
        float bits, drive;
    };
    for (const auto c : {Case{0.0f, 0.0f}, Case{0.5f, 0.0f}, Case{1.0f, 0.0f}, Case{1.0f, 1.0f}})
    {
        SCOPED_TRACE (testing::Message() << "bits knob " << c.bits << " drive knob " << c.drive);
        const float levels = 0.5f * std::pow (2.0f, 16.0f - 8.0f * c.bits); // 2^bits steps over -1..1
        const float drive = 1.0f + 0.6f * c.drive;
        auto p = plainParams (c.bits);
        p.knobs[5] = c.drive;
        const auto in = test::noise (4000, 31, 1.5f);
        const auto out = run (p, in);
        // One step is at least 1/128; a millionth is float rounding of the final division.
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR (out[i], quantised (in[i] * drive, levels) / drive, 1e-6) << i;
    }
}

TEST (BitCrusher, HoldsForAFractionalNumberOfSamples)
{
    // A hold length L takes a new value at sample i exactly when floor((i + 1) / L) steps up.
    struct Case
    {
        float b;
        double length;
    };
    for (const auto c : {Case{0.0f, 1.0}, Case{0.5f, 1.75}, Case{0.75f, 3.53125}})
    {
        SCOPED_TRACE (c.length);
        std::vector<float> ramp (400);
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = 0.001f * (float) i;
        const auto out = run (plainParams (0.0f, c.b), ramp);

        float held = 0.0f;
        for (size_t i = 0; i < ramp.size(); ++i)
        {
            if (std::floor ((double) (i + 1) / c.length) > std::floor ((double) i / c.length))
                held = quantised (ramp[i], 32768.0f);
            ASSERT_NEAR (out[i], held, 1e-7) << i;
        }
    }
}

TEST (BitCrusher, HoldOfTwoAndAHalfAlternatesTwoAndThree)
{
    auto p = plainParams (0.0f, std::cbrt (0.25f));
    std::vector<float> ramp (200);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.001f * (float) i;
    const auto out = run (p, ramp);
    std::vector<int> changes;
    for (size_t i = 1; i < out.size(); ++i)
        if (out[i] != out[i - 1])
            changes.push_back ((int) i);
    ASSERT_GT (changes.size(), 40u);
    for (size_t k = 2; k < changes.size(); ++k)
    {
        const int a = changes[k - 1] - changes[k - 2], b = changes[k] - changes[k - 1];
        ASSERT_TRUE ((a == 2 && b == 3) || (a == 3 && b == 2)) << "intervals " << a << ", " << b;
    }
}

TEST (BitCrusherWow, DepthReachesZeroAndTheDelayLeaves)
{
    // Wow for half a second, then off: after the depth has decayed the output is the straight
    // quantised input again, not a 12 ms late copy of it.
    const auto in = test::sine (3 * 48000, 440.0, rate, 0.5f);
    BitCrusher b;
    b.prepare (rate);
    const auto out = run (b, in,
                          [] (size_t at)
                          {
                              auto p = plainParams();
                              p.knobs[4] = at < 24000 ? 1.0f : 0.0f;
                              return p;
                          });
    for (size_t i = 2 * 48000; i < in.size(); ++i)
        ASSERT_EQ (out[i], quantised (in[i], 32768.0f)) << i;
    // While the wow was on the output lagged far behind the input.
    EXPECT_GT (std::abs (out[20000] - quantised (in[20000], 32768.0f)), 0.05f);
}

TEST (BitCrusherWow, SwitchingTheDelayInAndOutDoesNotJump)
{
    // A 500 Hz sine moves at most 0.5 * 2 pi * 500 / 48000 = 0.033 per sample; the base delay is
    // 12 ms, so a hard switch would step by up to a full amplitude. Wow is on from 0.2 s to 1.6 s
    // (past a full turn of the 1.1 Hz wobble, where its phase wraps) and in the tape character.
    const auto in = test::sine (3 * 48000, 500.0, rate, 0.5f);
    for (int character : {(int) BitCrusher::digital, (int) BitCrusher::tape})
    {
        SCOPED_TRACE (character);
        BitCrusher b;
        b.prepare (rate);
        const auto out = run (b, in,
                              [character] (size_t at)
                              {
                                  auto p = plainParams();
                                  p.sel = character;
                                  p.knobs[4] = at >= 9600 && at < 76800 ? 1.0f : 0.0f;
                                  return p;
                              });
        float largestStep = 0.0f;
        for (size_t i = 1; i < out.size(); ++i)
            largestStep = std::max (largestStep, std::abs (out[i] - out[i - 1]));
        // The wobble's pitch swing and the crossfade add a few per cent to the sine's own slope.
        EXPECT_LT (largestStep, 0.045f);
        EXPECT_GT (largestStep, 0.025f);
    }
}

TEST (BitCrusherWow, SteadyWowIsSmooth)
{
    // A 500 Hz sine of 0.5 bends by 0.5 (2 pi 500 / 48000)^2 = 0.0021 per sample at most; the wobble
    // changes the pitch by a few per cent. Any flutter between the straight and the delayed signal
    // would show as a much larger second difference.
    const auto in = test::sine (72000, 500.0, rate, 0.5f);
    auto p = plainParams();
    p.knobs[4] = 1.0f;
    const auto out = run (p, in);
    float largestBend = 0.0f;
    for (size_t i = 1200; i < out.size(); ++i) // past the 12 ms of silence that the empty ring gives
        largestBend = std::max (largestBend, std::abs (out[i] - 2.0f * out[i - 1] + out[i - 2]));
    EXPECT_LT (largestBend, 0.0025f);
}

TEST (BitCrusher, NoiseFollowsTheInputLevel)
{
    auto p = plainParams();
    p.sel = BitCrusher::tape;
    p.knobs[2] = 1.0f;
    BitCrusher b;
    b.prepare (rate);
    auto loud = test::sine (9600, 300.0, rate, 0.5f);
    const auto noisy = run (b, loud, [&] (size_t) { return p; });

    auto quietRef = plainParams();
    quietRef.sel = BitCrusher::tape;
    const auto clean = run (quietRef, loud);
    double difference = 0.0;
    for (size_t i = 4800; i < loud.size(); ++i)
        difference = std::max (difference, (double) std::abs (noisy[i] - clean[i]));
    EXPECT_GT (difference, 0.03); // noise amplitude 0.08 at full scale, through the low cut

    // Silence in: once the follower has decayed (0.001 per sample) no noise comes out.
    const auto silent = run (b, std::vector<float> (48000, 0.0f), [&] (size_t) { return p; });
    EXPECT_LT (test::peak (silent.data() + 40000, 8000), 1e-5f);
}

TEST (BitCrusher, ToneLowPassesAllButTheDigitalCharacter)
{
    // Knob D at 0: a one-pole low-pass at 800 Hz, |H| = c / |1 - (1 - c) e^-jw| at 5 kHz.
    const double c = 1.0 - std::exp (-2.0 * M_PI * 800.0 / rate);
    const double w = 2.0 * M_PI * 5000.0 / rate;
    const double expectedDb = 20.0 * std::log10 (c / std::abs (std::complex<double> (1.0) - (1.0 - c) * std::polar (1.0, -w)));
    const auto in = test::sine (48000, 5000.0, rate, 0.1f);
    for (int character : {(int) BitCrusher::sample, (int) BitCrusher::digital})
    {
        auto p = plainParams();
        p.sel = character;
        p.knobs[3] = 0.0f;
        const double gainDb = test::rmsDbSettled (run (p, in)) - test::rmsDbSettled (in);
        // At 0.1 tanh stays within 0.03 dB of linear.
        EXPECT_NEAR (gainDb, character == BitCrusher::digital ? 0.0 : expectedDb, 0.1) << character;
    }
}

TEST (BitCrusher, TapeCharacterCutsTheLowEnd)
{
    auto p = plainParams();
    p.sel = BitCrusher::tape;
    const auto low = test::sine (96000, 15.0, rate, 0.3f);
    const auto mid = test::sine (96000, 1000.0, rate, 0.3f);
    // A 60 Hz one-pole high-pass: 15 Hz loses about 12 dB, 1 kHz almost nothing.
    EXPECT_LT (test::rmsDbSettled (run (p, low)) - test::rmsDbSettled (low), -10.0);
    EXPECT_NEAR (test::rmsDbSettled (run (p, mid)) - test::rmsDbSettled (mid), 0.0, 0.5);
}
} // namespace
} // namespace vltn
