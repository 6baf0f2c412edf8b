// The audio path: one host block runs the pending preset and reset requests, reads the parameters,
// renders the engine split at the MIDI events, then drive and tone and the eight modules in series
// or in parallel with click-free on/off crossfades, the FX switch crossfade, the output gain, a DC
// blocker, a non-finite guard and a soft clip, the preset fade-out, and publishes the meters.
// Everything here runs on the audio thread except prepare, release and reset, and nothing in the
// block allocates: parameters are read through pointers resolved at construction.

#include "processor/PluginProcessor.h"

#include "effects/Modules.h"

#include <cmath>

namespace pchoice
{
int voiceCount (int index)
{
    static constexpr int counts[] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 16};
    return counts[juce::jlimit (0, 9, index)];
}

int unisonCount (int index)
{
    static constexpr int counts[] = {2, 3, 4, 5, 6, 8};
    return counts[juce::jlimit (0, 5, index)];
}

float divisionQuarters (int index)
{
    static constexpr float quarters[] = {4.0f,        3.0f, 2.0f,   1.5f,        4.0f / 3.0f, 1.0f,        0.75f,
                                         2.0f / 3.0f, 0.5f, 0.375f, 1.0f / 3.0f, 0.25f,       1.0f / 6.0f, 0.125f};
    return quarters[juce::jlimit (0, 13, index)];
}
} // namespace pchoice

namespace
{
constexpr float dcPole = 0.9995f;
constexpr float clipKnee = 0.7f;
constexpr float silentPeak = 0.0001f;

float volumeToGain (float db) { return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f; }

float softClip (float y)
{
    const auto a = std::abs (y);
    if (a <= clipKnee)
        return y;
    const auto shaped = clipKnee + 0.3f * std::tanh ((a - clipKnee) / 0.3f);
    return y < 0.0f ? -shaped : shaped;
}

bool isOn (float raw) { return raw > 0.5f; }
float knob (float raw) { return raw / 10.0f; }
int truncated (float raw) { return (int) raw; }
} // namespace

VeltaneAudioProcessor::ParamRef VeltaneAudioProcessor::refFor (const juce::String& id) const
{
    ParamRef ref;
    const auto found = paramValues.find (id);
    if (found == paramValues.end() || found->second == nullptr)
        return ref;
    ref.value = found->second;
    if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (apvts.getParameter (id)))
        ref.defaultValue = p->convertFrom0to1 (p->getDefaultValue());
    return ref;
}

void VeltaneAudioProcessor::resolveParameterRefs()
{
    fxOnRef = refFor ("fxOn");
    driveRef = refFor ("drive");
    toneLowRef = refFor ("toneLow");
    toneHighRef = refFor ("toneHigh");
    fxRoutingRef = refFor ("fxRouting");
    volumeRef = refFor ("volume");
    pitchWheelRef = refFor ("pitchWheel");
    modWheelRef = refFor ("modWheel");

    static constexpr const char* suffixes[numModuleParams] = {"Model", "A", "B", "C", "D", "E", "F", "S1", "S2", "Sel", "Mix"};
    for (int m = 0; m < vltn::numModules; ++m)
        for (int k = 0; k < numModuleParams; ++k)
            moduleRefs[(size_t) m][(size_t) k] =
                refFor (vltn::modulePrefix (static_cast<vltn::ModuleId> (m)) + juce::String (suffixes[k]));

    using Refs = SynthParamRefs;
    const std::pair<ParamRef Refs::*, const char*> synthTable[] = {
        {&Refs::oscAFreq, "oscAFreq"},
        {&Refs::oscASaw, "oscASaw"},
        {&Refs::oscAPulse, "oscAPulse"},
        {&Refs::oscAPW, "oscAPW"},
        {&Refs::oscASync, "oscASync"},
        {&Refs::oscBFreq, "oscBFreq"},
        {&Refs::oscBFine, "oscBFine"},
        {&Refs::oscBSaw, "oscBSaw"},
        {&Refs::oscBTri, "oscBTri"},
        {&Refs::oscBPulse, "oscBPulse"},
        {&Refs::oscBPW, "oscBPW"},
        {&Refs::oscBLo, "oscBLo"},
        {&Refs::oscBKbd, "oscBKbd"},
        {&Refs::mixA, "mixA"},
        {&Refs::mixB, "mixB"},
        {&Refs::mixNoise, "mixNoise"},
        {&Refs::cutoff, "cutoff"},
        {&Refs::reso, "reso"},
        {&Refs::filtEnvAmt, "filtEnvAmt"},
        {&Refs::filtKbd, "filtKbd"},
        {&Refs::filtRev, "filtRev"},
        {&Refs::velFilter, "velFilter"},
        {&Refs::velAmp, "velAmp"},
        {&Refs::fAtk, "fAtk"},
        {&Refs::fDec, "fDec"},
        {&Refs::fSus, "fSus"},
        {&Refs::fRel, "fRel"},
        {&Refs::aAtk, "aAtk"},
        {&Refs::aDec, "aDec"},
        {&Refs::aSus, "aSus"},
        {&Refs::aRel, "aRel"},
        {&Refs::relOn, "relOn"},
        {&Refs::pmFiltEnv, "pmFiltEnv"},
        {&Refs::pmOscB, "pmOscB"},
        {&Refs::pmToFreqA, "pmToFreqA"},
        {&Refs::pmToPWA, "pmToPWA"},
        {&Refs::pmToFilter, "pmToFilter"},
        {&Refs::lfoRate, "lfoRate"},
        {&Refs::lfoSync, "lfoSync"},
        {&Refs::lfoDiv, "lfoDiv"},
        {&Refs::lfoAmount, "lfoAmount"},
        {&Refs::lfoSaw, "lfoSaw"},
        {&Refs::lfoTri, "lfoTri"},
        {&Refs::lfoSqr, "lfoSqr"},
        {&Refs::lfoSrcMix, "lfoSrcMix"},
        {&Refs::wmFreqA, "wmFreqA"},
        {&Refs::wmFreqB, "wmFreqB"},
        {&Refs::wmPWA, "wmPWA"},
        {&Refs::wmPWB, "wmPWB"},
        {&Refs::wmFilter, "wmFilter"},
        {&Refs::voices, "voices"},
        {&Refs::glide, "glide"},
        {&Refs::glideMode, "glideMode"},
        {&Refs::unison, "unison"},
        {&Refs::uniVoices, "uniVoices"},
        {&Refs::detune, "detune"},
        {&Refs::drift, "drift"},
        {&Refs::bendRange, "bendRange"},
        {&Refs::masterTune, "masterTune"},
    };
    for (const auto& [member, id] : synthTable)
        synthRefs.*member = refFor (id);
}

void VeltaneAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const auto size = juce::jmax (1, maximumBlockSize);
    setRateAndBufferSizeDetails (sampleRate, size);

    synth.prepare (sampleRate, size);
    setLatencySamples (synth.getLatencySamples());

    driveTone.prepare (sampleRate);
    chorus.prepare (sampleRate);
    for (int m = 0; m < vltn::numModules; ++m)
        slots[(size_t) m].prepare (sampleRate, static_cast<vltn::ModuleId> (m));

    for (auto* b : {&sumBuffer, &parallelWetBuffer, &dryBuffer, &serialWetBuffer})
    {
        b->setSize (2, size, false, false, true);
        b->clear();
    }
    weightBuffer.setSize (1, size, false, false, true);
    weightBuffer.clear();
    rampsInitialised = false;

    delay.prepare (sampleRate);
    reverb.prepare (sampleRate);

    if (synthBuffer.getNumChannels() != 2 || synthBuffer.getNumSamples() != size + 8)
        synthBuffer.setSize (2, size + 8);

    volumeGain.reset (sampleRate, 0.02);
    volumeGain.setCurrentAndTargetValue (volumeToGain (volumeRef.get()));
    preparedBlockSize = size;
}

void VeltaneAudioProcessor::releaseResources()
{
    releaseOwnedNotes();
    synth.reset();
    driveTone.reset();
    chorus.reset();
    for (auto& slot : slots)
        slot.reset();
    delay.reset();
    reverb.reset();
}

void VeltaneAudioProcessor::reset()
{
    const juce::ScopedLock lock (getCallbackLock());
    releaseOwnedNotes();
    synth.hardKill();
    synth.clearNoteTracking();
    clearEffects();
    hardResetPending.exchange (false);
    presetChanged.exchange (false);
    fadeSamplesLeft = fadeLength = 0;
}

void VeltaneAudioProcessor::clearEffects()
{
    driveTone.reset();
    chorus.reset();
    delay.reset();
    reverb.reset();
    for (auto& slot : slots)
        slot.reset();
    rampsInitialised = false;
    volumeGain.setCurrentAndTargetValue (volumeGain.getTargetValue());
    std::fill (std::begin (dcState), std::end (dcState), 0.0f);
}

void VeltaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    if (!buffer.hasBeenCleared())
        buffer.clear();

    // Before the first prepare there is nothing to render with.
    if (preparedBlockSize <= 0)
        return;

    // The framework's player does not split device blocks: a longer block runs in prepared-size pieces.
    const int total = buffer.getNumSamples();
    int offset = 0;
    do
    {
        const int n = juce::jmin (preparedBlockSize, total - offset);
        renderBlock (buffer, midi, offset, n);
        offset += n;
    } while (offset < total);
}

void VeltaneAudioProcessor::renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int offset, int n)
{
    const bool isLastPiece = offset + n >= buffer.getNumSamples();

    // 1. Pending requests.
    if (hardResetPending.exchange (false))
    {
        synth.hardKill();
        synth.clearNoteTracking();
        clearEffects();
        fadeSamplesLeft = fadeLength = 0;
        presetChanged.exchange (false);
    }
    else if (presetChanged.exchange (false) && fadeSamplesLeft == 0)
    {
        if (synth.getActiveVoiceCount() == 0 && peakLevel.load() < silentPeak)
        {
            synth.retriggerHeld();
            clearEffects();
        }
        else
        {
            fadeSamplesLeft = fadeLength = juce::jmax (1, (int) std::lround (getSampleRate() * 0.006));
        }
    }

    const bool frozen = fadeSamplesLeft > 0;
    const double sampleRate = getSampleRate();

    // 5. Tempo from the host, when it reports one.
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto hostBpm = position->getBpm())
                bpm = *hostBpm;

    if (!frozen)
        pullParameters();

    // 7. Render the engine split at the MIDI events of this piece.
    auto* L = synthBuffer.getWritePointer (0);
    auto* R = synthBuffer.getWritePointer (1);
    std::fill (L, L + n, 0.0f);
    std::fill (R, R + n, 0.0f);
    int rendered = 0;
    for (const auto metadata : midi)
    {
        const int position = metadata.samplePosition - offset;
        if (position < 0 || (position >= n && !isLastPiece))
            continue;
        const int pos = juce::jlimit (0, n, position);
        if (pos > rendered)
        {
            synth.render (L + rendered, R + rendered, pos - rendered);
            rendered = pos;
        }
        if (isChannelEvent (metadata))
            applyHostMidi (metadata.getMessage());
    }
    if (rendered < n)
        synth.render (L + rendered, R + rendered, n - rendered);

    // 8-10. The FX switch and the crossfade step.
    const bool fxOn = frozen ? fxOnCached : isOn (fxOnRef.get());
    fxOnCached = fxOn;

    if (!rampsInitialised)
    {
        fxRamp = fxOn ? 1.0f : 0.0f;
        for (int m = 0; m < vltn::numModules; ++m)
            moduleRamp[m] = moduleRefs[(size_t) m][10].get() > 0.0f ? 1.0f : 0.0f;
        rampsInitialised = true;
    }

    const float inc = 1.0f / juce::jmax (1.0f, (float) sampleRate * 0.01f);

    // 11. Dry copy, or skip the effects altogether.
    bool dryMade = false;
    bool runEffects = true;
    if (fxOn ? fxRamp < 1.0f : fxRamp > 0.0f)
    {
        dryBuffer.copyFrom (0, 0, L, n);
        dryBuffer.copyFrom (1, 0, R, n);
        dryMade = true;
    }
    else if (!fxOn)
    {
        runEffects = false;
    }

    if (runEffects)
    {
        // 12. Drive and tone.
        bool parallel = parallelCached;
        if (!frozen)
        {
            driveTone.set (driveRef.get() / 10.0f, toneLowRef.get(), toneHighRef.get());
            parallel = truncated (fxRoutingRef.get()) == 1;
            parallelCached = parallel;
        }
        driveTone.process (L, R, n);

        // 13. Parallel accumulators.
        auto* sumL = sumBuffer.getWritePointer (0);
        auto* sumR = sumBuffer.getWritePointer (1);
        auto* weight = weightBuffer.getWritePointer (0);
        int count = 0;
        bool anyRamp = false;
        if (parallel)
        {
            std::fill (sumL, sumL + n, 0.0f);
            std::fill (sumR, sumR + n, 0.0f);
            std::fill (weight, weight + n, 0.0f);
        }

        const float coef = 1.0f - std::exp (-(float) n / (0.02f * (float) sampleRate));

        // 14. The modules in rack order.
        for (int m = 0; m < vltn::numModules; ++m)
        {
            auto& slot = slots[(size_t) m];
            const auto& refs = moduleRefs[(size_t) m];
            bool active = false;
            bool ramping = false;

            if (!frozen)
            {
                const float mixRaw = refs[10].get();
                active = mixRaw > 0.0f;
                const auto models = vltn::moduleModels (static_cast<vltn::ModuleId> (m));
                if (models.count <= 0)
                    continue;
                const auto& entry = models.models[juce::jlimit (0, models.count - 1, truncated (refs[0].get()))];

                vltn::SlotParams p;
                for (int k = 0; k < 6; ++k)
                    p.knobs[k] = juce::jlimit (0.0f, 1.0f, refs[(size_t) (1 + k)].get() / 10.0f);
                p.s1 = isOn (refs[7].get());
                p.s2 = isOn (refs[8].get());
                p.sel = entry.variant >= 0 ? entry.variant : truncated (refs[9].get());
                p.mix = juce::jlimit (0.0f, 1.0f, mixRaw / 10.0f);
                p.bpm = bpm;

                const bool processing = active || moduleRamp[m] > 0.0f;
                slot.set (entry.fxType, p, processing, coef);
                moduleProcessing[m] = processing;
                if (!processing)
                    continue;
                ramping = active ? moduleRamp[m] < 1.0f : moduleRamp[m] > 0.0f;
            }
            else if (!moduleProcessing[m])
            {
                continue;
            }

            const auto advance = [&]
            {
                moduleRamp[m] = active ? juce::jmin (1.0f, moduleRamp[m] + inc) : juce::jmax (0.0f, moduleRamp[m] - inc);
                return moduleRamp[m];
            };

            if (!parallel)
            {
                if (ramping)
                {
                    auto* wetL = serialWetBuffer.getWritePointer (0);
                    auto* wetR = serialWetBuffer.getWritePointer (1);
                    std::copy (L, L + n, wetL);
                    std::copy (R, R + n, wetR);
                    slot.process (wetL, wetR, n);
                    for (int i = 0; i < n; ++i)
                    {
                        const float ramp = advance();
                        L[i] += (wetL[i] - L[i]) * ramp;
                        R[i] += (wetR[i] - R[i]) * ramp;
                    }
                }
                else
                {
                    slot.process (L, R, n);
                }
            }
            else
            {
                auto* wetL = parallelWetBuffer.getWritePointer (0);
                auto* wetR = parallelWetBuffer.getWritePointer (1);
                std::copy (L, L + n, wetL);
                std::copy (R, R + n, wetR);
                slot.process (wetL, wetR, n);
                if (ramping)
                {
                    for (int i = 0; i < n; ++i)
                    {
                        const float ramp = advance();
                        sumL[i] += ramp * wetL[i];
                        sumR[i] += ramp * wetR[i];
                        weight[i] += ramp;
                    }
                    anyRamp = true;
                }
                else
                {
                    ++count;
                    juce::FloatVectorOperations::add (sumL, wetL, n);
                    juce::FloatVectorOperations::add (sumR, wetR, n);
                }
            }
        }

        // 15. Parallel end: below a total weight of 1 the drive and tone output fills the remainder.
        if (parallel)
        {
            if (anyRamp)
            {
                for (int i = 0; i < n; ++i)
                {
                    const float t = weight[i] + (float) count;
                    const float d = juce::jmax (1.0f, t);
                    const float e = juce::jmin (1.0f, t);
                    L[i] = sumL[i] / d + L[i] * (1.0f - e);
                    R[i] = sumR[i] / d + R[i] * (1.0f - e);
                }
            }
            else if (count > 0)
            {
                for (int i = 0; i < n; ++i)
                {
                    L[i] = sumL[i] / (float) count;
                    R[i] = sumR[i] / (float) count;
                }
            }
        }
    }

    // 16. FX switch crossfade.
    if (dryMade)
    {
        const auto* dryL = dryBuffer.getReadPointer (0);
        const auto* dryR = dryBuffer.getReadPointer (1);
        for (int i = 0; i < n; ++i)
        {
            fxRamp = fxOn ? juce::jmin (1.0f, fxRamp + inc) : juce::jmax (0.0f, fxRamp - inc);
            L[i] = dryL[i] + (L[i] - dryL[i]) * fxRamp;
            R[i] = dryR[i] + (R[i] - dryR[i]) * fxRamp;
        }
    }

    // 17. Output gain target.
    if (!frozen)
        volumeGain.setTargetValue (volumeToGain (volumeRef.get()));

    // 18. Output stage.
    float peak = 0.0f;
    float& x1L = dcState[2];
    float& x1R = dcState[3];
    float& y1L = dcState[4];
    float& y1R = dcState[5];
    for (int i = 0; i < n; ++i)
    {
        const float g = volumeGain.getNextValue();
        const float inL = L[i] * g;
        const float inR = R[i] * g;
        float outL = inL - x1L + dcPole * y1L;
        float outR = inR - x1R + dcPole * y1R;
        x1L = inL;
        x1R = inR;
        y1L = outL;
        y1R = outR;

        // A bad value clears the blocker's memory with the sample, so the output recovers at once.
        if (!std::isfinite (outL))
        {
            outL = 0.0f;
            x1L = y1L = 0.0f;
        }
        if (!std::isfinite (outR))
        {
            outR = 0.0f;
            x1R = y1R = 0.0f;
        }

        L[i] = softClip (outL);
        R[i] = softClip (outR);
        peak = juce::jmax (peak, std::abs (L[i]), std::abs (R[i]));
    }
    dcState[0] = y1L;
    dcState[1] = y1R;

    // 19. Preset fade-out; held notes re-trigger when it ends.
    if (fadeSamplesLeft > 0)
    {
        const float len = (float) juce::jmax (1, fadeLength);
        for (int i = 0; i < n; ++i)
        {
            const float gain = i < fadeSamplesLeft ? (float) (fadeSamplesLeft - i) / len : 0.0f;
            L[i] *= gain;
            R[i] *= gain;
        }
        if (n > 0)
        {
            fadeSamplesLeft = juce::jmax (0, fadeSamplesLeft - n);
            if (fadeSamplesLeft == 0)
            {
                synth.retriggerHeld();
                clearEffects();
            }
        }
    }

    // 20. Copy out.
    if (buffer.getNumChannels() > 0 && n > 0)
        buffer.copyFrom (0, offset, L, n);
    if (buffer.getNumChannels() > 1 && n > 0)
        buffer.copyFrom (1, offset, R, n);

    // 21. Publish.
    peakLevel.exchange (peak);
    activeVoices.exchange (synth.getActiveVoiceCount());
    std::uint64_t low = 0, high = 0;
    synth.getSoundingNotes (low, high);
    soundingNotes[0].exchange (low);
    soundingNotes[1].exchange (high);
}

void VeltaneAudioProcessor::applyWheels()
{
    synth.pitchBend = juce::jlimit (-1.0f, 1.0f, midiPitchBend + pitchWheelRef.get());
    synth.modWheel = juce::jlimit (0.0f, 1.0f, midiModWheel + modWheelRef.get());
}

void VeltaneAudioProcessor::pullParameters()
{
    applyWheels();

    const auto& r = synthRefs;
    auto& p = synth.params;
    p.oscAFreq = r.oscAFreq.get();
    p.oscBFreq = r.oscBFreq.get();
    p.oscBFine = r.oscBFine.get();
    p.oscASaw = isOn (r.oscASaw.get());
    p.oscAPulse = isOn (r.oscAPulse.get());
    p.oscASync = isOn (r.oscASync.get());
    p.oscBSaw = isOn (r.oscBSaw.get());
    p.oscBTri = isOn (r.oscBTri.get());
    p.oscBPulse = isOn (r.oscBPulse.get());
    p.oscBLo = isOn (r.oscBLo.get());
    p.oscBKbd = isOn (r.oscBKbd.get());
    p.oscAPW = 0.02f + 0.98f * knob (r.oscAPW.get());
    p.oscBPW = 0.02f + 0.98f * knob (r.oscBPW.get());
    p.mixA = knob (r.mixA.get());
    p.mixB = knob (r.mixB.get());
    p.mixNoise = knob (r.mixNoise.get());
    p.cutoff = knob (r.cutoff.get());
    p.reso = knob (r.reso.get());
    p.filtEnvAmt = knob (r.filtEnvAmt.get());
    p.filtKbd = truncated (r.filtKbd.get());
    p.filtRev = truncated (r.filtRev.get());
    p.velFilter = knob (r.velFilter.get());
    p.velAmp = knob (r.velAmp.get());
    p.fAtk = knob (r.fAtk.get());
    p.fDec = knob (r.fDec.get());
    p.fSus = knob (r.fSus.get());
    p.fRel = knob (r.fRel.get());
    p.aAtk = knob (r.aAtk.get());
    p.aDec = knob (r.aDec.get());
    p.aSus = knob (r.aSus.get());
    p.aRel = knob (r.aRel.get());
    p.relOn = isOn (r.relOn.get());
    p.pmFiltEnv = knob (r.pmFiltEnv.get());
    p.pmOscB = knob (r.pmOscB.get());
    p.pmToFreqA = isOn (r.pmToFreqA.get());
    p.pmToPWA = isOn (r.pmToPWA.get());
    p.pmToFilter = isOn (r.pmToFilter.get());
    p.wmFreqA = isOn (r.wmFreqA.get());
    p.wmFreqB = isOn (r.wmFreqB.get());
    p.wmPWA = isOn (r.wmPWA.get());
    p.wmPWB = isOn (r.wmPWB.get());
    p.wmFilter = isOn (r.wmFilter.get());
    // With no wheel routing at all, the modulation wheel reaches both oscillator frequencies.
    if (!(p.wmFreqA || p.wmFreqB || p.wmPWA || p.wmPWB || p.wmFilter))
        p.wmFreqA = p.wmFreqB = true;
    p.sustain = synth.isSustainDown();

    const float glideKnob = knob (r.glide.get());
    p.glide = 2.0f * glideKnob * glideKnob;
    const int glideMode = truncated (r.glideMode.get());
    p.glideMode = (glideMode == 0 && p.glide > 0.0f) ? 1 : glideMode;
    p.detune = knob (r.detune.get());
    p.drift = knob (r.drift.get());
    p.masterTune = r.masterTune.get();
    p.bendRange = r.bendRange.get();

    synth.setVoiceCount (pchoice::voiceCount (truncated (r.voices.get())));
    synth.setUnison (isOn (r.unison.get()), pchoice::unisonCount (truncated (r.uniVoices.get())));

    float rate = std::exp (7.0f * juce::jlimit (0.0f, 1.0f, knob (r.lfoRate.get()))) * 0.02738f - 0.01238f;
    if (isOn (r.lfoSync.get()))
    {
        const float quarters = juce::jmax (0.01f, pchoice::divisionQuarters (truncated (r.lfoDiv.get())));
        rate = (float) (bpm / 60.0) / quarters;
    }
    synth.setLfo (rate, isOn (r.lfoSaw.get()), isOn (r.lfoTri.get()), isOn (r.lfoSqr.get()), knob (r.lfoSrcMix.get()),
                  knob (r.lfoAmount.get()));
}

void VeltaneAudioProcessor::applyHostMidi (const juce::MidiMessage& message)
{
    const int source = juce::jlimit (1, 16, message.getChannel() > 0 ? message.getChannel() : 1);

    // Note numbers and data bytes are masked before they index anything.
    if (message.isNoteOn())
    {
        synth.noteOn (message.getNoteNumber() & 0x7f, (float) (message.getVelocity() & 0x7f) / 127.0f, source);
    }
    else if (message.isNoteOff())
    {
        synth.noteOff (message.getNoteNumber() & 0x7f, source, true);
    }
    else if (message.isPitchWheel())
    {
        midiPitchBend = (float) ((message.getPitchWheelValue() & 0x3fff) - 8192) / 8192.0f;
        applyWheels();
    }
    else if (message.isController())
    {
        const int controller = message.getControllerNumber() & 0x7f;
        const int value = message.getControllerValue() & 0x7f;
        switch (controller)
        {
            case 64:
                synth.setSustainPedal (value >= 64);
                break;
            case 123:
                synth.allNotesOff (true);
                break;
            case 120:
                synth.hardKill();
                break;
            case 121:
                synth.setSustainPedal (false);
                midiPitchBend = midiModWheel = 0.0f;
                applyWheels();
                break;
            case 1:
                midiModWheel = (float) value / 127.0f;
                applyWheels();
                break;
            default:
                break;
        }
    }
}

void VeltaneAudioProcessor::applyUiMidi (int status, int data1, int data2)
{
    const int type = status & 0xF0;
    const int note = juce::jlimit (0, 127, data1);

    if (type == 0x90 && data2 > 0)
        synth.noteOn (note, (float) data2 / 127.0f, 0);
    else if (type == 0x80 || type == 0x90)
        synth.noteOff (note, 0, false);
    else if (type == 0xE0)
    {
        midiPitchBend = (float) ((data2 * 128 + data1) - 8192) / 8192.0f;
        applyWheels();
    }
    else if (type == 0xB0 && data1 == 1)
    {
        midiModWheel = (float) data2 / 127.0f;
        applyWheels();
    }
    else if (type == 0xB0 && data1 == 123)
        synth.allNotesOff (true);
    else if (type == 0xB0 && data1 == 120)
        synth.allNotesOff (false);
}
