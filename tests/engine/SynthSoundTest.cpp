#include "engine/Synth.h"

#include "tests/support/ReferenceLadder.h"
#include "tests/support/Signals.h"
#include "tests/support/SynthRig.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// The engine's sound in demanding performances: every voice slot busy, steals, releases, circuit
// changes and a filter at resonance 0.9, where it oscillates by itself and is chaotic. Its
// waveform is then defined only up to the rounding of the build, so the scenes are held against
// a double-precision reference of the filter sample by sample only for their first milliseconds,
// and after that by what a listener hears: third-octave band levels, the level of every 100 ms
// and the peak. Within one build, every render path must still give the same samples.
namespace vltn
{
namespace
{
using test::Stereo;

void demandingPatch (Synth& s)
{
    auto& p = s.params;
    p.oscASaw = true;
    p.oscAPulse = true;
    p.oscASync = true;
    p.oscAPW = 0.3f;
    p.oscBSaw = true;
    p.oscBPulse = true;
    p.oscBTri = true;
    p.oscBPW = 0.6f;
    p.oscBFreq = 7.0f;
    p.oscBFine = 5.0f;
    p.mixA = 0.8f;
    p.mixB = 0.6f;
    p.mixNoise = 0.25f;
    p.cutoff = 0.55f;
    p.reso = 0.9f;
    p.filtEnvAmt = 0.5f;
    p.velFilter = 0.3f;
    p.velAmp = 0.4f;
    p.fAtk = 0.1f;
    p.fDec = 0.35f;
    p.fSus = 0.4f;
    p.aAtk = 0.05f;
    p.aDec = 0.3f;
    p.aSus = 0.8f;
    p.aRel = 0.15f;
    p.fRel = 0.2f;
    p.pmFiltEnv = 0.3f;
    p.pmOscB = 0.25f;
    p.pmToFreqA = true;
    p.pmToPWA = true;
    p.pmToFilter = true;
    p.wmFreqA = true;
    p.wmFreqB = true;
    p.wmPWB = true;
    p.wmFilter = true;
    p.drift = 0.7f;
    p.glideMode = 1;
    p.glide = 0.03f;
    p.detune = 0.4f;
    s.setLfo (5.5f, false, true, false, 0.2f, 0.35f);
    s.setVoiceCount (8);
    s.setUnison (true, 4);
}

// Filters the lanes of the engine's last stretch voice by voice with a filter of the test's own,
// mixes them in slot order as the engine does and decimates the mix: the engine's sound with
// that filter in place of its banks.
struct LaneFilters
{
    virtual ~LaneFilters() = default;
    virtual void restart (int voice) = 0;
    // One sample of a voice with the lane's coefficients at index at; returns the output.
    virtual double process (int voice, const Synth::LaneView& w, int at, bool rev3) = 0;
    virtual void addToMix (int i, double y, float gL, float gR) = 0;
    virtual void endStretch() {}

    Decimator decimators[2];
    std::vector<float> mixL, mixR;

    void prepare (const Synth& s, int maxBlock)
    {
        for (auto& d : decimators)
            d.setFactor (s.getFactor());
        mixL.assign ((size_t) (s.getFactor() * maxBlock), 0.0f);
        mixR = mixL;
    }

    void stretch (const Synth& s, float* outL, float* outR, int n)
    {
        const auto& last = s.getLastStretch();
        std::fill (mixL.begin(), mixL.end(), 0.0f);
        std::fill (mixR.begin(), mixR.end(), 0.0f);
        for (int v = 0; v < Synth::numVoices; ++v)
        {
            if (!((last.voices >> v) & 1))
                continue;
            if ((last.restarted >> v) & 1)
                restart (v);
            const auto w = s.getLanes (v / 4);
            for (int i = 0; i < last.count; ++i)
            {
                const int at = 4 * i + v % 4;
                addToMix (i, process (v, w, at, last.rev3), w.gainL[at], w.gainR[at]);
            }
        }
        endStretch();
        decimators[0].process (mixL.data(), outL, n);
        decimators[1].process (mixR.data(), outR, n);
    }
};

// The float filter, one per slot: the plain scalar path.
struct ScalarFilters final : LaneFilters
{
    Ladder filters[Synth::numVoices];

    void restart (int voice) override { filters[voice].reset(); }
    double process (int voice, const Synth::LaneView& w, int at, bool rev3) override
    {
        Ladder& f = filters[voice];
        f.setCircuit (rev3);
        f.g = w.g[at];
        f.k = w.k[at];
        f.inGain = w.inGain[at];
        f.outGain = w.outGain[at];
        return f.process (w.in[at]);
    }
    void addToMix (int i, double y, float gL, float gR) override
    {
        mixL[(size_t) i] += (float) y * gL;
        mixR[(size_t) i] += (float) y * gR;
    }
    void endStretch() override
    {
        for (auto& f : filters)
            f.clearIfNotFinite();
    }
};

// The filter in double precision, one per slot.
struct DoubleFilters final : LaneFilters
{
    test::ReferenceLadder filters[Synth::numVoices];

    void restart (int voice) override { filters[voice].reset(); }
    double process (int voice, const Synth::LaneView& w, int at, bool rev3) override
    {
        auto& r = filters[voice];
        r.rev3 = rev3;
        r.drive = Ladder::driveFor (rev3);
        r.g = w.g[at];
        r.k = w.k[at];
        r.inGain = w.inGain[at];
        r.outGain = w.outGain[at];
        return r.process (w.in[at]);
    }
    void addToMix (int i, double y, float gL, float gR) override
    {
        mixL[(size_t) i] += (float) (y * gL);
        mixR[(size_t) i] += (float) (y * gR);
    }
};

constexpr int maxBlock = 256;

// Renders in blocks of odd sizes, some longer than maxBlock (cut into maxBlock pieces, as the
// engine cuts them), and collects the output: the engine's, or, with filters given, that of the
// lanes of every piece through them.
struct Player
{
    Synth& s;
    double rate;
    double length; // scales every stretch of the scene
    LaneFilters* filters = nullptr;
    Stereo out;
    int next = 0;

    void samples (int n)
    {
        static constexpr int blockSizes[] = {37, 128, 1, 255, 300, 97, 64, 13};
        std::vector<float> left (512), right (512);
        for (int done = 0; done < n;)
        {
            const int m = std::min (blockSizes[next++ % 8], n - done);
            for (int piece = 0; piece < m; piece += maxBlock)
            {
                const int k = std::min (maxBlock, m - piece);
                s.render (left.data() + piece, right.data() + piece, k);
                if (filters != nullptr)
                    filters->stretch (s, left.data() + piece, right.data() + piece, k);
            }
            out.left.insert (out.left.end(), left.begin(), left.begin() + m);
            out.right.insert (out.right.end(), right.begin(), right.begin() + m);
            done += m;
        }
    }

    void seconds (double t) { samples ((int) (t * length * rate)); }
};

// How a scene is rendered: the engine's filter banks with kernels up to a width, or its lanes
// through the test's scalar or double filters.
enum class Filters
{
    banks,
    scalar,
    doubles
};

struct Path
{
    const char* name;
    Filters filters;
    simd::Width width;
};

using Scene = void (*) (Synth&, Player&);

Stereo render (Scene scene, const Path& path, double rate, double length)
{
    auto synth = std::make_unique<Synth>();
    synth->prepare (rate, maxBlock, {path.width});
    std::unique_ptr<LaneFilters> filters;
    if (path.filters == Filters::scalar)
        filters = std::make_unique<ScalarFilters>();
    else if (path.filters == Filters::doubles)
        filters = std::make_unique<DoubleFilters>();
    if (filters != nullptr)
        filters->prepare (*synth, maxBlock);
    demandingPatch (*synth);
    Player player{*synth, rate, length, filters.get(), {}};
    scene (*synth, player);
    return player.out;
}

// Eight unison notes fill all 32 voices; then settings move, a ninth note steals the oldest four
// voices, notes end and their voices fall idle, the circuit and the oscillators change, and new
// notes start on the freed voices.
void perform (Synth& s, Player& play)
{
    for (int i = 0; i < 8; ++i)
        s.noteOn (40 + 5 * i, 0.5f + 0.06f * (float) i, 1);
    play.seconds (1.2);

    s.params.cutoff = 0.4f;
    s.params.oscAPW = 0.55f;
    s.params.mixNoise = 0.35f;
    s.modWheel = 0.2f;
    play.seconds (0.6);

    s.pitchBend = 0.3f;
    s.noteOn (83, 0.9f, 2); // steals the four oldest voices
    play.seconds (0.8);

    for (int note : {40, 50, 60})
        s.noteOff (note, 1, true);
    play.seconds (1.0);

    s.params.oscASync = false;
    s.params.filtRev = 0;
    s.params.oscBLo = true;
    s.params.oscBKbd = false;
    s.params.filtKbd = 1;
    s.noteOn (44, 0.7f, 3);
    s.noteOn (62, 0.6f, 3);
    play.seconds (1.0);

    s.allNotesOff (true);
    play.seconds (0.4);
}

// Notes that do not fill whole banks of four: unison 3 groups straddle the banks, releases leave
// idle voices among sounding ones, a smaller poly pool leaves banks partly empty, and quick
// retriggers put fades, pending notes and fade-ins everywhere.
void performRagged (Synth& s, Player& play)
{
    s.params.oscASync = false;
    s.params.aRel = 0.05f;
    s.setUnison (true, 3);
    for (int i = 0; i < 8; ++i)
        s.noteOn (45 + 4 * i, 0.4f + 0.07f * (float) i, 1);
    play.seconds (0.8);

    for (int note : {49, 61})
        s.noteOff (note, 1, true);
    play.seconds (0.6);

    s.noteOn (90, 0.8f, 1); // takes idle voices
    play.seconds (0.5);
    s.noteOn (30, 0.8f, 1); // steals
    play.seconds (0.6);

    s.allNotesOff (false);
    s.setUnison (false, 1);
    s.setVoiceCount (7);
    for (int i = 0; i < 7; ++i)
        s.noteOn (50 + 3 * i, 0.9f - 0.05f * (float) i, 4);
    play.seconds (0.6);
    for (int note : {53, 62})
        s.noteOff (note, 4, true);
    play.seconds (0.8);

    // Retriggers while every voice sounds, then fades whose pending notes are cancelled.
    for (int i = 0; i < 12; ++i)
    {
        s.noteOff (50 + 3 * (i % 7), 4, true);
        s.noteOn (50 + 3 * (i % 7), 0.7f, 4);
        s.noteOn (80 + i, 0.6f, 5);
        play.samples (29);
    }
    s.allNotesOff (true);
    play.seconds (1.0);
}

// Steady pitches: no vibrato, poly-mod or glide, so the oscillator increments hold for whole
// blocks, while the bend and the drift move them between blocks.
void performPlain (Synth& s, Player& play)
{
    s.params.wmFreqA = false;
    s.params.wmFreqB = false;
    s.params.pmToFreqA = false;
    s.params.glideMode = 0;
    s.setUnison (false, 1);
    for (int i = 0; i < 8; ++i)
        s.noteOn (36 + 7 * i, 0.8f, 1);
    play.seconds (1.0);
    s.pitchBend = -0.5f;
    play.seconds (0.6);
}

double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < to; ++i)
        e += (double) x[i] * x[i];
    return e;
}

double db (double powerRatio) { return 10.0 * std::log10 (powerRatio); }

// Power per third-octave band from 25 Hz to 20 kHz (centres 1 kHz x 2^(b / 3)), Welch-averaged
// over Hann-windowed frames of x from sample from on.
std::vector<double> thirdOctaveBands (const std::vector<float>& x, size_t from, double rate)
{
    constexpr int order = 13, n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<double> power (n / 2, 0.0);
    std::vector<float> frame (2 * n);
    for (size_t start = from; start + n <= x.size(); start += n / 2)
    {
        for (int i = 0; i < n; ++i)
            frame[(size_t) i] = x[start + (size_t) i] * (float) (0.5 - 0.5 * std::cos (2.0 * M_PI * i / n));
        std::fill (frame.begin() + n, frame.end(), 0.0f);
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (int i = 0; i < n / 2; ++i)
            power[(size_t) i] += (double) frame[(size_t) i] * frame[(size_t) i];
    }
    std::vector<double> bands;
    for (int b = -16; b <= 13; ++b)
    {
        const double centre = 1000.0 * std::pow (2.0, b / 3.0);
        const double lo = centre * std::pow (2.0, -1.0 / 6.0), hi = centre * std::pow (2.0, 1.0 / 6.0);
        double sum = 0.0;
        for (int i = 1; i < n / 2; ++i)
        {
            const double hz = i * rate / n;
            if (hz >= lo && hz < hi)
                sum += power[(size_t) i];
        }
        bands.push_back (sum);
    }
    return bands;
}

struct SoundCase
{
    const char* name;
    Scene scene;
    double rate;
};

class SynthSound : public testing::TestWithParam<SoundCase>
{
};

TEST_P (SynthSound, FollowsADoublePrecisionReference)
{
    const auto& c = GetParam();
    const Path production{"production", Filters::banks, simd::widest()};
    const Path reference{"double filters", Filters::doubles, simd::widest()};
    const auto out = render (c.scene, production, c.rate, 1.0);
    const auto ref = render (c.scene, reference, c.rate, 1.0);
    ASSERT_EQ (out.left.size(), ref.left.size());
    ASSERT_GT (out.left.size(), (size_t) (4.9 * c.rate));

    // The first 5 ms sample by sample: the float filter's rounding has not grown yet.
    const auto early = (size_t) (0.005 * c.rate);
    double error = 0.0, level = 0.0;
    for (auto channel : {&Stereo::left, &Stereo::right})
    {
        const auto &x = out.*channel, &r = ref.*channel;
        for (size_t i = 0; i < early; ++i)
            error += ((double) x[i] - r[i]) * ((double) x[i] - r[i]);
        level += energy (r, 0, early);
    }
    ASSERT_GT (level, 0.0);
    EXPECT_LT (db (error / level), -90.0);

    // From there on what a listener hears, both channels together: the level per third-octave
    // band within 60 dB of the strongest, and per 100 ms within 50 dB of the loudest stretch.
    // Two chaotic trajectories of this length differ in their band and stretch levels by chance:
    // with some 600 degrees of freedom per band estimate the difference has a spread of about
    // 0.25 dB, so 0.75 dB is three times that (the largest seen on these scenes is 0.66 dB).
    const auto bandsOf = [&] (const Stereo& x)
    {
        auto bands = thirdOctaveBands (x.left, early, c.rate);
        const auto right = thirdOctaveBands (x.right, early, c.rate);
        for (size_t b = 0; b < bands.size(); ++b)
            bands[b] += right[b];
        return bands;
    };
    const auto bands = bandsOf (out), refBands = bandsOf (ref);
    const double strongest = *std::max_element (refBands.begin(), refBands.end());
    int compared = 0;
    for (size_t b = 0; b < bands.size(); ++b)
    {
        if (refBands[b] < strongest * 1e-6)
            continue;
        ++compared;
        EXPECT_NEAR (db (bands[b]), db (refBands[b]), 0.75) << "band " << 1000.0 * std::pow (2.0, ((int) b - 16) / 3.0) << " Hz";
    }
    EXPECT_GE (compared, 15);

    const auto window = (size_t) (0.1 * c.rate);
    const auto windowEnergy = [&] (const Stereo& x, size_t from)
    { return energy (x.left, from, from + window) + energy (x.right, from, from + window); };
    double loudest = 0.0;
    for (size_t from = early; from + window <= ref.left.size(); from += window)
        loudest = std::max (loudest, windowEnergy (ref, from));
    for (size_t from = early; from + window <= ref.left.size(); from += window)
    {
        const double e = windowEnergy (ref, from);
        if (e < loudest * 1e-5)
            continue;
        EXPECT_NEAR (db (windowEnergy (out, from)), db (e), 0.75) << "at " << (double) from / c.rate << " s";
    }

    // The peak, within 3 dB of the reference's: its waveform differs, its headroom must not.
    for (auto channel : {&Stereo::left, &Stereo::right})
    {
        const float peak = test::peak ((out.*channel).data(), (int) out.left.size());
        const float refPeak = test::peak ((ref.*channel).data(), (int) ref.left.size());
        EXPECT_LT (peak, 1.41f * refPeak);
        EXPECT_GT (peak, refPeak / 1.41f);
    }
}

INSTANTIATE_TEST_SUITE_P (Scenes, SynthSound,
                          testing::Values (SoundCase{"demanding", perform, 48000.0}, SoundCase{"ragged", performRagged, 48000.0},
                                           SoundCase{"demanding", perform, 96000.0},
                                           SoundCase{"ragged", performRagged, 192000.0}),
                          [] (const testing::TestParamInfo<SoundCase>& scene)
                          { return std::string (scene.param.name) + std::to_string ((int) scene.param.rate); });

// The render paths must give the same samples as the plain scalar path, voice by voice with the
// float filter: banks of four, and two or four banks side by side where the processor has AVX2 or
// AVX-512.
TEST (SynthPaths, EveryPathGivesTheSamplesOfTheScalarPath)
{
    const Path scalar{"voice by voice", Filters::scalar, simd::Width::sse2};
    std::vector<Path> paths{{"banks of four, SSE2", Filters::banks, simd::Width::sse2}};
    if (simd::widest() >= simd::Width::avx2)
        paths.push_back ({"banks in pairs, AVX2", Filters::banks, simd::Width::avx2});
    if (simd::widest() >= simd::Width::avx512)
        paths.push_back ({"banks in fours, AVX-512", Filters::banks, simd::Width::avx512});

    for (double rate : {48000.0, 192000.0})
    {
        SCOPED_TRACE (rate);
        for (const auto scene : {perform, performRagged, performPlain})
        {
            const auto reference = render (scene, scalar, rate, 0.1);
            ASSERT_GT (test::peak (reference.left.data(), (int) reference.left.size()), 0.05f);
            for (const auto& path : paths)
            {
                SCOPED_TRACE (path.name);
                const auto out = render (scene, path, rate, 0.1);
                ASSERT_EQ (reference.left.size(), out.left.size());
                for (size_t i = 0; i < reference.left.size(); ++i)
                {
                    ASSERT_EQ (reference.left[i], out.left[i]) << "sample " << i;
                    ASSERT_EQ (reference.right[i], out.right[i]) << "sample " << i;
                }
            }
        }
    }
}
} // namespace
} // namespace vltn
