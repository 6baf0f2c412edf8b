#pragma once

#include "FastMath.h"
#include "FilterLaws.h"
#include "Voice.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

// The voices' lane path written once over a vector type V that holds V::lanes voices: Vec4 for
// one bank of four in Voice.cpp, Vec8 for two banks and Vec16 for four in the files built for
// AVX2 and AVX-512. Each lane takes exactly the steps of its voice's own pass. The helpers sit in
// an unnamed namespace, and the path is flattened, so that a file built for a wider instruction
// set keeps its own copies and never hands one to the SSE2 build through the linker.

// The span loops call the oscillators, envelopes and maths helpers every sample; inlining all of
// them lets their state live in registers for the whole loop.
#if defined(__GNUC__)
#define VLTN_INLINE_ALL __attribute__ ((flatten))
#else
#define VLTN_INLINE_ALL
#endif

namespace vltn
{
namespace
{
constexpr int chunkSize = 32; // internal samples per pass of the stage loops

// The mix of the three sources keeps 9.8 dB of headroom for all of them at full level.
constexpr float mixScale = 0.323f;
// The filter control laws, in units of the control (9.81 octaves from 0 to 1): the full
// envelope amount opens the filter by 11.1 octaves, full velocity amount by up to 0.91, and full
// keyboard tracking moves the cutoff one semitone per semitone of pitch (1 / (12 log2 900.6))
// from note 36 on.
constexpr float envelopeToControl = 1.1309798f;
constexpr float velocityToControl = 1.4f;
constexpr float velocityCentre = 0.35f;
constexpr float keyToControl = 0.008490838f;
constexpr float keyCentre = 36.0f;
constexpr float lfoToControl = 0.5f;
constexpr float polyModToControl = 0.7f;

// juce::Random's generator and nextFloat, inlined for the per-sample noise: the voice's
// generator must stay one sequence, as it also draws the oscillator start phases.
inline float nextFloat (std::uint64_t& seed)
{
    seed = (seed * 0x5deece66dULL + 11) & 0xffffffffffffULL;
    const auto bits = static_cast<std::uint32_t> (seed >> 16);
    const float r = static_cast<float> (bits) / (static_cast<float> (std::numeric_limits<std::uint32_t>::max()) + 1.0f);
    return r == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : r;
}

// One per-voice value per lane, lane i from voice i.
template <typename V, typename Get>
V gatherLanes (Get get)
{
    alignas (64) float t[(size_t) V::lanes];
    for (int i = 0; i < V::lanes; ++i)
        t[i] = get (i);
    return V::load (t);
}

// Lane i of a vector.
template <typename V>
float laneOf (V x, int i)
{
    alignas (64) float t[(size_t) V::lanes];
    x.store (t);
    return t[i];
}

// Lanes 4j..4j+3 to p[j] + o for each bank j of the vector: the filter's lanes are interleaved
// per bank of four.
inline void storeBanks (Vec4 x, float* const* p, int o) { x.store (p[0] + o); }

template <typename V>
void storeBanks (V x, float* const* p, int o)
{
    x.scatter (p, o);
}

// count levels of L envelopes into out, lane-interleaved; only the envelopes of the lanes in the
// mask step, and only they keep their new state: the other lanes read 0. The lanes step in one
// loop so that their chains overlap; envelopes resting on their sustain levels are written
// without stepping, as stepping would give the same levels.
template <int L, size_t numLanes = (size_t) L>
void envelopeLanes (Envelope* const* envs, int lanes, float* out, int count)
{
    // An idle envelope stays idle at level 0.
    const auto rests = [] (const Envelope& e) { return e.isSteady() || e.isIdle(); };
    const auto level = [] (const Envelope& e) { return e.isIdle() ? 0.0f : (float) e.level; };
    bool allRest = true;
    for (int i = 0; i < L; ++i)
        allRest = allRest && (!((lanes >> i) & 1) || rests (*envs[i]));
    if (allRest)
    {
        float levels[numLanes];
        for (int i = 0; i < L; ++i)
            levels[i] = ((lanes >> i) & 1) ? level (*envs[i]) : 0.0f;
        for (int s = 0; s < count; ++s)
            for (int i = 0; i < L; ++i)
                out[L * s + i] = levels[i];
        return;
    }
    Envelope e[numLanes];
    int stepping[numLanes];
    int numStepping = 0;
    for (int i = 0; i < L; ++i)
    {
        if ((lanes >> i) & 1)
        {
            e[i] = *envs[i];
            stepping[numStepping++] = i;
        }
        else
        {
            for (int s = 0; s < count; ++s)
                out[L * s + i] = 0.0f;
        }
    }
    if (numStepping == L) // every lane: a loop of known length keeps the states in registers
    {
        for (int s = 0; s < count; ++s)
            for (int i = 0; i < L; ++i)
                out[L * s + i] = e[i].advance();
    }
    else
    {
        for (int s = 0; s < count; ++s)
            for (int j = 0; j < numStepping; ++j)
                out[L * s + stepping[j]] = e[stepping[j]].advance();
    }
    for (int j = 0; j < numStepping; ++j)
        *envs[stepping[j]] = e[stepping[j]];
}

// count noise samples of L voices' generators (their 48-bit states in seeds, their gains) into
// out, lane-interleaved. Only the generators of the lanes in the mask draw; the other lanes get
// silence.
template <int L, size_t numLanes = (size_t) L>
void noiseLanes (std::uint64_t* seeds, const float* gains, int lanes, float* out, int count)
{
    int drawing[numLanes];
    int numDrawing = 0;
    for (int i = 0; i < L; ++i)
    {
        if ((lanes >> i) & 1)
        {
            drawing[numDrawing++] = i;
        }
        else
        {
            for (int s = 0; s < count; ++s)
                out[L * s + i] = 0.0f;
        }
    }
    if (numDrawing == L)
    {
        for (int s = 0; s < count; ++s)
            for (int i = 0; i < L; ++i)
                out[L * s + i] = (2.0f * nextFloat (seeds[i]) - 1.0f) * gains[i];
    }
    else
    {
        for (int s = 0; s < count; ++s)
            for (int j = 0; j < numDrawing; ++j)
            {
                const int i = drawing[j];
                out[L * s + i] = (2.0f * nextFloat (seeds[i]) - 1.0f) * gains[i];
            }
    }
}
} // namespace

// Per-block constants and the ramps' running values, shared by the chunks of one block.
struct Voice::Block
{
    float rampCurrent[numRamps];
    float rampStep[numRamps];
    float pitchOffset; // drift, detune, master tune and bend in semitones
    float pitchBaseB;  // oscillator B's fine and coarse offsets
    float incScaleA;   // 440 Hz in phase per internal sample
    float incScaleB;   // the same, with B's low range
    float keyAmount;   // keyboard tracking of the filter
    float outScale;    // circuit output scale
    float cutoffMaxHz;
    float tanScale; // pi x 1.018 / rate
    float fadeInStep;
    float oscAFreq;
    bool kbdB, audibleA, audibleB;
    bool sawA, pulseA, syncA, sawB, pulseB, triB;
    bool wmFreqA, wmFreqB, wmPWA, wmPWB, wmFilter, pmToFreqA, pmToPWA, pmToFilter;
    bool sustainDown;
};

template <typename V>
VLTN_INLINE_ALL void Voice::renderLanes (Voice* const* voices, int lanes, const SynthParams& params, int count, const float* lfo,
                                         float bend, const float* detuneCents, const float* gL, const float* gR,
                                         const LaneWriter* writers)
{
    constexpr int L = V::lanes, allLanes = (1 << L) - 1;
    constexpr auto numLanes = (size_t) L, numBanks = (size_t) V::banks;
    // One sample of all the lanes' voices at a time; each lane takes exactly its voice's steps in
    // the same order, so a voice gives the same bits whatever lanes render beside it. Lanes
    // outside the mask run on a live lane's settings and their own state, which is not written
    // back.
    Block blocks[numLanes];
    int live = -1;
    for (int i = 0; i < L; ++i)
    {
        if ((lanes >> i) & 1)
        {
            voices[i]->beginBlock (params, count, bend, detuneCents[i], gL[i], gR[i], blocks[i]);
            live = live < 0 ? i : live;
        }
    }
    for (int i = 0; i < L; ++i)
        if (!((lanes >> i) & 1))
            blocks[i] = blocks[live];
    const Block& b = blocks[live]; // the settings shared by every voice

    // Most ramps stand still in a block. Adding a zero step changes nothing after the first
    // addition (which turns -0 into +0), so a still ramp takes that one addition here and the
    // mix loop steps only the moving ones; the oscillator loops step their few ramps always.
    V ramp[numRamps], step[numRamps];
    int moving[numRamps];
    int numMoving = 0;
    for (int r = 0; r < numRamps; ++r)
    {
        ramp[r] = gatherLanes<V> ([&] (int i) { return blocks[i].rampCurrent[r]; });
        step[r] = gatherLanes<V> ([&] (int i) { return blocks[i].rampStep[r]; });
        const bool ofOscillators = r == rampPwA || r == rampPwB || r == rampDriftPw || r == rampPmFiltEnv || r == rampPmOscB;
        if ((step[r] == V::zero()).bits() == allLanes)
            ramp[r] = ramp[r] + step[r];
        else if (!ofOscillators)
            moving[numMoving++] = r;
    }
    const bool kbdB = b.kbdB, wmFreqA = b.wmFreqA, wmFreqB = b.wmFreqB, wmPWA = b.wmPWA, wmPWB = b.wmPWB;
    const bool wmFilter = b.wmFilter, pmToFreqA = b.pmToFreqA, pmToPWA = b.pmToPWA, pmToFilter = b.pmToFilter;
    const bool sawA = b.sawA, pulseA = b.pulseA, syncA = b.syncA, sawB = b.sawB, pulseB = b.pulseB, triB = b.triB;
    const bool audibleA = b.audibleA, audibleB = b.audibleB;
    const V offset = gatherLanes<V> ([&] (int i) { return blocks[i].pitchOffset; });
    V target = gatherLanes<V> ([&] (int i) { return voices[i]->targetPitch; });
    const V glide = gatherLanes<V> ([&] (int i) { return voices[i]->glideCoef; });
    V vel = gatherLanes<V> ([&] (int i) { return voices[i]->velocity; });
    const V laneMask = V::maskOf (lanes);
    V pitch = gatherLanes<V> ([&] (int i) { return voices[i]->currentPitch; });

    Oscillator *oscsA[numLanes], *oscsB[numLanes];
    Envelope *filterEnvs[numLanes], *ampEnvs[numLanes];
    for (int i = 0; i < L; ++i)
    {
        oscsA[i] = &voices[i]->oscA;
        oscsB[i] = &voices[i]->oscB;
        filterEnvs[i] = &voices[i]->filterEnv;
        ampEnvs[i] = &voices[i]->ampEnv;
    }
    OscillatorBankOf<V> oscA, oscB;
    oscA.load (oscsA);
    oscB.load (oscsB);

    const V zero = V::zero(), one (1.0f);
    const V pitchBaseB (b.pitchBaseB), oscAFreq (b.oscAFreq), keyAmount (b.keyAmount);
    const V incScaleA (b.incScaleA), incScaleB (b.incScaleB);
    const V cutoffMax (b.cutoffMaxHz), tanScale (b.tanScale), outScale (b.outScale);
    const auto increment = [] (V p, V scale)
    { return vmin (vmax (fastmath::exp2 ((p - V (69.0f)) * V (1.0f / 12.0f)) * scale, V::zero()), V (0.45f)); };

    V pa = zero, pb = zero;
    // The increments of the last pitches computed: a pitch that holds (no glide, vibrato or
    // poly-mod) keeps its increment without the exponential. NaN matches nothing.
    V lastPitchA (std::numeric_limits<float>::quiet_NaN()), lastPitchB = lastPitchA, lastIncA = zero, lastIncB = zero;

    for (int base = 0; base < count; base += chunkSize)
    {
        const int n = std::min (chunkSize, count - base);
        alignas (64) float filterLevels[numLanes * chunkSize];
        alignas (64) float ampLevels[numLanes * chunkSize];
        alignas (64) float noises[numLanes * chunkSize];
        alignas (64) float controls[numLanes * chunkSize];
        alignas (64) float resonances[numLanes * chunkSize];

        // Short stage loops, so that consecutive samples overlap. Each stage
        // steps the ramps it reads; the two oscillator loops each step their own copy of the
        // pulse-width drift.
        const float* lfoChunk = lfo + base;
        alignas (64) float pitches[numLanes * chunkSize];
        alignas (64) float pitchesA[numLanes * chunkSize];
        alignas (64) float incsB[numLanes * chunkSize];
        alignas (64) float incsA[numLanes * chunkSize];
        alignas (64) float outsB[numLanes * chunkSize];
        alignas (64) float outsA[numLanes * chunkSize];
        alignas (64) float polyMods[numLanes * chunkSize];
        alignas (64) float syncs[numLanes * chunkSize]; // masks
        alignas (64) float syncPositions[numLanes * chunkSize];

        // A fade-out ends at a sample known in advance: the chunk is split
        // where the first lane's fade ends, and the lanes whose fades end there start their
        // pending notes (or end) between the spans.
        for (int from = 0; from < n;)
        {
            int end = n, fadesEnd = 0;
            for (int i = 0; i < L; ++i)
            {
                const Voice& v = *voices[i];
                if (!((lanes >> i) & 1) || v.stealStep >= 0.0f)
                    continue;
                float fade = v.stealGain;
                for (int s = from; s < n; ++s)
                {
                    fade += v.stealStep;
                    if (fade <= 0.0f)
                    {
                        if (s + 1 < end)
                            fadesEnd = 0;
                        if (s + 1 <= end)
                        {
                            end = s + 1;
                            fadesEnd |= 1 << i;
                        }
                        break;
                    }
                }
            }
            V gain = gatherLanes<V> ([&] (int i) { return voices[i]->stealGain; });
            V gainStep = gatherLanes<V> ([&] (int i) { return voices[i]->stealStep; });
            V fading = andNot (gainStep == zero, laneMask);

            // The envelopes and the noise generators are scalar per lane: their state is a double
            // and a 48-bit integer.
            envelopeLanes<L> (filterEnvs, lanes, filterLevels + L * from, end - from);
            envelopeLanes<L> (ampEnvs, lanes, ampLevels + L * from, end - from);
            {
                std::uint64_t seeds[numLanes];
                float gains[numLanes];
                for (int i = 0; i < L; ++i)
                {
                    seeds[i] = static_cast<std::uint64_t> (voices[i]->random.getSeed());
                    gains[i] = voices[i]->noiseGain;
                }
                noiseLanes<L> (seeds, gains, lanes, noises + L * from, end - from);
                for (int i = 0; i < L; ++i)
                    if ((lanes >> i) & 1)
                        voices[i]->random.setSeed (static_cast<juce::int64> (seeds[i]));
            }

            // Glide and the pitches.
            for (int s = from; s < end; ++s)
            {
                const V lf (lfoChunk[s]);
                pitch = pitch + (target - pitch) * glide;
                pitch.store (pitches + L * s);
                pb = pitchBaseB + (kbdB ? pitch : V (60.0f)) + offset;
                if (wmFreqB)
                    pb = pb + V (7.0f) * lf;
                if ((pb == lastPitchB).bits() != allLanes)
                {
                    lastPitchB = pb;
                    lastIncB = increment (pb, incScaleB);
                }
                lastIncB.store (incsB + L * s);
                pa = pitch + oscAFreq + offset;
                if (wmFreqA)
                    pa = pa + V (7.0f) * lf;
                pa.store (pitchesA + L * s);
            }

            // Oscillator B and the poly-mod value.
            {
                V pwB = ramp[rampPwB], driftPw = ramp[rampDriftPw], pmEnv = ramp[rampPmFiltEnv], pmB = ramp[rampPmOscB];
                const V pwBStep = step[rampPwB], driftPwStep = step[rampDriftPw];
                const V pmEnvStep = step[rampPmFiltEnv], pmBStep = step[rampPmOscB];
                for (int s = from; s < end; ++s)
                {
                    pwB = pwB + pwBStep;
                    driftPw = driftPw + driftPwStep;
                    pmEnv = pmEnv + pmEnvStep;
                    pmB = pmB + pmBStep;
                    const V fe = V::load (filterLevels + L * s);
                    oscB.inc = V::load (incsB + L * s);
                    V pw = pwB + driftPw;
                    if (wmPWB)
                        pw = pw + V (0.45f) * V (lfoChunk[s]);
                    const V outB = oscB.template tick<true> (pw, sawB, pulseB, triB, false, zero, zero);
                    outB.store (outsB + L * s);
                    (pmEnv * fe + pmB * outB * V (0.5f)).store (polyMods + L * s);
                    oscB.wrapped.store (syncs + L * s);
                    oscB.wrapFrac.store (syncPositions + L * s);
                }
                ramp[rampPwB] = pwB;
                ramp[rampPmFiltEnv] = pmEnv;
                ramp[rampPmOscB] = pmB;
            }

            // Oscillator A, whose pitch may follow the poly-mod, synced by B's wraps.
            for (int s = from; s < end; ++s)
            {
                pa = V::load (pitchesA + L * s);
                if (pmToFreqA)
                    pa = pa + V (48.0f) * V::load (polyMods + L * s);
                if ((pa == lastPitchA).bits() != allLanes)
                {
                    lastPitchA = pa;
                    lastIncA = increment (pa, incScaleA);
                }
                lastIncA.store (incsA + L * s);
            }
            {
                V pwA = ramp[rampPwA], driftPw = ramp[rampDriftPw];
                const V pwAStep = step[rampPwA], driftPwStep = step[rampDriftPw];
                for (int s = from; s < end; ++s)
                {
                    pwA = pwA + pwAStep;
                    driftPw = driftPw + driftPwStep;
                    oscA.inc = V::load (incsA + L * s);
                    V pw = pwA + driftPw;
                    if (wmPWA)
                        pw = pw + V (0.45f) * V (lfoChunk[s]);
                    if (pmToPWA)
                        pw = pw + V (0.45f) * V::load (polyMods + L * s);
                    oscA.template tick<false> (pw, sawA, pulseA, false, syncA, V::load (syncs + L * s),
                                               V::load (syncPositions + L * s))
                        .store (outsA + L * s);
                }
                ramp[rampPwA] = pwA;
                ramp[rampDriftPw] = driftPw;
            }

            // Mix, filter control and amplitude.
            float *in[numBanks], *gainsL[numBanks], *gainsR[numBanks];
            for (size_t j = 0; j < numBanks; ++j)
            {
                in[j] = writers[j].in + 4 * base;
                gainsL[j] = writers[j].gainL + 4 * base;
                gainsR[j] = writers[j].gainR + 4 * base;
            }
            for (int s = from; s < end; ++s)
            {
                for (int j = 0; j < numMoving; ++j)
                    ramp[moving[j]] = ramp[moving[j]] + step[moving[j]];
                const V fe = V::load (filterLevels + L * s);
                const V polyMod = V::load (polyMods + L * s);
                const V x = (ramp[rampMixNoise] * V::load (noises + L * s) +
                             (audibleB ? ramp[rampMixB] * V::load (outsB + L * s) : zero) +
                             (audibleA ? ramp[rampMixA] * V::load (outsA + L * s) : zero)) *
                            V (mixScale);
                V c = ramp[rampCutoff] + fe * ramp[rampEnvAmt] * V (envelopeToControl) + ramp[rampDriftCutoff] +
                      (vel - V (velocityCentre)) * ramp[rampVelFilter] * V (velocityToControl) +
                      (V::load (pitches + L * s) - V (keyCentre)) * keyAmount * V (keyToControl);
                if (wmFilter)
                    c = c + V (lfoToControl) * V (lfoChunk[s]);
                if (pmToFilter)
                    c = c + V (polyModToControl) * polyMod;
                const V r = ramp[rampReso] + ramp[rampDriftReso];
                const V resonance = select (r < zero, zero, select (r > one, one, r));
                const V control = select (c < V (-0.05f), V (-0.05f), select (c > V (1.15f), V (1.15f), c));
                storeBanks (x, in, 4 * s);
                control.store (controls + L * s);
                resonance.store (resonances + L * s);

                V level = ramp[rampDriftLevel] * V::load (ampLevels + L * s) * (one - ramp[rampVelAmp] * (one - vel));
                if (fading.bits() != 0)
                {
                    // The steal fades by mask: a lane whose gain reaches 0 does so at
                    // the span's last sample; one that reaches 1 stops fading.
                    const V next = gain + gainStep;
                    const V out = zero >= next, full = next >= one;
                    const V newGain = select (out, zero, select (full, one, next));
                    level = select (fading, select (out, zero, level * newGain), level);
                    gain = select (fading, newGain, gain);
                    gainStep = select (fading & full, zero, gainStep);
                    fading = andNot (full, fading);
                }
                storeBanks (ramp[rampGainL] * level, gainsL, 4 * s);
                storeBanks (ramp[rampGainR] * level, gainsR, 4 * s);
            }

            for (int i = 0; i < L; ++i)
            {
                if (!((lanes >> i) & 1))
                    continue;
                voices[i]->stealGain = laneOf (gain, i);
                voices[i]->stealStep = laneOf (gainStep, i);
            }
            if (fadesEnd != 0)
            {
                // Notes start between the spans: the lanes' state goes back to the voices and
                // is taken up again afterwards.
                oscA.store (oscsA, lanes);
                oscB.store (oscsB, lanes);
                for (int i = 0; i < L; ++i)
                    if ((lanes >> i) & 1)
                        voices[i]->currentPitch = laneOf (pitch, i);
                for (int i = 0; i < L; ++i)
                {
                    if (!((fadesEnd >> i) & 1))
                        continue;
                    Voice& v = *voices[i];
                    if (v.pending)
                    {
                        v.startPending (blocks[i].sustainDown);
                        v.stealGain = 0.0f;
                        v.stealStep = blocks[i].fadeInStep;
                    }
                    else
                    {
                        // Faded out on purpose with nothing to follow: the voice ends here.
                        v.stealGain = 0.0f;
                        v.stealStep = 0.0f;
                        v.filterEnv.kill();
                        v.ampEnv.kill();
                    }
                }
                oscA.load (oscsA);
                oscB.load (oscsB);
                pitch = gatherLanes<V> ([&] (int i) { return voices[i]->currentPitch; });
                target = gatherLanes<V> ([&] (int i) { return voices[i]->targetPitch; });
                vel = gatherLanes<V> ([&] (int i) { return voices[i]->velocity; });
            }
            from = end;
        }
        // The filter laws, one short loop per step, so that the long chains of exponentials,
        // tangents and divisions of independent samples overlap.
        alignas (64) float cutoffs[numLanes * chunkSize];
        float *g[numBanks], *outGain[numBanks], *k[numBanks], *inGain[numBanks];
        for (size_t j = 0; j < numBanks; ++j)
        {
            g[j] = writers[j].g + 4 * base;
            outGain[j] = writers[j].outGain + 4 * base;
            k[j] = writers[j].k + 4 * base;
            inGain[j] = writers[j].inGain + 4 * base;
        }
        for (int s = 0; s < n; ++s)
            cutoffHz (V::load (controls + L * s), cutoffMax).store (cutoffs + L * s);
        for (int s = 0; s < n; ++s)
            storeBanks (integratorGain (V::load (cutoffs + L * s), tanScale), g, 4 * s);
        for (int s = 0; s < n; ++s)
            storeBanks (levelCompensation (V::load (cutoffs + L * s), outScale), outGain, 4 * s);
        for (int s = 0; s < n; ++s)
        {
            const V kv = feedbackAmount (V::load (resonances + L * s));
            storeBanks (kv, k, 4 * s);
            storeBanks (inputGain (kv), inGain, 4 * s);
        }
    }

    oscA.store (oscsA, lanes);
    oscB.store (oscsB, lanes);
    alignas (64) float pitches[numLanes];
    pitch.store (pitches);
    for (int i = 0; i < L; ++i)
    {
        if (!((lanes >> i) & 1))
            continue;
        voices[i]->currentPitch = pitches[i];
        voices[i]->endBlock();
    }
}

} // namespace vltn
