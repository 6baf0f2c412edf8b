#include "effects/fx/Phaser.h"

#include "effects/SlotParams.h"
#include "tests/support/Signals.h"
#include "tests/support/EffectRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
using vltn::Phaser;
using vltn::SlotParams;

constexpr double rate = 48000.0;
constexpr int poles[]{2, 4, 6, 8, 12};

// Knobs: A rate, B feedback, C centre, D sweep, E spread; sel picks the poles.
SlotParams phaserParams (float feedback, float centre, float amount, int sel, float mix)
{
    SlotParams p;
    p.knobs[0] = 0.3f;
    p.knobs[1] = feedback;
    p.knobs[2] = centre;
    p.knobs[3] = amount;
    p.knobs[4] = 0.0f;
    p.sel = sel;
    p.mix = mix;
    return p;
}

double centreHz (float knob) { return 100.0 * std::pow (60.0, (double) knob); }

// Steady gain of the static phaser (no sweep, no feedback): dry (1 - mix/2) plus mix times the
// chain of first-order allpasses (a + z^-1) / (1 + a z^-1), a = (g - 1) / (g + 1).
double staticGain (double frequencyHz, double cornerHz, int stages, double mix)
{
    const double g = std::tan (M_PI * cornerHz / rate);
    const double a = (g - 1.0) / (g + 1.0);
    const auto zInv = std::polar (1.0, -2.0 * M_PI * frequencyHz / rate);
    const auto chain = std::pow ((a + zInv) / (1.0 + a * zInv), stages);
    return std::abs ((1.0 - 0.5 * mix) + mix * chain);
}

// Ratio of the output's RMS to the input's over the settled second half.
double measuredGain (Phaser& phaser, const SlotParams& p, double frequencyHz, int n = 48000)
{
    auto l = vltn::test::sine (n, frequencyHz, rate, 0.5f);
    auto r = l;
    const auto in = l;
    vltn::test::runInBlocks (phaser, p, l, r, 512);
    return vltn::test::rms (l.data(), n / 2, n) / vltn::test::rms (in.data(), n / 2, n);
}

TEST (Phaser, StaticGainMatchesTheAllpassChain)
{
    struct Case
    {
        int sel;
        float centre;
        double frequencyHz; // 0 means the centre itself
        float mix;
    };
    const Case cases[]{
        {0, 0.5f, 0.0, 1.0f},                            // two stages at the centre: -180 degrees, 1 - 1.5 mix = -0.5
        {0, 0.5f, 0.0, 0.5f},   {1, 0.5f, 0.0, 1.0f},    // four stages at the centre: -360 degrees, 1 + mix/2
        {0, 1.0f, 30.0, 1.0f},                           // far below the corner the chain passes: 1 + mix/2
        {4, 1.0f, 30.0, 0.7f},  {2, 0.2f, 3000.0, 1.0f}, // six stages above the corner
        {3, 0.7f, 500.0, 0.4f},
    };
    for (const auto& c : cases)
    {
        const double corner = centreHz (c.centre);
        const double f = c.frequencyHz > 0.0 ? c.frequencyHz : corner;
        SCOPED_TRACE (testing::Message() << "poles " << poles[c.sel] << " at " << f << " Hz, mix " << c.mix);
        Phaser phaser;
        phaser.prepare (rate);
        const double expected = staticGain (f, corner, poles[c.sel], c.mix);
        // Relative 0.2 %: the RMS of a sampled sine over a half second that holds no whole
        // number of its cycles.
        EXPECT_NEAR (measuredGain (phaser, phaserParams (0.0f, c.centre, 0.0f, c.sel, c.mix), f), expected, 2e-3 * expected);
    }
    EXPECT_NEAR (staticGain (centreHz (0.5f), centreHz (0.5f), 2, 1.0), 0.5, 1e-9);
    EXPECT_NEAR (staticGain (30.0, centreHz (1.0f), 2, 1.0), 1.5, 1e-3);
}

TEST (Phaser, TwoStagesNullTheCentreAtTwoThirdsMix)
{
    // At the centre two stages turn the wet signal over: dry (1 - mix/2) - wet mix vanishes at 2/3.
    Phaser phaser;
    phaser.prepare (rate);
    const float c = 0.4f;
    EXPECT_LT (measuredGain (phaser, phaserParams (0.0f, c, 0.0f, 0, 2.0f / 3.0f), centreHz (c)), 1e-3);
    Phaser other;
    other.prepare (rate);
    EXPECT_GT (measuredGain (other, phaserParams (0.0f, c, 0.0f, 0, 2.0f / 3.0f), 2.0 * centreHz (c)), 0.1);
}

// The phaser step by step in double precision, a plain reading of its definition. The phase is
// a float, as in the effect, so both sweep through the same points.
struct ReferencePhaser
{
    float phase = 0.0f;
    double state[2][12]{};
    double last[2]{};

    void run (std::vector<float>& left, std::vector<float>& right, const SlotParams& p)
    {
        const float step = (float) (0.02 * std::pow (400.0, (double) p.knobs[0]) / rate);
        const double feedback = 0.95 * p.knobs[1];
        const double centre = 100.0 * std::pow (60.0, (double) p.knobs[2]);
        const double amount = p.knobs[3];
        const double spread = 0.5 * p.knobs[4];
        const int stages = poles[std::clamp (p.sel, 0, 4)];
        for (size_t i = 0; i < left.size(); ++i)
        {
            phase += step;
            if (phase >= 1.0f)
                phase -= 1.0f;
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& x = ch == 0 ? left[i] : right[i];
                const double lfo = std::sin (2.0 * M_PI * ((double) phase + (ch == 0 ? 0.0 : spread)));
                const double f = std::clamp (centre * std::pow (2.0, 2.0 * amount * lfo), 20.0, 0.45 * rate);
                const double g = std::tan (M_PI * f / rate);
                const double a = (g - 1.0) / (g + 1.0);
                double s = x + feedback * last[ch];
                for (int k = 0; k < stages; ++k)
                {
                    const double y = a * s + state[ch][k];
                    state[ch][k] = s - a * y;
                    s = y;
                }
                last[ch] = s;
                x = (float) (x * (1.0 - 0.5 * p.mix) + s * p.mix);
            }
        }
    }
};

TEST (Phaser, SweepFeedbackAndSpreadFollowTheReference)
{
    struct Case
    {
        float rateKnob, feedback, centre, amount, spread;
        int sel;
        float mix;
    };
    const Case cases[]{
        {0.6f, 0.5f, 0.5f, 1.0f, 0.0f, 1, 1.0f},
        {0.8f, 0.9f, 0.3f, 0.6f, 1.0f, 4, 0.6f}, // right in opposite phase
        {0.2f, 0.0f, 0.0f, 1.0f, 0.5f, 0, 0.8f}, // sweep down to 25 Hz
        {1.0f, 0.3f, 1.0f, 0.4f, 0.3f, 2, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "poles " << poles[c.sel] << " feedback " << c.feedback << " spread " << c.spread);
        auto p = phaserParams (c.feedback, c.centre, c.amount, c.sel, c.mix);
        p.knobs[0] = c.rateKnob;
        p.knobs[4] = c.spread;
        Phaser phaser;
        phaser.prepare (rate);
        ReferencePhaser reference;
        const int n = 24000;
        auto l = vltn::test::noise (n, 41, 0.5f), r = vltn::test::noise (n, 42, 0.5f);
        auto refL = l, refR = r;
        vltn::test::runInBlocks (phaser, p, l, r, 480);
        reference.run (refL, refR, p);
        float worst = 0.0f;
        for (int i = 0; i < n; ++i)
            worst = std::max ({worst, std::abs (l[(size_t) i] - refL[(size_t) i]), std::abs (r[(size_t) i] - refR[(size_t) i])});
        // Single precision against double through up to twelve stages and strong feedback.
        EXPECT_LT (worst, 2e-3f);
    }
}
} // namespace
