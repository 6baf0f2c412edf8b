#include "effects/fx/MultiFilter.h"

#include "effects/SlotParams.h"
#include "tests/support/Signals.h"
#include "tests/support/EffectRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
using vltn::MultiFilter;
using vltn::SlotParams;

constexpr double rate = 48000.0;

SlotParams filterParams (float cutoff, float resonance, int mode, float mix = 1.0f, float comb = 0.5f)
{
    SlotParams p;
    p.knobs[0] = cutoff;
    p.knobs[1] = resonance;
    p.knobs[2] = comb;
    p.sel = mode;
    p.mix = mix;
    return p;
}

double cutoffHz (float knob) { return std::min (20.0 * std::pow (900.0, (double) knob), 0.45 * rate); }

// The trapezoidal filter has the analogue responses at the prewarped frequency
// w = tan (pi f / rate) / tan (pi fc / rate): 1, s^2, s and s^2 + 1 over s^2 + k s + 1.
double analogueGain (int mode, double frequencyHz, double cornerHz, double k)
{
    const double w = std::tan (M_PI * frequencyHz / rate) / std::tan (M_PI * cornerHz / rate);
    const std::complex<double> s (0.0, w);
    const auto denominator = s * s + k * s + 1.0;
    const std::complex<double> numerators[]{1.0, s * s, s, s * s + 1.0};
    return std::abs (numerators[mode] / denominator);
}

double measuredGain (MultiFilter& filter, const SlotParams& p, double frequencyHz, int n = 48000)
{
    auto l = vltn::test::sine (n, frequencyHz, rate, 0.25f);
    auto r = l;
    const auto in = l;
    vltn::test::runInBlocks (filter, p, l, r, 256);
    EXPECT_EQ (l, r) << "both channels run the same filter";
    return vltn::test::rms (l.data(), n / 2, n) / vltn::test::rms (in.data(), n / 2, n);
}

TEST (MultiFilter, ResponsePerModeMatchesTheStateVariableFilter)
{
    struct Case
    {
        const char* name;
        int mode;
        float resonance;
        double ratio;    // test frequency over the cutoff
        double expected; // 0: from the analogue response
    };
    const Case cases[]{
        {"low-pass at the corner, no resonance", 0, 0.0f, 1.0, 0.5},
        {"low-pass resonance peak", 0, 1.0f, 1.0, 20.0},
        {"high-pass at the corner", 1, 0.0f, 1.0, 0.5},
        {"band-pass at the corner", 2, 0.0f, 1.0, 0.5},
        {"band-pass resonance peak", 2, 1.0f, 1.0, 20.0},
        {"low-pass an octave up", 0, 0.5f, 2.0, 0.0},
        {"high-pass two octaves down", 1, 0.3f, 0.25, 0.0},
        {"notch far below", 3, 0.5f, 0.05, 0.0},
        {"notch far above", 3, 0.5f, 8.0, 0.0},
        {"notch near the corner", 3, 0.9f, 1.1, 0.0},
    };
    const float cutoff = 0.5f; // 600 Hz
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double fc = cutoffHz (cutoff);
        const double k = 2.0 - 1.95 * c.resonance;
        const double expected = c.expected > 0.0 ? c.expected : analogueGain (c.mode, c.ratio * fc, fc, k);
        if (c.expected > 0.0)
        {
            EXPECT_NEAR (analogueGain (c.mode, c.ratio * fc, fc, k), c.expected, 1e-9);
        }
        MultiFilter filter;
        filter.prepare (rate);
        // Relative 0.3 %: the RMS of a sine over a window that holds no whole number of cycles.
        EXPECT_NEAR (measuredGain (filter, filterParams (cutoff, c.resonance, c.mode), c.ratio * fc), expected, 3e-3 * expected);
    }
}

TEST (MultiFilter, NotchRemovesTheCutoffAndPassesTheRest)
{
    MultiFilter filter;
    filter.prepare (rate);
    const float cutoff = 0.7f;
    EXPECT_LT (measuredGain (filter, filterParams (cutoff, 0.2f, 3), cutoffHz (cutoff)), 2e-3);
    filter.reset();
    EXPECT_NEAR (measuredGain (filter, filterParams (cutoff, 0.2f, 3), 30.0), 1.0, 5e-3);
}

TEST (MultiFilter, CombImpulseResponseEchoesAtItsDelay)
{
    struct Case
    {
        float comb, resonance;
        int sel;
        int delay;
    };
    const Case cases[]{
        {1.0f, 0.0f, 4, 24}, // 2 kHz
        {1.0f, 1.0f, 4, 24},
        {0.0f, 0.5f, 4, 1920}, // 20 Hz would want 2400 samples: held to 40 ms
        {1.0f, 0.5f, 9, 24},   // beyond the table: still the comb
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "comb " << c.comb << " resonance " << c.resonance << " sel " << c.sel);
        const double fb = 0.55 * c.resonance + 0.4;
        const int n = 4 * c.delay + 10;
        MultiFilter filter;
        filter.prepare (rate);
        filter.set (filterParams (0.5f, c.resonance, c.sel, 1.0f, c.comb));
        auto l = vltn::test::impulse (n), r = vltn::test::impulse (n);
        filter.process (l.data(), r.data(), n);

        // At full mix the output is x + h: the impulse, then echoes at the delay, each taking
        // the feedback once more; a read at a whole delay gives back the stored sample exactly.
        std::vector<float> expected ((size_t) n, 0.0f);
        expected[0] = 1.0f;
        expected[(size_t) c.delay] = 1.0f;
        expected[(size_t) (2 * c.delay)] = (float) fb;
        expected[(size_t) (3 * c.delay)] = (float) (fb * fb);
        expected[(size_t) (4 * c.delay)] = (float) (fb * fb * fb);
        for (int i = 0; i < n; ++i)
        {
            EXPECT_NEAR (l[(size_t) i], expected[(size_t) i], 1e-6f) << "sample " << i;
            EXPECT_EQ (l[(size_t) i], r[(size_t) i]);
        }
    }
}

TEST (MultiFilter, ModeChangesKeepTheStates)
{
    // Switching from low-pass to comb and back leaves the integrators as they were, so the filter
    // continues where it stopped; the comb block does not disturb them.
    const int n = 512;
    MultiFilter switched, steady;
    switched.prepare (rate);
    steady.prepare (rate);
    auto run = [] (MultiFilter& f, const SlotParams& p, unsigned seed)
    {
        auto l = vltn::test::noise (n, seed), r = vltn::test::noise (n, seed + 1);
        f.set (p);
        f.process (l.data(), r.data(), n);
        return l;
    };
    run (switched, filterParams (0.4f, 0.6f, 0), 1);
    run (steady, filterParams (0.4f, 0.6f, 0), 1);
    run (switched, filterParams (0.4f, 0.6f, 4), 3);
    // The steady filter never saw the comb block, so its states are what switched kept.
    EXPECT_EQ (run (switched, filterParams (0.4f, 0.6f, 0), 5), run (steady, filterParams (0.4f, 0.6f, 0), 5));
}
} // namespace
