#pragma once

#include "Drift.h"
#include "Envelope.h"
#include "Ladder.h"
#include "Oscillator.h"
#include "SynthParams.h"

#include <juce_core/juce_core.h>

#include <cstdint>

// One voice slot: two oscillators and noise into a ladder filter, a filter and an amplifier
// envelope, drift, glide, per-block ramps of its settings, and a short fade for being stolen.
//
// Voices render in banks of four (or two or four banks side by side in the wider vector types),
// one voice per vector lane: renderLanes takes each lane through the voice's own steps, writes
// the filter input, the per-sample filter coefficients and the output gains into the bank's
// lane buffers, and leaves the filtering to the ladder bank and the mixing to the engine. A lane
// whose voice is outside the mask computes garbage that is never written back into a voice.
namespace vltn
{
class Voice
{
public:
    using LaneWriter = vltn::LaneWriter;

    /** One per-block linear ramp of a setting. */
    struct Ramp
    {
        float current;
        float step;
        float target;
        bool initialised;
    };

    enum RampIndex
    {
        rampMixA,
        rampMixB,
        rampMixNoise,
        rampCutoff,
        rampReso,
        rampEnvAmt,
        rampVelFilter,
        rampVelAmp,
        rampPwA,
        rampPwB,
        rampPmFiltEnv,
        rampPmOscB,
        rampGainL,
        rampGainR,
        rampDriftPw,
        rampDriftCutoff,
        rampDriftReso,
        rampDriftLevel,
        numRamps
    };

    Voice();

    /** Message thread: internal rate in Hz and slot index 0..31. */
    void prepare (double internalRate, int index);

    /** Silences the voice and clears its signal state; keeps ramps, drift and the generator. */
    void reset();

    /** Mono path: starts a note (0..127, velocity 0..1) gliding from glideFrom semitones (< 0: no
        glide); legato keeps the oscillator phases and may keep the envelopes running. */
    void start (int note, float velocity, float glideFrom, bool legato);

    /** Poly path: starts the note at once when idle, else fades the present sound out over
        2.5 ms and starts the note after it. */
    void steal (int note, float velocity, float glideFrom, int source);

    /** Releases the note: with tail the envelopes go to release, without they end at once. */
    void stop (bool tail);

    /** Both envelopes idle at level 0. */
    void kill();

    /** Once per render call for a sounding voice: drift, envelope coefficients and glide for a
        block of dt seconds. */
    void updateBlock (const SynthParams& params, float dt);

    /** Renders count internal samples of the four voices of one bank up to the filter, voice i
        in lane i, for the voices whose bit is set in lanes (voices that sound or wait for a note;
        at least one). lfo holds count samples; bend shifts every pitch; detuneCents, gL and gR
        hold one unison detune and gain pair per voice; writer is the bank's lane stretch. */
    static void renderBank (Voice* const* voices, int lanes, const SynthParams& params, int count, const float* lfo, float bend,
                            const float* detuneCents, const float* gL, const float* gR, const LaneWriter& writer);

    /** renderBank over a vector type V that holds V::lanes voices, V::banks banks side by side:
        voices, detuneCents, gL and gR hold V::lanes entries, lanes has V::lanes bits, writers
        holds one writer per bank. Defined in VoiceLanes.h, which only the files instantiating it
        include. */
    template <typename V>
    static void renderLanes (Voice* const* voices, int lanes, const SynthParams& params, int count, const float* lfo, float bend,
                             const float* detuneCents, const float* gL, const float* gR, const LaneWriter* writers);

    bool isIdle() const { return ampEnv.isIdle(); }

    /** Marks the note waiting for the fade as released: it ends as it starts, unless
        honourSustain is set and the pedal is down then. */
    void releasePending (bool honourSustain)
    {
        pendingReleased = true;
        pendingHonourSustain = honourSustain;
    }

    // The voice's state, for the engine's queries and the tests.
    bool isPending() const { return pending; }
    bool isReleased() const { return released; }
    bool isPendingReleased() const { return pendingReleased; }
    int getNote() const { return note; }
    int getPendingNote() const { return pendingNote; }
    int getSource() const { return source; }
    std::uint32_t getAge() const { return age; }
    std::uint32_t getGroup() const { return group; }
    float getVelocity() const { return velocity; }
    /** Pitches in semitones: the note's and the gliding one. */
    float getTargetPitch() const { return targetPitch; }
    float getCurrentPitch() const { return currentPitch; }
    float getStealGain() const { return stealGain; }
    float getStealStep() const { return stealStep; }
    const Oscillator& getOscA() const { return oscA; }
    const Oscillator& getOscB() const { return oscB; }
    const Envelope& getFilterEnv() const { return filterEnv; }
    const Envelope& getAmpEnv() const { return ampEnv; }
    /** The circuit and drive of the last block, and the voice's own scalar filter state. */
    const Ladder& getFilter() const { return filter; }
    std::int64_t getRandomSeed() const { return random.getSeed(); }

private:
    friend class Synth; // allocation writes the stamps and the note state

    bool fresh = true; // the voice's bank lane must be zeroed before its next lane render
    Oscillator oscA, oscB;
    Ladder filter;
    Envelope filterEnv, ampEnv;
    Drift drift;
    double internalRate = 96000.0;
    int note = 60;
    float velocity = 1.0f; // clamped to 0.02..1
    float noiseGain = 1.7f;
    float targetPitch = 60.0f, currentPitch = 60.0f; // semitones
    float glideCoef = 1.0f;
    bool released = false;
    bool legatoNoRetrigger = false;
    std::uint32_t age = 0;                    // allocation serial of the last note given; smaller is older
    int source = 0;                           // note source 0..16
    std::uint32_t group = 0;                  // serial of the note-on whose voices belong together
    float stealGain = 1.0f, stealStep = 0.0f; // a fade runs while stealStep is not 0
    bool pending = false;
    int pendingNote = 60;
    float pendingVelocity = 1.0f;
    int pendingSource = 0;
    bool pendingReleased = false, pendingHonourSustain = true;
    juce::Random random;
    Ramp ramps[numRamps];
    float smoothCutoff = 0.0f, smoothReso = 0.0f, smoothEnvAmt = 0.0f;
    bool smoothInitialised = false;

    struct Block;

    void noteStart (int newNote, float newVelocity);
    void newPhases();
    void startPending (bool sustainDown);
    void beginBlock (const SynthParams& params, int count, float bend, float detuneCents, float gL, float gR, Block& block);
    void endBlock();
};
} // namespace vltn
