/*
 * Plays notes, note-offs and pedal moves into a synth held by a rig, and checks through voice
 * snapshots and counters which voice took which note and in what state. Checks made straight after
 * a note call see what that call decided; checks after a render see what fades, envelopes and
 * glides have done since. Moving a render across an expectation therefore changes what is tested.
 * Slot numbers are written out, so the tests also rely on free voices being taken in rising order.
 */
#include "engine/Synth.h"

#include "tests/support/Signals.h"
#include "tests/support/SynthDiagnostics.h"
#include "tests/support/SynthRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace vltn
{
// Reaches inside the engine where a test must set up a state that only some 2^31 note-ons reach.
struct SynthTestAccess
{
    // The struct stands in vltn itself, because inside the unnamed namespace below the same name
    // would be a different type, private to this file.
    static void setAgeCounter (Synth& s, std::uint32_t value) { s.ageCounter = value; }
};

namespace
{
using Rig = test::SynthRig;

// The pool is voice count times unison count, with unison counting as one while it is off, and
// each factor and the product are limited.
TEST (SynthAllocation, PoolFollowsVoiceCountAndUnison)
{
    struct Case
    {
        int voiceCount;
        bool unison;
        int unisonCount;
        int expectedPool;
        // Number of distinct keys pressed and held; with expectedActive it shows whether the pool
        // was filled or overrun.
        int notes;
        int expectedActive;
    };
    // Voice counts are held to 1..16, so 0 gives 1 and 40 gives 16. A unison of 12 counts as 8,
    // hence 2 x 8 = 16, and 16 x 8 = 128 is cut to 32. In the row with 3 voices and unison 2 the
    // pool is 6: two notes sound 4 voices, while five ask for 10 and get 6.
    const Case cases[] = {
        {8, false, 4, 8, 12, 8}, {8, true, 4, 32, 8, 32}, {16, true, 8, 32, 5, 32},   {0, false, 1, 1, 3, 1},
        {3, true, 2, 6, 2, 4},   {3, true, 2, 6, 5, 6},   {40, false, 1, 16, 20, 16}, {2, true, 12, 16, 2, 16},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.voiceCount << " voices, unison " << c.unison << " x" << c.unisonCount);
        Rig rig;
        rig.synth->setVoiceCount (c.voiceCount);
        rig.synth->setUnison (c.unison, c.unisonCount);
        EXPECT_EQ (rig.synth->voicePool(), c.expectedPool);
        for (int i = 0; i < c.notes; ++i)
            rig.synth->noteOn (40 + i, 1.0f, 1);
        rig.render (1024); // lets steal fades finish
        EXPECT_EQ (rig.synth->getActiveVoiceCount(), c.expectedActive);
    }
}

// Note 60 takes slots 0 to 3 and note 64 slots 4 to 7. The group number ties the four voices of
// one note together, so one note-off has to release all of them and leave the other group alone.
TEST (SynthAllocation, UnisonNoteSharesOneGroupAndEndsTogether)
{
    Rig rig;
    rig.synth->setUnison (true, 4);
    rig.synth->noteOn (60, 1.0f, 1);
    rig.synth->noteOn (64, 1.0f, 1);
    for (int v = 1; v < 4; ++v)
        EXPECT_EQ (rig.synth->getVoice (v).snapshot().group, rig.synth->getVoice (0).snapshot().group);
    EXPECT_NE (rig.synth->getVoice (4).snapshot().group, rig.synth->getVoice (0).snapshot().group);
    rig.render (256);
    rig.synth->noteOff (60, 1, true);
    for (int v = 0; v < 8; ++v)
        EXPECT_EQ (rig.synth->getVoice (v).snapshot().released, v < 4) << v;
}

// Among voices that can be taken, released ones go first, and age decides within each kind. Notes
// 50 to 57 fill slots 0 to 7 in order, so slot i holds note 50 + i.
TEST (SynthAllocation, StealTakesTheOldestReleasedElseTheOldest)
{
    Rig rig;
    auto& s = *rig.synth;
    for (int i = 0; i < 8; ++i)
        s.noteOn (50 + i, 1.0f, 1);
    rig.render (512);

    // Notes 51 and 53 released: the ninth note takes the older of the two voices, slot 1.
    s.noteOff (51, 1, true);
    s.noteOff (53, 1, true);
    // No render separates this note-on from the three that follow, so each stolen voice is still
    // pending when the next is chosen.
    s.noteOn (70, 1.0f, 1);
    EXPECT_TRUE (s.getVoice (1).snapshot().pending);
    EXPECT_EQ (s.getVoice (1).snapshot().pendingNote, 70);
    s.noteOn (71, 1.0f, 1);
    // Slot 1 is already promised to note 70, which leaves slot 3 as the only released voice to
    // take.
    EXPECT_TRUE (s.getVoice (3).snapshot().pending);

    // Nothing released: the oldest sounding voice (slot 0) is taken.
    s.noteOn (72, 1.0f, 1);
    EXPECT_TRUE (s.getVoice (0).snapshot().pending);
    EXPECT_EQ (s.getVoice (0).snapshot().pendingNote, 72);

    // Pending voices are never taken twice.
    s.noteOn (73, 1.0f, 1);
    // Slots 0, 1 and 3 are pending by now, so slot 2 is the oldest voice left.
    EXPECT_TRUE (s.getVoice (2).snapshot().pending);
}

TEST (SynthAllocation, StolenVoiceFadesOutOver2Point5MsThenInOver1Ms)
{
    Rig rig (48000.0); // 192 kHz inside: 480 samples out, 192 in
    auto& s = *rig.synth;
    // A voice count of 1 with unison off would play mono, where a second key takes over the voice
    // without a steal fade.
    s.setVoiceCount (1);
    s.setUnison (true, 1); // one-voice poly: the second note steals
    s.noteOn (60, 1.0f, 1);
    rig.render (512);
    s.noteOn (72, 1.0f, 1);

    int startedAt = -1, fullAt = -1;
    // Both fades need 672 internal samples, or 168 host samples, so 400 leaves ample room. If
    // either event never comes, its variable stays at -1 and the expectations below fail.
    for (int i = 0; i < 400 && fullAt < 0; ++i)
    {
        rig.render (1, 1);
        const auto& v = s.getVoice (0);
        // The voice reports the new note only once the fade-out is done and the pending note has
        // started. That is due at i = 119, where (119 + 1) x 4 = 480.
        if (startedAt < 0 && v.snapshot().note == 72)
            startedAt = (i + 1) * 4;
        // A step of zero means no fade is running. It counts only after the new note has started,
        // so that the end of the fade-in is what gets timed.
        if (startedAt >= 0 && v.snapshot().stealStep == 0.0f)
            fullAt = (i + 1) * 4;
    }
    // One host sample is four internal ones, and the fades accumulate in float.
    EXPECT_NEAR (startedAt, 480, 4);
    EXPECT_NEAR (fullAt - startedAt, 192, 4);
    EXPECT_FLOAT_EQ (s.getVoice (0).snapshot().stealGain, 1.0f);
}

TEST (SynthAllocation, CancelledStealFadeEndsTheVoice)
{
    // A soft all-notes-off during a steal fade leaves a fade with nothing to follow: the voice
    // fades to silence and ends there, instead of jumping back to full level.
    Rig rig;
    auto& s = *rig.synth;
    auto& p = s.params;
    p.aRel = 1.0f; // an 80 s release: without the fade the voice would ring on
    s.setVoiceCount (1);
    s.setUnison (true, 1);
    s.noteOn (60, 1.0f, 1);
    rig.render (512);
    s.noteOn (72, 1.0f, 1);
    // Stops partway through the fade-out: at 48 kHz, 40 samples are about 0.83 of the 2.5 ms.
    rig.render (40);
    s.allNotesOff (true);
    const auto out = rig.render (1024);
    EXPECT_EQ (s.getActiveVoiceCount(), 0);
    // Exact zero is asked only of the second half, long after the fade has ended.
    EXPECT_EQ (test::peak (out.left.data() + 512, 512), 0.0f);
    // The first 60 samples still hold the tail of the fade. From sample 100 on, 140 samples after
    // the steal, the fade is over at 48 kHz, and a voice that had jumped back to full level would
    // be at least as loud here.
    EXPECT_LT (test::peak (out.left.data() + 100, 412), test::peak (out.left.data(), 60));
}

// Bit n of the low mask stands for note n and bit n of the high mask for note 64 + n. The four
// notes sit at both ends of both masks, where a wrong shift would show.
TEST (SynthNotes, SoundingNotesFillBothMasks)
{
    Rig rig;
    rig.synth->setVoiceCount (16);
    for (int note : {0, 63, 64, 127})
        rig.synth->noteOn (note, 1.0f, 0);
    std::uint64_t low = 0, high = 0;
    rig.synth->getSoundingNotes (low, high);
    EXPECT_EQ (low, (std::uint64_t (1) << 63) | 1u);
    EXPECT_EQ (high, (std::uint64_t (1) << 63) | 1u);
    EXPECT_EQ (rig.synth->getActiveVoiceCount(), 4);
    EXPECT_EQ (test::heldVoiceCount (*rig.synth), 4);

    rig.synth->noteOff (63, 0, false);
    // Held voices leave out those already released, even while their release still sounds.
    EXPECT_EQ (test::heldVoiceCount (*rig.synth), 3);
    EXPECT_TRUE (test::describeHeldVoices (*rig.synth).contains ("note n=127 src=0 count=1 rel=0; "));
    EXPECT_FALSE (test::describeHeldVoices (*rig.synth).contains ("n=63"));
}

TEST (SynthNotes, OutOfRangeNotesAndSourcesAreClamped)
{
    Rig rig;
    rig.synth->noteOn (200, 1.0f, 40);
    // The arguments are source, then note, the reverse of their order in noteOn. Note 200 became
    // 127 and source 40 became 16.
    EXPECT_EQ (rig.synth->getNoteCount (16, 127), 1);
    EXPECT_EQ (rig.synth->getVoice (0).snapshot().note, 127);
    // Different out-of-range values from the note-on, but they clamp to the same 127 and 16, so
    // this note-off still finds its note.
    rig.synth->noteOff (300, 99, false);
    EXPECT_EQ (rig.synth->getNoteCount (16, 127), 0);
    EXPECT_TRUE (rig.synth->getVoice (0).snapshot().released);
}

// Pedal and note-source sequences, checked by the voices still held afterwards.
TEST (SynthSustain, PedalAndNoteSources)
{
    struct Step
    {
        enum Kind
        {
            on,
            off,
            offIgnoringPedal,
            pedalDown,
            pedalUp
        } kind;
        // The pedal steps ignore note and source; their rows carry zeros.
        int note;
        int source;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        // Voices not yet released at the end, whether a key or the pedal keeps them.
        int held;
        // Voices still sounding, including released ones, so it is never below held.
        int active;
    };
    // The re-struck key and the two note-ons differ in the active count: under the pedal a key
    // already let go gets its old voice back, giving 1, while a second note-on for a key still
    // down starts another voice, giving 2.
    const Case cases[] = {
        {"pedal holds a released key", {{Step::pedalDown, 0, 0}, {Step::on, 60, 1}, {Step::off, 60, 1}}, 1, 1},
        {"pedal up releases it", {{Step::pedalDown, 0, 0}, {Step::on, 60, 1}, {Step::off, 60, 1}, {Step::pedalUp, 0, 0}}, 0, 1},
        {"a key still down keeps its voice at pedal up",
         {{Step::pedalDown, 0, 0}, {Step::on, 60, 1}, {Step::on, 62, 1}, {Step::off, 60, 1}, {Step::pedalUp, 0, 0}},
         1,
         2},
        {"the page does not wait for the pedal",
         {{Step::pedalDown, 0, 0}, {Step::on, 60, 0}, {Step::offIgnoringPedal, 60, 0}},
         0,
         1},
        {"a re-struck key re-uses its held voice",
         {{Step::pedalDown, 0, 0}, {Step::on, 60, 1}, {Step::off, 60, 1}, {Step::on, 60, 1}},
         1,
         1},
        {"the same note from two sources is counted apart", {{Step::on, 60, 1}, {Step::on, 60, 0}, {Step::off, 60, 1}}, 1, 2},
        {"a note-off from another source ends nothing", {{Step::on, 60, 1}, {Step::off, 60, 2}}, 1, 1},
        {"two note-ons need two note-offs", {{Step::on, 60, 1}, {Step::on, 60, 1}, {Step::off, 60, 1}}, 1, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& s = *rig.synth;
        for (const auto& step : c.steps)
        {
            switch (step.kind)
            {
                case Step::on:
                    s.noteOn (step.note, 1.0f, step.source);
                    break;
                case Step::off:
                    s.noteOff (step.note, step.source, true);
                    break;
                case Step::offIgnoringPedal:
                    s.noteOff (step.note, step.source, false);
                    break;
                case Step::pedalDown:
                    s.setSustainPedal (true);
                    break;
                case Step::pedalUp:
                    s.setSustainPedal (false);
                    break;
            }
            // Lets each step take effect in sound, yet is short enough that a released voice has
            // not died away, which the active counts depend on.
            rig.render (64);
        }
        EXPECT_EQ (test::heldVoiceCount (s), c.held);
        EXPECT_EQ (s.getActiveVoiceCount(), c.active);
    }
}

// A note let go before its stolen voice is free is not dropped: the release is remembered, and the
// note starts after the fade and goes straight into its release.
TEST (SynthSustain, PendingNoteReleasedDuringItsFadeStartsAndIsReleased)
{
    Rig rig;
    auto& s = *rig.synth;
    s.setVoiceCount (1);
    s.setUnison (true, 1);
    s.noteOn (60, 1.0f, 1);
    rig.render (256);
    s.noteOn (72, 1.0f, 0);
    EXPECT_TRUE (s.getVoice (0).snapshot().pending);
    s.noteOff (72, 0, false);
    EXPECT_TRUE (s.getVoice (0).snapshot().pendingReleased);
    rig.render (256);
    EXPECT_EQ (s.getVoice (0).snapshot().note, 72);
    EXPECT_TRUE (s.getVoice (0).snapshot().released);
    EXPECT_EQ (test::heldVoiceCount (s), 0);
}

// One unison note can have a voice that sounds and another that still waits for its fade. Both
// carry the same group, and the note-off must reach each in its own way.
TEST (SynthSustain, NoteOffReachesEveryVoiceOfAPartlyPendingUnisonNote)
{
    Rig rig;
    auto& s = *rig.synth;
    s.setVoiceCount (1);
    s.noteOn (60, 1.0f, 1); // mono: slot 0 only
    rig.render (256);
    s.setUnison (true, 2);  // pool 2
    s.noteOn (67, 1.0f, 1); // slot 1 is free and starts at once, slot 0 must fade first
    ASSERT_FALSE (s.getVoice (1).snapshot().pending);
    ASSERT_TRUE (s.getVoice (0).snapshot().pending);
    EXPECT_EQ (s.getVoice (0).snapshot().group, s.getVoice (1).snapshot().group);

    s.noteOff (67, 1, false);
    EXPECT_TRUE (s.getVoice (1).snapshot().released) << "the sounding voice is released at once";
    EXPECT_TRUE (s.getVoice (0).snapshot().pendingReleased) << "the pending one as it starts";
    rig.render (256);
    EXPECT_EQ (s.getVoice (0).snapshot().note, 67);
    EXPECT_TRUE (s.getVoice (0).snapshot().released);
    EXPECT_EQ (test::heldVoiceCount (s), 0);
}

TEST (SynthSustain, PendingNoteWaitsForThePedalWhenAsked)
{
    Rig rig;
    auto& s = *rig.synth;
    s.setVoiceCount (1);
    s.setUnison (true, 1);
    s.setSustainPedal (true);
    s.noteOn (60, 1.0f, 1);
    rig.render (256);
    s.noteOn (72, 1.0f, 1); // steals: the pedal re-strike only applies to the same key
    // Passing true lets the pedal hold the note, so the pending note must start unreleased, unlike
    // in the two tests above.
    s.noteOff (72, 1, true);
    rig.render (256);
    EXPECT_EQ (s.getVoice (0).snapshot().note, 72);
    EXPECT_FALSE (s.getVoice (0).snapshot().released);
    s.setSustainPedal (false);
    EXPECT_TRUE (s.getVoice (0).snapshot().released);
}

TEST (SynthMono, LegatoGlidesWithoutRetriggering)
{
    Rig rig (48000.0);
    auto& s = *rig.synth;
    s.setVoiceCount (1);
    s.params.glideMode = 2;
    s.params.glide = 0.05f;
    s.noteOn (60, 1.0f, 1);
    rig.render (4800); // settled in sustain
    // Refers to the live voice, so each later snapshot call through it shows the state at that
    // moment.
    const auto& v = s.getVoice (0);
    ASSERT_EQ (v.snapshot().ampEnv.stage, Envelope::sustain);
    EXPECT_FLOAT_EQ (v.snapshot().currentPitch, 60.0f);

    // The glide is a one-pole at the internal rate: after n samples 4 x (1 - c)^n remains.
    // 2e-3 semitones: the pitch accumulates in float.
    const double c = 1.0 - std::exp (-5.0 / (0.05 * 192000.0));
    // With glide 0.05 the constant spans 9600 internal samples, over which the distance shrinks by
    // e^-5, to about 0.7 percent.
    s.noteOn (64, 1.0f, 1);
    int rendered = 0;
    for (int block : {120, 480, 2400})
    {
        rig.render (block);
        rendered += block;
        EXPECT_EQ (v.snapshot().ampEnv.stage, Envelope::sustain) << "legato keeps the envelopes running";
        // The factor 4 turns host samples into internal ones. After the first block, 120 x 4 = 480
        // samples leave 4 x e^-0.25, about 3.12 semitones, so the pitch is near 60.88.
        EXPECT_NEAR (v.snapshot().currentPitch, 64.0 - 4.0 * std::pow (1.0 - c, 4.0 * rendered), 2e-3) << rendered;
    }
    EXPECT_EQ (v.snapshot().note, 64);

    // Back to the held key, still without a retrigger, then the last key releases the voice.
    const double from = v.snapshot().currentPitch;
    s.noteOff (64, 1, true);
    EXPECT_EQ (v.snapshot().note, 60);
    rig.render (120);
    EXPECT_EQ (v.snapshot().ampEnv.stage, Envelope::sustain);
    // The way back starts from the pitch actually reached, just under 64, rather than from the
    // note's nominal pitch.
    EXPECT_NEAR (v.snapshot().currentPitch, 60.0 + (from - 60.0) * std::pow (1.0 - c, 480.0), 2e-3);
    s.noteOff (60, 1, true);
    EXPECT_TRUE (v.snapshot().released);
}

TEST (SynthMono, NonLegatoRetriggersFromThePresentLevel)
{
    Rig rig;
    auto& s = *rig.synth;
    s.setVoiceCount (1);
    // A sustain level between silence and full makes a restart from zero, or a jump to the top,
    // visible in the level check.
    s.params.aSus = 0.5f;
    s.noteOn (60, 1.0f, 1);
    rig.render (4800);
    const auto& v = s.getVoice (0);
    const double level = v.snapshot().ampEnv.level;
    const float phaseA = v.snapshot().oscA.phase;
    s.noteOn (64, 1.0f, 1);
    EXPECT_EQ (v.snapshot().ampEnv.stage, Envelope::attack);
    // Exact equality holds because nothing has been rendered since the level was read.
    EXPECT_EQ (v.snapshot().ampEnv.level, level);
    EXPECT_EQ (v.snapshot().oscA.phase, phaseA) << "oscillator phases are kept";
    rig.render (1);
    EXPECT_FLOAT_EQ (v.snapshot().currentPitch, 64.0f) << "no glide when glide is off";
}

TEST (SynthMono, PedalDoesNotKeepReleasedKeysOnTheStack)
{
    Rig rig;
    auto& s = *rig.synth;
    s.setVoiceCount (1);
    s.setSustainPedal (true);
    // Far more keys than the stack holds, each let go under the pedal: playing never locks up.
    for (int i = 0; i < 100; ++i)
    {
        const int note = 40 + i % 50;
        s.noteOn (note, 1.0f, 1);
        // Each new key must win at once; one refused by a full stack would leave the voice on an
        // older note.
        EXPECT_EQ (s.getVoice (0).snapshot().note, note);
        s.noteOff (note, 1, true);
        rig.render (16);
    }
    EXPECT_EQ (s.getMonoDepth(), 0);
    EXPECT_FALSE (s.getVoice (0).snapshot().released) << "the pedal holds the voice";

    // A key held through the pedal's release takes over; the key let go never sounds again.
    s.noteOn (50, 1.0f, 1);
    s.noteOn (55, 1.0f, 1);
    s.noteOff (55, 1, true);
    s.setSustainPedal (false);
    // Key 55 went up under the pedal and key 50 is still down, so the voice returns to 50 and
    // stays unreleased.
    EXPECT_EQ (s.getVoice (0).snapshot().note, 50);
    EXPECT_FALSE (s.getVoice (0).snapshot().released);
    s.noteOff (50, 1, true);
    EXPECT_TRUE (s.getVoice (0).snapshot().released);
    EXPECT_EQ (s.getMonoDepth(), 0);
}

// Nothing is rendered here, so currentPitch is exactly where each glide begins.
TEST (SynthGlide, PolyNotesGlideFromTheLastNoteStarted)
{
    Rig rig;
    auto& s = *rig.synth;
    s.params.glideMode = 1;
    s.params.glide = 0.1f;
    s.noteOn (60, 1.0f, 1);
    EXPECT_FLOAT_EQ (s.getVoice (0).snapshot().currentPitch, 60.0f) << "nothing to glide from";
    s.noteOn (67, 1.0f, 1);
    EXPECT_FLOAT_EQ (s.getVoice (1).snapshot().currentPitch, 60.0f);
    EXPECT_FLOAT_EQ (s.getVoice (1).snapshot().targetPitch, 67.0f);
    // Forgets the last note, so the next one starts at its own pitch although earlier notes still
    // sound.
    s.clearNoteTracking();
    s.noteOn (72, 1.0f, 1);
    EXPECT_FLOAT_EQ (s.getVoice (2).snapshot().currentPitch, 72.0f);
}

// Eight different keys are held for four voices. Key 60, pressed three times, may claim only one
// of them, or key 64 would not land in slot 1.
TEST (SynthRetrigger, StartsOneGroupPerHeldNoteWithoutGlide)
{
    Rig rig;
    auto& s = *rig.synth;
    s.params.glideMode = 1;
    s.params.glide = 0.5f;
    s.setVoiceCount (4);
    for (int i = 0; i < 3; ++i)
        s.noteOn (60, 1.0f, 1); // one key counted three times
    s.noteOn (64, 0.5f, 2);
    for (int i = 0; i < 6; ++i)
        s.noteOn (70 + i, 1.0f, 3); // more keys than voices
    rig.render (512);
    const int last = s.getLastNote();

    s.retriggerHeld();
    EXPECT_EQ (s.getActiveVoiceCount(), 4);
    for (int v = 0; v < 4; ++v)
    {
        // Retriggered notes start at once, with no steal fade to wait for, although all four
        // voices were busy.
        EXPECT_FALSE (s.getVoice (v).snapshot().pending);
        EXPECT_EQ (s.getVoice (v).snapshot().currentPitch, s.getVoice (v).snapshot().targetPitch)
            << "re-triggered notes do not glide";
    }
    EXPECT_EQ (s.getVoice (0).snapshot().note, 60);
    EXPECT_EQ (s.getVoice (1).snapshot().note, 64);
    EXPECT_FLOAT_EQ (s.getVoice (1).snapshot().velocity, 0.5f);
    // Retriggering is not playing: the last note, which poly glides start from, and the key counts
    // stay as they were, so key 60 still needs three note-offs.
    EXPECT_EQ (s.getLastNote(), last);
    EXPECT_EQ (s.getNoteCount (1, 60), 3);
}

TEST (SynthAges, CompareUnsignedAcrossTheWrap)
{
    Rig rig;
    auto& s = *rig.synth;
    s.setVoiceCount (2);
    SynthTestAccess::setAgeCounter (s, 0x7ffffffeu); // the next ages pass the signed limit
    s.noteOn (60, 1.0f, 1);
    s.noteOn (62, 1.0f, 1);
    EXPECT_GT (s.getVoice (1).snapshot().age, s.getVoice (0).snapshot().age);
    // Read as a signed number, an age above 0x7fffffff is negative and would make slot 1 look the
    // older, so the third note would steal the wrong voice.
    EXPECT_GT (s.getVoice (1).snapshot().age, 0x7fffffffu);
    rig.render (256);
    s.noteOn (64, 1.0f, 1);
    EXPECT_TRUE (s.getVoice (0).snapshot().pending) << "slot 0 is older";
}
} // namespace
} // namespace vltn
