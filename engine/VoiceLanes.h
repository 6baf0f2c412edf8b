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

// One voice's per-block values: its ramps' running values and its pitch offset.
struct Voice::Block
{
    float rampCurrent[numRamps];
    float rampStep[numRamps];
    float pitchOffset; // drift, detune, master tune and bend in semitones
};

// The state of one bank job's lanes while it renders, and its stages. A block is cut into
// chunks of chunkSize samples; a chunk into spans where a steal fade ends (a note may start
// between two spans); each span runs the stages in turn, each a short loop over its samples
// that leaves its results in the chunk's stage buffers, so that the samples of a stage overlap:
// control sources (envelopes, noise), pitch, oscillator B and the poly-mod, oscillator A, filter
// control, and mix with amplitude. The filter laws then run over the whole chunk.
template <typename V>
struct Voice::Lanes
{
    static constexpr int L = V::lanes, allLanes = (1 << L) - 1;
    static constexpr auto numLanes = (size_t) L, numBanks = (size_t) V::banks;
    // Internal samples per pass of the stage loops: longer passes cost less per sample, but the
    // stage buffers (14 x 4 x L x chunkSize bytes: 28 kB for eight lanes at 64 and for sixteen
    // at 32) must stay within the first-level cache and a modest part of the stack.
    static constexpr int chunkSize = L > 8 ? 32 : 64;

    const BankJob& job;
    const Routing& routing;
    Voice* const* voices;
    const int lanes;
    Block blocks[numLanes];

    // The ramps as vectors. Each stage steps the ramps it reads at every sample, the still ones
    // too: adding a zero step changes nothing after the first addition (which turns -0 into
    // +0), and costs less than telling them apart.
    V ramp[numRamps], step[numRamps];
    int liveLanes[numLanes]; // the lanes in the mask
    int numLive = 0;
    V offset, target, glide, vel, pitch, laneMask;
    Oscillator *oscsA[numLanes], *oscsB[numLanes];
    Envelope *filterEnvs[numLanes], *ampEnvs[numLanes];
    OscillatorBankOf<V> oscA, oscB;
    // The increments of the last pitches computed: a pitch that holds (no glide, vibrato or
    // poly-mod) keeps its increment without the exponential. NaN matches nothing.
    V lastPitchA, lastPitchB, lastIncA, lastIncB;
    // The steal fades of the present span.
    V gain, gainStep, fading;

    // The stage buffers of one chunk, lane-interleaved: sample s of lane i at L s + i. Each is
    // 64 bytes longer than it needs, so that no two buffers start at the same address modulo
    // 4096: a stage stores sample s into some while it loads sample s from others, and a load
    // whose address matches a pending store's in its low twelve bits waits for that store.
    static constexpr size_t bufferSize = numLanes * chunkSize + 16;
    alignas (64) float filterLevels[bufferSize];
    alignas (64) float ampLevels[bufferSize];
    alignas (64) float noises[bufferSize];
    alignas (64) float pitches[bufferSize];
    alignas (64) float pitchesA[bufferSize];
    alignas (64) float incsA[bufferSize];
    alignas (64) float incsB[bufferSize];
    alignas (64) float outsA[bufferSize];
    alignas (64) float outsB[bufferSize];
    alignas (64) float polyMods[bufferSize];
    alignas (64) float syncs[bufferSize]; // masks
    alignas (64) float syncPositions[bufferSize];
    alignas (64) float controls[bufferSize];
    alignas (64) float resonances[bufferSize];

    explicit Lanes (const BankJob& j) : job (j), routing (*j.routing), voices (j.voices), lanes (j.lanes) {}

    bool isLive (int i) const { return ((lanes >> i) & 1) != 0; }

    static V increment (V p, V scale)
    {
        return vmin (vmax (fastmath::exp2 ((p - V (69.0f)) * V (1.0f / 12.0f)) * scale, V::zero()), V (0.45f));
    }

    template <typename Get>
    static V gather (Get get)
    {
        return gatherLanes<V> (get);
    }

    // Block start: every live voice's own block start, then its values into the lanes. Lanes
    // outside the mask run on a live lane's settings and their own state, which is not written
    // back.
    void begin()
    {
        int live = -1;
        for (int i = 0; i < L; ++i)
        {
            if (isLive (i))
            {
                voices[i]->beginBlock (*job.params, routing, job.count, job.detuneCents[i], job.gainL[i], job.gainR[i],
                                       blocks[i]);
                live = live < 0 ? i : live;
                liveLanes[numLive++] = i;
            }
        }
        for (int i = 0; i < L; ++i)
            if (!isLive (i))
                blocks[i] = blocks[live];

        for (int r = 0; r < numRamps; ++r)
        {
            ramp[r] = gather ([&] (int i) { return blocks[i].rampCurrent[r]; });
            step[r] = gather ([&] (int i) { return blocks[i].rampStep[r]; });
        }
        offset = gather ([&] (int i) { return blocks[i].pitchOffset; });
        glide = gather ([&] (int i) { return voices[i]->glideCoef; });
        laneMask = V::maskOf (lanes);
        for (int i = 0; i < L; ++i)
        {
            oscsA[i] = &voices[i]->oscA;
            oscsB[i] = &voices[i]->oscB;
            filterEnvs[i] = &voices[i]->filterEnv;
            ampEnvs[i] = &voices[i]->ampEnv;
        }
        takeUpVoices();
        lastPitchA = lastPitchB = V (std::numeric_limits<float>::quiet_NaN());
        lastIncA = lastIncB = V::zero();
    }

    // The voices' note state into the lanes, at the block start and after notes start.
    void takeUpVoices()
    {
        oscA.load (oscsA);
        oscB.load (oscsB);
        pitch = gather ([&] (int i) { return voices[i]->currentPitch; });
        target = gather ([&] (int i) { return voices[i]->targetPitch; });
        vel = gather ([&] (int i) { return voices[i]->velocity; });
    }

    // The lanes' note state back into the live voices.
    void handBackVoices()
    {
        oscA.store (oscsA, lanes);
        oscB.store (oscsB, lanes);
        alignas (64) float t[numLanes];
        pitch.store (t);
        for (int j = 0; j < numLive; ++j)
            voices[liveLanes[j]]->currentPitch = t[liveLanes[j]];
    }

    // A fade-out ends at a sample known in advance: the span from `from` ends where the first
    // lane's fade ends (at most at n); fadesEnd gets the lanes whose fades end there. The fading
    // lanes step their gains together, each as its own fade will.
    int spanEnd (int from, int n, int& fadesEnd) const
    {
        fadesEnd = 0;
        const V steps = gather ([&] (int i) { return voices[i]->stealStep; });
        const int fadingOut = (steps < V::zero()).bits() & lanes;
        if (fadingOut == 0)
            return n;
        V fade = gather ([&] (int i) { return voices[i]->stealGain; });
        for (int s = from; s < n; ++s)
        {
            fade = fade + steps;
            const int out = (V::zero() >= fade).bits() & fadingOut;
            if (out != 0)
            {
                fadesEnd = out;
                return s + 1;
            }
        }
        return n;
    }

    // The envelopes and the noise generators are scalar per lane: their state is a double and
    // a 48-bit integer.
    void controlSources (int from, int end)
    {
        envelopeLanes<L> (filterEnvs, lanes, filterLevels + L * from, end - from);
        envelopeLanes<L> (ampEnvs, lanes, ampLevels + L * from, end - from);
        std::uint64_t seeds[numLanes];
        float gains[numLanes];
        for (int i = 0; i < L; ++i)
        {
            seeds[i] = static_cast<std::uint64_t> (voices[i]->random.getSeed());
            gains[i] = voices[i]->noiseGain;
        }
        noiseLanes<L> (seeds, gains, lanes, noises + L * from, end - from);
        for (int j = 0; j < numLive; ++j)
            voices[liveLanes[j]]->random.setSeed (static_cast<juce::int64> (seeds[liveLanes[j]]));
    }

    // Glide, the pitches of both oscillators (A's before the poly-mod) and B's increment. Each
    // stage copies the state it carries from sample to sample into locals and writes it back,
    // so that the stores into the stage buffers cannot make the compiler reload it.
    void pitchStage (const float* lfo, int from, int end)
    {
        const V pitchBaseB (routing.pitchBaseB), oscAFreq (routing.oscAFreq), incScaleB (routing.incScaleB);
        const V offsets = offset, targets = target, glides = glide;
        const bool kbdB = routing.kbdB, wmFreqA = routing.wmFreqA, wmFreqB = routing.wmFreqB;
        V p = pitch, lastPitch = lastPitchB, lastInc = lastIncB;
        for (int s = from; s < end; ++s)
        {
            const V lf (lfo[s]);
            p = p + (targets - p) * glides;
            p.store (pitches + L * s);
            V pb = pitchBaseB + (kbdB ? p : V (60.0f)) + offsets;
            if (wmFreqB)
                pb = pb + V (7.0f) * lf;
            if ((pb == lastPitch).bits() != allLanes)
            {
                lastPitch = pb;
                lastInc = increment (pb, incScaleB);
            }
            lastInc.store (incsB + L * s);
            V pa = p + oscAFreq + offsets;
            if (wmFreqA)
                pa = pa + V (7.0f) * lf;
            pa.store (pitchesA + L * s);
        }
        pitch = p;
        lastPitchB = lastPitch;
        lastIncB = lastInc;
    }

    // Oscillator B, its wraps for A's sync, and the poly-mod value.
    void oscillatorBStage (const float* lfo, int from, int end)
    {
        V pwB = ramp[rampPwB], driftPw = ramp[rampDriftPw], pmEnv = ramp[rampPmFiltEnv], pmB = ramp[rampPmOscB];
        const V pwBStep = step[rampPwB], driftPwStep = step[rampDriftPw];
        const V pmEnvStep = step[rampPmFiltEnv], pmBStep = step[rampPmOscB];
        const V zero = V::zero();
        const bool wmPWB = routing.wmPWB, saw = routing.sawB, pulse = routing.pulseB, tri = routing.triB;
        auto osc = oscB;
        for (int s = from; s < end; ++s)
        {
            pwB = pwB + pwBStep;
            driftPw = driftPw + driftPwStep;
            pmEnv = pmEnv + pmEnvStep;
            pmB = pmB + pmBStep;
            const V fe = V::load (filterLevels + L * s);
            osc.inc = V::load (incsB + L * s);
            V pw = pwB + driftPw;
            if (wmPWB)
                pw = pw + V (0.45f) * V (lfo[s]);
            const V outB = osc.template tick<true> (pw, saw, pulse, tri, false, zero, zero);
            outB.store (outsB + L * s);
            (pmEnv * fe + pmB * outB * V (0.5f)).store (polyMods + L * s);
            osc.wrapped.store (syncs + L * s);
            osc.wrapFrac.store (syncPositions + L * s);
        }
        oscB = osc;
        ramp[rampPwB] = pwB;
        ramp[rampPmFiltEnv] = pmEnv;
        ramp[rampPmOscB] = pmB;
    }

    // Oscillator A, whose pitch and width may follow the poly-mod, synced by B's wraps.
    void oscillatorAStage (const float* lfo, int from, int end)
    {
        const V incScaleA (routing.incScaleA);
        const bool pmToFreqA = routing.pmToFreqA, pmToPWA = routing.pmToPWA, wmPWA = routing.wmPWA;
        const bool saw = routing.sawA, pulse = routing.pulseA, sync = routing.syncA;
        V lastPitch = lastPitchA, lastInc = lastIncA;
        for (int s = from; s < end; ++s)
        {
            V pa = V::load (pitchesA + L * s);
            if (pmToFreqA)
                pa = pa + V (48.0f) * V::load (polyMods + L * s);
            if ((pa == lastPitch).bits() != allLanes)
            {
                lastPitch = pa;
                lastInc = increment (pa, incScaleA);
            }
            lastInc.store (incsA + L * s);
        }
        lastPitchA = lastPitch;
        lastIncA = lastInc;
        V pwA = ramp[rampPwA], driftPw = ramp[rampDriftPw];
        const V pwAStep = step[rampPwA], driftPwStep = step[rampDriftPw];
        auto osc = oscA;
        for (int s = from; s < end; ++s)
        {
            pwA = pwA + pwAStep;
            driftPw = driftPw + driftPwStep;
            osc.inc = V::load (incsA + L * s);
            V pw = pwA + driftPw;
            if (wmPWA)
                pw = pw + V (0.45f) * V (lfo[s]);
            if (pmToPWA)
                pw = pw + V (0.45f) * V::load (polyMods + L * s);
            osc.template tick<false> (pw, saw, pulse, false, sync, V::load (syncs + L * s), V::load (syncPositions + L * s))
                .store (outsA + L * s);
        }
        oscA = osc;
        ramp[rampPwA] = pwA;
        ramp[rampDriftPw] = driftPw;
    }

    // The filter control and resonance.
    void controlStage (const float* lfo, int from, int end)
    {
        V cutoff = ramp[rampCutoff], envAmt = ramp[rampEnvAmt], driftCutoff = ramp[rampDriftCutoff];
        V velFilter = ramp[rampVelFilter], reso = ramp[rampReso], driftReso = ramp[rampDriftReso];
        const V cutoffStep = step[rampCutoff], envAmtStep = step[rampEnvAmt], driftCutoffStep = step[rampDriftCutoff];
        const V velFilterStep = step[rampVelFilter], resoStep = step[rampReso], driftResoStep = step[rampDriftReso];
        const V zero = V::zero(), one (1.0f), keyAmount (routing.keyAmount), velocities = vel;
        const bool wmFilter = routing.wmFilter, pmToFilter = routing.pmToFilter;
        for (int s = from; s < end; ++s)
        {
            cutoff = cutoff + cutoffStep;
            envAmt = envAmt + envAmtStep;
            driftCutoff = driftCutoff + driftCutoffStep;
            velFilter = velFilter + velFilterStep;
            reso = reso + resoStep;
            driftReso = driftReso + driftResoStep;
            const V fe = V::load (filterLevels + L * s);
            V c = cutoff + fe * envAmt * V (envelopeToControl) + driftCutoff +
                  (velocities - V (velocityCentre)) * velFilter * V (velocityToControl) +
                  (V::load (pitches + L * s) - V (keyCentre)) * keyAmount * V (keyToControl);
            if (wmFilter)
                c = c + V (lfoToControl) * V (lfo[s]);
            if (pmToFilter)
                c = c + V (polyModToControl) * V::load (polyMods + L * s);
            const V r = reso + driftReso;
            select (r < zero, zero, select (r > one, one, r)).store (resonances + L * s);
            select (c < V (-0.05f), V (-0.05f), select (c > V (1.15f), V (1.15f), c)).store (controls + L * s);
        }
        ramp[rampCutoff] = cutoff;
        ramp[rampEnvAmt] = envAmt;
        ramp[rampDriftCutoff] = driftCutoff;
        ramp[rampVelFilter] = velFilter;
        ramp[rampReso] = reso;
        ramp[rampDriftReso] = driftReso;
    }

    // The mix into the filter input, and the amplitude with the steal fades into the output
    // gains; base is the chunk's first sample in the block.
    void mixStage (int base, int from, int end)
    {
        float *in[numBanks], *gainsL[numBanks], *gainsR[numBanks];
        for (size_t j = 0; j < numBanks; ++j)
        {
            in[j] = job.writers[j].in + 4 * base;
            gainsL[j] = job.writers[j].gainL + 4 * base;
            gainsR[j] = job.writers[j].gainR + 4 * base;
        }
        V mixA = ramp[rampMixA], mixB = ramp[rampMixB], mixNoise = ramp[rampMixNoise], velAmp = ramp[rampVelAmp];
        V gainL = ramp[rampGainL], gainR = ramp[rampGainR], driftLevel = ramp[rampDriftLevel];
        const V mixAStep = step[rampMixA], mixBStep = step[rampMixB], mixNoiseStep = step[rampMixNoise];
        const V velAmpStep = step[rampVelAmp], gainLStep = step[rampGainL], gainRStep = step[rampGainR];
        const V driftLevelStep = step[rampDriftLevel];
        const V zero = V::zero(), one (1.0f), velocities = vel;
        const bool audibleA = routing.audibleA, audibleB = routing.audibleB;
        V fadeGain = gain, fadeStep = gainStep, fadingLanes = fading;
        for (int s = from; s < end; ++s)
        {
            mixA = mixA + mixAStep;
            mixB = mixB + mixBStep;
            mixNoise = mixNoise + mixNoiseStep;
            velAmp = velAmp + velAmpStep;
            gainL = gainL + gainLStep;
            gainR = gainR + gainRStep;
            driftLevel = driftLevel + driftLevelStep;
            const V x = (mixNoise * V::load (noises + L * s) + (audibleB ? mixB * V::load (outsB + L * s) : zero) +
                         (audibleA ? mixA * V::load (outsA + L * s) : zero)) *
                        V (mixScale);
            storeBanks (x, in, 4 * s);

            V level = driftLevel * V::load (ampLevels + L * s) * (one - velAmp * (one - velocities));
            if (fadingLanes.bits() != 0)
            {
                // The steal fades by mask: a lane whose gain reaches 0 does so at the span's
                // last sample; one that reaches 1 stops fading.
                const V next = fadeGain + fadeStep;
                const V out = zero >= next, full = next >= one;
                const V newGain = select (out, zero, select (full, one, next));
                level = select (fadingLanes, select (out, zero, level * newGain), level);
                fadeGain = select (fadingLanes, newGain, fadeGain);
                fadeStep = select (fadingLanes & full, zero, fadeStep);
                fadingLanes = andNot (full, fadingLanes);
            }
            storeBanks (gainL * level, gainsL, 4 * s);
            storeBanks (gainR * level, gainsR, 4 * s);
        }
        ramp[rampMixA] = mixA;
        ramp[rampMixB] = mixB;
        ramp[rampMixNoise] = mixNoise;
        ramp[rampVelAmp] = velAmp;
        ramp[rampGainL] = gainL;
        ramp[rampGainR] = gainR;
        ramp[rampDriftLevel] = driftLevel;
        gain = fadeGain;
        gainStep = fadeStep;
        fading = fadingLanes;
    }

    // After a span: the fades back into the voices, and the lanes in fadesEnd start their
    // pending notes (or end) between the spans.
    void endSpan (int fadesEnd)
    {
        for (int j = 0; j < numLive; ++j)
        {
            const int i = liveLanes[j];
            voices[i]->stealGain = laneOf (gain, i);
            voices[i]->stealStep = laneOf (gainStep, i);
        }
        if (fadesEnd == 0)
            return;
        handBackVoices();
        for (int i = 0; i < L; ++i)
        {
            if (!((fadesEnd >> i) & 1))
                continue;
            Voice& v = *voices[i];
            if (v.pending)
            {
                v.startPending (routing.sustainDown);
                v.stealGain = 0.0f;
                v.stealStep = routing.fadeInStep;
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
        takeUpVoices();
    }

    // The filter laws over n samples of the chunk at base, one short loop per law, so that the
    // long chains of exponentials, tangents and divisions of independent samples overlap.
    void filterLawStage (int base, int n)
    {
        const V cutoffMax (routing.cutoffMaxHz), tanScale (routing.tanScale), outScale (routing.outScale);
        float *g[numBanks], *outGain[numBanks], *k[numBanks], *inGain[numBanks];
        for (size_t j = 0; j < numBanks; ++j)
        {
            g[j] = job.writers[j].g + 4 * base;
            outGain[j] = job.writers[j].outGain + 4 * base;
            k[j] = job.writers[j].k + 4 * base;
            inGain[j] = job.writers[j].inGain + 4 * base;
        }
        if (numLive * 2 > L)
        {
            alignas (64) float cutoffs[numLanes * chunkSize];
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
            return;
        }
        // Few lanes live: the laws act on each value alone, so the live lanes' samples are
        // packed side by side, V::lanes of them to a vector, and put back in their lanes.
        alignas (64) float packed[4][numLanes * chunkSize];
        int m = 0;
        for (int s = 0; s < n; ++s)
            for (int j = 0; j < numLive; ++j, ++m)
            {
                packed[0][m] = controls[L * s + liveLanes[j]];
                packed[1][m] = resonances[L * s + liveLanes[j]];
            }
        for (; m % L != 0; ++m)
            packed[0][m] = packed[1][m] = 0.0f;
        for (int i = 0; i < m; i += L)
        {
            const V fc = cutoffHz (V::load (packed[0] + i), cutoffMax);
            const V kv = feedbackAmount (V::load (packed[1] + i));
            integratorGain (fc, tanScale).store (packed[0] + i);
            levelCompensation (fc, outScale).store (packed[1] + i);
            kv.store (packed[2] + i);
            inputGain (kv).store (packed[3] + i);
        }
        m = 0;
        for (int s = 0; s < n; ++s)
            for (int j = 0; j < numLive; ++j, ++m)
            {
                const int lane = liveLanes[j], at = 4 * s + lane % 4;
                g[lane / 4][at] = packed[0][m];
                outGain[lane / 4][at] = packed[1][m];
                k[lane / 4][at] = packed[2][m];
                inGain[lane / 4][at] = packed[3][m];
            }
    }

    void render()
    {
        begin();
        for (int base = 0; base < job.count; base += chunkSize)
        {
            const int n = std::min (chunkSize, job.count - base);
            const float* lfo = job.lfo + base;
            for (int from = 0; from < n;)
            {
                int fadesEnd = 0;
                const int end = spanEnd (from, n, fadesEnd);
                gain = gather ([&] (int i) { return voices[i]->stealGain; });
                gainStep = gather ([&] (int i) { return voices[i]->stealStep; });
                fading = andNot (gainStep == V::zero(), laneMask);
                controlSources (from, end);
                pitchStage (lfo, from, end);
                oscillatorBStage (lfo, from, end);
                oscillatorAStage (lfo, from, end);
                controlStage (lfo, from, end);
                mixStage (base, from, end);
                endSpan (fadesEnd);
                from = end;
            }
            filterLawStage (base, n);
        }
        handBackVoices();
        for (int j = 0; j < numLive; ++j)
            voices[liveLanes[j]]->endBlock();
    }
};

template <typename V>
VLTN_INLINE_ALL void Voice::renderLanes (const BankJob& job)
{
    Lanes<V> (job).render();
}

} // namespace vltn
