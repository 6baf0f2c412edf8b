#include "effects/fx/PitchDelay.h"

#include "effects/SlotParams.h"
#include "tests/support/EffectContract.h"
#include "tests/support/EffectRun.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace vltn
{
namespace
{
// No feedback, no spray, the filters wide open, full wet.
SlotParams openDelay (float pitch)
{
    SlotParams p;
    p.knobs[1] = 0.0f;
    p.knobs[2] = pitch;
    p.knobs[3] = 0.0f;
    p.knobs[4] = 0.0f; // high-pass at 20 Hz
    p.knobs[5] = 1.0f; // low-pass at 18 kHz
    p.mix = 1.0f;
    return p;
}

// A Hann-windowed stretch [from, to) of a signal, ready for powerAt.
std::vector<double> windowed (const std::vector<float>& x, int from, int to)
{
    const int n = to - from;
    std::vector<double> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (0.5 - 0.5 * std::cos (2.0 * M_PI * i / n)) * x[(size_t) (from + i)];
    return v;
}

// Power of a windowed stretch at one frequency: a slow DFT bin, turned by a rotation.
double powerAt (const std::vector<double>& v, double hz, double sampleRate)
{
    const double step = 2.0 * M_PI * hz / sampleRate;
    const double c = std::cos (step), s = std::sin (step);
    double re = 0.0, im = 0.0, zr = 1.0, zi = 0.0;
    for (const double x : v)
    {
        re += x * zr;
        im += x * zi;
        const double t = zr * c - zi * s;
        zi = zr * s + zi * c;
        zr = t;
    }
    return re * re + im * im;
}

double powerAt (const std::vector<float>& x, int from, int to, double hz, double sampleRate)
{
    return powerAt (windowed (x, from, to), hz, sampleRate);
}

constexpr double rate = 48000.0, dryHz = 440.0;

struct Tone
{
    double peakHz, peakPower, dryPower;
};

// Runs a 440 Hz tone through an open delay and finds the strongest wet frequency from 100 Hz to
// 1.2 kHz, past the first echo.
Tone shiftedTone (float pitch, float time)
{
    PitchDelay fx;
    fx.prepare (rate);
    SlotParams p = openDelay (pitch);
    p.knobs[0] = time;
    fx.set (p);

    const int n = 38400;
    const auto in = test::sine (n, dryHz, rate, 0.5f);
    auto left = in, right = in;
    test::runInBlocks (fx, left, right, 480);
    // The right channel moves in step with the left.
    EXPECT_EQ (0, std::memcmp (left.data(), right.data(), left.size() * sizeof (float)));

    const auto stretch = windowed (test::wetOf (left, in), 14400, n);
    Tone t{0.0, -1.0, powerAt (stretch, dryHz, rate)};
    // Coarse steps of 2 Hz land inside the 4 Hz main lobe of the 0.5 s window; then 0.25 Hz steps.
    auto search = [&] (double from, double to, double step)
    {
        for (double hz = from; hz <= to; hz += step)
        {
            if (const double pw = powerAt (stretch, hz, rate); pw > t.peakPower)
            {
                t.peakPower = pw;
                t.peakHz = hz;
            }
        }
    };
    search (100.0, 1200.0, 2.0);
    search (t.peakHz - 2.0, t.peakHz + 2.0, 0.25);
    return t;
}

struct OnsetCase
{
    const char* name;
    double sampleRate;
    bool isSynced;
    float time;
    int division;
    double bpm;
    float spray;
    int expectedLeft, expectedRight;
};

TEST (PitchDelay, UnshiftedEchoArrivesAtTheExactSample)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const OnsetCase cases[] = {
        {"sixteenth at 120", 48000.0, true, 0.0f, 0, 120.0, 0.0f, 6000, 6000},
        {"spray 1 adds 50 ms on the right", 48000.0, true, 0.0f, 0, 120.0, 1.0f, 6000, 8400},
        {"one beat at 44.1 kHz", 44100.0, true, 0.0f, 4, 120.0, 0.0f, 22050, 22050},
        {"tempo not a number counts as 120", 48000.0, true, 0.0f, 0, nan, 0.0f, 6000, 6000},
        {"very fast tempo holds to 64 samples", 48000.0, true, 0.0f, 0, 20000.0, 0.0f, 64, 64},
        {"shortest free time, 20 ms", 48000.0, false, 0.0f, 0, 120.0, 0.0f, 960, 960},
        {"longest free time, 2 s", 48000.0, false, 1.0f, 0, 120.0, 0.0f, 96000, 96000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PitchDelay fx;
        fx.prepare (c.sampleRate);
        SlotParams p = openDelay (0.5f);
        p.s1 = c.isSynced;
        p.knobs[0] = c.time;
        p.sel = c.division;
        p.bpm = c.bpm;
        p.knobs[3] = c.spray;
        fx.set (p);

        const auto onset = test::echoOnsets (fx, 100000);
        EXPECT_EQ (onset.left, c.expectedLeft);
        EXPECT_EQ (onset.right, c.expectedRight);
    }
}

struct ShiftCase
{
    const char* name;
    float pitch;
    float time; // knob A
    double ratio;
};

TEST (PitchDelay, EchoesComeBackShiftedByWholeSemitones)
{
    // 440 Hz fits 22 whole cycles into the 50 ms between the taps, so their crossfade joins
    // in phase and the shifted tone comes out clean at the ratio.
    const ShiftCase cases[] = {
        {"pitch 1 is an octave up", 1.0f, 0.4f, 2.0},
        {"pitch 0 is an octave down", 0.0f, 0.4f, 0.5},
        {"pitch 0.53 is one semitone up", 0.53f, 0.4f, std::pow (2.0, 1.0 / 12.0)},
        {"pitch 0.52 rounds to no shift", 0.52f, 0.4f, 1.0},
        {"pitch 0.25 is a tritone down", 0.25f, 0.4f, std::pow (2.0, -6.0 / 12.0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto tone = shiftedTone (c.pitch, c.time);
        EXPECT_NEAR (tone.peakHz, dryHz * c.ratio, 1.5);
        if (c.ratio != 1.0)
        {
            EXPECT_LT (tone.dryPower, 1e-3 * tone.peakPower);
        }
    }
}

TEST (PitchDelay, DelaysShorterThanTheTapSpacingStillShiftWithoutLeakingTheInput)
{
    // The taps draw closer together to fit, so their crossfade repeats faster; where the tone
    // does not fit whole cycles between them each crossfade slips its phase, which can pull the
    // strongest line up to half that rate away from the exact ratio.
    const ShiftCase cases[] = {
        {"octave up at 20 ms", 1.0f, 0.0f, 2.0},
        {"fifth up at 20 ms", 0.5f + 7.0f / 24.0f, 0.0f, std::pow (2.0, 7.0 / 12.0)},
        {"octave down at 30 ms", 0.0f, 0.088f, 0.5},
        {"octave up at 40 ms", 1.0f, 0.15f, 2.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto tone = shiftedTone (c.pitch, c.time);
        const double delay = 0.02 * std::pow (100.0, (double) c.time) * rate;
        const double crossfadeHz = std::abs (1.0 - c.ratio) * rate / (delay - 2.0);
        EXPECT_NEAR (tone.peakHz, dryHz * c.ratio, 0.5 * crossfadeHz + 1.5);
        // An unshifted copy would stand within a few dB of the shifted tone.
        EXPECT_LT (tone.dryPower, 0.01 * tone.peakPower);
    }
}

TEST (PitchDelay, FeedbackShiftsEachRepeatFurther)
{
    PitchDelay fx;
    fx.prepare (rate);
    SlotParams p = openDelay (1.0f);
    p.s1 = true;
    p.sel = 4; // 0.5 s at 120
    p.knobs[1] = 0.8f;
    fx.set (p);

    // A burst of 200 Hz for 0.25 s, then silence: the first repeat sings at 400 Hz, the second at 800.
    const int n = 3 * 24000;
    auto in = test::sine (n, 200.0, rate, 0.5f);
    std::fill (in.begin() + 12000, in.end(), 0.0f);
    auto left = in, right = in;
    test::runInBlocks (fx, left, right, 512);
    const auto wet = test::wetOf (left, in);
    EXPECT_GT (powerAt (wet, 27000, 34000, 400.0, rate), 100.0 * powerAt (wet, 27000, 34000, 200.0, rate));
    EXPECT_GT (powerAt (wet, 51000, 58000, 800.0, rate), 100.0 * powerAt (wet, 51000, 58000, 400.0, rate));
}

TEST (PitchDelay, ResetClearsTheRingsAndKeepsTheSettings)
{
    PitchDelay fx;
    fx.prepare (48000.0);
    SlotParams p = openDelay (0.5f);
    p.s1 = true;
    p.sel = 0; // 125 ms
    p.knobs[1] = 0.9f;
    fx.set (p);
    test::expectResetClearsTheEcho (fx, 20000, 17, 8000, 6000);
}

} // namespace
} // namespace vltn
