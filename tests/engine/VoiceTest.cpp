#include "engine/Voice.h"

#include "tests/support/AllocationCounter.h"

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
    std::vector<Vec4> in, g, k, inGain, outGain, out;
    std::vector<float> gainL, gainR;
    bool active[4] = {true, false, false, false};

    explicit Lanes (int capacity) :
        in ((size_t) capacity), g ((size_t) capacity), k ((size_t) capacity), inGain ((size_t) capacity),
        outGain ((size_t) capacity), out ((size_t) capacity), gainL ((size_t) capacity), gainR ((size_t) capacity)
    {
    }

    static float* data (std::vector<Vec4>& v) { return reinterpret_cast<float*> (v.data()); }
    float at (std::vector<Vec4>& v, int s, int lane = 0) { return data (v)[4 * s + lane]; }

    LaneWriter writer (int lane = 0)
    {
        LaneWriter w;
        w.in = data (in);
        w.g = data (g);
        w.k = data (k);
        w.inGain = data (inGain);
        w.outGain = data (outGain);
        w.gainL = gainL.data();
        w.gainR = gainR.data();
        w.lane = lane;
        return w;
    }

    LadderBank::Block block()
    {
        LadderBank::Block b;
        b.in = data (in);
        b.g = data (g);
        b.k = data (k);
        b.inGain = data (inGain);
        b.outGain = data (outGain);
        b.out = data (out);
        b.active = active;
        return b;
    }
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
    v->prepare (rate, index, 4);
    return v;
}

// One lane block of a voice, as the engine runs it: update, lane render.
bool laneBlock (Voice& v, const SynthParams& p, Lanes& lanes, int count, float gL = 1.0f, float gR = 1.0f)
{
    const std::vector<float> lfo ((size_t) count, 0.0f);
    juce::ScopedNoDenormals noDenormals;
    if (!v.isIdle())
        v.updateBlock (p, count / (float) rate);
    return v.renderPre (p, count, lfo.data(), 0.0f, 0.0f, gL, gR, lanes.writer());
}

TEST (VoiceLanes, LanePathMatchesTheScalarPath)
{
    SynthParams p = quietParams();
    p.oscAPulse = true;
    p.oscBSaw = true;
    p.oscASync = true;
    p.mixB = 0.7f;
    p.mixNoise = 0.3f;
    p.cutoff = 0.5f;
    p.reso = 0.85f;
    p.filtEnvAmt = 0.6f;
    p.fDec = 0.2f;
    p.fSus = 0.3f;
    p.pmFiltEnv = 0.4f;
    p.pmToFreqA = true;
    p.pmToFilter = true;
    p.drift = 0.8f;

    for (int filtRev : {0, 1})
    {
        SCOPED_TRACE (filtRev);
        p.filtRev = filtRev;
        auto laneVoice = preparedVoice (5), scalarVoice = preparedVoice (5);
        laneVoice->steal (57, 0.8f, -1.0f, 1);
        scalarVoice->steal (57, 0.8f, -1.0f, 1);
        Lanes lanes (blockSize);
        LadderBank bank;
        LadderBank* banks[] = {&bank};
        std::vector<float> lfo ((size_t) blockSize, 0.0f);

        for (int b = 0; b < 3; ++b)
        {
            juce::ScopedNoDenormals noDenormals;
            std::vector<float> laneL ((size_t) blockSize), laneR ((size_t) blockSize);
            std::vector<float> scalarL ((size_t) blockSize), scalarR ((size_t) blockSize);
            laneVoice->updateBlock (p, blockSize / (float) rate);
            scalarVoice->updateBlock (p, blockSize / (float) rate);
            ASSERT_TRUE (laneVoice->renderPre (p, blockSize, lfo.data(), 0.3f, 5.0f, 0.9f, 1.1f, lanes.writer()));
            const auto block = lanes.block();
            LadderBank::processBanks<1> (banks, &block, blockSize, laneVoice->filter.rev3, laneVoice->filter.drive, 0.003f);
            laneVoice->renderPost (laneL.data(), laneR.data(), blockSize, Lanes::data (lanes.out), lanes.gainL.data(),
                                   lanes.gainR.data(), 0);
            scalarVoice->render (p, scalarL.data(), scalarR.data(), blockSize, lfo.data(), 0.3f, 5.0f, 0.9f, 1.1f);

            float peak = 0.0f;
            for (float x : scalarL)
                peak = std::max (peak, std::abs (x));
            ASSERT_GT (peak, 0.01f);
            // The bank and the scalar filter take the same steps; allow rounding of the order of
            // an ulp of the peak.
            for (int s = 0; s < blockSize; ++s)
            {
                ASSERT_NEAR (laneL[(size_t) s], scalarL[(size_t) s], 1e-6f * peak) << "block " << b << " sample " << s;
                ASSERT_NEAR (laneR[(size_t) s], scalarR[(size_t) s], 1e-6f * peak) << "block " << b << " sample " << s;
            }
        }
    }
}

TEST (VoiceLanes, BankOfFourWritesWhatEachVoiceWritesAlone)
{
    // Four voices of one bank with different notes, velocities, detunes and gains, one of them
    // idle: renderBank must write the same lane values and leave the same voice state as
    // renderPre for each voice, over blocks that move the settings.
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
    ASSERT_EQ (Voice::bankLanes (bank), 0b1011);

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
        Lanes together (4 * count), alone (4 * count);
        std::vector<float> aloneGainL (4 * (size_t) count), aloneGainR (4 * (size_t) count);
        LaneWriter writers[4], aloneWriters[4];
        for (int i = 0; i < 4; ++i)
        {
            writers[i] = together.writer (i);
            writers[i].gainL = together.gainL.data() + i * count;
            writers[i].gainR = together.gainR.data() + i * count;
            aloneWriters[i] = alone.writer (i);
            aloneWriters[i].gainL = aloneGainL.data() + i * count;
            aloneWriters[i].gainR = aloneGainR.data() + i * count;
            if (notes[i] >= 0)
            {
                bankVoices[i]->updateBlock (p, count / (float) rate);
                aloneVoices[i]->updateBlock (p, count / (float) rate);
                ASSERT_TRUE (aloneVoices[i]->renderPre (p, count, lfo.data(), 0.2f, detunes[i], gL[i], gR[i], aloneWriters[i]));
            }
        }
        Voice::renderBank (bank, 0b1011, p, count, lfo.data(), 0.2f, detunes, gL, gR, writers);

        for (int i : {0, 1, 3})
        {
            SCOPED_TRACE (i);
            for (int s = 0; s < count; ++s)
            {
                ASSERT_EQ (together.at (together.in, s, i), alone.at (alone.in, s, i)) << s;
                ASSERT_EQ (together.at (together.g, s, i), alone.at (alone.g, s, i)) << s;
                ASSERT_EQ (together.at (together.k, s, i), alone.at (alone.k, s, i)) << s;
                ASSERT_EQ (together.at (together.inGain, s, i), alone.at (alone.inGain, s, i)) << s;
                ASSERT_EQ (together.at (together.outGain, s, i), alone.at (alone.outGain, s, i)) << s;
                // The bank's gains are interleaved across the four voices' stretches.
                ASSERT_EQ (together.gainL[(size_t) (4 * s + i)], aloneGainL[(size_t) (i * count + s)]) << s;
                ASSERT_EQ (together.gainR[(size_t) (4 * s + i)], aloneGainR[(size_t) (i * count + s)]) << s;
            }
            EXPECT_EQ (bankVoices[i]->oscA.phase, aloneVoices[i]->oscA.phase);
            EXPECT_EQ (bankVoices[i]->oscB.phase, aloneVoices[i]->oscB.phase);
            EXPECT_EQ (bankVoices[i]->currentPitch, aloneVoices[i]->currentPitch);
            EXPECT_EQ (bankVoices[i]->filterEnv.level, aloneVoices[i]->filterEnv.level);
            EXPECT_EQ (bankVoices[i]->random.getSeed(), aloneVoices[i]->random.getSeed());
            EXPECT_EQ (bankVoices[i]->filter.g, aloneVoices[i]->filter.g);
        }
        // The idle voice is left as it was.
        EXPECT_TRUE (bankVoices[2]->isIdle());
        EXPECT_EQ (bankVoices[2]->oscA.phase, aloneVoices[2]->oscA.phase);
        EXPECT_EQ (bankVoices[2]->random.getSeed(), aloneVoices[2]->random.getSeed());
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
                ASSERT_TRUE (laneBlock (*v, p, lanes, 256));

                const float kbd = c.keyboard == 0 ? 0.0f : (c.keyboard == 1 ? 0.5f : 1.0f);
                const float control = std::clamp (c.cutoff + (c.note - 36.0f) * kbd * 0.008490838f, -0.05f, 1.15f);
                Ladder reference;
                reference.internalRate = (float) rate;
                reference.setCoefficients (control, reso, filtRev == 1);
                // Relative 2e-6: the voices' exponentials and tangent are within a few ulp.
                for (int s : {0, 17, 255})
                {
                    EXPECT_NEAR (lanes.at (lanes.g, s), reference.g, 2e-6f * reference.g);
                    EXPECT_NEAR (lanes.at (lanes.k, s), reference.k, 2e-6f * reference.k);
                    EXPECT_NEAR (lanes.at (lanes.inGain, s), reference.inGain, 2e-6f * reference.inGain);
                    EXPECT_NEAR (lanes.at (lanes.outGain, s), reference.outGain, 2e-6f * reference.outGain);
                }
                EXPECT_EQ (v->filter.rev3, reference.rev3);
                EXPECT_EQ (v->filter.drive, reference.drive);
            }
        }
    }
}

TEST (VoiceLanes, WritesOnlyItsOwnLane)
{
    SynthParams p = quietParams();
    p.mixNoise = 1.0f;
    auto v = preparedVoice (6);
    v->steal (60, 1.0f, -1.0f, 0);
    Lanes lanes (128);
    for (auto& x : lanes.in)
        x = Vec4 (7.0f);
    const std::vector<float> lfo (128, 0.0f);
    ASSERT_TRUE (v->renderPre (p, 128, lfo.data(), 0.0f, 0.0f, 1.0f, 1.0f, lanes.writer (2)));
    for (int s = 0; s < 128; ++s)
    {
        EXPECT_EQ (lanes.at (lanes.in, s, 0), 7.0f);
        EXPECT_EQ (lanes.at (lanes.in, s, 1), 7.0f);
        EXPECT_NE (lanes.at (lanes.in, s, 2), 7.0f);
        EXPECT_EQ (lanes.at (lanes.in, s, 3), 7.0f);
    }
}

TEST (VoiceSteal, FadesOutOver480SamplesThenInOver192)
{
    SynthParams p = quietParams();
    auto v = preparedVoice();
    v->steal (60, 1.0f, -1.0f, 1);
    Lanes lanes (blockSize);
    ASSERT_TRUE (laneBlock (*v, p, lanes, blockSize)); // settles in sustain at level 1
    ASSERT_FLOAT_EQ (lanes.gainL[blockSize - 1], 1.0f);

    v->steal (72, 1.0f, -1.0f, 2);
    ASSERT_TRUE (v->pending);
    ASSERT_TRUE (laneBlock (*v, p, lanes, blockSize));
    EXPECT_FALSE (v->pending);
    EXPECT_EQ (v->note, 72);
    EXPECT_EQ (v->source, 2);

    // Out: 1 - (s + 1) / 480 down to 0 at sample 479; in: from 0, 1/192 a sample.
    for (int s = 0; s < 470; ++s)
        ASSERT_NEAR (lanes.gainL[(size_t) s], 1.0f - (s + 1) / 480.0f, 1e-4f) << s;
    int zeroAt = -1;
    for (int s = 470; s < 490 && zeroAt < 0; ++s)
        if (lanes.gainL[(size_t) s] == 0.0f)
            zeroAt = s;
    EXPECT_NEAR (zeroAt, 479, 1);

    // The new note's envelope attacks from the old note's full level, so the gain is the fade.
    EXPECT_NEAR (lanes.gainL[(size_t) zeroAt + 100], 100.0f / 192.0f, 1e-3f);
    EXPECT_FLOAT_EQ (lanes.gainL[(size_t) zeroAt + 200], 1.0f);
    EXPECT_EQ (v->stealStep, 0.0f);
    EXPECT_FLOAT_EQ (v->stealGain, 1.0f);
}

TEST (VoiceSteal, PendingNoteReleasedWithoutThePedalEndsAsItStarts)
{
    SynthParams p = quietParams();
    p.sustain = true; // the pedal is down, but this release does not wait for it
    auto v = preparedVoice();
    v->steal (60, 1.0f, -1.0f, 1);
    Lanes lanes (blockSize);
    ASSERT_TRUE (laneBlock (*v, p, lanes, blockSize));
    v->steal (72, 1.0f, -1.0f, 0);
    v->pendingReleased = true;
    v->pendingHonourSustain = false;
    ASSERT_TRUE (laneBlock (*v, p, lanes, blockSize));
    EXPECT_EQ (v->note, 72);
    EXPECT_TRUE (v->released);
    EXPECT_EQ (v->ampEnv.stage, Envelope::release);
    EXPECT_FALSE (v->pendingReleased);
}

TEST (VoiceSteal, IdleVoiceWithPendingNoteStartsWithoutFade)
{
    SynthParams p = quietParams();
    auto v = preparedVoice();
    v->steal (60, 1.0f, -1.0f, 1);
    Lanes lanes (64);
    ASSERT_TRUE (laneBlock (*v, p, lanes, 64));
    v->steal (64, 1.0f, -1.0f, 1);
    v->kill(); // the old sound ends before its fade
    ASSERT_TRUE (v->pending);
    ASSERT_TRUE (laneBlock (*v, p, lanes, 64));
    EXPECT_EQ (v->note, 64);
    EXPECT_EQ (v->stealStep, 0.0f);
    EXPECT_GT (lanes.gainL[0], 0.0f);
}

TEST (VoiceRamps, ParameterChangesMoveLinearlyOverTheNextBlock)
{
    SynthParams p = quietParams();
    auto v = preparedVoice();
    v->steal (60, 1.0f, -1.0f, 1);
    Lanes lanes (512);
    ASSERT_TRUE (laneBlock (*v, p, lanes, 512, 1.0f, 1.0f));
    ASSERT_TRUE (laneBlock (*v, p, lanes, 512, 1.0f, 1.0f)); // in sustain: gains are the ramps alone
    ASSERT_TRUE (laneBlock (*v, p, lanes, 512, 0.5f, 1.5f));
    // Relative 1e-5: the steps accumulate in float.
    for (int s = 0; s < 512; ++s)
    {
        ASSERT_NEAR (lanes.gainL[(size_t) s], 1.0f - 0.5f * (s + 1) / 512.0f, 1e-5f) << s;
        ASSERT_NEAR (lanes.gainR[(size_t) s], 1.0f + 0.5f * (s + 1) / 512.0f, 1e-5f) << s;
    }
    ASSERT_TRUE (laneBlock (*v, p, lanes, 512, 0.5f, 1.5f));
    EXPECT_EQ (lanes.gainL[0], 0.5f) << "the ramp ends on its target";
    EXPECT_EQ (lanes.gainL[511], 0.5f);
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
    ASSERT_TRUE (laneBlock (*v, p, lanes, 512));
    for (int s = 0; s < 512; ++s)
        ASSERT_EQ (lanes.at (lanes.in, s), 0.0f) << s;
}

TEST (VoiceLifecycle, IdleVoiceRendersNothingAndAllocatesNothing)
{
    SynthParams p = quietParams();
    auto v = preparedVoice();
    Lanes lanes (512);
    std::vector<float> mixL (512, 0.0f), mixR (512, 0.0f);
    const std::vector<float> lfo (512, 0.0f);
    test::AllocationCounter counter;
    EXPECT_FALSE (v->renderPre (p, 512, lfo.data(), 0.0f, 0.0f, 1.0f, 1.0f, lanes.writer()));
    v->render (p, mixL.data(), mixR.data(), 512, lfo.data(), 0.0f, 0.0f, 1.0f, 1.0f);
    v->steal (60, 1.0f, -1.0f, 1);
    v->updateBlock (p, 512 / (float) rate);
    EXPECT_TRUE (v->renderPre (p, 512, lfo.data(), 0.0f, 0.0f, 1.0f, 1.0f, lanes.writer()));
    v->render (p, mixL.data(), mixR.data(), 512, lfo.data(), 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ (counter.count(), 0u);
    v->kill();
    EXPECT_TRUE (v->isIdle());
    EXPECT_FALSE (v->released);
}

TEST (VoiceLifecycle, PrepareReseedsTheSlot)
{
    // The same slot gives the same start phases after every prepare; another slot differs.
    auto a = preparedVoice (3), b = preparedVoice (3), c = preparedVoice (4);
    a->steal (60, 1.0f, -1.0f, 1);
    a->kill();
    a->prepare (rate, 3, 4);
    a->steal (60, 1.0f, -1.0f, 1);
    b->steal (60, 1.0f, -1.0f, 1);
    c->steal (60, 1.0f, -1.0f, 1);
    EXPECT_EQ (a->oscA.phase, b->oscA.phase);
    EXPECT_EQ (a->oscB.phase, b->oscB.phase);
    EXPECT_NE (a->oscA.phase, c->oscA.phase);
}
} // namespace
} // namespace vltn
