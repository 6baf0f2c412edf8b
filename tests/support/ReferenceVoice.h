/*
 * Computes, sample by sample, the filter input, filter coefficients and channel gains of one
 * voice; running the filter on them is left to the caller. prepare comes first, as it sets the
 * rates and seeds the random source, and start arms a note. Each block then takes updateBlock, for
 * drift, envelope times and glide, followed by render. Ramps, smoothed settings, drift and the
 * random source carry over between blocks, so the output depends on how the blocks are cut as well
 * as on the settings.
 */
#pragma once

#include "engine/Drift.h"
#include "engine/Envelope.h"
#include "engine/Oscillator.h"
#include "engine/SynthParams.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

// One voice as its per-sample steps read, one sample at a time in plain float: written from the
// voice's description (block start, then glide, envelopes, ramps, oscillator B, poly-mod,
// oscillator A, noise, mix, filter coefficients and amplitude for every sample), not from the
// lane code, so that it can stand as the reference the lanes of every vector width are held
// against. It composes the scalar units that have tests of their own (Oscillator, Envelope with
// its time law, Drift), and takes the maths library's exp2, pow and tan where the lanes take
// their fast forms. It plays notes started on an idle voice and has no steal fade.
namespace vltn::test
{
struct ReferenceVoice
{
    /** What the voice writes for one internal sample: filter input, coefficients, gains. */
    struct Sample
    {
        float in, g, k, inGain, outGain, gainL, gainR;
    };

    // A straight line across one block: step is added before each sample is used, so current
    // reaches target on the last sample.
    struct Ramp
    {
        float current = 0, step = 0, target = 0;
        bool initialised = false;
    };

    Oscillator oscA, oscB;
    Envelope filterEnv, ampEnv;
    Drift drift;
    juce::Random random;
    float rate = 96000.0f;
    float noiseGain = 1.7f;
    float velocity = 1.0f;
    float targetPitch = 60.0f, currentPitch = 60.0f;
    float glideCoef = 1.0f;
    // Indexed by position in the values array of render, so both must keep the same order and
    // length.
    Ramp ramps[18];
    float smoothCutoff = 0, smoothReso = 0, smoothEnvAmt = 0;
    bool smoothInitialised = false;
    float polyModSum = 0;
    int polyModCount = 0;

    void prepare (double internalRate, int index)
    {
        rate = (float) internalRate;
        // Noise power spreads over a band that widens with the rate, so the gain grows with its
        // square root to hold the level per hertz: 1.7 at 96000, about 2.4 at 192000.
        noiseGain = 1.7f * std::sqrt (rate / 96000.0f);
        filterEnv.setRate (rate);
        ampEnv.setRate (rate);
        ampEnv.isAmp = true;
        drift.init (index);
        // The seed depends on the index alone, so the same voice repeats the same phases and noise
        // on every run.
        random.setSeed ((juce::int64) index * 104729 + 0x1234);
        oscA.setRate (internalRate);
        oscB.setRate (internalRate);
    }

    /** A note on the idle voice, gliding from glideFrom semitones (< 0: none). */
    void start (int note, float vel, float glideFrom)
    {
        velocity = std::clamp (vel, 0.02f, 1.0f);
        targetPitch = (float) note;
        currentPitch = glideFrom >= 0 ? glideFrom : (float) note;
        // With the flags cleared, the next render takes its values at once instead of ramping from
        // those of the previous note.
        for (auto& r : ramps)
            r.initialised = false;
        smoothInitialised = false;
        polyModSum = 0;
        polyModCount = 0;
        // Both phases come from the generator that later supplies the noise, so the order and
        // number of draws fix everything random in the note.
        const float phaseA = random.nextFloat();
        const float phaseB = random.nextFloat();
        oscA.restart (phaseA);
        oscB.restart (phaseB);
        filterEnv.start();
        ampEnv.start();
    }

    void updateBlock (const SynthParams& p, float dt)
    {
        // Drift moves on first, so the envelope times below are scaled by this block's drift.
        drift.update (dt);
        setEnvelopeTimes (filterEnv, ampEnv, p, drift.timeScale (p.drift));
        glideCoef = 1.0f;
        // The pitch gap shrinks by a constant factor per sample to e^-5, about 0.7 percent, after
        // glide seconds: a 12 semitone glide is then 0.08 short. Without glide the coefficient
        // stays 1 and the first sample lands on the target.
        if (p.glideMode != 0 && p.glide > 0)
            glideCoef = 1.0f - std::exp (-5.0f / std::max (p.glide * rate, 1.0f));
    }

    static float feedbackFor (float resonance)
    {
        static constexpr float table[11] = {0.433f, 1.736f, 2.158f, 2.488f, 2.994f, 3.284f, 3.635f, 3.966f, 3.992f, 4.02f, 4.4f};
        const float x = std::clamp (resonance, 0.0f, 1.0f) * 10.0f;
        // Capping the index at 9 keeps table[i + 1] inside the table: resonance 1 gives x = 10, i
        // = 9 and a fraction of 1, which is the last entry. Resonance 0.25 falls halfway between
        // entries 2 and 3, giving 2.323.
        const int i = std::min ((int) x, 9);
        return table[i] + (x - (float) i) * (table[i + 1] - table[i]);
    }

    /** count internal samples with lfo holding count LFO samples, bend in semitones, the
        unison detune in cents and gains. */
    void render (const SynthParams& p, int count, const float* lfo, float bend, float detuneCents, float gL, float gR,
                 Sample* out)
    {
        const float d = p.drift;
        const float P = drift.pitchSemitones (d) + detuneCents * 0.01f + p.masterTune * 0.01f + bend;
        // Keyboard tracking is none, half or full. At full, 12 semitones add about 0.1019 to
        // control, and 900.6 to that power is 2, so the cutoff follows the key octave for octave.
        const float K = p.filtKbd == 0 ? 0.0f : (p.filtKbd == 1 ? 0.5f : 1.0f);
        const bool rev3 = p.filtRev == 1;
        const float outScale = rev3 ? 1.0f : 1.45f;
        // These flags gate the mix only. Both oscillators tick regardless, as a silent B still
        // feeds the poly-mod and the sync of A.
        const bool audibleB = p.oscBSaw || p.oscBTri || p.oscBPulse, audibleA = p.oscASaw || p.oscAPulse;

        // One-pole smoothing with a 15 ms time constant, worked out for the whole block: at 96000,
        // a block of 1440 samples keeps e^-1 of the old distance.
        const float smoothing = std::exp ((float) count / (-0.015f * rate));
        if (!smoothInitialised)
        {
            smoothCutoff = p.cutoff;
            smoothReso = p.reso;
            smoothEnvAmt = p.filtEnvAmt;
            smoothInitialised = true;
        }
        else
        {
            const auto follow = [smoothing] (float& value, float field)
            {
                if (value != field)
                {
                    value += (field - value) * (1.0f - smoothing);
                    // Snaps the last tiny distance, so the value becomes equal to the setting and
                    // its ramp can come to rest.
                    if (std::abs (field - value) < 0.000001f)
                        value = field;
                }
            };
            follow (smoothCutoff, p.cutoff);
            follow (smoothReso, p.reso);
            follow (smoothEnvAmt, p.filtEnvAmt);
        }
        const float values[18] = {p.mixA,
                                  p.mixB,
                                  p.mixNoise,
                                  smoothCutoff,
                                  smoothReso,
                                  smoothEnvAmt,
                                  p.velFilter,
                                  p.velAmp,
                                  p.oscAPW,
                                  p.oscBPW,
                                  p.pmFiltEnv,
                                  p.pmOscB,
                                  gL,
                                  gR,
                                  drift.pulseWidthOffset (d),
                                  drift.cutoffOffset (d),
                                  drift.resonanceOffset (d),
                                  drift.levelScale (d)};
        // An empty block would otherwise divide by zero in the step below.
        const float m = (float) std::max (count, 1);
        for (int i = 0; i < 18; ++i)
        {
            auto& r = ramps[i];
            if (!r.initialised)
            {
                r.current = r.target = values[i];
                r.step = 0;
                r.initialised = true;
            }
            else if (values[i] != r.target)
            {
                // From 0.2 to 0.6 over 4 samples the step is 0.1, and the samples see 0.3, 0.4,
                // 0.5 and 0.6.
                r.step = (values[i] - r.current) / m;
                r.target = values[i];
            }
            else
            {
                r.current = values[i];
                r.step = 0;
            }
        }

        // Gives cycles per sample: pitch 69 at 96000 is 440 / 96000, about 0.0046. The cap of 0.45
        // stays below half a cycle per sample.
        const auto increment = [this] (float pitch, float scale)
        { return std::clamp (std::exp2 ((pitch - 69.0f) / 12.0f) * 440.0f * scale / rate, 0.0f, 0.45f); };
        for (int s = 0; s < count; ++s)
        {
            currentPitch += (targetPitch - currentPitch) * glideCoef;
            const float l = lfo[s];
            const float fe = filterEnv.advance();
            const float ae = ampEnv.advance();
            float ramp[18];
            for (int i = 0; i < 18; ++i)
                ramp[i] = ramps[i].current += ramps[i].step;

            // Without keyboard tracking B sits at pitch 60 and its frequency setting reaches 2.25
            // times as far: 12 gives 87. Drift, detune, tuning and bend still apply through P.
            float pitchB = p.oscBFine * 0.01f + p.oscBFreq * (p.oscBKbd ? 1.0f : 2.25f) + (p.oscBKbd ? currentPitch : 60.0f) + P;
            if (p.wmFreqB)
                pitchB += 7.0f * l;
            oscB.inc = increment (pitchB, p.oscBLo ? 1.0f / 256.0f : 1.0f);
            // B must tick before A, which needs this sample's output for poly-mod and its wrap for
            // sync.
            const float b =
                oscB.tick (ramp[9] + ramp[14] + (p.wmPWB ? 0.45f * l : 0.0f), p.oscBSaw, p.oscBPulse, p.oscBTri, false, 0);

            const float pm = ramp[10] * fe + ramp[11] * b * 0.5f;
            polyModSum += pm;
            polyModCount += 1;

            float pitchA = currentPitch + p.oscAFreq + P;
            if (p.wmFreqA)
                pitchA += 7.0f * l;
            if (p.pmToFreqA)
                pitchA += 48.0f * pm;
            oscA.inc = increment (pitchA, 1.0f);
            float pwA = ramp[8] + ramp[14];
            if (p.wmPWA)
                pwA += 0.45f * l;
            if (p.pmToPWA)
                pwA += 0.45f * pm;
            const float a = oscA.tick (pwA, p.oscASaw, p.oscAPulse, false, p.oscASync && oscB.wrapped, oscB.wrapFrac);

            // Drawn even when the noise level is zero, so the random sequence does not depend on
            // the mix.
            const float n = (2.0f * random.nextFloat() - 1.0f) * noiseGain;
            const float x = (ramp[2] * n + (audibleB ? ramp[1] * b : 0.0f) + (audibleA ? ramp[0] * a : 0.0f)) * 0.323f;

            // The coefficients are retuned every sample.
            float control = ramp[3] + fe * ramp[5] * 1.1309798f + ramp[15] + (velocity - 0.35f) * ramp[6] * 1.4f +
                            (currentPitch - 36.0f) * K * 0.008490838f;
            if (p.wmFilter)
                control += 0.5f * l;
            // Sum and count restart after every sample, so this mean is the current pm itself.
            if (p.pmToFilter)
                control += 0.7f * polyModSum / (float) std::max (polyModCount, 1);
            polyModSum = 0;
            polyModCount = 0;
            const float resonance = std::clamp (ramp[4] + ramp[16], 0.0f, 1.0f);
            control = std::clamp (control, -0.05f, 1.15f);
            // Exponential in control: 0.5 gives about 207 Hz, 1 about 6214 Hz. The limit of 0.35
            // times the rate keeps the argument of the tangent below near 1.12, short of its pole
            // at pi / 2.
            const float fc = std::clamp (6.9f * std::pow (900.6f, control), 8.0f, std::min (0.35f * rate, 18000.0f));
            const float k = feedbackFor (resonance);
            const float q = fc / 430.0f;
            const float v = ramp[17] * ae * (1.0f - ramp[7] * (1.0f - velocity));
            out[s] = {x,
                      std::tan (3.14159265f * 1.018f * fc / rate),
                      k,
                      1.0f + 0.044f * k,
                      std::pow (10.0f, -(4.15f / (q * q + 1.0f) + 1.28f) / 20.0f) * outScale,
                      ramp[12] * v,
                      ramp[13] * v};
        }
        // Lands exactly on the targets, dropping the rounding error summed over the steps.
        for (auto& r : ramps)
        {
            r.current = r.target;
            r.step = 0;
        }
    }
};
} // namespace vltn::test
