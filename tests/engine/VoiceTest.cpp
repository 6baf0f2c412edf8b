#include "engine/Voice.h"

#include "engine/Lfo.h"
#include "engine/Synth.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/ReferenceVoice.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vltn
{
namespace
{
constexpr double rate = 192000.0;
constexpr int blockSize = 2048;

// One bank's lane buffers, the way the engine lays them out: sample s of lane i at 4s + i.
struct Lanes
{
    std::vector<Vec4> in, g, k, inGain, outGain, gainL, gainR;

    explicit Lanes (int capacity) :
        in ((size_t) capacity), g ((size_t) capacity), k ((size_t) capacity), inGain ((size_t) capacity),
        outGain ((size_t) capacity), gainL ((size_t) capacity), gainR ((size_t) capacity)
    {
    }

    static float* data (std::vector<Vec4>& v) { return reinterpret_cast<float*> (v.data()); }
    float at (std::vector<Vec4>& v, int s, int lane = 0) { return data (v)[4 * s + lane]; }

    LaneWriter writer() { return {data (in), data (g), data (k), data (inGain), data (outGain), data (gainL), data (gainR)}; }
};

SynthParams quietParams()
{
    SynthParams p;
    p.drift = 0.0f;
    return p;
}

std::unique_ptr<Voice> preparedVoice (int index = 0)
{
    auto v = std::make_unique<Voice>();
    v->prepare (rate, index);
    return v;
}

// One block of a voice rendered alone in lane 0, as the engine runs it: update, lane render. The
// other lanes read the same voice; lanes outside the mask write nothing back into it.
void laneBlock (Voice& v, const SynthParams& p, Lanes& lanes, int count, float gL = 1.0f, float gR = 1.0f)
{
    static const float lfo[blockSize] = {};
    juce::ScopedNoDenormals noDenormals;
    if (!v.isIdle())
        v.updateBlock (p, (float) count / (float) rate);
    Voice* const bank[4] = {&v, &v, &v, &v};
    const float detunes[4] = {}, gainsL[4] = {gL, gL, gL, gL}, gainsR[4] = {gR, gR, gR, gR};
    const auto routing = Voice::routingFor (p, 0.0f, rate);
    const LaneWriter writer = lanes.writer();
    Voice::renderBank ({bank, 1, &p, &routing, count, lfo, detunes, gainsL, gainsR, &writer});
}

TEST (VoiceLanes, BankOfFourWritesWhatEachVoiceWritesAlone)
{
    // Four voices of one bank with different notes, velocities, detunes and gains, one of them
    // idle: the bank must write the same lane values and leave the same voice state as each
    // voice rendered alone, over blocks that move the settings.
    SynthParams p = quietParams();
    p.oscAPulse = true;
    p.oscASync = true;
    p.oscBSaw = true;
    p.oscBTri = true;
    p.mixB = 0.6f;
    p.mixNoise = 0.3f;
    p.cutoff = 0.45f;
    p.reso = 0.8f;
    p.filtEnvAmt = 0.5f;
    p.fDec = 0.2f;
    p.fSus = 0.3f;
    p.pmFiltEnv = 0.3f;
    p.pmOscB = 0.4f;
    p.pmToFreqA = true;
    p.pmToPWA = true;
    p.pmToFilter = true;
    p.wmFreqB = true;
    p.wmFilter = true;
    p.drift = 0.8f;
    p.glideMode = 1;
    p.glide = 0.02f;

    std::unique_ptr<Voice> bankVoices[4], aloneVoices[4];
    const int notes[4] = {40, 52, -1, 71}; // lane 2 stays idle
    for (int i = 0; i < 4; ++i)
    {
        bankVoices[i] = preparedVoice (8 + i);
        aloneVoices[i] = preparedVoice (8 + i);
        if (notes[i] >= 0)
        {
            bankVoices[i]->steal (notes[i], 0.3f + 0.2f * (float) i, 30.0f, 1);
            aloneVoices[i]->steal (notes[i], 0.3f + 0.2f * (float) i, 30.0f, 1);
        }
    }
    Voice* bank[4] = {bankVoices[0].get(), bankVoices[1].get(), bankVoices[2].get(), bankVoices[3].get()};
    Voice* aloneBank[4] = {aloneVoices[0].get(), aloneVoices[1].get(), aloneVoices[2].get(), aloneVoices[3].get()};

    constexpr int count = 300;
    std::vector<float> lfo ((size_t) count);
    for (int s = 0; s < count; ++s)
        lfo[(size_t) s] = 0.3f * std::sin (0.05f * (float) s);
    const float detunes[4] = {-12.0f, 3.0f, 0.0f, 9.0f}, gL[4] = {0.8f, 1.0f, 1.0f, 1.2f}, gR[4] = {1.2f, 1.0f, 1.0f, 0.8f};
    for (int block = 0; block < 3; ++block)
    {
        SCOPED_TRACE (block);
        juce::ScopedNoDenormals noDenormals;
        p.cutoff += 0.1f;
        p.oscAPW = 0.3f + 0.1f * (float) block;
        const auto routing = Voice::routingFor (p, 0.2f, rate);
        Lanes together (count);
        std::vector<Lanes> alone (4, Lanes (count));
        for (int i = 0; i < 4; ++i)
        {
            if (notes[i] < 0)
                continue;
            bankVoices[i]->updateBlock (p, count / (float) rate);
            aloneVoices[i]->updateBlock (p, count / (float) rate);
            const LaneWriter writer = alone[(size_t) i].writer();
            Voice::renderBank ({aloneBank, 1 << i, &p, &routing, count, lfo.data(), detunes, gL, gR, &writer});
        }
        const LaneWriter writer = together.writer();
        Voice::renderBank ({bank, 0b1011, &p, &routing, count, lfo.data(), detunes, gL, gR, &writer});

        for (int i : {0, 1, 3})
        {
            SCOPED_TRACE (i);
            auto& a = alone[(size_t) i];
            for (auto member : {&Lanes::in, &Lanes::g, &Lanes::k, &Lanes::inGain, &Lanes::outGain, &Lanes::gainL, &Lanes::gainR})
                for (int s = 0; s < count; ++s)
                    ASSERT_EQ (together.at (together.*member, s, i), a.at (a.*member, s, i)) << s;
            EXPECT_EQ (bankVoices[i]->snapshot().oscA.phase, aloneVoices[i]->snapshot().oscA.phase);
            EXPECT_EQ (bankVoices[i]->snapshot().oscB.phase, aloneVoices[i]->snapshot().oscB.phase);
            EXPECT_EQ (bankVoices[i]->snapshot().currentPitch, aloneVoices[i]->snapshot().currentPitch);
            EXPECT_EQ (bankVoices[i]->snapshot().filterEnv.level, aloneVoices[i]->snapshot().filterEnv.level);
            EXPECT_EQ (bankVoices[i]->snapshot().randomSeed, aloneVoices[i]->snapshot().randomSeed);
        }
        // The idle voice is left as it was.
        EXPECT_TRUE (bankVoices[2]->isIdle());
        EXPECT_EQ (bankVoices[2]->snapshot().oscA.phase, aloneVoices[2]->snapshot().oscA.phase);
        EXPECT_EQ (bankVoices[2]->snapshot().randomSeed, aloneVoices[2]->snapshot().randomSeed);
    }
}

TEST (VoiceLanes, CoefficientsFollowTheFilterLaws)
{
    // With every modulation off the filter control is the cutoff setting plus keyboard tracking,
    // so each lane sample must hold the coefficients the scalar filter derives from it.
    struct Case
    {
        float cutoff;
        int note;
        int keyboard;
    };
    const Case cases[] = {{0.0f, 60, 0}, {0.3f, 60, 0}, {0.7f, 60, 0}, {1.0f, 60, 0}, {0.5f, 127, 2}, {0.2f, 0, 1}};
    for (const auto& c : cases)
    {
        for (float reso : {0.0f, 0.55f, 1.0f})
        {
            for (int filtRev : {0, 1})
            {
                SCOPED_TRACE (testing::Message()
                              << "cutoff " << c.cutoff << " note " << c.note << " reso " << reso << " rev " << filtRev);
                SynthParams p = quietParams();
                p.cutoff = c.cutoff;
                p.reso = reso;
                p.filtKbd = c.keyboard;
                p.filtRev = filtRev;
                auto v = preparedVoice();
                v->steal (c.note, 1.0f, -1.0f, 0);
                Lanes lanes (256);
                laneBlock (*v, p, lanes, 256);

                const float kbd = c.keyboard == 0 ? 0.0f : (c.keyboard == 1 ? 0.5f : 1.0f);
                const float control = std::clamp (c.cutoff + ((float) c.note - 36.0f) * kbd * 0.008490838f, -0.05f, 1.15f);
                Ladder reference;
                reference.internalRate = (float) rate;
                reference.setCoefficients (control, reso, filtRev == 1);
                // The lanes and the scalar filter share the laws: the same bits.
                for (int s : {0, 17, 255})
                {
                    EXPECT_EQ (lanes.at (lanes.g, s), reference.g);
                    EXPECT_EQ (lanes.at (lanes.k, s), reference.k);
                    EXPECT_EQ (lanes.at (lanes.inGain, s), reference.inGain);
                    EXPECT_EQ (lanes.at (lanes.outGain, s), reference.outGain);
                }
                EXPECT_EQ (v->snapshot().filter.rev3, reference.rev3);
                EXPECT_EQ (v->snapshot().filter.drive, reference.drive);
            }
        }
    }
}

// Fifteen voices in four banks (the last with an idle lane), every wave, poly-mod and LFO route,
// drift, glide and settings that move between blocks: what the engine's lanes hold after each
// block, with kernels of every width the processor has, must follow the plain reference voice.
// The reference takes the maths library's exp2, pow and tan where the lanes take fast forms
// accurate to a few units in the last place, so the oscillators' phases part by about 1e-6 of a
// cycle over the blocks. The filter input (about +-1) then differs by up to 1.5e-5 (1e-4
// allowed); the poly-mod carries oscillator B into the filter control, where the cutoff law
// multiplies a control difference by ln 900.6, so g differs by up to 1.1e-5 relative (5e-5
// allowed); the other coefficients and the gains follow the laws alone, within 1e-6 (1e-5
// allowed).
TEST (VoiceLanes, EveryWidthFollowsTheReferenceVoice)
{
    constexpr double hostRate = 48000.0;
    constexpr int numLive = 15, block = 64;
    SynthParams p;
    p.oscAPulse = true;
    p.oscASync = true;
    p.oscAPW = 0.35f;
    p.oscBSaw = true;
    p.oscBTri = true;
    p.oscBPulse = true;
    p.oscBFreq = 7.0f;
    p.oscBFine = 5.0f;
    p.mixB = 0.6f;
    p.mixNoise = 0.3f;
    p.cutoff = 0.45f;
    p.reso = 0.8f;
    p.filtEnvAmt = 0.5f;
    p.velFilter = 0.3f;
    p.velAmp = 0.4f;
    p.fDec = 0.2f;
    p.fSus = 0.3f;
    p.pmFiltEnv = 0.3f;
    p.pmOscB = 0.4f;
    p.pmToFreqA = true;
    p.pmToPWA = true;
    p.pmToFilter = true;
    p.wmFreqA = true;
    p.wmFreqB = true;
    p.wmPWB = true;
    p.wmFilter = true;
    p.drift = 0.8f;
    p.glideMode = 1;
    p.glide = 0.02f;
    p.masterTune = 12.0f;

    std::vector<simd::Width> widths{simd::Width::sse2};
    if (simd::widest() >= simd::Width::avx2)
        widths.push_back (simd::Width::avx2);
    if (simd::widest() >= simd::Width::avx512)
        widths.push_back (simd::Width::avx512);
    for (const auto width : widths)
    {
        SCOPED_TRACE ((int) width);
        auto synth = std::make_unique<Synth>();
        synth->prepare (hostRate, 512, {width});
        const double internalRate = synth->getInternalRate();
        synth->setVoiceCount (numLive);
        synth->setLfo (5.5f, false, true, false, 0.2f, 0.35f);
        synth->modWheel = 0.2f;
        Lfo lfo;
        lfo.prepare (internalRate);
        lfo.reset();
        lfo.set (5.5f, false, true, false, 0.2f, 0.35f);

        std::vector<test::ReferenceVoice> reference ((size_t) numLive);
        synth->params = p;
        for (int v = 0; v < numLive; ++v)
        {
            const int note = 36 + 3 * v;
            const float velocity = 0.3f + 0.045f * (float) v;
            synth->noteOn (note, velocity, 1);
            reference[(size_t) v].prepare (internalRate, v);
            reference[(size_t) v].start (note, velocity, v == 0 ? -1.0f : (float) (note - 3)); // glides from the last note
        }

        float left[block], right[block];
        std::vector<float> lfoSamples ((size_t) (4 * block));
        std::vector<test::ReferenceVoice::Sample> expected ((size_t) (4 * block));
        for (int b = 0; b < 4; ++b)
        {
            SCOPED_TRACE (b);
            p.cutoff += 0.08f;
            p.oscAPW += 0.1f;
            p.mixB -= 0.1f;
            p.pmOscB += 0.05f;
            synth->params = p;
            synth->pitchBend = 0.25f * (float) b;
            synth->render (left, right, block);
            const int count = synth->getLastStretch().count;
            ASSERT_EQ (count, 4 * block);
            ASSERT_EQ (synth->getLastStretch().voices, (1u << numLive) - 1);
            lfo.fill (lfoSamples.data(), count, synth->modWheel);

            for (int v = 0; v < numLive; ++v)
            {
                SCOPED_TRACE (v);
                auto& r = reference[(size_t) v];
                r.updateBlock (p, (float) (block / hostRate));
                r.render (p, count, lfoSamples.data(), synth->pitchBend * p.bendRange, 0.0f, 1.0f, 1.0f, expected.data());
                const auto w = synth->getLanes (v / 4);
                for (int s = 0; s < count; ++s)
                {
                    const int at = 4 * s + v % 4;
                    const auto& e = expected[(size_t) s];
                    ASSERT_NEAR (w.in[at], e.in, 1e-4f) << "sample " << s;
                    ASSERT_NEAR (w.g[at], e.g, 5e-5f * e.g) << "sample " << s;
                    for (auto [lane, want] : std::initializer_list<std::pair<const float*, float>>{
                             {w.k, e.k}, {w.inGain, e.inGain}, {w.outGain, e.outGain}, {w.gainL, e.gainL}, {w.gainR, e.gainR}})
                        ASSERT_NEAR (lane[at], want, 1e-5f * std::abs (want) + 1e-9f) << "sample " << s;
                }
            }
        }
    }
}

TEST (VoiceSteal, FadesOutOver480SamplesThenInOver192)
{
    SynthParams p = quietParams();
    auto v = preparedVoice();
    v->steal (60, 1.0f, -1.0f, 1);
    Lanes lanes (blockSize);
    laneBlock (*v, p, lanes, blockSize); // settles in sustain at level 1
    ASSERT_FLOAT_EQ (lanes.at (lanes.gainL, blockSize - 1), 1.0f);

    v->steal (72, 1.0f, -1.0f, 2);
    ASSERT_TRUE (v->snapshot().pending);
    laneBlock (*v, p, lanes, blockSize);
    EXPECT_FALSE (v->snapshot().pending);
    EXPECT_EQ (v->snapshot().note, 72);
    EXPECT_EQ (v->snapshot().source, 2);

    // Out: 1 - (s + 1) / 480 down to 0 at sample 479; in: from 0, 1/192 a sample.
    for (int s = 0; s < 470; ++s)
        ASSERT_NEAR (lanes.at (lanes.gainL, s), 1.0f - (float) (s + 1) / 480.0f, 1e-4f) << s;
    int zeroAt = -1;
    for (int s = 470; s < 490 && zeroAt < 0; ++s)
        if (lanes.at (lanes.gainL, s) == 0.0f)
            zeroAt = s;
    EXPECT_NEAR (zeroAt, 479, 1);

    // The new note's envelope attacks from the old note's full level, so the gain is the fade.
    EXPECT_NEAR (lanes.at (lanes.gainL, zeroAt + 100), 100.0f / 192.0f, 1e-3f);
    EXPECT_FLOAT_EQ (lanes.at (lanes.gainL, zeroAt + 200), 1.0f);
    EXPECT_EQ (v->snapshot().stealStep, 0.0f);
    EXPECT_FLOAT_EQ (v->snapshot().stealGain, 1.0f);
}

TEST (VoiceSteal, PendingNoteReleasedWithoutThePedalEndsAsItStarts)
{
    SynthParams p = quietParams();
    p.sustain = true; // the pedal is down, but this release does not wait for it
    auto v = preparedVoice();
    v->steal (60, 1.0f, -1.0f, 1);
    Lanes lanes (blockSize);
    laneBlock (*v, p, lanes, blockSize);
    v->steal (72, 1.0f, -1.0f, 0);
    v->releasePending (false);
    laneBlock (*v, p, lanes, blockSize);
    EXPECT_EQ (v->snapshot().note, 72);
    EXPECT_TRUE (v->snapshot().released);
    EXPECT_EQ (v->snapshot().ampEnv.stage, Envelope::release);
    EXPECT_FALSE (v->snapshot().pendingReleased);
}

TEST (VoiceSteal, IdleVoiceWithPendingNoteStartsWithoutFade)
{
    SynthParams p = quietParams();
    auto v = preparedVoice();
    v->steal (60, 1.0f, -1.0f, 1);
    Lanes lanes (64);
    laneBlock (*v, p, lanes, 64);
    v->steal (64, 1.0f, -1.0f, 1);
    v->kill(); // the old sound ends before its fade
    ASSERT_TRUE (v->snapshot().pending);
    laneBlock (*v, p, lanes, 64);
    EXPECT_EQ (v->snapshot().note, 64);
    EXPECT_EQ (v->snapshot().stealStep, 0.0f);
    EXPECT_GT (lanes.at (lanes.gainL, 0), 0.0f);
}

TEST (VoiceRamps, ParameterChangesMoveLinearlyOverTheNextBlock)
{
    SynthParams p = quietParams();
    auto v = preparedVoice();
    v->steal (60, 1.0f, -1.0f, 1);
    Lanes lanes (512);
    laneBlock (*v, p, lanes, 512, 1.0f, 1.0f);
    laneBlock (*v, p, lanes, 512, 1.0f, 1.0f); // in sustain: gains are the ramps alone
    laneBlock (*v, p, lanes, 512, 0.5f, 1.5f);
    // Relative 1e-5: the steps accumulate in float.
    for (int s = 0; s < 512; ++s)
    {
        ASSERT_NEAR (lanes.at (lanes.gainL, s), 1.0f - 0.5f * (float) (s + 1) / 512.0f, 1e-5f) << s;
        ASSERT_NEAR (lanes.at (lanes.gainR, s), 1.0f + 0.5f * (float) (s + 1) / 512.0f, 1e-5f) << s;
    }
    laneBlock (*v, p, lanes, 512, 0.5f, 1.5f);
    EXPECT_EQ (lanes.at (lanes.gainL, 0), 0.5f) << "the ramp ends on its target";
    EXPECT_EQ (lanes.at (lanes.gainL, 511), 0.5f);
}

TEST (VoiceMix, SilentWavesGiveSilentInput)
{
    SynthParams p = quietParams();
    p.oscASaw = false;
    p.oscAPulse = false;
    p.oscASync = true;
    p.oscBSaw = true; // B runs for sync and poly-mod but is not mixed
    p.mixB = 0.0f;
    p.pmOscB = 1.0f;
    p.pmToFreqA = true;
    auto v = preparedVoice();
    v->steal (60, 1.0f, -1.0f, 1);
    Lanes lanes (512);
    laneBlock (*v, p, lanes, 512);
    for (int s = 0; s < 512; ++s)
        ASSERT_EQ (lanes.at (lanes.in, s), 0.0f) << s;
}

TEST (VoiceLifecycle, RendersWithoutAllocatingAndKillEndsIt)
{
    SynthParams p = quietParams();
    auto v = preparedVoice();
    Lanes lanes (512);
    v->steal (60, 1.0f, -1.0f, 1);
    {
        test::AllocationCounter counter;
        laneBlock (*v, p, lanes, 512);
        EXPECT_EQ (counter.count(), 0u);
    }
    EXPECT_GT (lanes.at (lanes.gainL, 511), 0.0f);
    v->kill();
    EXPECT_TRUE (v->isIdle());
    EXPECT_FALSE (v->snapshot().released);
}

TEST (VoiceLifecycle, PrepareReseedsTheSlot)
{
    // The same slot gives the same start phases after every prepare; another slot differs.
    auto a = preparedVoice (3), b = preparedVoice (3), c = preparedVoice (4);
    a->steal (60, 1.0f, -1.0f, 1);
    a->kill();
    a->prepare (rate, 3);
    a->steal (60, 1.0f, -1.0f, 1);
    b->steal (60, 1.0f, -1.0f, 1);
    c->steal (60, 1.0f, -1.0f, 1);
    EXPECT_EQ (a->snapshot().oscA.phase, b->snapshot().oscA.phase);
    EXPECT_EQ (a->snapshot().oscB.phase, b->snapshot().oscB.phase);
    EXPECT_NE (a->snapshot().oscA.phase, c->snapshot().oscA.phase);
}
} // namespace
} // namespace vltn
