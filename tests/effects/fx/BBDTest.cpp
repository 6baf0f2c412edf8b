/*
 * Checks the echo effect's timing, tone corner, feedback routing and reset by feeding signals
 * through it and comparing sample positions with values worked out by hand. Each test starts from
 * cleanLine(), changes the few settings it is about, and hands them to a freshly prepared effect
 * with set() before any audio runs. The order prepare, set, process matters, because the first
 * set() places the delay at once while a later one makes it glide. Expected numbers are in
 * samples, so they depend on the sample rate given to prepare().
 */
#include "effects/fx/BBD.h"

#include "effects/SlotParams.h"
#include "tests/support/EffectContract.h"
#include "tests/support/EffectRun.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace vltn
{
namespace
{
// No feedback, no noise, no modulation, full wet.
SlotParams cleanLine()
{
    SlotParams p;
    p.knobs[1] = 0.0f; // feedback
    p.knobs[3] = 0.0f; // noise
    p.knobs[4] = 0.0f; // modulation
    p.mix = 1.0f;
    return p;
}

// One row of the onset table. When isSynced is true the delay comes from division and bpm;
// otherwise it comes from time, and the rows leave division at 0.
struct OnsetCase
{
    const char* name;
    double sampleRate;
    bool isSynced;
    float time; // knob A when not synced
    int division;
    double bpm;
    // Delay in seconds times sampleRate, required on both channels.
    int expected;
};

TEST (BBD, EchoOnsetFollowsTheLongestFirstDivisionsAndTheHold)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // At 120 bpm a beat lasts 0.5 s. Index 0 is four beats, 2 s or 96000 samples, so the 1.15 s
    // limit cuts it to 55200. Index 8 is a quarter of a beat: at 10 bpm, raised to 20, a beat is 3
    // s, which gives 0.75 s or 36000 samples.
    const OnsetCase cases[] = {
        {"index 0 is a whole note, held to 1.15 s", 48000.0, true, 0.0f, 0, 120.0, 55200},
        {"index 1 is a dotted half, held to 1.15 s", 48000.0, true, 0.0f, 1, 120.0, 55200},
        {"index 2 is a half note", 48000.0, true, 0.0f, 2, 120.0, 48000},
        {"index 4 is one beat", 48000.0, true, 0.0f, 4, 120.0, 24000},
        {"index 8 is a sixteenth", 48000.0, true, 0.0f, 8, 120.0, 6000},
        {"index below the table is a whole note", 48000.0, true, 0.0f, -3, 120.0, 55200},
        {"one beat at 44.1 kHz", 44100.0, true, 0.0f, 4, 120.0, 22050},
        {"tempo above 300 counts as 300", 48000.0, true, 0.0f, 4, 600.0, 9600},
        {"tempo below 20 counts as 20", 48000.0, true, 0.0f, 8, 10.0, 36000},
        {"tempo not a number counts as 120", 48000.0, true, 0.0f, 8, nan, 6000},
        {"shortest free time, 20 ms", 48000.0, false, 0.0f, 0, 120.0, 960},
        {"longest free time, 600 ms", 48000.0, false, 1.0f, 0, 120.0, 28800},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new effect per row, so no row glides away from the delay of the row before it.
        auto fx = std::make_unique<BBD>();
        fx->prepare (c.sampleRate);
        SlotParams p = cleanLine();
        p.s1 = c.isSynced;
        p.knobs[0] = c.time;
        p.sel = c.division;
        p.bpm = c.bpm;
        fx->set (p);

        // The run has to be longer than the largest expected onset, 55200.
        const auto onset = test::echoOnsets (*fx, 60000);
        EXPECT_EQ (onset.left, c.expected);
        EXPECT_EQ (onset.right, c.expected);
    }
}

TEST (BBD, AfterResetTheLineStartsAtTheNewTime)
{
    auto fx = std::make_unique<BBD>();
    fx->prepare (48000.0);
    SlotParams p = cleanLine();
    p.knobs[0] = 1.0f; // 600 ms
    fx->set (p);
    auto l = test::noise (4096, 3), r = l;
    // Fills the line with noise at 600 ms, so both old audio and an old delay time are there for
    // reset() to drop.
    test::runInBlocks (*fx, l, r, 512);

    fx->reset();
    p.s1 = true;
    p.sel = 8; // 125 ms
    fx->set (p);
    // Exact equality: the delay must already be 6000 before any sample runs, with no glide down
    // from 28800.
    EXPECT_EQ (fx->currentDelaySamples(), 6000.0);
    EXPECT_EQ (test::echoOnsets (*fx, 8000).left, 6000);
}

TEST (BBD, ATimeChangeGlidesExponentially)
{
    auto fx = std::make_unique<BBD>();
    fx->prepare (48000.0);
    SlotParams p = cleanLine();
    p.knobs[0] = 0.0f; // 960 samples
    fx->set (p);
    p.knobs[0] = 1.0f; // 28,800 samples
    // The second set() only moves the target. The delay is still 960 here and closes in on 28800
    // while audio is processed.
    fx->set (p);
    std::vector<float> l (5000, 0.0f), r = l;
    test::runInBlocks (*fx, l, r, 500);
    // 0.0004 of the remaining distance per sample.
    const double expected = 28800.0 + (960.0 - 28800.0) * std::pow (1.0 - 0.0004, 5000.0);
    // After 5000 samples about 13.5 % of the 27840-sample distance remains, so the delay is near
    // 25033. The glide is counted per sample, so the block size of 500 does not enter the formula.
    EXPECT_NEAR (fx->currentDelaySamples(), expected, 1e-9 * expected);
}

TEST (BBD, ClockCornerFollowsTheDelay)
{
    struct Case
    {
        const char* name;
        float time, clock;
        double expectedHz;
    };
    // 300 ms: a clock of 3,413 Hz and 0.28 of it; 600 ms: below 2 kHz, so 560 Hz; floor 700 Hz.
    const double clock300 = 1024.0 / 0.3;
    // The free time is 0.02 + 0.58 * knob seconds, so 0.28 / 0.58 gives 300 ms. The clock knob
    // scales the corner by 1.15 * knob + 0.45, from 0.45 to 1.6. At 300 ms the base is about 956
    // Hz: knob 0.5 gives 980 Hz, while knob 0 would give 430 Hz and is raised to 700. At 20 ms and
    // knob 1 the product is about 22900 Hz, above the 21600 Hz limit.
    const Case cases[] = {
        {"300 ms, clock knob 0.5", 0.28f / 0.58f, 0.5f, 0.28 * clock300 * (1.15 * 0.5 + 0.45)},
        {"300 ms, clock knob 1", 0.28f / 0.58f, 1.0f, 0.28 * clock300 * 1.6},
        {"300 ms, clock knob 0 hits the floor", 0.28f / 0.58f, 0.0f, 700.0},
        {"600 ms, clock knob 1", 1.0f, 1.0f, 560.0 * 1.6},
        {"600 ms, clock knob 0 hits the floor", 1.0f, 0.0f, 700.0},
        {"20 ms, clock knob 1 is held to 0.45 of the rate", 0.0f, 1.0f, 0.45 * 48000.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BBD fx;
        fx.prepare (48000.0);
        SlotParams p = cleanLine();
        p.knobs[0] = c.time;
        p.knobs[2] = c.clock;
        fx.set (p);
        // The corner is read straight after set(), with no audio processed. The tolerance is
        // relative because the knobs are single precision.
        EXPECT_NEAR (fx.clockCornerHz(), c.expectedHz, 1e-4 * c.expectedHz);
    }
}

TEST (BBD, PingPongSendsTheSecondEchoToTheOtherSide)
{
    for (const bool isPingPong : {false, true})
    {
        SCOPED_TRACE (isPingPong ? "ping-pong" : "straight");
        auto fx = std::make_unique<BBD>();
        fx->prepare (48000.0);
        SlotParams p = cleanLine();
        p.s1 = true;
        p.sel = 8; // 6000 samples
        p.knobs[1] = 0.8f;
        p.s2 = isPingPong;
        fx->set (p);

        const int n = 20000;
        auto left = test::impulse (n, 0);
        std::vector<float> right (n, 0.0f);
        test::runInBlocks (*fx, left, right, 512);
        // Takes the dry impulse out, so that the search below finds the first echo and not the
        // input at sample 0.
        left[0] -= 1.0f;

        // The first echo is on the left only.
        EXPECT_EQ (test::firstAbove (left.data(), n), 6000);
        if (isPingPong)
        {
            // It crosses into the right line and returns one delay later on the right; the left
            // hears its third pass.
            EXPECT_EQ (test::firstAbove (right.data(), n), 12000);
            // Each 600-sample window begins where an echo is due. The sides are compared by ratio,
            // so a faint tail of the first echo may remain on the left.
            EXPECT_GT (test::rms (right.data(), 12000, 12600), 100.0 * test::rms (left.data(), 12000, 12600));
            EXPECT_GT (test::rms (left.data(), 18000, 18600), 100.0 * test::rms (left.data(), 12000, 12600));
        }
        else
        {
            // Without crossing, the silent right input must stay exactly zero even with feedback
            // at 0.8.
            EXPECT_EQ (test::peak (right.data(), n), 0.0f);
            EXPECT_GT (test::rms (left.data(), 12000, 12600), 0.05 * test::rms (left.data(), 6000, 6600));
        }
    }
}

TEST (BBD, ResetClearsTheLineAndKeepsTheSettings)
{
    auto fx = std::make_unique<BBD>();
    fx->prepare (48000.0);
    SlotParams p = cleanLine();
    p.s1 = true;
    p.sel = 8; // 125 ms
    // High feedback keeps many repeats alive in the line, so there is plenty for reset to clear.
    p.knobs[1] = 0.9f;
    fx->set (p);
    test::expectResetClearsTheEcho (*fx, 20000, 16, 8000, 6000);
}

} // namespace
} // namespace vltn
