#include "engine/Synth.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"
#include "tests/support/SynthRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace vltn
{
namespace
{
constexpr double pi = 3.14159265358979323846;

using Rig = test::SynthRig;
using test::Stereo;

// Fundamental from the positive-going zero crossings of x[from, to), interpolated linearly.
double frequencyOf (const std::vector<float>& x, int from, int to, double rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
    {
        const float a = x[(size_t) i - 1], b = x[(size_t) i];
        if (a < 0.0f && b >= 0.0f)
        {
            const double t = (i - 1) + a / (double) (a - b);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * rate / (last - first);
}

// Magnitude of the component at frequencyHz over x[from, to), Hann-windowed.
double magnitudeAt (const std::vector<float>& x, int from, int to, double frequencyHz, double rate)
{
    std::complex<double> sum = 0.0;
    const int n = to - from;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * i / (n - 1));
        sum += w * (double) x[(size_t) (from + i)] * std::polar (1.0, -2.0 * pi * frequencyHz * i / rate);
    }
    return std::abs (sum);
}

// Oscillator A's saw alone, filter open: the output's period is the oscillator's.
void plainSaw (SynthParams& p)
{
    p.oscASaw = true;
    p.oscAPulse = false;
    p.mixA = 1.0f;
    p.mixB = 0.0f;
    p.mixNoise = 0.0f;
    p.cutoff = 1.0f;
    p.reso = 0.0f;
}

// Oscillator A frozen at its start phase as a pulse: the voice's output is a DC level that
// follows the amplifier envelope, small enough that the filter stays linear.
void dcPatch (SynthParams& p)
{
    p.oscASaw = false;
    p.oscAPulse = true;
    p.oscAFreq = -2000.0f; // the increment underflows to 0: the phase stands still
    p.mixA = 0.05f;
    p.mixB = 0.0f;
    p.mixNoise = 0.0f;
    p.cutoff = 1.0f;
    p.filtKbd = 0;
}

TEST (SynthLatency, FollowsTheOversamplingFactor)
{
    struct Case
    {
        double rate;
        int factor;
        int latency;
    };
    const Case cases[] = {{44100.0, 4, 16}, {48000.0, 4, 16},  {87999.0, 4, 16}, {88000.0, 2, 11}, {88200.0, 2, 11},
                          {96000.0, 2, 11}, {175999.0, 2, 11}, {176000.0, 1, 1}, {176400.0, 1, 1}, {192000.0, 1, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        Rig rig (c.rate);
        EXPECT_EQ (rig.synth->getFactor(), c.factor);
        EXPECT_DOUBLE_EQ (rig.synth->getInternalRate(), c.factor * c.rate);
        EXPECT_EQ (rig.synth->getLatencySamples(), c.latency);
    }
}

// The reported latency against the delay measured on a note's onset. At 48, 96 and 192 kHz the
// internal rate is 192 kHz and blocks of 128, 256 and 512 host samples are the same 512 internal
// samples, so the voices compute the same internal signal at all three rates. At 1x the
// decimator copies: the onset shows the voice's own delay (the oscillator's one sample). At 2x
// and 4x the half-way point of the smooth attack comes later by the decimator's delay.
TEST (SynthLatency, ReportedLatencyMatchesTheMeasuredOnset)
{
    const auto onset = [] (double rate, int block)
    {
        Rig rig (rate);
        dcPatch (rig.synth->params);
        rig.synth->params.aAtk = 0.375f; // 88 ms: a rise far slower than any decimator's response
        rig.synth->noteOn (60, 1.0f, 1);
        const int n = (int) (0.03 * rate);
        const auto out = rig.render (n, block);
        const float level = out.left[(size_t) n - 1];
        int first = 0;
        while (out.left[(size_t) first] == 0.0f)
            ++first;
        // The half-way crossing, interpolated, in internal samples.
        double half = 0.0;
        for (int i = 1; i < n && half == 0.0; ++i)
        {
            const float a = std::abs (out.left[(size_t) i - 1]), b = std::abs (out.left[(size_t) i]);
            if (b >= 0.5f * std::abs (level))
                half = (i - 1 + (0.5 * std::abs (level) - a) / (b - a)) * rig.synth->getFactor();
        }
        return std::pair<int, double> (first, half);
    };

    const auto [first1x, half1x] = onset (192000.0, 512);
    Rig plain (192000.0);
    EXPECT_EQ (first1x, 1) << "silence until the oscillator's delayed sample";
    EXPECT_EQ (plain.synth->getLatencySamples(), first1x);

    struct Case
    {
        double rate;
        int block;
    };
    for (const auto& c : {Case{48000.0, 128}, Case{96000.0, 256}})
    {
        SCOPED_TRACE (c.rate);
        Rig rig (c.rate);
        const int factor = rig.synth->getFactor();
        const double decimation = onset (c.rate, c.block).second - half1x; // internal samples
        const double measured = (decimation + first1x) / factor;           // host samples
        // A host compensates whole samples: the report is the measured delay rounded up.
        EXPECT_GE (rig.synth->getLatencySamples(), measured);
        EXPECT_LT (rig.synth->getLatencySamples(), measured + 1.0);
    }
}

TEST (SynthPitch, Note69IsConcertA)
{
    struct Case
    {
        double rate;
        float masterTuneCents;
        float bend;
        float bendRange;
        double expectedHz;
    };
    const Case cases[] = {
        {44100.0, 0.0f, 0.0f, 2.0f, 440.0},
        {96000.0, 0.0f, 0.0f, 2.0f, 440.0},
        {48000.0, 50.0f, 0.0f, 2.0f, 440.0 * std::pow (2.0, 0.5 / 12.0)},
        {44100.0, 0.0f, 0.5f, 2.0f, 440.0 * std::pow (2.0, 1.0 / 12.0)},
        {96000.0, -30.0f, -1.0f, 12.0f, 440.0 * std::pow (2.0, (-12.0 - 0.3) / 12.0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, tune " << c.masterTuneCents << ", bend " << c.bend);
        Rig rig (c.rate);
        plainSaw (rig.synth->params);
        rig.synth->params.masterTune = c.masterTuneCents;
        rig.synth->params.bendRange = c.bendRange;
        rig.synth->pitchBend = c.bend;
        rig.synth->noteOn (69, 1.0f, 1);
        const int n = (int) c.rate;
        const auto out = rig.render (n);
        // Relative 1e-4: the phase accumulates in float.
        EXPECT_NEAR (frequencyOf (out.left, n / 10, n, c.rate), c.expectedHz, c.expectedHz * 1e-4);
    }
}

TEST (SynthPitch, EveryWaveOfBothOscillatorsSoundsAtItsPitch)
{
    // One wave alone, its oscillator's pitch offsets set: the output's period is that pitch.
    struct Case
    {
        const char* wave;
        bool sawA, pulseA, sawB, pulseB, triB;
        float semitonesA, semitonesB, centsB;
        double expectedHz;
    };
    const Case cases[] = {
        {"A saw", true, false, false, false, false, 3.0f, 0.0f, 0.0f, 440.0 * std::pow (2.0, 3.0 / 12.0)},
        {"A pulse", false, true, false, false, false, -12.0f, 0.0f, 0.0f, 220.0},
        {"B saw", false, false, true, false, false, 0.0f, 7.0f, 0.0f, 440.0 * std::pow (2.0, 7.0 / 12.0)},
        {"B pulse", false, false, false, true, false, 0.0f, 0.0f, 50.0f, 440.0 * std::pow (2.0, 0.5 / 12.0)},
        {"B triangle", false, false, false, false, true, 0.0f, -5.0f, -20.0f, 440.0 * std::pow (2.0, -5.2 / 12.0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.wave);
        Rig rig (48000.0);
        auto& p = rig.synth->params;
        plainSaw (p);
        p.oscASaw = c.sawA;
        p.oscAPulse = c.pulseA;
        p.oscBSaw = c.sawB;
        p.oscBPulse = c.pulseB;
        p.oscBTri = c.triB;
        p.oscAFreq = c.semitonesA;
        p.oscBFreq = c.semitonesB;
        p.oscBFine = c.centsB;
        p.mixA = c.sawA || c.pulseA ? 1.0f : 0.0f;
        p.mixB = 1.0f - p.mixA;
        rig.synth->noteOn (69, 1.0f, 1);
        const auto out = rig.render (48000);
        // Relative 2e-4: the phase accumulates in float.
        EXPECT_NEAR (frequencyOf (out.left, 4800, 48000, 48000.0), c.expectedHz, c.expectedHz * 2e-4);
    }
}

TEST (SynthPitch, OscillatorBOffTheKeyboardAndInLowRange)
{
    struct Case
    {
        int note;
        bool keyboard;
        bool lowRange;
        float semitones;
        double expectedHz;
    };
    const Case cases[] = {
        {40, false, false, 4.0f, 440.0}, // note 60 + 2.25 x 4 = 69, whatever the key
        {90, false, false, 4.0f, 440.0},
        {57, true, false, 12.0f, 440.0},               // following the keyboard: 57 + 12
        {117, true, true, 0.0f, 440.0 * 16.0 / 256.0}, // four octaves up, eight down
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "note " << c.note << " kbd " << c.keyboard << " lo " << c.lowRange);
        Rig rig (48000.0);
        auto& p = rig.synth->params;
        plainSaw (p);
        p.oscASaw = false;
        p.mixA = 0.0f;
        p.mixB = 1.0f;
        p.oscBSaw = true;
        p.oscBKbd = c.keyboard;
        p.oscBLo = c.lowRange;
        p.oscBFreq = c.semitones;
        p.filtKbd = 0;
        rig.synth->noteOn (c.note, 1.0f, 1);
        const auto out = rig.render (48000);
        EXPECT_NEAR (frequencyOf (out.left, 4800, 48000, 48000.0), c.expectedHz, c.expectedHz * 2e-4);
    }
}

TEST (SynthUnison, SpreadFollowsTheSlotWithDetuneAndPan)
{
    // Two voices per note: slot 0 sits left at -25 cents, slot 1 right at +25 cents. Each
    // channel holds both, weighted sqrt (1 -/+ 0.8) and sqrt (1 +/- 0.8).
    Rig rig (48000.0);
    plainSaw (rig.synth->params);
    rig.synth->params.detune = 1.0f;
    rig.synth->setUnison (true, 2);
    rig.synth->noteOn (69, 1.0f, 1);
    const auto out = rig.render (48000);
    EXPECT_EQ (rig.synth->getActiveVoiceCount(), 2);

    const double low = 440.0 * std::pow (2.0, -0.25 / 12.0), high = 440.0 * std::pow (2.0, 0.25 / 12.0);
    const double expectedRatio = std::sqrt (1.8 / 0.2);
    const double lowRatio =
        magnitudeAt (out.left, 4800, 48000, low, 48000.0) / magnitudeAt (out.right, 4800, 48000, low, 48000.0);
    const double highRatio =
        magnitudeAt (out.right, 4800, 48000, high, 48000.0) / magnitudeAt (out.left, 4800, 48000, high, 48000.0);
    // 3 %: the other voice's partial leaks a little through the window.
    EXPECT_NEAR (lowRatio, expectedRatio, expectedRatio * 0.03);
    EXPECT_NEAR (highRatio, expectedRatio, expectedRatio * 0.03);
    // The tones sit at the detuned pitches, not at 440 Hz.
    EXPECT_GT (magnitudeAt (out.left, 4800, 48000, low, 48000.0), 5.0 * magnitudeAt (out.left, 4800, 48000, 440.0, 48000.0));
}

TEST (SynthUnison, CentredVoicesGiveIdenticalChannels)
{
    struct Case
    {
        bool unison;
        int count;
        float detune;
    };
    for (const auto& c : {Case{false, 4, 1.0f}, Case{true, 1, 1.0f}, Case{true, 4, 0.0f}})
    {
        SCOPED_TRACE (testing::Message() << c.unison << " x" << c.count << " detune " << c.detune);
        Rig rig;
        plainSaw (rig.synth->params);
        rig.synth->params.detune = c.detune;
        rig.synth->setUnison (c.unison, c.count);
        rig.synth->noteOn (60, 1.0f, 1);
        rig.synth->noteOn (67, 1.0f, 1);
        const auto out = rig.render (4096);
        EXPECT_GT (test::peak (out.left.data(), 4096), 0.05f);
        EXPECT_EQ (out.left, out.right);
    }
}

TEST (SynthEnvelope, TimesMeasuredOnTheOutput)
{
    // The DC patch makes the output the amplifier envelope times a constant; the times are
    // compared with a sample-by-sample reference of the envelope at the internal rate.
    struct Case
    {
        float attackKnob;
        float releaseKnob;
        int filtRev;
    };
    for (const auto& c : {Case{0.5f, 0.4f, 1}, Case{0.55f, 0.5f, 0}, Case{0.6f, 0.6f, 1}})
    {
        SCOPED_TRACE (testing::Message() << "attack " << c.attackKnob << " release " << c.releaseKnob);
        Rig rig (48000.0);
        auto& s = *rig.synth;
        dcPatch (s.params);
        s.params.aAtk = c.attackKnob;
        s.params.aRel = c.releaseKnob;
        s.params.filtRev = c.filtRev;
        const double f = 192000.0, r = c.filtRev == 0 ? 0.9 : 1.0;
        const double attack = attackSeconds (c.attackKnob) * r, release = releaseSeconds (c.releaseKnob) * r;

        // Reference: internal samples until the attack passes half of full level, and until the
        // release falls below half.
        const double ca = 1.0 - std::exp (-24.2285728 / (attack * f));
        const double cr = 1.0 - std::exp (-5.3 / (release * f));
        int attackHalf = 0, releaseHalf = 0;
        for (double level = 0.0; level < 0.5; ++attackHalf)
            level += (1.28 - level) * ca;
        for (double level = 1.0; level >= 0.5; ++releaseHalf)
            level -= cr * level;

        s.noteOn (60, 1.0f, 1);
        const int held = (int) (attack * 48000.0) + 4800;
        const auto on = rig.render (held);
        s.noteOff (60, 1, true);
        const auto off = rig.render ((int) (release * 48000.0) + 4800);

        const float full = on.left[(size_t) held - 1];
        ASSERT_GT (std::abs (full), 1e-4f);
        const auto halfAt = [full] (const std::vector<float>& x, bool rising)
        {
            for (size_t i = 0; i < x.size(); ++i)
                if ((std::abs (x[i]) >= 0.5f * std::abs (full)) == rising)
                    return (int) i;
            return -1;
        };
        // The decimator delays by 63 internal samples (four to a host sample); the oscillator's
        // output one-pole and the open filter add a few internal samples more.
        EXPECT_NEAR (halfAt (on.left, true), (attackHalf + 63) / 4.0, 2.0);
        EXPECT_NEAR (halfAt (off.left, false), (releaseHalf + 63) / 4.0, 2.0);
        EXPECT_GT (attackHalf / 4, 300);
        EXPECT_GT (releaseHalf / 4, 300);
    }
}

TEST (SynthEnvelope, DecayMeasuredOnTheOutput)
{
    // The fastest attack, then the decay towards the sustain level: the output passes half-way
    // from full level to the sustain level when the envelope law says, plus the decimator's 63
    // internal samples.
    for (const float decayKnob : {0.4f, 0.55f})
    {
        SCOPED_TRACE (decayKnob);
        Rig rig (48000.0);
        auto& s = *rig.synth;
        dcPatch (s.params);
        s.params.aDec = decayKnob;
        s.params.aSus = 0.25f;
        const double f = 192000.0, decay = decaySeconds (decayKnob);

        // Reference at the internal rate: the attack to full level, then the decay.
        const double ca = 1.0 - std::exp (-24.2285728 / std::max (attackSeconds (0.0f) * f, 1.0));
        const double cd = 1.0 - std::exp (-5.3 / (decay * f));
        int halfWay = 0;
        double level = 0.0;
        for (; level < 1.0; ++halfWay)
            level += (1.28 - level) * ca;
        for (level = 1.0; level > 0.625; ++halfWay)
            level += (0.25 - level) * cd;

        s.noteOn (60, 1.0f, 1);
        auto out = rig.render ((int) (2.0 * decay * 48000.0)).left;
        for (auto& x : out)
            x = std::abs (x); // the frozen pulse may stand at +1 or -1
        // Full level from the sustain plateau: the output's own peak comes a little late and
        // low, as the oscillator's one-pole is still rising when the decay starts.
        const auto peakAt = std::max_element (out.begin(), out.end());
        const float full = out.back() / 0.25f;
        ASSERT_NEAR (*peakAt / full, 1.0f, 0.02f);
        const auto measured = std::find_if (peakAt, out.end(), [full] (float x) { return x <= 0.625f * full; }) - out.begin();
        // 2 host samples: the oscillator's output one-pole and the open filter delay the DC a
        // little more.
        EXPECT_NEAR ((double) measured, (halfWay + 63) / 4.0, 2.0);
        EXPECT_GT (halfWay / 4, 1000);
    }
}

TEST (SynthVelocity, ScalesTheAmplitudeExactly)
{
    struct Case
    {
        float velAmp;
        float velocity;
        float expectedGain;
    };
    const Case cases[] = {
        {1.0f, 0.02f, 0.02f}, {1.0f, 0.001f, 0.02f}, {0.5f, 0.5f, 0.75f}, {0.0f, 0.1f, 1.0f}, {1.0f, 1.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "velAmp " << c.velAmp << " velocity " << c.velocity);
        Stereo outs[2];
        for (int i = 0; i < 2; ++i)
        {
            Rig rig;
            plainSaw (rig.synth->params);
            rig.synth->params.velAmp = c.velAmp;
            rig.synth->noteOn (57, i == 0 ? 1.0f : c.velocity, 1);
            outs[i] = rig.render (2048);
        }
        // The filter runs before the amplitude, so the whole output scales; 1e-5 of the peak for
        // the float products and the decimator's sums.
        const float peak = test::peak (outs[0].left.data(), 2048);
        ASSERT_GT (peak, 0.1f);
        for (size_t j = 0; j < 2048; ++j)
            ASSERT_NEAR (outs[1].left[j], outs[0].left[j] * c.expectedGain, 1e-5f * c.expectedGain * peak) << j;
    }
}

TEST (SynthSilence, ExactlyZeroOnceIdle)
{
    Rig rig;
    plainSaw (rig.synth->params);
    rig.synth->noteOn (60, 1.0f, 1);
    rig.render (2048);
    rig.synth->noteOff (60, 1, true);
    rig.render (48000);
    ASSERT_EQ (rig.synth->getActiveVoiceCount(), 0);
    const auto out = rig.render (2048);
    for (size_t i = 0; i < 2048; ++i)
    {
        ASSERT_EQ (out.left[i], 0.0f) << i;
        ASSERT_EQ (out.right[i], 0.0f) << i;
    }
}

// A patch that exercises every path: both oscillators, noise, resonance, poly-mod, the LFO and
// drift, with several notes, a steal and a release.
void busyPatch (Synth& s)
{
    auto& p = s.params;
    p.oscAPulse = true;
    p.oscBSaw = true;
    p.oscBTri = true;
    p.oscASync = true;
    p.mixB = 0.6f;
    p.mixNoise = 0.2f;
    p.cutoff = 0.6f;
    p.reso = 0.9f;
    p.filtEnvAmt = 0.5f;
    p.fDec = 0.3f;
    p.fSus = 0.4f;
    p.pmFiltEnv = 0.3f;
    p.pmOscB = 0.3f;
    p.pmToFreqA = true;
    p.pmToFilter = true;
    p.wmFreqB = true;
    p.wmFilter = true;
    p.drift = 0.7f;
    s.setLfo (6.0f, false, true, false, 0.0f, 0.4f);
    s.setVoiceCount (4);
}

Stereo busyPerformance (Rig& rig, int blockSize)
{
    auto& s = *rig.synth;
    Stereo all;
    const auto add = [&] (int n)
    {
        auto out = rig.render (n, blockSize);
        all.left.insert (all.left.end(), out.left.begin(), out.left.end());
        all.right.insert (all.right.end(), out.right.begin(), out.right.end());
    };
    for (int i = 0; i < 5; ++i)
        s.noteOn (48 + 5 * i, 0.7f + 0.05f * (float) i, 1);
    add (2048);
    s.noteOff (53, 1, true);
    s.noteOn (80, 0.9f, 1);
    add (2048);
    return all;
}

TEST (SynthDeterminism, FreshPrepareGivesIdenticalOutput)
{
    Rig rig;
    busyPatch (*rig.synth);
    const auto first = busyPerformance (rig, 512);
    rig.synth->prepare (48000.0, 512);
    const auto again = busyPerformance (rig, 512);
    EXPECT_GT (test::peak (first.left.data(), (int) first.left.size()), 0.01f);
    EXPECT_EQ (first.left, again.left);
    EXPECT_EQ (first.right, again.right);
}

TEST (SynthBlocks, MaxBlockEqualsTwoHalvesUnderSteadySettings)
{
    // With drift, LFO and parameter moves absent, nothing changes from block to block, so the
    // split of the host block does not show in the output.
    Stereo outs[2];
    for (int i = 0; i < 2; ++i)
    {
        Rig rig (48000.0, 512);
        plainSaw (rig.synth->params);
        rig.synth->params.oscBSaw = true;
        rig.synth->params.mixB = 0.5f;
        rig.synth->params.reso = 0.7f;
        for (int note : {45, 52, 61})
            rig.synth->noteOn (note, 0.8f, 1);
        outs[i] = rig.render (512 * 6, i == 0 ? 512 : 256);
    }
    EXPECT_EQ (outs[0].left, outs[1].left);
    EXPECT_EQ (outs[0].right, outs[1].right);
}

TEST (SynthBlocks, LongBlocksAreSplitAtMaxBlock)
{
    Stereo outs[2];
    for (int i = 0; i < 2; ++i)
    {
        Rig rig (48000.0, 256);
        busyPatch (*rig.synth);
        for (int note : {45, 52, 61})
            rig.synth->noteOn (note, 0.8f, 1);
        outs[i] = rig.render (256 * 12, i == 0 ? 256 : 1000); // 1000 exceeds the buffers
    }
    // A 1000-sample call renders as 256 + 256 + 256 + 232, so it matches 256-sample calls only
    // up to the first odd piece; after it the per-call values differ, but the output stays sane.
    for (size_t j = 0; j < 768; ++j)
        ASSERT_EQ (outs[0].left[j], outs[1].left[j]) << j;
    for (float x : outs[1].left)
        ASSERT_TRUE (std::isfinite (x) && std::abs (x) < 10.0f);
}

TEST (SynthRealTime, RenderAndNoteCallsDoNotAllocate)
{
    Rig rig;
    busyPatch (*rig.synth);
    std::vector<float> left (512), right (512);
    test::AllocationCounter counter;
    auto& s = *rig.synth;
    s.setUnison (true, 3);
    for (int i = 0; i < 6; ++i)
        s.noteOn (40 + 3 * i, 1.0f, 1 + i % 3);
    s.render (left.data(), right.data(), 512);
    s.setSustainPedal (true);
    s.noteOff (43, 2, true);
    s.render (left.data(), right.data(), 100);
    s.setSustainPedal (false);
    s.retriggerHeld();
    s.render (left.data(), right.data(), 512);
    s.allNotesOff (true);
    s.render (left.data(), right.data(), 512);
    EXPECT_EQ (counter.count(), 0u);
}

TEST (SynthRealTime, UnpreparedEngineRendersSilence)
{
    auto s = std::make_unique<Synth>();
    s->noteOn (60, 1.0f, 1);
    std::vector<float> left (64, 1.0f), right (64, 1.0f);
    s->render (left.data(), right.data(), 64);
    EXPECT_EQ (test::peak (left.data(), 64), 0.0f);
    EXPECT_EQ (test::peak (right.data(), 64), 0.0f);
}
} // namespace
} // namespace vltn
