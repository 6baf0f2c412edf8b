/*
 * Checks a spectral effect that takes a 1024-sample frame after each 256 samples, rescales its bin
 * magnitudes, keeps their phases and overlap-adds the result 1024 samples late. Most tests start
 * from one neutral setting, for which the wet output is the delayed input, and change a few
 * fields. Steady tones are compared with closed-form bin gains, and a changing schedule is
 * compared with a slow double-precision model of the whole effect. An effect instance carries its
 * history, smoothed and frozen magnitudes from one run to the next, so the order of set, process
 * and reset calls is part of what the tests assert.
 */
#include "effects/fx/Spectral.h"

#include "effects/SlotParams.h"
#include "tests/support/EffectRun.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vltn
{
namespace
{
// One whole frame: the frame whose last sample is t is written back from t + 1 on, so its oldest
// sample, t - 1023, comes out at t + 1.
constexpr int latency = 1024;

// Tilt mode with a flat tilt, no blur, freeze or invert: every bin keeps its magnitude.
SlotParams identity()
{
    // Knobs 0, 4 and 5 keep their defaults because tilt mode does not read them. Tests that switch
    // to another mode have to set the ones they use.
    SlotParams p;
    p.sel = 1;
    p.knobs[1] = 0.0f; // motion
    p.knobs[2] = 0.0f; // blur
    p.knobs[3] = 0.5f; // tilt: 0 dB at both ends
    p.mix = 1.0f;
    return p;
}

// A sine of amplitude A has an rms of A / sqrt(2), so the result is a peak level for sines alone,
// measured over whole cycles.
double amplitude (const std::vector<float>& x, int from, int to) { return std::sqrt (2.0) * test::rms (x.data(), from, to); }

TEST (Spectral, IdentitySettingDelaysByExactly1024Samples)
{
    struct Case
    {
        const char* name;
        double rate;
        float rightLevel;
    };
    // A silent right channel beside a loud left one shows that the channels stay apart.
    const Case cases[] = {{"44.1 kHz", 44100.0, 0.5f}, {"48 kHz", 48000.0, 0.5f}, {"48 kHz, right silent", 48000.0, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto fx = std::make_unique<Spectral>();
        fx->prepare (c.rate);
        fx->set (identity());
        const int n = 8000;
        // Different seeds give the channels different noise, so swapped or mixed channels fail the
        // comparison as well.
        const auto inL = test::noise (n, 51, 0.5f), inR = test::noise (n, 52, c.rightLevel);
        auto left = inL, right = inR;
        // Blocks of 100 do not divide the 256-sample hop, so frames fall due in the middle of a
        // block.
        test::runInBlocks (*fx, left, right, 100);

        // Float transforms round at about 1e-7 of full scale; 1e-5 leaves room and still tells
        // any other lag apart at once.
        for (int i = 0; i < n; ++i)
        {
            // Output before sample 1024 stands for input before the start, which counts as
            // silence.
            const float expectedL = i >= latency ? inL[(size_t) (i - latency)] : 0.0f;
            const float expectedR = i >= latency ? inR[(size_t) (i - latency)] : 0.0f;
            ASSERT_NEAR (left[(size_t) i], expectedL, 1e-5f) << i;
            ASSERT_NEAR (right[(size_t) i], expectedR, 1e-5f) << i;
        }
    }
}

// The dry part is not delayed, so a half mix adds two copies of the input 1024 samples apart, each
// at half level.
TEST (Spectral, HalfMixCrossfadesTheDryAndTheDelayedSignal)
{
    auto fx = std::make_unique<Spectral>();
    fx->prepare (48000.0);
    SlotParams p = identity();
    p.mix = 0.5f;
    fx->set (p);
    const auto in = test::noise (4096, 53, 0.5f);
    auto left = in, right = in;
    test::runInBlocks (*fx, left, right, 512);
    for (int i = latency; i < 4096; ++i)
        ASSERT_NEAR (left[(size_t) i], 0.5f * (in[(size_t) i] + in[(size_t) (i - latency)]), 1e-5f) << i;
}

// Bin gain of the three modes with motion 0, straight from their definitions.
double referenceGain (int mode, double a, double d, double e, double f, bool isInverted, int k)
{
    double u = 0.0;
    if (mode == 0)
    {
        // Squaring A gives the low bins more of the knob: 0.5 lands on bin 128 and 0.25 on bin 32.
        // E = 1 makes the width 256.5 bins, and E = 0 is held at 0.02, which gives 5.13.
        const double centre = 512.0 * a * a, width = std::max (std::max (e, 0.02) * 513.0 * 0.5, 1.0);
        const double t = (k - centre) / width;
        // The resonance is a second bell a quarter as wide, so F = 0.5 doubles the gain at the
        // centre to 2 and hardly touches the flanks.
        u = std::exp (-t * t) + 2.0 * f * std::exp (-16.0 * t * t);
    }
    else if (mode == 1)
    {
        // The line pivots on bin 256. D = 1 means +24 dB at bin 512 and -24 dB at bin 0, so bin
        // 384 gets (0.75 - 0.5) * 2 * 24 = 12 dB, a gain of 3.98.
        const double edgeDb = 48.0 * d - 24.0;
        u = std::pow (10.0, (k / 512.0 - 0.5) * 2.0 * edgeDb / 20.0);
    }
    else
    {
        // D sets the decay and F a constant floor: D = 1, F = 0.4 at bin 64 gives 0.2 +
        // exp(-0.75), about 0.67.
        u = 0.5 * f + std::exp (-(5.8 * d + 0.2) * k / 512.0);
    }
    // Resonance can lift u above 1, where 1 - u would turn negative and flip the phase; the clamp
    // makes that silence.
    return isInverted ? std::clamp (1.0 - u, 0.0, 4.0) : u;
}

struct GainCase
{
    const char* name;
    int mode;
    // These go to knobs 0, 3, 4 and 5; motion and blur stay at the zeros of the neutral setting.
    float a, d, e, f;
    bool isInverted;
    int bin;         // the test tone sits on this bin's centre frequency
    // For a steady tone the window and overlap-add weigh the centre bin by 2/3 and its two
    // neighbours by 1/6 each. The inverted band at bin 128 has gain 0 there but 1 - exp(-1 /
    // 5.13^2) = 0.037 beside it, so about 0.012 remains, hence the wider margin on that case.
    double maxError; // absolute, on the gain
};

TEST (Spectral, ModesShapeTheMagnitudes)
{
    // A bin-centred tone lights its bin and the two beside it; where the gain curves across those
    // three, the resynthesis lands within about 1% of the centre bin's gain.
    const GainCase cases[] = {
        {"band passes its centre with resonance", 0, 0.5f, 0.5f, 1.0f, 0.5f, false, 128, 0.01},
        {"band at A = 0.25 sits on bin 32", 0, 0.25f, 0.5f, 1.0f, 0.0f, false, 32, 0.01},
        {"band flank", 0, 0.5f, 0.5f, 0.2f, 0.0f, false, 180, 0.01},
        {"narrow band stops a tone far above", 0, 0.5f, 0.5f, 0.0f, 0.5f, false, 400, 1e-4},
        {"narrow band stops a tone far below", 0, 0.75f, 0.5f, 0.0f, 0.0f, false, 128, 1e-4},
        {"inverted band notches its centre", 0, 0.5f, 0.5f, 0.0f, 0.0f, true, 128, 0.03},
        {"inverted band passes the rest", 0, 0.5f, 0.5f, 0.0f, 0.0f, true, 400, 0.01},
        {"tilt up lifts the top by 12 dB at bin 384", 1, 0.5f, 1.0f, 0.5f, 0.0f, false, 384, 0.04},
        {"tilt down lowers it by 12 dB", 1, 0.5f, 0.0f, 0.5f, 0.0f, false, 384, 0.003},
        {"wash decays over the bins", 2, 0.5f, 0.0f, 0.5f, 0.0f, false, 256, 0.01},
        {"wash with a floor", 2, 0.5f, 1.0f, 0.5f, 0.4f, false, 64, 0.01},
    };
    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto fx = std::make_unique<Spectral>();
        fx->prepare (rate);
        SlotParams p = identity();
        p.sel = c.mode;
        p.knobs[0] = c.a;
        p.knobs[3] = c.d;
        p.knobs[4] = c.e;
        p.knobs[5] = c.f;
        p.s2 = c.isInverted;
        fx->set (p);

        // Output is steady from about sample 2048, one frame to fill and one of latency. The 4096
        // samples measured after that are four frame lengths, so a bin-centred tone fits a whole
        // number of cycles.
        const int n = 8192;
        const float level = 0.25f;
        const auto in = test::sine (n, c.bin * rate / 1024.0, rate, level);
        auto left = in, right = in;
        test::runInBlocks (*fx, left, right, 512);
        const double expected = referenceGain (c.mode, c.a, c.d, c.e, c.f, c.isInverted, c.bin);
        EXPECT_NEAR (amplitude (left, 4096, n) / level, expected, c.maxError);
        EXPECT_NEAR (amplitude (right, 4096, n) / level, expected, c.maxError);
    }
}

// The whole effect for one channel, written plainly: the input history, a direct DFT per hop in
// double precision, the bin rules, the inverse and the overlap-add.
struct ReferenceSpectral
{
    // Real input makes bins 513 to 1023 mirror images of 511 to 1, so 513 bins describe the frame.
    static constexpr int size = 1024, bins = 513;

    struct Settings
    {
        SlotParams p;
        // Entries must come in rising order and the last must reach the end of the input, because
        // the lookup takes the first match and expects to find one.
        int untilSample; // these settings hold for the blocks before this sample
    };

    static std::vector<double> render (const std::vector<float>& x, const std::vector<Settings>& schedule, double sampleRate)
    {
        const int n = (int) x.size();
        // The extra frame length in out takes the tail of the last frame, which can run up to 1024
        // samples past the input.
        std::vector<double> window (size), out ((size_t) n + size, 0.0), smoothed (bins, 0.0), frozen (bins, 0.0);
        std::vector<double> cosTable (size), sinTable (size);
        for (int i = 0; i < size; ++i)
        {
            // Dividing by size, not size - 1, makes the window periodic, so its squares at four
            // hops add up to exactly 1.5.
            window[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / size);
            cosTable[(size_t) i] = std::cos (2.0 * M_PI * i / size);
            sinTable[(size_t) i] = std::sin (2.0 * M_PI * i / size);
        }
        bool isFrozen = false;
        double angle = 0.0;
        std::vector<double> frame (size), re (bins), im (bins);

        // t is the newest sample of a frame; the first frame is due once 256 samples are in.
        for (int t = 255; t < n; t += 256)
        {
            const SlotParams* p = nullptr;
            for (const auto& s : schedule)
                if (t < s.untilSample)
                {
                    p = &s.p;
                    break;
                }
            // Blur stops at 0.995, so even a full knob lets the magnitudes move a little per
            // frame.
            const double a = p->knobs[0], motion = p->knobs[1], blur = 0.995 * p->knobs[2], tilt = p->knobs[3];
            const double width = std::max ((double) p->knobs[4], 0.02), res = p->knobs[5];

            for (int i = 0; i < size; ++i)
            {
                // Places before the start of the input are filled with zeros, so the first three
                // frames are partly empty.
                const int at = t - (size - 1) + i;
                frame[(size_t) i] = at >= 0 ? x[(size_t) at] * window[(size_t) i] : 0.0;
            }
            for (int k = 0; k < bins; ++k)
            {
                double sr = 0.0, si = 0.0;
                for (int i = 0; i < size; ++i)
                {
                    // The tables hold one cycle, so the angle i * k wraps modulo the frame size.
                    const int j = (i * k) % size;
                    sr += frame[(size_t) i] * cosTable[(size_t) j];
                    si -= frame[(size_t) i] * sinTable[(size_t) j];
                }
                re[(size_t) k] = sr;
                im[(size_t) k] = si;
            }

            const double lfo = motion > 0.0 ? 0.5 + 0.5 * std::sin (angle) : 0.5;
            // With motion 0 this is just A. With A = 0.4 and motion 0.6 it swings between 0.16 and
            // 0.76, moving the band's centre between about bins 13 and 296.
            const double q = std::clamp ((1.0 - motion) * a + motion * lfo, 0.0, 1.0);
            for (int k = 0; k < bins; ++k)
            {
                const double m = std::hypot (re[(size_t) k], im[(size_t) k]);
                double o = m;
                // The smoothed magnitudes stand still while blur is 0 and carry on from there when
                // it returns.
                if (blur > 0.0)
                {
                    smoothed[(size_t) k] += (1.0 - blur) * (m - smoothed[(size_t) k]);
                    o = smoothed[(size_t) k];
                }
                // The first frame with freeze on stores its magnitudes, blur included, and later
                // ones replay them. The mode's gain comes afterwards, so a frozen sound still
                // follows the sweep.
                if (p->s1)
                {
                    if (isFrozen)
                        o = frozen[(size_t) k];
                    else
                        frozen[(size_t) k] = o;
                }
                double u;
                if (p->sel == 0)
                {
                    const double tt = (k - 512.0 * q * q) / std::max (width * 513.0 * 0.5, 1.0);
                    u = std::exp (-tt * tt) + 2.0 * res * std::exp (-16.0 * tt * tt);
                }
                else if (p->sel == 1)
                    u = std::pow (10.0, (k / 512.0 - 0.5) * (48.0 * tilt - 24.0) * 2.0 / 20.0);
                else
                    u = 0.5 * res + std::exp (-(5.8 * tilt + 0.2) * k / 512.0);
                if (p->s2)
                    u = std::clamp (1.0 - u, 0.0, 4.0);
                // Scaling both parts by o * u / m sets the new magnitude and keeps the incoming
                // phase. A bin with almost no input has no usable phase and is silenced, which
                // also avoids dividing by zero.
                const double scale = m > 1e-9 ? o * u / m : 0.0;
                re[(size_t) k] *= scale;
                im[(size_t) k] *= scale;
            }
            // Updated after the bin loop, so that all bins of the capturing frame are stored and
            // not just bin 0.
            isFrozen = p->s1;

            for (int i = 0; i < size; ++i)
            {
                // Bins 0 and 512 have no mirror image and count once; bin 512 alternates in sign
                // from sample to sample. The others are doubled below.
                double y = re[0] + re[bins - 1] * ((i & 1) ? -1.0 : 1.0);
                for (int k = 1; k < bins - 1; ++k)
                {
                    const int j = (i * k) % size;
                    y += 2.0 * (re[(size_t) k] * cosTable[(size_t) j] - im[(size_t) k] * sinTable[(size_t) j]);
                }
                // The window is applied a second time, and 2/3 undoes the 1.5 that the overlapping
                // squared windows sum to.
                out[(size_t) (t + 1 + i)] += y / size * window[(size_t) i] * 2.0 / 3.0;
            }
            // The sweep runs at 0.02 to 4 Hz and advances after the frame, so the first frame sees
            // phase 0. Motion 0.6 gives 2.408 Hz, about 0.088 radians per hop at 44.1 kHz.
            angle += 2.0 * M_PI * (0.02 + 3.98 * motion) * 256.0 / sampleRate;
        }

        std::vector<double> result ((size_t) n);
        for (int t = 0; t < n; ++t)
        {
            const SlotParams* p = nullptr;
            for (const auto& s : schedule)
                if (t < s.untilSample)
                {
                    p = &s.p;
                    break;
                }
            result[(size_t) t] = x[(size_t) t] + p->mix * (out[(size_t) t] - x[(size_t) t]);
        }
        return result;
    }
};

TEST (Spectral, MatchesAPlainReferenceThroughMotionBlurFreezeAndInvert)
{
    const double rate = 44100.0;
    SlotParams band;
    band.sel = 0;
    band.knobs[0] = 0.4f;
    band.knobs[1] = 0.6f; // the band sweeps
    band.knobs[2] = 0.5f; // blur
    band.knobs[4] = 0.3f;
    band.knobs[5] = 0.7f;
    band.mix = 0.8f;
    SlotParams frozen = band;
    frozen.s1 = true;
    // Copied from band, not from frozen, so this stretch also releases the freeze, and blur
    // resumes from its running state.
    SlotParams wash = band;
    wash.sel = 2;
    wash.knobs[3] = 0.3f;
    wash.s2 = true;
    SlotParams tilt = band;
    tilt.sel = 1;
    tilt.knobs[2] = 0.0f;
    tilt.knobs[3] = 0.9f;
    const std::vector<ReferenceSpectral::Settings> schedule = {{band, 3000}, {frozen, 6000}, {wash, 8400}, {tilt, 12000}};

    const auto inL = test::noise (12000, 71, 0.5f), inR = test::noise (12000, 72, 0.5f);
    auto fx = std::make_unique<Spectral>();
    fx->prepare (rate);
    auto left = inL, right = inR;
    int start = 0;
    for (const auto& s : schedule)
    {
        // Settings change on block starts, at the same samples where the reference switches. The
        // frame ending at sample 3071 is thus the first frozen one in both.
        fx->set (s.p);
        for (int i = start; i < s.untilSample; i += 300)
        {
            const int len = std::min (300, s.untilSample - i);
            fx->process (left.data() + i, right.data() + i, len);
        }
        start = s.untilSample;
    }

    // Float transforms against double sums: a few 1e-6 of a 0.5 signal; gains up to 2.4 scale it.
    const auto refL = ReferenceSpectral::render (inL, schedule, rate);
    const auto refR = ReferenceSpectral::render (inR, schedule, rate);
    for (size_t i = 0; i < inL.size(); ++i)
    {
        ASSERT_NEAR (left[i], refL[i], 1e-4) << i;
        ASSERT_NEAR (right[i], refR[i], 1e-4) << i;
    }
}

TEST (Spectral, FreezeHoldsTheCapturedMagnitudesAndBlurSlowsThem)
{
    const double rate = 48000.0;
    // Each stretch spans 32 hops and 800 cycles of the tone, so cutting the signal into stretches
    // leaves no jump in phase.
    const int bin = 100, stretch = 8192;
    auto tone = test::sine (4 * stretch, bin * rate / 1024.0, rate, 1.0f);
    // The same tone drops to a quarter halfway through.
    for (int i = 2 * stretch; i < 4 * stretch; ++i)
        tone[(size_t) i] *= 0.25f;

    struct Step
    {
        bool isFrozen;
        double expected; // output amplitude over the second half of the stretch
    };
    auto fx = std::make_unique<Spectral>();
    fx->prepare (rate);
    // One instance runs through all four: it captures the loud tone in the second stretch, must
    // still sound at full level in the third although the input has dropped, and follows the quiet
    // input once released.
    const Step steps[] = {{false, 1.0}, {true, 1.0}, {true, 1.0}, {false, 0.25}};
    for (int s = 0; s < 4; ++s)
    {
        SCOPED_TRACE (s);
        SlotParams p = identity();
        p.s1 = steps[s].isFrozen;
        fx->set (p);
        std::vector<float> left (tone.begin() + s * stretch, tone.begin() + (s + 1) * stretch), right = left;
        test::runInBlocks (*fx, left, right, 256);
        // The first half of the stretch is skipped because frames from before the switch still
        // sound there.
        EXPECT_NEAR (amplitude (left, stretch / 2, stretch), steps[s].expected, 0.01 * steps[s].expected);
    }

    // Blur 0.995 lets each frame move its magnitudes by 0.005 of the way: a new tone swells
    // over hundreds of frames, about a tenth of the way up after 16 to 32 of them.
    auto blurred = std::make_unique<Spectral>();
    blurred->prepare (rate);
    SlotParams p = identity();
    p.knobs[2] = 1.0f;
    blurred->set (p);
    std::vector<float> left (tone.begin(), tone.begin() + stretch), right = left;
    test::runInBlocks (*blurred, left, right, 256);
    const double a = amplitude (left, stretch / 2, stretch);
    // Sixteen frames have been taken by sample 4096, some still fading in, so 14 full steps give a
    // lower bound of about 0.068; 32 steps bound the end at about 0.148.
    EXPECT_GT (a, 1.0 - std::pow (0.995, 14.0));
    EXPECT_LT (a, 1.0 - std::pow (0.995, 32.0));
}

TEST (Spectral, ResetClearsTheFramesAndKeepsTheSettings)
{
    auto fx = std::make_unique<Spectral>();
    fx->prepare (48000.0);
    SlotParams p = identity();
    p.knobs[2] = 1.0f; // blur: the magnitudes remember
    p.s1 = true;       // freeze: and hold a capture
    fx->set (p);
    auto noiseL = test::noise (6000, 18, 0.8f), noiseR = noiseL;
    test::runInBlocks (*fx, noiseL, noiseR, 512);

    // Reset twice: the second finds nothing to clear and must still leave a clean start.
    fx->reset();
    fx->reset();
    // Blur and freeze go off so that the output must be the plain delay; noise left in the history
    // or the overlap would show up, above all in the first 1024 samples.
    p.knobs[2] = 0.0f;
    p.s1 = false;
    fx->set (p);
    const int n = 4096;
    const auto in = test::noise (n, 19, 0.5f);
    auto left = in, right = in;
    test::runInBlocks (*fx, left, right, 512);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (left[(size_t) i], i >= latency ? in[(size_t) (i - latency)] : 0.0f, 1e-5f) << i;

    // A freeze that stays on across a reset captures afresh rather than holding the cleared magnitudes.
    p.s1 = true;
    // Freeze is on before, during and after this reset, so a capture flag that survived it would
    // replay zeros.
    fx->set (p);
    test::runInBlocks (*fx, noiseL, noiseR, 512);
    fx->reset();
    auto frozenL = in, frozenR = in;
    test::runInBlocks (*fx, frozenL, frozenR, 512);
    // Holding cleared magnitudes would give silence. The bar is low because a capture from the
    // first frame sees just 256 samples, under the falling edge of the window.
    EXPECT_GT (test::rms (frozenL.data(), 2048, n), 0.1 * test::rms (in.data(), 2048, n));
}

} // namespace
} // namespace vltn
