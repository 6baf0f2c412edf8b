#include "effects/fx/Flanger.h"

#include "effects/fx/BL20Flanger.h"
#include "effects/SlotParams.h"
#include "tests/support/Signals.h"
#include "tests/support/EffectRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Both flangers: vltn::Flanger and vltn::BL20Flanger share this file's reference.
namespace
{
using vltn::BL20Flanger;
using vltn::Flanger;
using vltn::SlotParams;

constexpr double rate = 48000.0;

SlotParams flangerParams (float rateKnob, float depth, float feedback, float manual, float mix = 1.0f)
{
    SlotParams p;
    p.knobs[0] = rateKnob;
    p.knobs[1] = depth;
    p.knobs[2] = feedback;
    p.knobs[3] = manual;
    p.knobs[4] = 1.0f; // flanger: low-pass at 18 kHz
    p.knobs[5] = 0.0f; // flanger: high-pass at 20 Hz
    p.mix = mix;
    return p;
}

double onePole (double hz)
{
    hz = std::clamp (hz, 1.0, 0.45 * rate);
    return 1.0 - std::exp (-2.0 * M_PI * hz / rate);
}

// Either flanger step by step in double precision, with its samples kept in a plain history.
// The phase is a float, as in the effect, so both sweep through the same points.
struct ReferenceFlanger
{
    bool isBL20 = false;
    float phase = 0.0f;
    std::vector<double> history[2];
    double low[2]{}, high[2]{}, last[2]{};

    // Four-point cubic read d samples back, d = 1 being the newest sample.
    static double cubic (const std::vector<double>& h, double d)
    {
        const int k = (int) d;
        const double f = d - k;
        auto at = [&h] (long i) { return i >= 0 && i < (long) h.size() ? h[(size_t) i] : 0.0; };
        const long p0 = (long) h.size() - k;
        const double xm = at (p0 + 1), x0 = at (p0), x1 = at (p0 - 1), x2 = at (p0 - 2);
        const double c1 = 0.5 * (x1 - xm);
        const double c2 = xm - 2.5 * x0 + 2.0 * x1 - 0.5 * x2;
        const double c3 = 0.5 * (x2 - xm) + 1.5 * (x0 - x1);
        return ((c3 * f + c2) * f + c1) * f + x0;
    }

    void run (float* left, float* right, int n, const SlotParams& p)
    {
        const auto& k = p.knobs;
        const float step = (float) (0.02 * std::pow (isBL20 ? 200.0 : 400.0, (double) k[0]) / rate);
        const double depth = (isBL20 ? 5.0 : 9.0) * k[1];
        double feedback = (isBL20 ? 0.9 : 0.95) * k[2];
        if (!isBL20 && p.s2)
            feedback = -feedback;
        const double manual = 4.0 * k[3] + (isBL20 ? 0.2 : 0.1);
        const double lp = isBL20 ? onePole (std::min (0.45 * rate, 7000.0)) : onePole (800.0 * std::pow (22.5, (double) k[4]));
        const double hp = onePole (20.0 * std::pow (60.0, (double) k[5]));
        for (int i = 0; i < n; ++i)
        {
            phase += step;
            if (phase >= 1.0f)
                phase -= 1.0f;
            for (int ch = 0; ch < 2; ++ch)
            {
                float& x = ch == 0 ? left[i] : right[i];
                double m;
                if (isBL20)
                    m = std::sin (2.0 * M_PI * ((double) phase + (ch == 1 ? 0.25 : 0.0)));
                else
                {
                    const double t = (double) phase + (ch == 1 && p.s1 ? 0.5 : 0.0);
                    m = 4.0 * std::abs (t - std::floor (t) - 0.5) - 1.0;
                }
                const double d = (manual + depth * (m + 1.0) / 2.0) * rate / 1000.0;
                history[ch].push_back (x + feedback * last[ch]);
                const double v = cubic (history[ch], d);
                low[ch] += (v - low[ch]) * lp;
                double wet = low[ch];
                if (!isBL20)
                {
                    high[ch] += (low[ch] - high[ch]) * hp;
                    wet = low[ch] - high[ch];
                }
                last[ch] = wet;
                x = (float) (x * (1.0 - 0.5 * p.mix) + wet * p.mix);
            }
        }
    }
};

template <typename Effect>
std::vector<float> impulseResponse (const SlotParams& p, int n)
{
    Effect effect;
    effect.prepare (rate);
    effect.set (p);
    auto l = vltn::test::impulse (n), r = vltn::test::impulse (n);
    effect.process (l.data(), r.data(), n);
    EXPECT_EQ (l, r);
    return l;
}

TEST (Flanger, EchoArrivesAtTheManualDelay)
{
    struct Case
    {
        bool isBL20;
        float manual;
        int firstEcho; // index of the first echo sample above 1e-3
        bool isWhole;  // the delay is a whole number of samples
    };
    const Case cases[]{
        {false, 0.475f, 95, true},  // 2 ms: d = 96, the echo comes d - 1 after the impulse
        {false, 0.975f, 191, true}, // 4 ms
        {false, 0.0f, 2, false},    // 0.1 ms: d = 4.8, the cubic's newer neighbour two ahead
        {true, 0.45f, 95, true},    // 2 ms
        {true, 1.0f, 199, false},   // 4.2 ms: d = 201.6
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.isBL20 ? "bl-20" : "flanger") << " manual " << c.manual);
        const auto p = flangerParams (0.5f, 0.0f, 0.0f, c.manual, 0.8f);
        const int n = 400;
        const auto out = c.isBL20 ? impulseResponse<BL20Flanger> (p, n) : impulseResponse<Flanger> (p, n);

        EXPECT_NEAR (out[0], 1.0f - 0.5f * 0.8f, 1e-7f) << "the dry part by the half-dry law";
        EXPECT_EQ (vltn::test::firstAbove (out.data() + 1, n - 1, 1e-3f) + 1, c.firstEcho);
        if (c.isWhole)
        {
            // A whole delay reads the stored sample back exactly: the echo's first sample is the
            // impulse through one step of the wet filters, and nothing comes before it.
            const double lp = c.isBL20 ? onePole (7000.0) : onePole (18000.0);
            const double hp = c.isBL20 ? 0.0 : onePole (20.0);
            EXPECT_NEAR (out[(size_t) c.firstEcho], 0.8 * lp * (1.0 - hp), 1e-5);
            EXPECT_LT (vltn::test::peak (out.data() + 1, c.firstEcho - 1), 1e-4f);
        }
    }
}

TEST (Flanger, FeedbackReturnsEveryDelayPlusOneAndInvertFlipsIt)
{
    // The feedback is the previous sample's wet output, so each further echo comes d samples
    // after the one before (not d - 1). Inverting the feedback leaves the first echo alone and
    // turns the second over.
    const int d = 96;
    auto p = flangerParams (0.5f, 0.0f, 1.0f, 0.475f, 1.0f);
    const auto plain = impulseResponse<Flanger> (p, 400);
    p.s2 = true;
    const auto inverted = impulseResponse<Flanger> (p, 400);

    EXPECT_EQ (inverted[0], 0.5f) << "at full mix the dry signal stays at half level";
    for (int i = 0; i < 2 * d - 1; ++i)
        EXPECT_EQ (plain[(size_t) i], inverted[(size_t) i]) << "sample " << i;
    const double wet1 = plain[(size_t) d - 1];
    const double lp = onePole (18000.0), hp = onePole (20.0);
    // The second echo's first sample: the first echo's wet output, times the feedback 0.95,
    // through one step of the filters; the first echo's high-pass memory (about 0.0025) is all
    // that is left of it there.
    EXPECT_NEAR (plain[(size_t) (2 * d - 1)], 0.95 * wet1 * lp * (1.0 - hp), 4e-3);
    EXPECT_NEAR (inverted[(size_t) (2 * d - 1)], -0.95 * wet1 * lp * (1.0 - hp), 4e-3);
    EXPECT_LT (std::abs (plain[(size_t) (2 * d - 2)]), 4e-3f);
    EXPECT_GT (std::abs (plain[(size_t) (2 * d - 1)]), 0.5f);
}

TEST (Flanger, SweepFeedbackAndFiltersFollowTheReference)
{
    struct Case
    {
        bool isBL20;
        float rateKnob, depth, feedback, manual, lp, hp;
        bool stereo, invert;
        float mix;
    };
    const Case cases[]{
        {false, 0.6f, 1.0f, 0.8f, 0.2f, 0.7f, 0.3f, false, false, 1.0f},
        {false, 0.9f, 0.5f, 1.0f, 1.0f, 0.2f, 0.8f, true, true, 0.6f},
        {false, 1.0f, 0.3f, 0.5f, 0.0f, 1.0f, 0.0f, true, false, 0.3f},
        {true, 0.8f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, false, false, 1.0f},
        {true, 0.3f, 0.6f, 0.4f, 0.9f, 0.0f, 0.0f, false, false, 0.5f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.isBL20 ? "bl-20" : "flanger") << " rate " << c.rateKnob << " feedback "
                                         << c.feedback);
        auto p = flangerParams (c.rateKnob, c.depth, c.feedback, c.manual, c.mix);
        p.knobs[4] = c.lp;
        p.knobs[5] = c.hp;
        p.s1 = c.stereo;
        p.s2 = c.invert;
        const int n = 24000;
        auto l = vltn::test::noise (n, 61, 0.5f), r = vltn::test::noise (n, 62, 0.5f);
        auto refL = l, refR = r;

        Flanger flanger;
        BL20Flanger bl20;
        flanger.prepare (rate);
        bl20.prepare (rate);
        for (int at = 0; at < n; at += 300)
        {
            const int len = std::min (300, n - at);
            if (c.isBL20)
            {
                bl20.set (p);
                bl20.process (l.data() + at, r.data() + at, len);
            }
            else
            {
                flanger.set (p);
                flanger.process (l.data() + at, r.data() + at, len);
            }
        }
        ReferenceFlanger reference;
        reference.isBL20 = c.isBL20;
        reference.run (refL.data(), refR.data(), n, p);

        float worst = 0.0f;
        for (int i = 0; i < n; ++i)
            worst = std::max ({worst, std::abs (l[(size_t) i] - refL[(size_t) i]), std::abs (r[(size_t) i] - refR[(size_t) i])});
        // Single precision against double, through up to 0.95 feedback.
        EXPECT_LT (worst, 1e-3f);
    }
}

TEST (Flanger, StereoOffsetMovesOnlyTheRightSweep)
{
    auto p = flangerParams (0.8f, 1.0f, 0.5f, 0.2f, 1.0f);
    const int n = 6000;
    for (bool stereo : {false, true})
    {
        p.s1 = stereo;
        Flanger flanger;
        flanger.prepare (rate);
        auto l = vltn::test::noise (n, 7), r = l;
        flanger.set (p);
        flanger.process (l.data(), r.data(), n);
        EXPECT_EQ (l == r, !stereo);
    }
}
} // namespace
