#include "engine/FilterLaws.h"
#include "engine/Ladder.h"
#include "engine/Simd.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/ReferenceLadder.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

namespace vltn
{
namespace
{
constexpr float rate = 192000.0f;

TEST (LadderFeedback, FollowsTheResonanceTable)
{
    const float table[11] = {0.433f, 1.736f, 2.158f, 2.488f, 2.994f, 3.284f, 3.635f, 3.966f, 3.992f, 4.02f, 4.4f};
    for (int i = 0; i <= 10; ++i)
        EXPECT_NEAR (feedbackAmount ((float) i / 10.0f), table[i], 1e-5f) << "resonance " << i / 10.0;

    EXPECT_NEAR (feedbackAmount (0.95f), 4.02f + 0.5f * (4.4f - 4.02f), 1e-5f);
    EXPECT_NEAR (feedbackAmount (0.05f), 0.5f * (0.433f + 1.736f), 1e-5f);
    // Out-of-range resonances read the ends of the table instead of memory beside it.
    EXPECT_FLOAT_EQ (feedbackAmount (-3.0f), 0.433f);
    EXPECT_FLOAT_EQ (feedbackAmount (7.0f), 4.4f);
    EXPECT_FLOAT_EQ (feedbackAmount (std::numeric_limits<float>::quiet_NaN()), 0.433f);
}

TEST (LadderCoefficients, FollowTheCutoffLaw)
{
    struct Case
    {
        float control;
        bool rev3;
        double expectedHz;
    };
    const Case cases[] = {
        {0.0f, true, 8.0}, // 6.9 Hz is raised to the 8 Hz floor
        {0.5f, true, 6.9 * std::pow (900.6, 0.5)},
        {1.0f, false, 6.9 * 900.6},
        {1.15f, true, 6.9 * std::pow (900.6, 1.15)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.control);
        Ladder f;
        f.internalRate = rate;
        f.setCoefficients (c.control, 0.3f, c.rev3);
        EXPECT_NEAR (f.g, std::tan (M_PI * 1.018 * c.expectedHz / rate), 1e-5 * std::abs (f.g) + 1e-7);
        EXPECT_NEAR (f.k, 2.488, 1e-5);
        EXPECT_NEAR (f.inGain, 1.0 + 0.044 * 2.488, 1e-5);
        const double ratio = c.expectedHz / 430.0;
        const double outGain = std::pow (10.0, -(4.15 / (ratio * ratio + 1.0) + 1.28) / 20.0) * (c.rev3 ? 1.0 : 1.45);
        EXPECT_NEAR (f.outGain, outGain, 1e-5 * outGain);
        EXPECT_FLOAT_EQ (f.drive, c.rev3 ? 2.8f : 1.9f);
        EXPECT_FLOAT_EQ (f.invDrive * f.drive, 1.0f);
    }

    // The ceiling: 0.35 of the rate at low rates, 18 kHz at high ones.
    Ladder slow;
    slow.internalRate = 44100.0f;
    slow.setCoefficients (1.15f, 0.0f, true);
    EXPECT_NEAR (slow.g, std::tan (M_PI * 1.018 * 0.35), 1e-5);
    Ladder fast;
    fast.internalRate = 192000.0f;
    fast.setCoefficients (1.3f, 0.0f, true);
    EXPECT_NEAR (fast.g, std::tan (M_PI * 1.018 * 18000.0 / 192000.0), 1e-6);
}

Ladder makeLadder (float g, float k, bool rev3, float outScale = 1.0f)
{
    Ladder f;
    f.internalRate = rate;
    f.g = g;
    f.k = k;
    f.rev3 = rev3;
    f.drive = rev3 ? 2.8f : 1.9f;
    f.invDrive = 1.0f / f.drive;
    f.inGain = 1.0f + 0.044f * k;
    f.outGain = outScale;
    return f;
}

TEST (Ladder, SilenceInSilenceOut)
{
    for (bool rev3 : {true, false})
    {
        auto f = makeLadder (0.2f, 4.4f, rev3);
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (f.process (0.0f), 0.0f);
    }
}

// The small-signal ladder: every stage has unit DC gain and the loop gain is k, so a small
// constant input settles at inGain / (1 + k) times itself.
TEST (Ladder, SmallSignalDcGainFollowsTheFeedback)
{
    for (bool rev3 : {true, false})
        for (float k : {0.433f, 2.0f, 3.5f})
        {
            SCOPED_TRACE (testing::Message() << "rev3 " << rev3 << " k " << k);
            auto f = makeLadder (0.05f, k, rev3, 0.8f);
            float y = 0.0f;
            for (int i = 0; i < 40000; ++i)
                y = f.process (1e-3f);
            const double expected = 1e-3 * 0.8 * (1.0 + 0.044 * k) / (1.0 + k);
            EXPECT_NEAR (y, expected, 2e-3 * expected);
        }
}

TEST (Ladder, CircuitsAgreeForSmallSignalsAndPartWhenLoud)
{
    const auto quiet = test::sine (4000, 900.0, rate, 1e-4f);
    const auto loud = test::sine (4000, 900.0, rate, 2.0f);

    auto difference = [] (const std::vector<float>& x)
    {
        auto a = makeLadder (0.1f, 1.5f, true);
        auto b = makeLadder (0.1f, 1.5f, false);
        double diff = 0.0, level = 0.0;
        for (float v : x)
        {
            const float ya = a.process (v);
            const float yb = b.process (v);
            diff += (ya - yb) * (double) (ya - yb);
            level += ya * (double) ya;
        }
        return std::sqrt (diff / level);
    };

    EXPECT_LT (difference (quiet), 1e-3);
    EXPECT_GT (difference (loud), 0.01);
}

TEST (Ladder, FullResonanceRingsAndNoneDecays)
{
    juce::ScopedNoDenormals noDenormals;
    auto ringAfter = [] (float resonance)
    {
        Ladder f;
        f.internalRate = rate;
        f.setCoefficients (0.6f, resonance, true);
        f.process (0.5f);
        std::vector<float> out (96000);
        for (auto& v : out)
            v = f.process (0.0f);
        return test::rms (out.data(), 48000, 96000);
    };
    EXPECT_GT (ringAfter (1.0f), 1e-3); // k = 4.4 is past the loop's oscillation threshold of 4
    EXPECT_LT (ringAfter (0.0f), 1e-9);
}

// The filter against its equations in double precision, with coefficients from the control law,
// over one second of a loud saw-like sweep plus noise. Up to resonance 0.5 the loop is far from
// self-oscillation, so float rounding stays at its own size instead of growing.
TEST (Ladder, FollowsItsEquationsInDoublePrecision)
{
    struct Case
    {
        bool rev3;
        float control, resonance, amplitude;
    };
    const Case cases[] = {
        {true, 0.2f, 0.0f, 0.3f},  {false, 0.2f, 0.0f, 0.3f},  // easy: one Newton step per stage
        {true, 0.6f, 0.5f, 0.3f},  {false, 0.6f, 0.5f, 0.3f},  // strong feedback: hard samples
        {true, 1.15f, 0.3f, 2.0f}, {false, 1.15f, 0.3f, 2.0f}, // top cutoff, overdriven: second steps
        {true, 0.45f, 0.5f, 2.0f}, {false, 0.45f, 0.5f, 2.0f}, // as loud as the voices' mix gets
        {true, 0.9f, 0.25f, 1.0f},
    };
    const int n = (int) rate;
    const auto noise = test::noise (n, 23u);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rev3 " << c.rev3 << " control " << c.control << " reso " << c.resonance << " amp "
                                         << c.amplitude);
        Ladder f;
        f.internalRate = rate;
        f.setCoefficients (c.control, c.resonance, c.rev3);
        test::ReferenceLadder r;
        r.g = f.g;
        r.k = f.k;
        r.rev3 = c.rev3;
        r.drive = f.drive;
        r.inGain = f.inGain;
        r.outGain = f.outGain;

        double err = 0.0, level = 0.0;
        double phase = 0.0;
        for (int i = 0; i < n; ++i)
        {
            // A saw gliding from 50 Hz to 5 kHz, with a little noise.
            phase += (50.0 * std::pow (100.0, i / (double) n)) / rate;
            phase -= std::floor (phase);
            const auto x = (float) (c.amplitude * (2.0 * phase - 1.0 + 0.1 * noise[(size_t) i]));
            const double expected = r.process (x);
            const double got = f.process (x);
            err += (got - expected) * (got - expected);
            level += expected * expected;
        }
        ASSERT_GT (level, 0.0);
        // -110 dB: float against double, rounding of the order of the float epsilon.
        EXPECT_LT (10.0 * std::log10 (err / level), -110.0);
    }
}

// The small-signal response against the linear ladder it models: four trapezoidal one-poles at
// f0 = 1.018 x the control law's cutoff, with feedback k around them. Bilinear integration maps
// the digital frequency f to the analogue one rate / pi x tan (pi f / rate).
struct SmallSignalResponse
{
    std::vector<double> magnitude; // per FFT bin
    double binHz;

    SmallSignalResponse (float control, float resonance, bool rev3)
    {
        constexpr int order = 16, n = 1 << order;
        Ladder f;
        f.internalRate = rate;
        f.setCoefficients (control, resonance, rev3);
        // An impulse small enough for the limiters to stay linear.
        constexpr float height = 1e-4f;
        std::vector<float> data (2 * (size_t) n, 0.0f);
        for (int i = 0; i < n; ++i)
            data[(size_t) i] = f.process (i == 0 ? height : 0.0f) / height;
        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());
        magnitude.assign (data.begin(), data.begin() + n / 2);
        binHz = rate / n;
        outGain = f.outGain;
        inGain = f.inGain;
        k = f.k;
        f0 = 1.018 * 6.9 * std::pow (900.6, (double) control);
    }

    double at (double hz) const { return magnitude[(size_t) std::lround (hz / binHz)]; }

    // The linear ladder's gain at hz.
    double theory (double hz) const
    {
        const double analogue = rate / pi * std::tan (pi * hz / rate);
        const std::complex<double> stage = 1.0 / std::complex<double> (1.0, analogue / f0);
        const auto g4 = stage * stage * stage * stage;
        return std::abs (inGain * outGain * g4 / (1.0 + k * g4));
    }

    // The frequency of the largest gain in lo..hi, measured or in theory.
    template <typename Gain>
    double peak (double lo, double hi, Gain gain) const
    {
        double best = lo, bestGain = 0.0;
        for (double hz = lo; hz <= hi; hz += binHz)
            if (gain (hz) > bestGain)
            {
                bestGain = gain (hz);
                best = hz;
            }
        return best;
    }

    static constexpr double pi = 3.14159265358979323846;
    double outGain, inGain, k, f0;
};

TEST (Ladder, SmallSignalResponseFollowsTheControlLaw)
{
    struct Case
    {
        float control;
        bool rev3;
    };
    for (const auto& c : {Case{0.3f, true}, Case{0.5f, false}, Case{0.7f, true}})
    {
        SCOPED_TRACE (testing::Message() << "control " << c.control << " rev3 " << c.rev3);
        const double fc = 6.9 * std::pow (900.6, (double) c.control);

        // Resonance 0: the level at DC and at the cutoff, the -3 dB point, and 24 dB per octave
        // well above the cutoff. 0.2 dB and 1 %: the predictor-corrector loop is not exactly the
        // zero-delay one of the theory.
        const SmallSignalResponse open (c.control, 0.0f, c.rev3);
        const auto db = [] (double x) { return 20.0 * std::log10 (x); };
        EXPECT_NEAR (db (open.at (open.binHz)), db (open.theory (open.binHz)), 0.05);
        EXPECT_NEAR (db (open.at (fc)), db (open.theory (fc)), 0.2);
        const double dc = open.at (open.binHz);
        double measured3dB = 0.0, theory3dB = 0.0;
        for (double hz = open.binHz; hz < 4.0 * fc && (measured3dB == 0.0 || theory3dB == 0.0); hz += open.binHz)
        {
            if (measured3dB == 0.0 && open.at (hz) < dc / std::sqrt (2.0))
                measured3dB = hz;
            if (theory3dB == 0.0 && open.theory (hz) < open.theory (open.binHz) / std::sqrt (2.0))
                theory3dB = hz;
        }
        EXPECT_NEAR (measured3dB, theory3dB, 0.01 * theory3dB + open.binHz);
        const double slope = db (open.at (4.0 * fc)) - db (open.at (8.0 * fc));
        EXPECT_NEAR (slope, db (open.theory (4.0 * fc)) - db (open.theory (8.0 * fc)), 0.3);
        EXPECT_NEAR (slope, 24.0, 1.5);

        // Resonance 0.5: the peak sits near f0 and rises above the DC level as k says.
        const SmallSignalResponse resonant (c.control, 0.5f, c.rev3);
        const double measuredPeak = resonant.peak (0.5 * fc, 2.0 * fc, [&] (double hz) { return resonant.at (hz); });
        const double theoryPeak = resonant.peak (0.5 * fc, 2.0 * fc, [&] (double hz) { return resonant.theory (hz); });
        EXPECT_NEAR (measuredPeak, theoryPeak, 0.02 * theoryPeak + resonant.binHz);
        EXPECT_NEAR (db (resonant.at (measuredPeak)), db (resonant.theory (theoryPeak)), 0.5);
    }
}

TEST (Ladder, NonFiniteStateIsCleared)
{
    auto f = makeLadder (0.2f, 2.0f, true);
    f.process (0.3f);
    f.clearIfNotFinite();
    EXPECT_NE (f.last, 0.0f); // finite state is kept

    // The limiter's clamp absorbs a non-finite input; a non-finite coefficient is what poisons the
    // state.
    f.g = std::numeric_limits<float>::quiet_NaN();
    f.process (0.3f);
    EXPECT_FALSE (std::isfinite (f.last));
    f.g = 0.2f;
    f.clearIfNotFinite();
    EXPECT_EQ (f.last, 0.0f);
    for (const auto& st : f.stages)
    {
        EXPECT_EQ (st.s, 0.0f);
        EXPECT_EQ (st.y, 0.0f);
    }
    EXPECT_TRUE (std::isfinite (f.process (0.3f)));
}

//==============================================================================
// Bank against scalar: thirty-two voice slots in eight banks, every lane with its own input and its
// own coefficient sweep, hard and easy samples side by side, some lanes inactive.
struct Lanes
{
    static constexpr int numBanks = 8;
    static constexpr int count = 600;

    Lanes()
    {
        for (auto* v : {&in, &g, &k, &inGain, &outGain, &out})
            v->assign ((size_t) (numBanks * 4 * count), 0.0f);

        for (int voice = 0; voice < numBanks * 4; ++voice)
        {
            // Levels from whisper to overdrive; cutoffs from low to beyond the hard threshold;
            // resonances from none to self-oscillation.
            const float amp = 0.02f * std::pow (2.3f, (float) (voice % 7));
            const auto x = test::noise (count, 101u + (std::uint32_t) voice, amp);
            const float g0 = 0.01f + 0.035f * (float) voice;
            const float k0 = 0.433f + 0.26f * (float) voice;
            for (int s = 0; s < count; ++s)
            {
                const size_t at = index (voice, s);
                // Spikes, some far beyond the limiter's range, of both signs.
                in[at] = x[(size_t) s] + (s % 97 == 0 ? 1.5f : 0.0f) + (s % 211 == 5 ? (voice % 2 ? 40.0f : -40.0f) : 0.0f);
                g[at] = g0 * (1.0f + 0.5f * std::sin (0.01f * (float) s + (float) voice));
                k[at] = std::fmin (k0 + 0.3f * std::sin (0.003f * (float) s), 4.4f);
                inGain[at] = 1.0f + 0.044f * k[at];
                outGain[at] = 0.5f + 0.05f * (float) voice;
            }
        }
    }

    static size_t index (int voice, int s) { return (size_t) ((voice / 4) * 4 * count + 4 * s + voice % 4); }

    LadderBank::Block block (int bank)
    {
        const size_t at = (size_t) (bank * 4 * count);
        return {in.data() + at,      g.data() + at,   k.data() + at,    inGain.data() + at,
                outGain.data() + at, out.data() + at, active + 4 * bank};
    }

    std::vector<float> in, g, k, inGain, outGain, out;
    bool active[numBanks * 4] = {true, false, true,  true,  true, true, true,  true, false, true,  false,
                                 true, true,  true,  false, true, true, true,  true, true,  false, false,
                                 true, true,  false, true,  true, true, false, true, true,  true};
};

// The banks' state after a warm-up, different per lane, so inactive lanes have something to keep.
void warmUp (LadderBank* banks)
{
    for (int b = 0; b < Lanes::numBanks; ++b)
        for (int i = 0; i < 4; ++i)
        {
            alignas (16) float s[4], y[4];
            for (int lane = 0; lane < 4; ++lane)
            {
                s[lane] = 0.01f * (float) (b * 4 + lane + i);
                y[lane] = -0.02f * (float) (b + lane * i);
            }
            banks[b].s[i] = Vec4::load (s);
            banks[b].y[i] = Vec4::load (y);
        }
}

float laneOf (Vec4 v, int lane)
{
    alignas (16) float x[4];
    v.store (x);
    return x[lane];
}

void runBatches (int batch, LadderBank* banks, Lanes& lanes, bool rev3, float drive)
{
    for (int first = 0; first < Lanes::numBanks; first += batch)
    {
        LadderBank* ptrs[4];
        LadderBank::Block blocks[4];
        for (int i = 0; i < batch; ++i)
        {
            ptrs[i] = &banks[first + i];
            blocks[i] = lanes.block (first + i);
        }
        if (batch == 4)
            LadderBank::processBanks<4> (ptrs, blocks, Lanes::count, rev3, drive, Ladder::newtonTolerance);
        else if (batch == 2)
            LadderBank::processBanks<2> (ptrs, blocks, Lanes::count, rev3, drive, Ladder::newtonTolerance);
        else
            LadderBank::processBanks<1> (ptrs, blocks, Lanes::count, rev3, drive, Ladder::newtonTolerance);
    }
}

class LadderBankTest : public testing::TestWithParam<bool>
{
};

TEST_P (LadderBankTest, MatchesTheScalarFilterLaneByLaneInEveryBatchSize)
{
    juce::ScopedNoDenormals noDenormals;
    const bool rev3 = GetParam();
    const float drive = rev3 ? 2.8f : 1.9f;

    std::vector<float> reference;
    for (int batch : {4, 2, 1})
    {
        SCOPED_TRACE (testing::Message() << "batch " << batch);
        Lanes lanes;
        LadderBank banks[Lanes::numBanks];
        warmUp (banks);
        LadderBank before[Lanes::numBanks];
        for (int b = 0; b < Lanes::numBanks; ++b)
            before[b] = banks[b];

        {
            test::AllocationCounter allocations;
            runBatches (batch, banks, lanes, rev3, drive);
            EXPECT_EQ (allocations.count(), 0u);
        }

        for (int voice = 0; voice < Lanes::numBanks * 4; ++voice)
        {
            SCOPED_TRACE (testing::Message() << "voice " << voice);
            const int b = voice / 4, lane = voice % 4;
            if (!lanes.active[voice])
            {
                for (int i = 0; i < 4; ++i)
                {
                    EXPECT_EQ (laneOf (banks[b].s[i], lane), laneOf (before[b].s[i], lane));
                    EXPECT_EQ (laneOf (banks[b].y[i], lane), laneOf (before[b].y[i], lane));
                }
                EXPECT_EQ (laneOf (banks[b].last, lane), laneOf (before[b].last, lane));
                continue;
            }

            Ladder f = makeLadder (0.0f, 0.0f, rev3);
            for (int i = 0; i < 4; ++i)
            {
                f.stages[i].s = laneOf (before[b].s[i], lane);
                f.stages[i].y = laneOf (before[b].y[i], lane);
            }
            // The same operations in the same order, the second Newton step by if here and by
            // select there: the same bits.
            for (int s = 0; s < Lanes::count; ++s)
            {
                const size_t at = Lanes::index (voice, s);
                f.g = lanes.g[at];
                f.k = lanes.k[at];
                f.inGain = lanes.inGain[at];
                f.outGain = lanes.outGain[at];
                ASSERT_EQ (f.process (lanes.in[at]), lanes.out[at]) << "sample " << s;
            }
            EXPECT_EQ (laneOf (banks[b].last, lane), f.last);
        }

        // Batching interleaves independent banks; it must not change a single bit.
        if (reference.empty())
        {
            reference = lanes.out;
            continue;
        }
        for (size_t i = 0; i < reference.size(); ++i)
        {
            if (lanes.active[(i / (4 * Lanes::count)) * 4 + i % 4])
            {
                ASSERT_EQ (lanes.out[i], reference[i]) << "at " << i;
            }
        }
    }
}

TEST_P (LadderBankTest, ANonFiniteLaneIsZeroedAndTheOthersRunOn)
{
    const bool rev3 = GetParam();
    Lanes lanes;
    Lanes clean;
    lanes.g[Lanes::index (5, 100)] = std::numeric_limits<float>::quiet_NaN();

    LadderBank banks[Lanes::numBanks], cleanBanks[Lanes::numBanks];
    runBatches (4, banks, lanes, rev3, 2.8f);
    runBatches (4, cleanBanks, clean, rev3, 2.8f);

    EXPECT_EQ (laneOf (banks[1].last, 1), 0.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (laneOf (banks[1].s[i], 1), 0.0f);

    for (int voice : {4, 6, 7, 0, 15})
        EXPECT_EQ (laneOf (banks[voice / 4].last, voice % 4), laneOf (cleanBanks[voice / 4].last, voice % 4));

    // The next block sounds again.
    runBatches (4, banks, clean, rev3, 2.8f);
    EXPECT_TRUE (std::isfinite (clean.out[Lanes::index (5, Lanes::count - 1)]));
    EXPECT_NE (laneOf (banks[1].last, 1), 0.0f);
}

// The wide kernels put two or four banks in one register; for every number of banks (so every
// split between the kernels) each lane's output and state must equal the SSE2 kernel's bit for
// bit. One lane is fed a NaN: the AVX-512 limiter's range clamp is exact for finite input only,
// so that lane must match up to the NaN and stay finite after it, and it must not disturb the
// others.
TEST_P (LadderBankTest, WideKernelsMatchTheSse2KernelBitForBit)
{
    if (simd::widest() == simd::Width::sse2)
        GTEST_SKIP() << "no wider kernel on this processor";
    juce::ScopedNoDenormals noDenormals;
    const bool rev3 = GetParam();
    const float drive = rev3 ? 2.8f : 1.9f;
    const auto run = [&] (simd::Width width, int numBanks, Lanes& lanes, LadderBank* banks)
    {
        warmUp (banks);
        LadderBank* ptrs[Lanes::numBanks];
        LadderBank::Block blocks[Lanes::numBanks];
        for (int b = 0; b < numBanks; ++b)
        {
            ptrs[b] = &banks[b];
            blocks[b] = lanes.block (b);
        }
        test::AllocationCounter allocations;
        LadderBank::processAll (ptrs, blocks, numBanks, Lanes::count, rev3, drive, Ladder::newtonTolerance, width);
        EXPECT_EQ (allocations.count(), 0u);
    };

    constexpr int nanVoice = 6, nanAt = 300;
    for (auto width : {simd::Width::avx2, simd::Width::avx512})
    {
        if (width > simd::widest())
            continue;
        for (int numBanks = 1; numBanks <= Lanes::numBanks; ++numBanks)
        {
            SCOPED_TRACE (testing::Message() << "width " << (int) width << ", banks " << numBanks);
            Lanes narrow, wide;
            narrow.in[Lanes::index (nanVoice, nanAt)] = wide.in[Lanes::index (nanVoice, nanAt)] =
                std::numeric_limits<float>::quiet_NaN();
            LadderBank narrowBanks[Lanes::numBanks], wideBanks[Lanes::numBanks];
            run (simd::Width::sse2, numBanks, narrow, narrowBanks);
            run (width, numBanks, wide, wideBanks);

            for (int voice = 0; voice < 4 * numBanks; ++voice)
            {
                const int end = voice == nanVoice ? nanAt : Lanes::count;
                for (int t = 0; t < end; ++t)
                {
                    const size_t at = Lanes::index (voice, t);
                    ASSERT_EQ (std::memcmp (&narrow.out[at], &wide.out[at], sizeof (float)), 0) << voice << " at " << t;
                }
                for (int t = end; t < Lanes::count; ++t)
                    ASSERT_TRUE (std::isfinite (wide.out[Lanes::index (voice, t)])) << voice << " at " << t;
            }
            for (int b = 0; b < numBanks; ++b)
            {
                for (int lane = 0; lane < 4; ++lane)
                {
                    const auto states = [&] (const LadderBank& bank)
                    {
                        std::vector<float> x{laneOf (bank.last, lane)};
                        for (int i = 0; i < 4; ++i)
                            x.insert (x.end(), {laneOf (bank.s[i], lane), laneOf (bank.y[i], lane)});
                        return x;
                    };
                    const auto a = states (narrowBanks[b]), w = states (wideBanks[b]);
                    if (4 * b + lane != nanVoice)
                    {
                        EXPECT_EQ (std::memcmp (a.data(), w.data(), a.size() * sizeof (float)), 0) << "voice " << 4 * b + lane;
                    }
                    for (float x : w)
                        EXPECT_TRUE (std::isfinite (x));
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Circuits, LadderBankTest, testing::Values (true, false),
                          [] (const testing::TestParamInfo<bool>& circuit) { return circuit.param ? "rev3" : "rev12"; });

// The tolerance only matters for hard samples: easy ones take exactly one Newton step per stage
// and pass, whatever it is.
TEST (LadderBank, OnlyHardSamplesTakeASecondNewtonStep)
{
    auto run = [] (float k, float amplitude, float tolerance)
    {
        constexpr int count = 400;
        alignas (16) float in[4 * count], g[4 * count], kk[4 * count], inGain[4 * count], outGain[4 * count], out[4 * count];
        const auto x = test::noise (4 * count, 3u, amplitude);
        for (int i = 0; i < 4 * count; ++i)
        {
            in[i] = x[(size_t) i];
            g[i] = 0.05f + 0.05f * (float) (i % 4);
            kk[i] = k;
            inGain[i] = 1.0f + 0.044f * k;
            outGain[i] = 1.0f;
        }
        const bool active[4] = {true, true, true, true};
        LadderBank bank;
        LadderBank* banks[1] = {&bank};
        const LadderBank::Block block{in, g, kk, inGain, outGain, out, active};
        LadderBank::processBanks<1> (banks, &block, count, true, 2.8f, tolerance);
        return std::vector<float> (out, out + 4 * count);
    };

    EXPECT_EQ (run (2.0f, 0.3f, 0.0f), run (2.0f, 0.3f, 1e30f)); // k <= 2.2, g <= 0.3, small signals
    EXPECT_NE (run (3.0f, 0.3f, 0.0f), run (3.0f, 0.3f, 1e30f)); // strong feedback makes every sample hard
    EXPECT_NE (run (1.0f, 2.0f, 0.0f), run (1.0f, 2.0f, 1e30f)); // so does a loud input
}

TEST (LadderBank, ClearLaneZeroesOneLaneOnly)
{
    LadderBank bank;
    for (int i = 0; i < 4; ++i)
    {
        bank.s[i] = Vec4 (1.0f);
        bank.y[i] = Vec4 (2.0f);
    }
    bank.last = Vec4 (3.0f);
    bank.clearLane (2);
    for (int lane = 0; lane < 4; ++lane)
    {
        const bool cleared = lane == 2;
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (laneOf (bank.s[i], lane), cleared ? 0.0f : 1.0f);
            EXPECT_EQ (laneOf (bank.y[i], lane), cleared ? 0.0f : 2.0f);
        }
        EXPECT_EQ (laneOf (bank.last, lane), cleared ? 0.0f : 3.0f);
    }
}
} // namespace
} // namespace vltn
