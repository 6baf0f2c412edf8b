#include "Voice.h"

#include "VoiceLanes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vltn
{
namespace
{
inline float clampf (float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }
} // namespace

Voice::Voice()
{
    for (auto& r : ramps)
        r = {0.0f, 0.0f, 0.0f, false};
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
    if (!(legato && glideFrom >= 0.0f))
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
    if (!isIdle())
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

void Voice::startPending (bool sustainDown)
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

    if (wasReleased && (!pendingHonourSustain || !sustainDown))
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
    if (!smoothInitialised)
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

    const float values[numRamps] = {p.mixA,      p.mixB,   p.mixNoise, smoothCutoff, smoothReso,  smoothEnvAmt,
                                    p.velFilter, p.velAmp, p.oscAPW,   p.oscBPW,     p.pmFiltEnv, p.pmOscB,
                                    gL,          gR,       driftPw,    driftCutoff,  driftReso,   driftLevel};
    const auto m = static_cast<float> (std::max (count, 1));
    for (int i = 0; i < numRamps; ++i)
    {
        auto& r = ramps[i];
        const float x = values[i];
        if (!r.initialised)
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

void Voice::renderChunk (Block& b, const float* lfo, int count, Chunk& chunk)
{
    // A fade-out ends at a sample known in advance; the chunk is split there, so the span
    // loops need not handle a note starting inside them.
    for (int from = 0; from < count;)
    {
        int end = count;
        bool fadeEnds = false;
        if (stealStep < 0.0f)
        {
            float g = stealGain;
            for (int s = from; s < count; ++s)
            {
                g += stealStep;
                if (g <= 0.0f)
                {
                    end = s + 1;
                    fadeEnds = true;
                    break;
                }
            }
        }

        renderSpan (b, lfo, from, end, chunk);

        if (fadeEnds)
        {
            if (pending)
            {
                startPending (b.sustainDown);
                stealGain = 0.0f;
                stealStep = b.fadeInStep;
            }
            else
            {
                // Faded out on purpose with nothing to follow (the pending note was cancelled):
                // the voice ends here rather than jumping back to full level.
                stealGain = 0.0f;
                stealStep = 0.0f;
                filterEnv.kill();
                ampEnv.kill();
            }
        }
        from = end;
    }
}

VLTN_INLINE_ALL void Voice::renderSpan (Block& b, const float* lfo, int from, int end, Chunk& chunk)
{
    // The span runs in stages, each a short loop over its samples: the glide and the oscillator
    // pitches; the filter envelope, oscillator B and the poly-mod; oscillator A; then the mix,
    // the filter control and the amplitude. Short loops let consecutive samples overlap, and the
    // pitch-to-increment exponentials run four samples at a time. Every ramp is accumulated in
    // the same order in each stage that reads it, so each stage sees the same values.
    // The hot state lives in locals so the compiler keeps it in registers.
    alignas (16) float pitches[Chunk::size];
    alignas (16) float pitchesB[Chunk::size];
    alignas (16) float pitchesA[Chunk::size];
    alignas (16) float incsB[Chunk::size];
    alignas (16) float incsA[Chunk::size];
    alignas (16) float filterLevels[Chunk::size];
    alignas (16) float outsB[Chunk::size];
    alignas (16) float polyMods[Chunk::size];
    alignas (16) float wrapFracsB[Chunk::size];
    alignas (16) float outsA[Chunk::size];
    bool syncs[Chunk::size];

    const int padded = (end + 3) & ~3;
    const int firstGroup = from & ~3;
    const float* cur = b.rampCurrent;
    const float* step = b.rampStep;
    const float offset = b.pitchOffset;

    // Glide and the pitches that do not depend on this sample's poly-mod.
    {
        const float target = targetPitch, glide = glideCoef;
        const float pitchBaseB = b.pitchBaseB, oscAFreqSemis = b.oscAFreq;
        const bool kbdB = b.kbdB, wmFreqA = b.wmFreqA, wmFreqB = b.wmFreqB;
        float p = currentPitch;
        for (int s = from; s < end; ++s)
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
        currentPitch = p;
        for (int s = end; s < padded; ++s)
            pitchesB[s] = pitchesA[s] = pitchesB[end - 1];
    }

    const auto increments = [] (const float* pitch, float* inc, int first, int last, float scale)
    {
        for (int s = first; s < last; s += 4)
        {
            const Vec4 x = fastmath::exp2 ((Vec4::load (pitch + s) - Vec4 (69.0f)) * Vec4 (1.0f / 12.0f)) * Vec4 (scale);
            vmin (vmax (x, Vec4::zero()), Vec4 (0.45f)).store (inc + s);
        }
    };
    increments (pitchesB, incsB, firstGroup, padded, b.incScaleB);

    // Filter envelope, oscillator B and the poly-mod value.
    {
        Envelope fenv = filterEnv;
        Oscillator o = oscB;
        float pwB = cur[rampPwB], driftPw = cur[rampDriftPw], pmEnv = cur[rampPmFiltEnv], pmB = cur[rampPmOscB];
        const float pwBStep = step[rampPwB], driftPwStep = step[rampDriftPw];
        const float pmEnvStep = step[rampPmFiltEnv], pmBStep = step[rampPmOscB];
        const bool sawB = b.sawB, pulseB = b.pulseB, triB = b.triB, wmPWB = b.wmPWB, syncA = b.syncA;
        for (int s = from; s < end; ++s)
        {
            const float fe = fenv.advance();
            pwB += pwBStep;
            driftPw += driftPwStep;
            pmEnv += pmEnvStep;
            pmB += pmBStep;
            o.inc = incsB[s];
            float pw = pwB + driftPw;
            if (wmPWB)
                pw += 0.45f * lfo[s];
            const float outB = o.tick (pw, sawB, pulseB, triB, false, 0.0f);
            filterLevels[s] = fe;
            outsB[s] = outB;
            polyMods[s] = pmEnv * fe + pmB * outB * 0.5f;
            syncs[s] = syncA && o.wrapped;
            wrapFracsB[s] = o.wrapFrac;
        }
        filterEnv = fenv;
        oscB = o;
    }

    // Oscillator A, whose pitch may follow the poly-mod of each sample.
    if (b.pmToFreqA)
    {
        for (int s = from; s < end; ++s)
            pitchesA[s] += 48.0f * polyMods[s];
        for (int s = end; s < padded; ++s)
            pitchesA[s] = pitchesA[end - 1];
    }
    increments (pitchesA, incsA, firstGroup, padded, b.incScaleA);
    {
        Oscillator a = oscA;
        float pwA = cur[rampPwA], driftPw = cur[rampDriftPw];
        const float pwAStep = step[rampPwA], driftPwStep = step[rampDriftPw];
        const bool sawA = b.sawA, pulseA = b.pulseA, wmPWA = b.wmPWA, pmToPWA = b.pmToPWA;
        for (int s = from; s < end; ++s)
        {
            pwA += pwAStep;
            driftPw += driftPwStep;
            a.inc = incsA[s];
            float pw = pwA + driftPw;
            if (wmPWA)
                pw += 0.45f * lfo[s];
            if (pmToPWA)
                pw += 0.45f * polyMods[s];
            outsA[s] = a.tick (pw, sawA, pulseA, false, syncs[s], wrapFracsB[s]);
        }
        oscA = a;
    }

    // Mix, filter control, amplitude and the steal fade.
    {
        alignas (16) float ramp[20];
        std::copy (cur, cur + 20, ramp);
        Envelope aenv = ampEnv;
        std::uint64_t seed = static_cast<std::uint64_t> (random.getSeed());
        const float vel = velocity;
        float pmSum = polyModSum;
        int pmCount = polyModCount;
        int countdown = retuneCountdown;
        float control = heldControl, resonance = heldResonance;
        float gain = stealGain, gainStep = stealStep;
        const float noise = noiseGain, keyAmount = b.keyAmount;
        const int interval = retuneInterval;
        const bool audibleA = b.audibleA, audibleB = b.audibleB, wmFilter = b.wmFilter, pmToFilter = b.pmToFilter;
        float* const outX = chunk.x;
        float* const outControl = chunk.control;
        float* const outResonance = chunk.resonance;
        float* const outGainL = chunk.gainL;
        float* const outGainR = chunk.gainR;

        for (int s = from; s < end; ++s)
        {
            const float ae = aenv.advance();
            for (int i = 0; i < 20; ++i)
                ramp[i] += step[i];

            const float n = (2.0f * nextFloat (seed) - 1.0f) * noise;
            const float x = (ramp[rampMixNoise] * n + (audibleB ? ramp[rampMixB] * outsB[s] : 0.0f) +
                             (audibleA ? ramp[rampMixA] * outsA[s] : 0.0f)) *
                            0.323f;

            pmSum += polyMods[s];
            ++pmCount;
            if (countdown-- < 1)
            {
                float c = ramp[rampCutoff] + filterLevels[s] * ramp[rampEnvAmt] * 1.1309798f + ramp[rampDriftCutoff] +
                          (vel - 0.35f) * ramp[rampVelFilter] * 1.4f + (pitches[s] - 36.0f) * keyAmount * 0.008490838f;
                if (wmFilter)
                    c += 0.5f * lfo[s];
                if (pmToFilter)
                    c += 0.7f * pmSum / static_cast<float> (std::max (pmCount, 1));
                pmSum = 0.0f;
                pmCount = 0;
                resonance = clampf (ramp[rampReso] + ramp[rampDriftReso], 0.0f, 1.0f);
                control = clampf (c, -0.05f, 1.15f);
                countdown = interval;
            }
            outX[s] = x;
            outControl[s] = control;
            outResonance[s] = resonance;

            float v = ramp[rampDriftLevel] * ae * (1.0f - ramp[rampVelAmp] * (1.0f - vel));
            if (gainStep != 0.0f)
            {
                gain += gainStep;
                if (gain <= 0.0f) // only at the span's last sample: the caller carries on from here
                {
                    gain = 0.0f;
                    v = 0.0f;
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
            outGainL[s] = ramp[rampGainL] * v;
            outGainR[s] = ramp[rampGainR] * v;
        }

        ampEnv = aenv;
        random.setSeed (static_cast<juce::int64> (seed));
        polyModSum = pmSum;
        polyModCount = pmCount;
        retuneCountdown = countdown;
        heldControl = control;
        heldResonance = resonance;
        stealGain = gain;
        stealStep = gainStep;
        std::copy (ramp, ramp + 20, b.rampCurrent);
    }

    pitchCacheA = pitchesA[end - 1];
    incCacheA = incsA[end - 1];
    pitchCacheB = pitchesB[end - 1];
    incCacheB = incsB[end - 1];
    cacheValid = true;
}

VLTN_INLINE_ALL void Voice::computeCoefficients (const Block& b, Chunk& chunk, int count) const
{
    // One short loop per step of the laws, so that the long chains of exponentials, tangents
    // and divisions of independent groups of four samples overlap.
    const int padded = (count + 3) & ~3;
    for (int s = count; s < padded; ++s)
    {
        chunk.control[s] = chunk.control[count - 1];
        chunk.resonance[s] = chunk.resonance[count - 1];
    }

    alignas (16) float cutoffs[Chunk::size];
    const Vec4 cutoffMin (8.0f), cutoffMax (b.cutoffMaxHz), tanScale (b.tanScale), outScale (b.outScale);
    for (int s = 0; s < padded; s += 4)
    {
        const Vec4 c = Vec4::load (chunk.control + s);
        vmin (vmax (Vec4 (6.9f) * fastmath::exp2 (c * Vec4 (log2Of900_6)), cutoffMin), cutoffMax).store (cutoffs + s);
    }
    for (int s = 0; s < padded; s += 4)
        fastmath::tan (Vec4::load (cutoffs + s) * tanScale).store (chunk.g + s);
    for (int s = 0; s < padded; s += 4)
    {
        Vec4 q = Vec4::load (cutoffs + s) * Vec4 (1.0f / 430.0f);
        q = q * q;
        const Vec4 loss = (Vec4 (4.15f) / (q + Vec4 (1.0f)) + Vec4 (1.28f)) * Vec4 (outGainLog2PerDb);
        (fastmath::exp2 (loss) * outScale).store (chunk.outGain + s);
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

bool Voice::renderPre (const SynthParams& params, int count, const float* lfo, float bend, float detuneCents, float gL, float gR,
                       const LaneWriter& writer)
{
    Block block;
    if (!beginBlock (params, count, bend, detuneCents, gL, gR, block))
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
        const int stride = writer.gainStride;
        for (int s = 0; s < n; ++s)
        {
            writer.gainL[stride * (base + s)] = chunk.gainL[s];
            writer.gainR[stride * (base + s)] = chunk.gainR[s];
        }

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
    if (!beginBlock (params, count, bend, detuneCents, gL, gR, block))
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

void Voice::renderPost (float* mixL, float* mixR, int count, const float* laneOut, const float* gainL, const float* gainR,
                        int lane) const
{
    for (int s = 0; s < count; ++s)
    {
        const float y = laneOut[4 * s + lane];
        mixL[s] += y * gainL[s];
        mixR[s] += y * gainR[s];
    }
}
void Voice::renderBankPost (float* mixL, float* mixR, int count, const float* laneOut, const float* gainL, const float* gainR,
                            int lanes)
{
    if (lanes != 15)
    {
        for (int s = 0; s < count; ++s)
        {
            for (int i = 0; i < 4; ++i)
            {
                if ((lanes >> i) & 1)
                {
                    const float y = laneOut[4 * s + i];
                    mixL[s] += y * gainL[4 * s + i];
                    mixR[s] += y * gainR[4 * s + i];
                }
            }
        }
        return;
    }

    // Four samples at a time: the products of each sample are transposed so that they add into
    // the mix one voice after the other, in the order of the voice-by-voice path.
    int s = 0;
    for (; s + 4 <= count; s += 4)
    {
        const float* out = laneOut + 4 * s;
        Vec4 y[4], left[4], right[4];
        for (int j = 0; j < 4; ++j)
        {
            y[j] = Vec4::load (out + 4 * j);
            left[j] = y[j] * Vec4::load (gainL + 4 * (s + j));
            right[j] = y[j] * Vec4::load (gainR + 4 * (s + j));
        }
        transpose (left[0], left[1], left[2], left[3]);
        transpose (right[0], right[1], right[2], right[3]);
        Vec4 l = Vec4::loadUnaligned (mixL + s), r = Vec4::loadUnaligned (mixR + s);
        for (int i = 0; i < 4; ++i)
        {
            l = l + left[i];
            r = r + right[i];
        }
        l.storeUnaligned (mixL + s);
        r.storeUnaligned (mixR + s);
    }
    for (; s < count; ++s)
    {
        for (int i = 0; i < 4; ++i)
        {
            const float y = laneOut[4 * s + i];
            mixL[s] += y * gainL[4 * s + i];
            mixR[s] += y * gainR[4 * s + i];
        }
    }
}

int Voice::bankLanes (const Voice* const* voices)
{
    // The filter control is retuned every sample, so no poly-mod average is carried over.
    int lanes = 0;
    for (int i = 0; i < 4; ++i)
    {
        const Voice& v = *voices[i];
        if ((!v.isIdle() || v.pending) && v.retuneCountdown == 0 && v.polyModCount == 0 && v.polyModSum == 0.0f)
            lanes |= 1 << i;
    }
    return lanes;
}

void Voice::renderBank (Voice* const* voices, int lanes, const SynthParams& params, int count, const float* lfo, float bend,
                        const float* detuneCents, const float* gL, const float* gR, const LaneWriter* writers)
{
    renderLanes<Vec4> (voices, lanes, params, count, lfo, bend, detuneCents, gL, gR, writers);
}

} // namespace vltn
