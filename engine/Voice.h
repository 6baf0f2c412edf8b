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
// A block is rendered in chunks of a few dozen internal samples. For each chunk the per-sample
// pass computes the oscillators, the mix, the filter control and resonance and the output gains
// into small local arrays; the coefficient pass then turns control and resonance into the filter
// coefficients four samples at a time. The lane path scatters the chunk into the voice's lane of
// its bank, which the engine filters four voices at once; the scalar path runs the voice's own
// filter over the chunk and adds into the mix. The filter never feeds back into the voice, so the
// two paths compute the same values. The voices of a bank that sound steadily may render
// through renderBank instead, which takes the same steps for the four voices together, one per
// vector lane, in the same order, and writes the bank's lanes directly.
namespace vltn
{
class Voice
{
public:
    using LaneWriter = vltn::LaneWriter;

    /** Filter coefficients follow every internal sample (else every 2 x factor - 1 samples). */
    static constexpr bool retuneEverySample = true;
    /** The engine may render voices through the lane path. */
    static constexpr bool lockstep = true;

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

    /** Message thread: internal rate in Hz, slot index 0..31, oversampling factor 1, 2 or 4. */
    void prepare (double internalRate, int index, int factor);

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

    /** Lane path: renders count internal samples up to the filter into the writer's lanes. lfo
        holds count samples; bend and detuneCents shift the pitch; gL, gR are the unison gains.
        Returns false when the voice is idle and nothing is pending. */
    bool renderPre (const SynthParams& params, int count, const float* lfo, float bend, float detuneCents, float gL, float gR,
                    const LaneWriter& writer);

    /** The voices of a bank that renderBank can render, bit i for voices[i]: those that sound or
        wait for a note, unless a poly-mod average is carried over between filter updates. */
    static int bankLanes (const Voice* const* voices);

    /** Lane path for the four voices of one bank at once, voice i in lane i: the same values as
        renderPre gives each voice of the lanes mask (from bankLanes, not 0), four lanes to a
        vector, steal fades and the notes that follow them included; the other lanes hold
        garbage, which renderPre may overwrite afterwards for the voices outside the mask. detuneCents, gL and gR hold one value
       per voice, writers the voices' writers with interleaved gains (writers[0].gainL is the bank's stretch, sample s of lane i
       at 4s + i). */
    static void renderBank (Voice* const* voices, int lanes, const SynthParams& params, int count, const float* lfo, float bend,
                            const float* detuneCents, const float* gL, const float* gR, const LaneWriter* writers);

    /** renderBank over a vector type V that holds V::lanes voices, V::lanes / 4 banks side by
        side: voices, detuneCents, gL, gR and writers hold V::lanes entries, lanes has V::lanes
        bits, writers[4j] points at bank j's stretches. Defined in VoiceLanes.h, which only the
        files instantiating it include. */
    template <typename V>
    static void renderLanes (Voice* const* voices, int lanes, const SynthParams& params, int count, const float* lfo, float bend,
                             const float* detuneCents, const float* gL, const float* gR, const LaneWriter* writers);

    /** Adds the lanes of a bank in the mask, its filtered output times the interleaved gains that
        renderBank wrote, into the mix, lane 0 first at every sample, as renderPost for each voice
        would. */
    static void renderBankPost (float* mixL, float* mixR, int count, const float* laneOut, const float* gainL, const float* gainR,
                                int lanes);

    /** Scalar path: the same with the voice's own filter, added into the two mix channels. */
    void render (const SynthParams& params, float* mixL, float* mixR, int count, const float* lfo, float bend, float detuneCents,
                 float gL, float gR);

    /** Adds a lane path result (laneOut[4s + lane] times the voice's gains) into the mix. */
    void renderPost (float* mixL, float* mixR, int count, const float* laneOut, const float* gainL, const float* gainR,
                     int lane) const;

    bool isIdle() const { return ampEnv.isIdle(); }

    bool fresh = true; // the voice's bank lane must be zeroed before its next lane render
    Oscillator oscA, oscB;
    Ladder filter;
    Envelope filterEnv, ampEnv;
    Drift drift;
    double internalRate = 96000.0;
    int index = 0;
    int note = 60;
    float velocity = 1.0f; // clamped to 0.02..1
    float noiseGain = 1.7f;
    float pitchCacheA = 0.0f, incCacheA = 0.0f, pitchCacheB = 0.0f, incCacheB = 0.0f;
    bool cacheValid = false;
    int retuneInterval = 7;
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
    int retuneCountdown = 0;
    float polyModSum = 0.0f;
    int polyModCount = 0;
    // Filter control and resonance of the last coefficient update, held between updates.
    float heldControl = 0.0f, heldResonance = 0.0f;

private:
    struct Block;
    struct Chunk;

    void noteStart (int newNote, float newVelocity);
    void newPhases();
    void startPending (bool sustainDown);
    bool beginBlock (const SynthParams& params, int count, float bend, float detuneCents, float gL, float gR, Block& block);
    void endBlock();
    void renderChunk (Block& block, const float* lfo, int count, Chunk& chunk);
    void renderSpan (Block& block, const float* lfo, int from, int end, Chunk& chunk);
    void computeCoefficients (const Block& block, Chunk& chunk, int count) const;
};
} // namespace vltn
