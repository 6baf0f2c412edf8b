/*
 * Manages one synth voice from note events to the per-block data its renderer reads. A note
 * started on an idle voice takes effect at once, while a steal on a sounding voice is parked in
 * the pending fields until the old sound has faded. In each block, updateBlock advances drift and
 * sets envelope and glide rates, beginBlock turns settings into ramp starts and steps, and
 * endBlock lands the ramps on their targets. prepare comes first, since fade, glide and smoothing
 * lengths derive from internalRate.
 */
#include "Voice.h"

#include "VoiceLanes.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
Voice::Voice()
{
    for (auto& r : ramps)
        r = {0.0f, 0.0f, 0.0f, false};
}

void Voice::prepare (double newInternalRate, int newIndex)
{
    const auto r = static_cast<float> (newInternalRate);
    // White noise spreads its power up to half the rate, so the gain grows with the square root to
    // hold the audible level: 1.7 at 96 kHz, about 2.4 at 192 kHz.
    noiseGain = 1.7f * std::sqrt (r / 96000.0f);
    internalRate = newInternalRate;
    filter.internalRate = r;
    filterEnv.setRate (r);
    ampEnv.setRate (r);
    ampEnv.isAmp = true;
    drift.init (newIndex);
    // Seeding by index gives voices different random sequences, each repeatable after another
    // prepare.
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

Voice::Snapshot Voice::snapshot() const
{
    // Filled by position, so the order must match Snapshot's declaration. The generator is
    // captured as its seed.
    return {pending,      released,  pendingReleased, note, pendingNote, source,    age,    group,  velocity,        targetPitch,
            currentPitch, stealGain, stealStep,       oscA, oscB,        filterEnv, ampEnv, filter, random.getSeed()};
}

void Voice::noteStart (int newNote, float newVelocity)
{
    note = newNote;
    // The floor also catches a NaN, because the comparison is then false.
    velocity = newVelocity >= 0.02f ? std::min (newVelocity, 1.0f) : 0.02f;
    targetPitch = static_cast<float> (newNote);
    // The next beginBlock then jumps to the new note's values instead of ramping from the old
    // ones.
    for (auto& r : ramps)
        r.initialised = false;
    smoothInitialised = false;
}

void Voice::newPhases()
{
    const float phaseA = random.nextFloat();
    const float phaseB = random.nextFloat();
    oscA.restart (phaseA);
    oscB.restart (phaseB);
}

// A negative glideFrom means no glide. From 60 to note 64, currentPitch starts at 60 and
// targetPitch is 64. A legato glide keeps currentPitch where it is, so a glide still under way
// continues without a jump.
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
        // Envelopes run on untouched here; otherwise legato restarts them but keeps the oscillator
        // phases.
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
        // Fades full level to zero in 2.5 ms: 240 samples at 96 kHz, a step of -1/240. A second
        // steal during the fade replaces the parked note, and stealGain carries on from its
        // present value.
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
        // Unlike kill(), this path leaves released set.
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

// Leaves stealGain and stealStep to the caller, which decides whether the new note fades in.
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

    // The key went up during the fade, so the note is released as soon as it starts, unless the
    // pedal is down and the note honours it.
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
    // Applied once per sample, this leaves e^-5, about 0.7 %, of the interval after the glide
    // time. At 0.1 s and 96 kHz it is about 0.00052; 1 means an immediate jump.
    if (params.glideMode != 0 && params.glide > 0.0f)
        glideCoef = 1.0f - std::exp (-5.0f / std::max (params.glide * static_cast<float> (internalRate), 1.0f));
}

Voice::Routing Voice::routingFor (const SynthParams& p, float bend, double internalRate)
{
    const auto rate = static_cast<float> (internalRate);
    Routing r;
    r.bend = bend;
    r.tune = p.masterTune * 0.01f;
    r.kbdB = p.oscBKbd;
    // In semitones: 50 cents add 0.5, and a setting of 12 becomes 27 with keyboard tracking off.
    r.pitchBaseB = p.oscBFine * 0.01f + p.oscBFreq * (p.oscBKbd ? 1.0f : 2.25f);
    r.oscAFreq = p.oscAFreq;
    r.incScaleA = 440.0f / rate;
    r.incScaleB = (p.oscBLo ? 440.0f / 256.0f : 440.0f) / rate;
    r.keyAmount = p.filtKbd == 0 ? 0.0f : (p.filtKbd == 1 ? 0.5f : 1.0f);
    r.rev3 = p.filtRev == 1;
    r.outScale = Ladder::levelScaleFor (r.rev3);
    r.cutoffMaxHz = maxCutoffHz (rate);
    r.tanScale = tanScaleFor (rate);
    r.fadeInStep = 1.0f / std::max (0.001f * rate, 1.0f);
    r.audibleA = p.oscASaw || p.oscAPulse;
    r.audibleB = p.oscBSaw || p.oscBTri || p.oscBPulse;
    r.sawA = p.oscASaw;
    r.pulseA = p.oscAPulse;
    r.syncA = p.oscASync;
    r.sawB = p.oscBSaw;
    r.pulseB = p.oscBPulse;
    r.triB = p.oscBTri;
    r.wmFreqA = p.wmFreqA;
    r.wmFreqB = p.wmFreqB;
    r.wmPWA = p.wmPWA;
    r.wmPWB = p.wmPWB;
    r.wmFilter = p.wmFilter;
    r.pmToFreqA = p.pmToFreqA;
    r.pmToPWA = p.pmToPWA;
    r.pmToFilter = p.pmToFilter;
    r.sustainDown = p.sustain;
    return r;
}

void Voice::beginBlock (const SynthParams& p, const Routing& routing, int count, float detuneCents, float gL, float gR, Block& b)
{
    // Must run before the smoothing and ramps below, because noteStart clears their initialised
    // flags.
    if (pending && isIdle())
    {
        // The old sound ended before its fade did: the new note starts without a fade-in.
        startPending (routing.sustainDown);
        stealGain = 1.0f;
        stealStep = 0.0f;
    }

    const float d = p.drift;
    const auto rate = static_cast<float> (internalRate);
    b.pitchOffset = drift.pitchSemitones (d) + detuneCents * 0.01f + routing.tune + routing.bend;
    const float driftPw = drift.pulseWidthOffset (d);
    const float driftCutoff = drift.cutoffOffset (d);
    const float driftReso = drift.resonanceOffset (d);
    const float driftLevel = drift.levelScale (d);
    filter.setCircuit (routing.rev3);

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
                // The step depends on the block length, so the speed doesn't: 96 samples at 96 kHz
                // cover about 6.4 % of the gap.
                value += (target - value) * (1.0f - a);
                // Landing exactly on the target lets the ramp go flat instead of creeping on
                // forever.
                if (std::abs (target - value) < 0.000001f)
                    value = target;
            }
        };
        follow (smoothCutoff, p.cutoff);
        follow (smoothReso, p.reso);
        follow (smoothEnvAmt, p.filtEnvAmt);
    }

    // The position here is the ramp index in Block, so the order must match what the renderer
    // reads.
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
            // Going from 0.2 to 0.6 over 100 samples gives a step of 0.004.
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
}

void Voice::endBlock()
{
    for (auto& r : ramps)
    {
        // Takes the exact target, so rounding from the added steps never carries into the next
        // block.
        r.current = r.target;
        r.step = 0.0f;
    }
}

void Voice::renderBank (const BankJob& job) { renderLanes<Vec4> (job); }

} // namespace vltn
