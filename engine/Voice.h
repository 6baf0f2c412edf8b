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

    /** The settings that every voice of a block shares, taken from SynthParams once per block
        by routingFor: which waves sound, where the LFO and the poly-mod go, and the constants
        derived from them and the rate. */
    struct Routing
    {
        float bend;       // pitch wheel in semitones
        float tune;       // master tune in semitones
        float pitchBaseB; // oscillator B's fine and coarse offsets in semitones
        float oscAFreq;   // oscillator A's offset in semitones
        float incScaleA;  // 440 Hz in phase per internal sample
        float incScaleB;  // the same, with B's low range
        float keyAmount;  // keyboard tracking of the filter: 0, 0.5 or 1
        float outScale;   // circuit output scale
        float cutoffMaxHz;
        float tanScale;   // pi x 1.018 / rate
        float fadeInStep; // gain step of the 1 ms fade-in after a steal
        bool rev3;
        bool kbdB, audibleA, audibleB;
        bool sawA, pulseA, syncA, sawB, pulseB, triB;
        bool wmFreqA, wmFreqB, wmPWA, wmPWB, wmFilter, pmToFreqA, pmToPWA, pmToFilter;
        bool sustainDown;
    };

    /** The routing of a block at an internal rate in Hz, with bend semitones of pitch wheel. */
    static Routing routingFor (const SynthParams& params, float bend, double internalRate);

    /** One render of V::lanes voices side by side (a bank of four, or two or four banks in the
        wider vector types), voice i in lane i, up to the filter. */
    struct BankJob
    {
        Voice* const* voices = nullptr; // one per lane
        int lanes = 0;                  // bit i: voice i sounds or waits for a note (at least one)
        const SynthParams* params = nullptr;
        const Routing* routing = nullptr;
        int count = 0;                      // internal samples
        const float* lfo = nullptr;         // count LFO samples
        const float* detuneCents = nullptr; // one unison detune per lane
        const float* gainL = nullptr;       // one unison gain pair per lane
        const float* gainR = nullptr;
        const LaneWriter* writers = nullptr; // one lane stretch per bank
    };

    /** Renders a job of four voices, one bank: the filter input, the per-sample filter
        coefficients and the output gains into the bank's lane stretch. */
    static void renderBank (const BankJob& job);

    /** renderBank over a vector type V that holds V::lanes voices, V::banks banks side by side.
        Defined in VoiceLanes.h, which only the files instantiating it include. */
    template <typename V>
    static void renderLanes (const BankJob& job);

    bool isIdle() const { return ampEnv.isIdle(); }

    /** Marks the note waiting for the fade as released: it ends as it starts, unless
        honourSustain is set and the pedal is down then. */
    void releasePending (bool honourSustain)
    {
        pendingReleased = true;
        pendingHonourSustain = honourSustain;
    }

    /** A copy of the voice's note and signal state, for the engine's displays and the tests. */
    struct Snapshot
    {
        bool pending, released, pendingReleased;
        int note, pendingNote, source;
        std::uint32_t age, group;
        float velocity;
        float targetPitch, currentPitch; // semitones: the note's and the gliding one
        float stealGain, stealStep;
        Oscillator oscA, oscB;
        Envelope filterEnv, ampEnv;
        Ladder filter; // the circuit and drive of the last block
        std::int64_t randomSeed;
    };

    Snapshot snapshot() const;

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
    template <typename V>
    struct Lanes;

    void noteStart (int newNote, float newVelocity);
    void newPhases();
    void startPending (bool sustainDown);
    void beginBlock (const SynthParams& params, const Routing& routing, int count, float detuneCents, float gL, float gR,
                     Block& block);
    void endBlock();
};
} // namespace vltn
