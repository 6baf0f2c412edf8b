#include "Voice.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The per-sample loop calls the oscillators, envelopes and maths helpers once or twice a sample;
// inlining all of them lets their state live in registers for the whole chunk.
#if defined(__GNUC__)
    #define VLTN_INLINE_ALL __attribute__ ((flatten))
    #define VLTN_NEVER_INLINE __attribute__ ((noinline))
#else
    #define VLTN_INLINE_ALL
    #define VLTN_NEVER_INLINE
#endif

namespace vltn
{
namespace
{
    constexpr float log2Of900_6 = 9.8147426f; // the cutoff law's base, 900.6, as a power of two
    constexpr float outGainLog2PerDb = -0.16609640f; // -log2 (10) / 20: dB of attenuation to a power of two

    inline float clampf (float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }

    // juce::Random's generator and nextFloat, inlined for the per-sample noise: the voice's
    // generator must stay one sequence, as it also draws the oscillator start phases.
    inline float nextFloat (std::uint64_t& seed)
    {
        seed = (seed * 0x5deece66dULL + 11) & 0xffffffffffffULL;
        const auto bits = static_cast<std::uint32_t> (seed >> 16);
        const float r = static_cast<float> (bits) / (static_cast<float> (std::numeric_limits<std::uint32_t>::max()) + 1.0f);
        return r == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : r;
    }
} // namespace

// Per-block constants and the ramps' running values, shared by the chunks of one block.
struct Voice::Block
{
    alignas (16) float rampCurrent[20];
    alignas (16) float rampStep[20];
    float pitchOffset;   // drift, detune, master tune and bend in semitones
    float pitchBaseB;    // oscillator B's fine and coarse offsets
    float incScaleA;     // 440 Hz in phase per internal sample
    float incScaleB;     // the same, with B's low range
    float keyAmount;     // keyboard tracking of the filter
    float outScale;      // circuit output scale
    float cutoffMaxHz;
    float tanScale;      // pi x 1.018 / rate
    float fadeInStep;
    float oscAFreq;
    bool kbdB, audibleA, audibleB;
    bool sawA, pulseA, syncA, sawB, pulseB, triB;
    bool wmFreqA, wmFreqB, wmPWA, wmPWB, wmFilter, pmToFreqA, pmToPWA, pmToFilter;
    bool sustainDown;
};

// One chunk of per-sample values, contiguous so the coefficient pass can use vectors.
struct Voice::Chunk
{
    static constexpr int size = 32;
    alignas (16) float x[size];
    alignas (16) float control[size];
    alignas (16) float resonance[size];
    alignas (16) float gainL[size];
    alignas (16) float gainR[size];
    alignas (16) float g[size];
    alignas (16) float k[size];
    alignas (16) float inGain[size];
    alignas (16) float outGain[size];
};

Voice::Voice()
{
    for (auto& r : ramps)
        r = { 0.0f, 0.0f, 0.0f, false };
}

void Voice::prepare (double newInternalRate, int newIndex, int factor)
{
    retuneInterval = retuneEverySample ? 0 : 2 * std::max (factor, 1) - 1;
    const auto r = static_cast<float> (newInternalRate);
    noiseGain = 1.7f * std::sqrt (r / 96000.0f);
    internalRate = newInternalRate;
    index = newIndex;
    filter.internalRate = r;
    filterEnv.setRate (r);
    ampEnv.setRate (r);
    ampEnv.isAmp = true;
    drift.init (newIndex, newInternalRate);
    random.setSeed (static_cast<juce::int64> (newIndex) * 104729 + 0x1234);
    oscA.setRate (newInternalRate);
    oscB.setRate (newInternalRate);
    reset();
}

void Voice::reset()
{
    fresh = true;
    oscA.restart (0.0f);
    oscB.restart (0.0f);
    filter.reset();
    filterEnv.kill();
    ampEnv.kill();
    released = false;
    stealGain = 1.0f;
    stealStep = 0.0f;
    pending = false;
}

void Voice::noteStart (int newNote, float newVelocity)
{
    note = newNote;
    velocity = newVelocity >= 0.02f ? std::min (newVelocity, 1.0f) : 0.02f;
    targetPitch = static_cast<float> (newNote);
    for (auto& r : ramps)
        r.initialised = false;
    polyModSum = 0.0f;
    polyModCount = 0;
    smoothInitialised = false;
    retuneCountdown = 0;
}

void Voice::newPhases()
{
    const float phaseA = random.nextFloat();
    const float phaseB = random.nextFloat();
    oscA.restart (phaseA);
    oscB.restart (phaseB);
}

void Voice::start (int newNote, float newVelocity, float glideFrom, bool legato)
{
    noteStart (newNote, newVelocity);
    if (! (legato && glideFrom >= 0.0f))
        currentPitch = glideFrom >= 0.0f ? glideFrom : static_cast<float> (newNote);
    released = false;
    stealGain = 1.0f;
    stealStep = 0.0f;
    pending = false;

    if (legato)
    {
        if (legatoNoRetrigger)
            return;
    }
    else
    {
        newPhases();
    }
    filterEnv.start();
    ampEnv.start();
}

void Voice::steal (int newNote, float newVelocity, float glideFrom, int newSource)
{
    if (! isIdle())
    {
        pendingNote = newNote;
        pendingVelocity = newVelocity;
        pendingSource = newSource;
        pendingReleased = false;
        pendingHonourSustain = true;
        stealStep = -1.0f / std::max (0.0025f * static_cast<float> (internalRate), 1.0f);
        pending = true;
        return;
    }

    noteStart (newNote, newVelocity);
    currentPitch = glideFrom >= 0.0f ? glideFrom : static_cast<float> (newNote);
    released = false;
    newPhases();
    stealGain = 1.0f;
    filterEnv.start();
    ampEnv.start();
    source = newSource;
    stealStep = 0.0f;
    pending = false;
}

void Voice::stop (bool tail)
{
    released = true;
    if (tail)
    {
        filterEnv.noteOff();
        ampEnv.noteOff();
    }
    else
    {
        filterEnv.kill();
        ampEnv.kill();
    }
}

void Voice::kill()
{
    filterEnv.kill();
    ampEnv.kill();
    released = false;
}

VLTN_NEVER_INLINE void Voice::startPending (bool sustainDown)
{
    pending = false;
    const bool wasReleased = pendingReleased;
    pendingReleased = false;
    noteStart (pendingNote, pendingVelocity);
    currentPitch = static_cast<float> (pendingNote);
    released = false;
    newPhases();
    filterEnv.start();
    ampEnv.start();
    source = pendingSource;

    if (wasReleased && (! pendingHonourSustain || ! sustainDown))
    {
        released = true;
        filterEnv.noteOff();
        ampEnv.noteOff();
    }
}

void Voice::updateBlock (const SynthParams& params, float dt)
{
    drift.update (dt);
    setEnvelopeTimes (filterEnv, ampEnv, params, drift.timeScale (params.drift));
    glideCoef = 1.0f;
    if (params.glideMode != 0 && params.glide > 0.0f)
        glideCoef = 1.0f - std::exp (-5.0f / std::max (params.glide * static_cast<float> (internalRate), 1.0f));
}

bool Voice::beginBlock (const SynthParams& p, int count, float bend, float detuneCents, float gL, float gR, Block& b)
{
    if (pending && isIdle())
    {
        // The old sound ended before its fade did: the new note starts without a fade-in.
        startPending (p.sustain);
        stealGain = 1.0f;
        stealStep = 0.0f;
    }
    else if (isIdle())
    {
        return false;
    }

    const float d = p.drift;
    const auto rate = static_cast<float> (internalRate);
    b.pitchOffset = drift.pitchSemitones (d) + detuneCents * 0.01f + p.masterTune * 0.01f + bend;
    const float driftPw = drift.pulseWidthOffset (d);
    const float driftCutoff = drift.cutoffOffset (d);
    const float driftReso = drift.resonanceOffset (d);
    const float driftLevel = drift.levelScale (d);

    b.kbdB = p.oscBKbd;
    b.pitchBaseB = p.oscBFine * 0.01f + p.oscBFreq * (p.oscBKbd ? 1.0f : 2.25f);
    b.incScaleA = 440.0f / rate;
    b.incScaleB = (p.oscBLo ? 440.0f / 256.0f : 440.0f) / rate;
    b.keyAmount = p.filtKbd == 0 ? 0.0f : (p.filtKbd == 1 ? 0.5f : 1.0f);
    const bool rev3 = p.filtRev == 1;
    b.outScale = rev3 ? 1.0f : 1.45f;
    filter.rev3 = rev3;
    filter.drive = rev3 ? 2.8f : 1.9f;
    filter.invDrive = 1.0f / filter.drive;
    b.cutoffMaxHz = std::min (0.35f * filter.internalRate, 18000.0f);
    b.tanScale = juce::MathConstants<float>::pi * 1.018f / filter.internalRate;
    b.fadeInStep = 1.0f / std::max (0.001f * rate, 1.0f);
    b.oscAFreq = p.oscAFreq;
    b.audibleA = p.oscASaw || p.oscAPulse;
    b.audibleB = p.oscBSaw || p.oscBTri || p.oscBPulse;
    b.sawA = p.oscASaw;
    b.pulseA = p.oscAPulse;
    b.syncA = p.oscASync;
    b.sawB = p.oscBSaw;
    b.pulseB = p.oscBPulse;
    b.triB = p.oscBTri;
    b.wmFreqA = p.wmFreqA;
    b.wmFreqB = p.wmFreqB;
    b.wmPWA = p.wmPWA;
    b.wmPWB = p.wmPWB;
    b.wmFilter = p.wmFilter;
    b.pmToFreqA = p.pmToFreqA;
    b.pmToPWA = p.pmToPWA;
    b.pmToFilter = p.pmToFilter;
    b.sustainDown = p.sustain;

    // 15 ms smoothing of the filter controls, on top of the per-block ramps.
    const float a = std::exp (static_cast<float> (count) / (-0.015f * rate));
    if (! smoothInitialised)
    {
        smoothCutoff = p.cutoff;
        smoothReso = p.reso;
        smoothEnvAmt = p.filtEnvAmt;
        smoothInitialised = true;
    }
    else
    {
        const auto follow = [a] (float& value, float target)
        {
            if (value != target)
            {
                value += (target - value) * (1.0f - a);
                if (std::abs (target - value) < 0.000001f)
                    value = target;
            }
        };
        follow (smoothCutoff, p.cutoff);
        follow (smoothReso, p.reso);
        follow (smoothEnvAmt, p.filtEnvAmt);
    }

    const float values[numRamps] = { p.mixA,      p.mixB,     p.mixNoise,   smoothCutoff, smoothReso, smoothEnvAmt,
                                     p.velFilter, p.velAmp,   p.oscAPW,     p.oscBPW,     p.pmFiltEnv, p.pmOscB,
                                     gL,          gR,         driftPw,      driftCutoff,  driftReso,  driftLevel };
    const auto m = static_cast<float> (std::max (count, 1));
    for (int i = 0; i < numRamps; ++i)
    {
        auto& r = ramps[i];
        const float x = values[i];
        if (! r.initialised)
        {
            r.current = r.target = x;
            r.step = 0.0f;
            r.initialised = true;
        }
        else if (x != r.target)
        {
            r.step = (x - r.current) / m;
            r.target = x;
        }
        else
        {
            r.current = x;
            r.step = 0.0f;
        }
        b.rampCurrent[i] = r.current;
        b.rampStep[i] = r.step;
    }
    for (int i = numRamps; i < 20; ++i)
        b.rampCurrent[i] = b.rampStep[i] = 0.0f;

    cacheValid = false;
    return true;
}

void Voice::endBlock()
{
    for (auto& r : ramps)
    {
        r.current = r.target;
        r.step = 0.0f;
    }
}

VLTN_INLINE_ALL void Voice::renderChunk (Block& b, const float* lfo, int count, Chunk& chunk)
{
    // The hot state lives in locals, so the compiler keeps it in registers rather than reloading
    // it after every store into the chunk. A pending note's start writes it back and reloads it.
    alignas (16) float cur[20];
    alignas (16) float step[20];
    std::copy (b.rampCurrent, b.rampCurrent + 20, cur);
    std::copy (b.rampStep, b.rampStep + 20, step);
    Oscillator a = oscA, o = oscB;
    Envelope fenv = filterEnv, aenv = ampEnv;
    std::uint64_t seed = static_cast<std::uint64_t> (random.getSeed());
    float pitch = currentPitch, target = targetPitch, vel = velocity;
    float pmSum = polyModSum;
    int pmCount = polyModCount;
    int countdown = retuneCountdown;
    float control = heldControl, resonance = heldResonance;
    float gain = stealGain, gainStep = stealStep;
    bool valid = cacheValid;
    float pitchA = pitchCacheA, incA = incCacheA, pitchB = pitchCacheB, incB = incCacheB;
    const float glide = glideCoef;
    const float noise = noiseGain;
    const float offset = b.pitchOffset;
    const float pitchBaseB = b.pitchBaseB, incScaleA = b.incScaleA, incScaleB = b.incScaleB;
    const float keyAmount = b.keyAmount, oscAFreqSemis = b.oscAFreq, fadeInStep = b.fadeInStep;
    const int interval = retuneInterval;
    const bool kbdB = b.kbdB, audibleA = b.audibleA, audibleB = b.audibleB;
    const bool sawA = b.sawA, pulseA = b.pulseA, syncA = b.syncA, sawB = b.sawB, pulseB = b.pulseB, triB = b.triB;
    const bool wmFreqA = b.wmFreqA, wmFreqB = b.wmFreqB, wmPWA = b.wmPWA, wmPWB = b.wmPWB, wmFilter = b.wmFilter;
    const bool pmToFreqA = b.pmToFreqA, pmToPWA = b.pmToPWA, pmToFilter = b.pmToFilter;
    float* const outX = chunk.x;
    float* const outControl = chunk.control;
    float* const outResonance = chunk.resonance;
    float* const outGainL = chunk.gainL;
    float* const outGainR = chunk.gainR;

    const auto writeBack = [&]
    {
        oscA = a;
        oscB = o;
        filterEnv = fenv;
        ampEnv = aenv;
        random.setSeed (static_cast<juce::int64> (seed));
        currentPitch = pitch;
        polyModSum = pmSum;
        polyModCount = pmCount;
        retuneCountdown = countdown;
        heldControl = control;
        heldResonance = resonance;
        stealGain = gain;
        stealStep = gainStep;
        cacheValid = valid;
        pitchCacheA = pitchA;
        incCacheA = incA;
        pitchCacheB = pitchB;
        incCacheB = incB;
    };

    // The glide and the oscillator pitches that do not depend on this sample's poly-mod are known
    // ahead, so their increments are computed four samples at a time, off the per-sample path.
    alignas (16) float pitches[Chunk::size];
    alignas (16) float pitchesB[Chunk::size];
    alignas (16) float pitchesA[Chunk::size];
    alignas (16) float incsB[Chunk::size];
    alignas (16) float incsA[Chunk::size];
    const auto planPitches = [&] (int from, float startPitch)
    {
        float p = startPitch;
        for (int s = from; s < count; ++s)
        {
            p += (target - p) * glide;
            pitches[s] = p;
            float pb = pitchBaseB + (kbdB ? p : 60.0f) + offset;
            if (wmFreqB)
                pb += 7.0f * lfo[s];
            pitchesB[s] = pb;
            float pa = p + oscAFreqSemis + offset;
            if (wmFreqA)
                pa += 7.0f * lfo[s];
            pitchesA[s] = pa;
        }
        const int padded = (count + 3) & ~3;
        for (int s = count; s < padded; ++s)
            pitchesB[s] = pitchesA[s] = pitchesB[count - 1];
        for (int s = from & ~3; s < padded; s += 4)
        {
            const Vec4 pb = Vec4::load (pitchesB + s), pa = Vec4::load (pitchesA + s);
            vmin (vmax (fastmath::exp2 ((pb - Vec4 (69.0f)) * Vec4 (1.0f / 12.0f)) * Vec4 (incScaleB), Vec4::zero()), Vec4 (0.45f))
                .store (incsB + s);
            vmin (vmax (fastmath::exp2 ((pa - Vec4 (69.0f)) * Vec4 (1.0f / 12.0f)) * Vec4 (incScaleA), Vec4::zero()), Vec4 (0.45f))
                .store (incsA + s);
        }
    };
    planPitches (0, pitch);

    for (int s = 0; s < count; ++s)
    {
        pitch = pitches[s];
        const float l = lfo[s];
        const float fe = fenv.advance();
        const float ae = aenv.advance();
        for (int i = 0; i < 20; ++i)
            cur[i] += step[i];

        o.inc = incsB[s];
        float pwB = cur[rampPwB] + cur[rampDriftPw];
        if (wmPWB)
            pwB += 0.45f * l;
        const float outB = o.tick (pwB, sawB, pulseB, triB, false, 0.0f);

        const float pm = cur[rampPmFiltEnv] * fe + cur[rampPmOscB] * outB * 0.5f;
        pmSum += pm;
        ++pmCount;

        if (pmToFreqA)
        {
            const float pa = pitchesA[s] + 48.0f * pm;
            if (! valid || pa != pitchA)
            {
                pitchA = pa;
                incA = clampf (fastmath::exp2 ((pa - 69.0f) * (1.0f / 12.0f)) * incScaleA, 0.0f, 0.45f);
            }
            valid = true;
            a.inc = incA;
        }
        else
        {
            a.inc = incsA[s];
        }
        float pwA = cur[rampPwA] + cur[rampDriftPw];
        if (wmPWA)
            pwA += 0.45f * l;
        if (pmToPWA)
            pwA += 0.45f * pm;
        const bool sync = syncA && o.wrapped;
        const float outA = a.tick (pwA, sawA, pulseA, false, sync, o.wrapFrac);

        const float n = (2.0f * nextFloat (seed) - 1.0f) * noise;
        const float x = (cur[rampMixNoise] * n + (audibleB ? cur[rampMixB] * outB : 0.0f)
                         + (audibleA ? cur[rampMixA] * outA : 0.0f))
                        * 0.323f;

        if (countdown-- < 1)
        {
            float c = cur[rampCutoff] + fe * cur[rampEnvAmt] * 1.1309798f + cur[rampDriftCutoff]
                      + (vel - 0.35f) * cur[rampVelFilter] * 1.4f + (pitch - 36.0f) * keyAmount * 0.008490838f;
            if (wmFilter)
                c += 0.5f * l;
            if (pmToFilter)
                c += 0.7f * pmSum / static_cast<float> (std::max (pmCount, 1));
            pmSum = 0.0f;
            pmCount = 0;
            resonance = clampf (cur[rampReso] + cur[rampDriftReso], 0.0f, 1.0f);
            control = clampf (c, -0.05f, 1.15f);
            countdown = interval;
        }
        outX[s] = x;
        outControl[s] = control;
        outResonance[s] = resonance;

        float v = cur[rampDriftLevel] * ae * (1.0f - cur[rampVelAmp] * (1.0f - vel));
        if (gainStep != 0.0f)
        {
            gain += gainStep;
            if (gain <= 0.0f)
            {
                v = 0.0f;
                if (pending)
                {
                    writeBack();
                    startPending (b.sustainDown);
                    a = oscA;
                    o = oscB;
                    fenv = filterEnv;
                    aenv = ampEnv;
                    seed = static_cast<std::uint64_t> (random.getSeed());
                    pitch = currentPitch;
                    target = targetPitch;
                    vel = velocity;
                    pmSum = polyModSum;
                    pmCount = polyModCount;
                    countdown = retuneCountdown;
                    gain = 0.0f;
                    gainStep = fadeInStep;
                    if (s + 1 < count)
                        planPitches (s + 1, pitch);
                }
                else
                {
                    // Faded out on purpose with nothing to follow (the pending note was
                    // cancelled): the voice ends here rather than jumping back to full level.
                    gain = 0.0f;
                    gainStep = 0.0f;
                    fenv.kill();
                    aenv.kill();
                }
            }
            else if (gain >= 1.0f)
            {
                gain = 1.0f;
                gainStep = 0.0f;
                v *= gain;
            }
            else
            {
                v *= gain;
            }
        }
        outGainL[s] = cur[rampGainL] * v;
        outGainR[s] = cur[rampGainR] * v;
    }

    if (! pmToFreqA)
    {
        pitchA = pitchesA[count - 1];
        incA = incsA[count - 1];
    }
    pitchB = pitchesB[count - 1];
    incB = incsB[count - 1];
    valid = true;
    writeBack();
    targetPitch = target;
    velocity = vel;
    std::copy (cur, cur + 20, b.rampCurrent);
}

VLTN_INLINE_ALL void Voice::computeCoefficients (const Block& b, Chunk& chunk, int count) const
{
    const int padded = (count + 3) & ~3;
    for (int s = count; s < padded; ++s)
    {
        chunk.control[s] = chunk.control[count - 1];
        chunk.resonance[s] = chunk.resonance[count - 1];
    }

    const Vec4 cutoffMin (8.0f), cutoffMax (b.cutoffMaxHz), tanScale (b.tanScale), outScale (b.outScale);
    for (int s = 0; s < padded; s += 4)
    {
        const Vec4 c = Vec4::load (chunk.control + s);
        const Vec4 fc = vmin (vmax (Vec4 (6.9f) * fastmath::exp2 (c * Vec4 (log2Of900_6)), cutoffMin), cutoffMax);
        fastmath::tan (fc * tanScale).store (chunk.g + s);
        Vec4 q = fc * Vec4 (1.0f / 430.0f);
        q = q * q;
        const Vec4 lossDb = Vec4 (4.15f) / (q + Vec4 (1.0f)) + Vec4 (1.28f);
        (fastmath::exp2 (lossDb * Vec4 (outGainLog2PerDb)) * outScale).store (chunk.outGain + s);
    }

    // The resonance rarely moves within a block, so its table lookup is reused while it holds.
    float lastResonance = -1.0f, lastK = 0.0f;
    for (int s = 0; s < count; ++s)
    {
        const float r = chunk.resonance[s];
        if (r != lastResonance)
        {
            lastResonance = r;
            lastK = Ladder::feedbackFor (r);
        }
        chunk.k[s] = lastK;
        chunk.inGain[s] = 1.0f + 0.044f * lastK;
    }
}

bool Voice::renderPre (const SynthParams& params, int count, const float* lfo, float bend, float detuneCents, float gL,
                       float gR, const LaneWriter& writer)
{
    Block block;
    if (! beginBlock (params, count, bend, detuneCents, gL, gR, block))
        return false;

    Chunk chunk;
    const int lane = writer.lane;
    for (int base = 0; base < count; base += Chunk::size)
    {
        const int n = std::min (Chunk::size, count - base);
        renderChunk (block, lfo + base, n, chunk);
        computeCoefficients (block, chunk, n);

        float* in = writer.in + 4 * base + lane;
        float* g = writer.g + 4 * base + lane;
        float* k = writer.k + 4 * base + lane;
        float* inGain = writer.inGain + 4 * base + lane;
        float* outGain = writer.outGain + 4 * base + lane;
        for (int s = 0; s < n; ++s)
        {
            in[4 * s] = chunk.x[s];
            g[4 * s] = chunk.g[s];
            k[4 * s] = chunk.k[s];
            inGain[4 * s] = chunk.inGain[s];
            outGain[4 * s] = chunk.outGain[s];
        }
        std::copy (chunk.gainL, chunk.gainL + n, writer.gainL + base);
        std::copy (chunk.gainR, chunk.gainR + n, writer.gainR + base);

        if (base + n >= count)
        {
            filter.g = chunk.g[n - 1];
            filter.k = chunk.k[n - 1];
            filter.inGain = chunk.inGain[n - 1];
            filter.outGain = chunk.outGain[n - 1];
        }
    }

    endBlock();
    return true;
}

void Voice::render (const SynthParams& params, float* mixL, float* mixR, int count, const float* lfo, float bend,
                    float detuneCents, float gL, float gR)
{
    Block block;
    if (! beginBlock (params, count, bend, detuneCents, gL, gR, block))
        return;

    Chunk chunk;
    for (int base = 0; base < count; base += Chunk::size)
    {
        const int n = std::min (Chunk::size, count - base);
        renderChunk (block, lfo + base, n, chunk);
        computeCoefficients (block, chunk, n);

        for (int s = 0; s < n; ++s)
        {
            filter.g = chunk.g[s];
            filter.k = chunk.k[s];
            filter.inGain = chunk.inGain[s];
            filter.outGain = chunk.outGain[s];
            const float y = filter.process (chunk.x[s]);
            mixL[base + s] += y * chunk.gainL[s];
            mixR[base + s] += y * chunk.gainR[s];
        }
    }
    filter.clearIfNotFinite();
    endBlock();
}

void Voice::renderPost (float* mixL, float* mixR, int count, const float* laneOut, const float* gainL,
                        const float* gainR, int lane) const
{
    for (int s = 0; s < count; ++s)
    {
        const float y = laneOut[4 * s + lane];
        mixL[s] += y * gainL[s];
        mixR[s] += y * gainR[s];
    }
}
} // namespace vltn
