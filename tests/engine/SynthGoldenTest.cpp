#include "engine/Simd.h"
#include "engine/Synth.h"

#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// The engine's sound, pinned bit for bit: a demanding performance rendered at every host rate
// must hash to the values recorded below. Speed work on the render path must leave every output
// bit as it is; a change that is meant to alter the sound has to record new values here and say
// why in its commit.
namespace vltn
{
namespace
{
struct Stereo
{
    std::vector<float> left, right;
};

// 64-bit FNV-1a over the bit patterns of both channels, left then right.
std::uint64_t fnv (const Stereo& x)
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const auto* channel : {&x.left, &x.right})
    {
        for (float f : *channel)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &f, sizeof (bits));
            for (int i = 0; i < 4; ++i)
            {
                h ^= (bits >> (8 * i)) & 0xffu;
                h *= 0x100000001b3ULL;
            }
        }
    }
    return h;
}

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

// Eight unison notes fill all 32 voices; then settings move, a ninth note steals the oldest four
// voices, notes end and their voices fall idle, the circuit and the oscillators change, and new
// notes start on the freed voices. Blocks of odd sizes, some longer than maxBlock.
// Renders n host samples in blocks of odd sizes, some longer than maxBlock, onto out.
struct Player
{
    Synth& s;
    Stereo out;
    int next = 0;

    void play (int n)
    {
        static constexpr int blockSizes[] = {37, 128, 1, 255, 300, 97, 64, 13};
        std::vector<float> left (512), right (512);
        for (int done = 0; done < n;)
        {
            const int m = std::min (blockSizes[next++ % 8], n - done);
            s.render (left.data(), right.data(), m);
            out.left.insert (out.left.end(), left.begin(), left.begin() + m);
            out.right.insert (out.right.end(), right.begin(), right.begin() + m);
            done += m;
        }
    }
};

// The render paths that must give the same bits: voice by voice, and the lanes at every vector
// width this processor has.
struct RenderPath
{
    const char* name;
    bool scalarVoices;
    simd::Width width;
};

std::vector<RenderPath> renderPaths()
{
    std::vector<RenderPath> paths{{"voice by voice", true, simd::Width::sse2}, {"banks of four, SSE2", false, simd::Width::sse2}};
    if (simd::widest() >= simd::Width::avx2)
        paths.push_back ({"banks in pairs, AVX2", false, simd::Width::avx2});
    if (simd::widest() >= simd::Width::avx512)
        paths.push_back ({"banks in fours, AVX-512", false, simd::Width::avx512});
    return paths;
}

// Renders a scene on one path, with the engine's vector width set for the duration.
template <typename Scene>
Stereo renderOn (const RenderPath& path, Scene scene, double rate)
{
    const auto kept = simd::width;
    simd::width = path.width;
    auto out = scene (rate, path.scalarVoices);
    simd::width = kept;
    return out;
}

Stereo perform (double rate, bool scalarVoices)
{
    auto synth = std::make_unique<Synth>();
    auto& s = *synth;
    s.prepare (rate, 256);
    s.setVoiceByVoice (scalarVoices);
    demandingPatch (s);
    Player player{s, {}};
    const auto play = [&] (int n) { player.play (n); };

    for (int i = 0; i < 8; ++i)
        s.noteOn (40 + 5 * i, 0.5f + 0.06f * (float) i, 1);
    play (3000);

    s.params.cutoff = 0.4f;
    s.params.oscAPW = 0.55f;
    s.params.mixNoise = 0.35f;
    s.modWheel = 0.2f;
    play (1500);

    s.pitchBend = 0.3f;
    s.noteOn (83, 0.9f, 2); // steals the four oldest voices
    play (2000);

    for (int note : {40, 50, 60})
        s.noteOff (note, 1, true);
    play (2500);

    s.params.oscASync = false;
    s.params.filtRev = 0;
    s.params.oscBLo = true;
    s.params.oscBKbd = false;
    s.params.filtKbd = 1;
    s.noteOn (44, 0.7f, 3);
    s.noteOn (62, 0.6f, 3);
    play (2500);

    s.allNotesOff (true);
    play (800);
    return player.out;
}

// Notes that do not fill whole banks of four: unison 3 groups straddle the banks, releases leave
// idle voices among sounding ones, and a smaller poly pool leaves banks partly empty.
Stereo performRagged (double rate, bool scalarVoices)
{
    auto synth = std::make_unique<Synth>();
    auto& s = *synth;
    s.prepare (rate, 256);
    s.setVoiceByVoice (scalarVoices);
    demandingPatch (s);
    s.params.oscASync = false;
    s.params.aRel = 0.05f;
    s.setUnison (true, 3);
    Player player{s, {}};
    const auto play = [&] (int n) { player.play (n); };

    for (int i = 0; i < 8; ++i)
        s.noteOn (45 + 4 * i, 0.4f + 0.07f * (float) i, 1);
    play (2000);

    for (int note : {49, 61})
        s.noteOff (note, 1, true);
    play (1500);

    s.noteOn (90, 0.8f, 1); // takes idle voices
    play (1200);
    s.noteOn (30, 0.8f, 1); // steals
    play (1500);

    s.allNotesOff (false);
    s.setUnison (false, 1);
    s.setVoiceCount (7);
    for (int i = 0; i < 7; ++i)
        s.noteOn (50 + 3 * i, 0.9f - 0.05f * (float) i, 4);
    play (1500);
    for (int note : {53, 62})
        s.noteOff (note, 4, true);
    play (2000);

    // Quick retriggers while every voice sounds: fades, pending notes and fade-ins everywhere,
    // then fades whose pending notes are cancelled.
    for (int i = 0; i < 12; ++i)
    {
        s.noteOff (50 + 3 * (i % 7), 4, true);
        s.noteOn (50 + 3 * (i % 7), 0.7f, 4);
        s.noteOn (80 + i, 0.6f, 5);
        play (29);
    }
    s.allNotesOff (true);
    play (1000);
    return player.out;
}

TEST (SynthGolden, DemandingPerformanceKeepsItsSoundAtEveryRate)
{
    // Recorded from the voice-by-voice render path before the banks of four existed. Everything in the engine is deterministic
    // IEEE single-precision arithmetic without fused operations, so these hold wherever the build uses SSE2 and the same maths
    // library.
    struct Case
    {
        double rate;
        std::uint64_t hash;
    };
    const Case cases[] = {{44100.0, 0x0ebc6708ebfa7413ULL},
                          {48000.0, 0x998e75507ddc1874ULL},
                          {96000.0, 0x5d13339c65559ff3ULL},
                          {192000.0, 0x7b43c301ea712f5cULL}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        for (const auto& path : renderPaths())
        {
            SCOPED_TRACE (path.name);
            const auto out = renderOn (path, perform, c.rate);
            ASSERT_GT (test::peak (out.left.data(), (int) out.left.size()), 0.05f);
            EXPECT_EQ (fnv (out), c.hash) << std::hex << "0x" << fnv (out);
        }
    }
}

TEST (SynthGolden, PartlyFilledBanksKeepTheirSoundAtEveryRate)
{
    // Recorded from the voice-by-voice render path, which matches the engine before the banks.
    struct Case
    {
        double rate;
        std::uint64_t hash;
    };
    const Case cases[] = {{44100.0, 0x02fb9fec7411e6a2ULL},
                          {48000.0, 0x478ddaff2e775959ULL},
                          {96000.0, 0xa0691c6c8623bef2ULL},
                          {192000.0, 0x47ef048390e59a54ULL}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        for (const auto& path : renderPaths())
        {
            SCOPED_TRACE (path.name);
            const auto out = renderOn (path, performRagged, c.rate);
            ASSERT_GT (test::peak (out.left.data(), (int) out.left.size()), 0.05f);
            EXPECT_EQ (fnv (out), c.hash) << std::hex << "0x" << fnv (out);
        }
    }
}

// Steady pitches: no vibrato, poly-mod or glide, so the oscillator increments hold for whole
// blocks, while the bend and the drift move them between blocks.
Stereo performPlain (double rate, bool scalarVoices)
{
    auto synth = std::make_unique<Synth>();
    auto& s = *synth;
    s.prepare (rate, 256);
    s.setVoiceByVoice (scalarVoices);
    demandingPatch (s);
    s.params.wmFreqA = false;
    s.params.wmFreqB = false;
    s.params.pmToFreqA = false;
    s.params.glideMode = 0;
    s.setUnison (false, 1);
    Player player{s, {}};
    for (int i = 0; i < 8; ++i)
        s.noteOn (36 + 7 * i, 0.8f, 1);
    player.play (2500);
    s.pitchBend = -0.5f;
    player.play (1500);
    return player.out;
}

TEST (SynthGolden, SteadyPitchesKeepTheirSound)
{
    // Recorded from the voice-by-voice render path, which matches the engine before the banks.
    struct Case
    {
        double rate;
        std::uint64_t hash;
    };
    const Case cases[] = {{48000.0, 0x0fa622d215775811ULL}, {192000.0, 0x371760dbe3624df9ULL}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        for (const auto& path : renderPaths())
        {
            SCOPED_TRACE (path.name);
            const auto out = renderOn (path, performPlain, c.rate);
            ASSERT_GT (test::peak (out.left.data(), (int) out.left.size()), 0.05f);
            EXPECT_EQ (fnv (out), c.hash) << std::hex << "0x" << fnv (out);
        }
    }
}

TEST (SynthGolden, EveryPathMatchesTheVoiceByVoiceRenderSampleForSample)
{
    // The same check as the hashes, but it shows where the paths part.
    const auto paths = renderPaths();
    for (double rate : {48000.0, 192000.0})
    {
        SCOPED_TRACE (rate);
        for (const auto scene : {perform, performRagged, performPlain})
        {
            const auto reference = renderOn (paths[0], scene, rate);
            for (size_t p = 1; p < paths.size(); ++p)
            {
                SCOPED_TRACE (paths[p].name);
                const auto out = renderOn (paths[p], scene, rate);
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
