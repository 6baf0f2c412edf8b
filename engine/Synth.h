#pragma once

#include "Decimator.h"
#include "Ladder.h"
#include "Lfo.h"
#include "Simd.h"
#include "SynthParams.h"
#include "Voice.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>

// The voice engine: 32 voice slots, note tracking per note source (0 the on-screen keyboard,
// 1..16 the MIDI channels), voice allocation with stealing, one LFO, and an oversampled render.
// The note calls and the allocation live in SynthNotes.cpp, the render in Synth.cpp.
//
// A render call runs at factor x the host rate. Every bank of four voice slots (bank b = slots
// 4b..4b+3) that holds a voice that sounds or waits for a note renders its voices together, one
// per vector lane (neighbouring banks two or four at a time where the processor has AVX2 or
// AVX-512), writing the filter input, the per-sample filter coefficients and the output gains into
// the bank's stretch of the lane buffers, sample s of the bank's four voices at 4s. The active
// banks are then filtered four voices at a time, several banks per call so that their stage
// chains interleave; the engine mixes the active voices into the oversampled stereo mix in slot
// order, and the two decimators bring it down to the host rate.
namespace vltn
{
/** What the engine's prepare fixes besides the rates. */
struct SynthOptions
{
    /** The widest vector kernels the render may use; any narrower one gives the same samples,
        so this matters for speed alone. */
    simd::Width width = simd::widest();
};

class Synth
{
public:
    static constexpr int numVoices = 32;
    static constexpr int numSources = 17; // 0 the on-screen keyboard, 1..16 MIDI channels
    static constexpr int numNotes = 128;
    static constexpr int monoStackSize = 64;

    /** One held note of the mono stack. */
    struct MonoEntry
    {
        int note;
        float velocity;
        int source;
    };

    using Options = SynthOptions;

    /** The lanes of one bank in the last stretch rendered, read-only: sample s of the bank's
        voice i at 4s + i. */
    struct LaneView
    {
        const float* in;
        const float* g;
        const float* k;
        const float* inGain;
        const float* outGain;
        const float* gainL;
        const float* gainR;
    };

    /** What the last stretch (a render call of up to maxBlock samples, or each maxBlock piece
        of a longer one) gave the filters. */
    struct Stretch
    {
        int count = 0;               // internal samples
        std::uint32_t voices = 0;    // bit v: voice slot v rendered
        std::uint32_t restarted = 0; // bit v: its filter lane started from zero
        bool rev3 = true;            // the circuit of every lane
    };

    Synth();

    /** Message thread: host rate in Hz and the largest block render will usually be given.
        Allocates every buffer and silences everything. */
    void prepare (double sampleRate, int maxBlock, Options options = {});

    /** Silences every voice and clears note tracking, filter and decimator histories. */
    void reset();

    /** The decimation delay in host samples. */
    int getLatencySamples() const;

    /** Overwrites n host samples of each output with the engine's sound. Longer blocks than
        maxBlock are rendered in pieces. Audio thread; allocates nothing. */
    void render (float* outL, float* outR, int n);

    /** Voices whose amplifier envelope is not idle. */
    int getActiveVoiceCount() const;

    /** Bit masks of the notes sounding: low holds notes 0..63, high notes 64..127. */
    void getSoundingNotes (std::uint64_t& low, std::uint64_t& high) const;

    /** A note (0..127) with velocity 0..1 from a note source (0..16); both are clamped. */
    void noteOn (int note, float velocity, int source);

    /** Ends a note of a source; with honourSustain a held pedal keeps it sounding. */
    void noteOff (int note, int source, bool honourSustain);

    void setSustainPedal (bool down);

    /** soft: release every voice; hard: silence them at once. Clears note tracking. */
    void allNotesOff (bool soft);

    /** Silences every voice at once and clears note tracking; filter histories stay. */
    void hardKill();

    void clearNoteTracking();

    /** Starts every held note again on fresh voices (after a preset change, when silent). */
    void retriggerHeld();

    /** Voices for polyphony, clamped to 1..16. */
    void setVoiceCount (int n);

    /** Unison on or off with n (clamped to 1..8) voices per note. */
    void setUnison (bool on, int n);

    /** Once per block: LFO rate in Hz, shapes, shape/random blend 0..1 and amount 0..1. */
    void setLfo (float rateHz, bool saw, bool tri, bool square, float srcMix, float amount);

    /** Assigns a note to voices; alreadyHeld tells that the source held it before this note-on. */
    void startNote (int note, float velocity, int source, bool alreadyHeld);

    /** Slots that allocation looks at: voiceCount, times unisonCount with unison, up to 32. */
    int voicePool() const;

    /** The slot a new note takes (an idle one, else the oldest released, else the oldest), or -1
        when every slot of the pool is pending. */
    int findFreeVoice() const;

    /** The oldest sounding, unreleased, non-pending voice of a note and source, or -1. */
    int oldestVoiceFor (int note, int source) const;

    bool isMono() const { return voiceCount == 1 && !unison; }

    /** Voice slot 0..31, for the queries of the tests and the editor's displays. */
    const Voice& getVoice (int slot) const { return voices[slot]; }
    /** The oversampling factor: 4, 2 or 1. */
    int getFactor() const { return factor; }
    /** The internal rate in Hz, factor x the host rate. */
    double getInternalRate() const { return internalRate; }
    /** The sustain pedal as the note calls last set it. */
    bool isSustainDown() const { return sustain; }
    const Lfo& getLfo() const { return lfo; }
    /** Held notes of the mono stack. */
    int getMonoDepth() const { return monoDepth; }
    /** The last note started (-1: none), the poly glide source. */
    int getLastNote() const { return lastNote; }
    /** Note-ons held of a note (0..127) from a source (0..16). */
    int getNoteCount (int source, int note) const { return noteCount[source][note]; }

    /** The last stretch rendered and the lanes of bank 0..7 in it. */
    const Stretch& getLastStretch() const { return lastStretch; }
    LaneView getLanes (int bank) const;

    /** The settings of the blocks to come, taken whole; call between renders. */
    void setParams (const SynthParams& settings) { params = settings; }
    /** The wheels of the blocks to come: bend -1..1, modulation 0..1. */
    void setWheels (float bend, float modulation)
    {
        pitchBend = bend;
        modWheel = modulation;
    }

    // The settings and wheels in force, set through the calls above.
    SynthParams params;
    float pitchBend = 0.0f; // -1..1
    float modWheel = 0.0f;  // 0..1, added to the LFO amount

private:
    friend struct SynthTestAccess;

    Voice voices[numVoices];
    int voiceCount = 8;
    int unisonCount = 1;
    bool unison = false;
    double sampleRate = 48000.0;
    double internalRate = 192000.0;
    int factor = 4;
    int maxBlock = 512;
    LadderBank banks[numVoices / 4];
    // Lane buffers, all inside laneStorage (16-byte aligned), laneCapacity samples per voice.
    float* laneIn = nullptr;
    float* laneG = nullptr;
    float* laneK = nullptr;
    float* laneInGain = nullptr;
    float* laneOutGain = nullptr;
    float* laneOut = nullptr;
    float* gainL = nullptr;
    float* gainR = nullptr;
    int laneCapacity = 0;
    juce::AudioBuffer<float> mixBuffer{2, 0};
    juce::AudioBuffer<float> lfoBuffer{1, 0};
    Decimator decimators[2];
    Lfo lfo;
    int lastNote = -1; // the last note started, the poly glide source
    bool sustain = false;
    std::uint16_t noteCount[numSources][numNotes]{};
    float noteVelocity[numSources][numNotes]{};
    std::uint32_t ageCounter = 1; // serial of voice ages and note groups; compared unsigned
    MonoEntry monoStack[monoStackSize];
    int monoDepth = 0;
    Options options;
    Stretch lastStretch;
    bool banksCleared = true; // since the last render: every filter lane restarts
    juce::HeapBlock<float> laneStorage;

    void renderStretch (float* outL, float* outR, int n);
    void fillLfo (int count);
    LaneWriter writerFor (int bank) const;
    void releaseGroup (std::uint32_t group, bool honourSustain, bool keepForPedal, bool skipPending);
    void removeMonoEntry (int note, int source);
    void monoFollowTop();
    int countFreeVoices() const;
};
} // namespace vltn
