#include "Synth.h"

#include "Simd.h"
#include "VoiceWide.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
constexpr int numLaneBuffers = 8;
constexpr float bankTolerance = 0.003f;

int clampNote (int note) { return std::clamp (note, 0, Synth::numNotes - 1); }
int clampSource (int source) { return std::clamp (source, 0, Synth::numSources - 1); }
bool sounds (const Voice& v) { return !v.isIdle(); }
} // namespace

Synth::Synth()
{
    for (auto& e : monoStack)
        e = {0, 1.0f, 0};
}

void Synth::prepare (double newSampleRate, int newMaxBlock)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0; // a device that reports no rate
    if (sampleRate < 88000.0)
        factor = Decimator::factorOverride >= 1 ? Decimator::factorOverride : 4;
    else if (sampleRate < 176000.0)
        factor = 2;
    else
        factor = 1;

    internalRate = factor * sampleRate;
    maxBlock = std::max (newMaxBlock, 1);

    for (auto& d : decimators)
        d.setFactor (factor);
    for (int v = 0; v < numVoices; ++v)
        voices[v].prepare (internalRate, v, factor);
    lfo.prepare (internalRate);

    laneCapacity = factor * maxBlock + 8;
    mixBuffer.setSize (2, laneCapacity);
    lfoBuffer.setSize (1, laneCapacity);

    // One allocation for the eight lane buffers; laneCapacity x 4 floats keeps every bank's
    // stretch on a 16-byte boundary once the base is aligned.
    const auto perBuffer = static_cast<size_t> (numVoices) * static_cast<size_t> (laneCapacity);
    laneStorage.calloc (perBuffer * numLaneBuffers + 4);
    auto base = reinterpret_cast<std::uintptr_t> (laneStorage.get());
    auto* aligned = reinterpret_cast<float*> ((base + 15) & ~static_cast<std::uintptr_t> (15));
    float** buffers[numLaneBuffers] = {&laneIn, &laneG, &laneK, &laneInGain, &laneOutGain, &laneOut, &gainL, &gainR};
    for (int i = 0; i < numLaneBuffers; ++i)
        *buffers[i] = aligned + static_cast<size_t> (i) * perBuffer;

    reset();
}

void Synth::reset()
{
    for (auto& v : voices)
        v.reset();
    for (auto& b : banks)
        b.reset();
    for (auto& d : decimators)
        d.reset();
    clearNoteTracking();
    lfo.reset();
    sustain = false;
}

int Synth::getLatencySamples() const
{
    if (factor == 1)
        return 1;
    return ((decimators[0].getTapCount() - 1) / 2 + 1 + factor / 2) / factor;
}

void Synth::setLfo (float rateHz, bool saw, bool tri, bool square, float srcMix, float amount)
{
    lfo.set (rateHz, saw, tri, square, srcMix, amount);
}

void Synth::fillLfo (int count) { lfo.fill (lfoBuffer.getWritePointer (0), count, modWheel); }

LaneWriter Synth::writerFor (int v) const
{
    const auto bankOffset = static_cast<size_t> (4 * (v / 4)) * static_cast<size_t> (laneCapacity);
    const auto voiceOffset = static_cast<size_t> (v) * static_cast<size_t> (laneCapacity);
    LaneWriter w;
    w.in = laneIn + bankOffset;
    w.g = laneG + bankOffset;
    w.k = laneK + bankOffset;
    w.inGain = laneInGain + bankOffset;
    w.outGain = laneOutGain + bankOffset;
    w.gainL = gainL + voiceOffset;
    w.gainR = gainR + voiceOffset;
    w.lane = v % 4;
    return w;
}

void Synth::render (float* outL, float* outR, int n)
{
    juce::ScopedNoDenormals noDenormals;
    if (n <= 0)
        return;

    if (laneCapacity == 0) // not prepared: nothing can sound
    {
        std::fill (outL, outL + n, 0.0f);
        std::fill (outR, outR + n, 0.0f);
        return;
    }

    // The buffers hold maxBlock host samples; a device may hand over more than it announced.
    while (n > 0)
    {
        const int stretch = std::min (n, maxBlock);
        renderStretch (outL, outR, stretch);
        outL += stretch;
        outR += stretch;
        n -= stretch;
    }
}

void Synth::renderStretch (float* outL, float* outR, int n)
{
    const int count = factor * n;
    float* mixL = mixBuffer.getWritePointer (0);
    float* mixR = mixBuffer.getWritePointer (1);
    std::fill (mixL, mixL + count, 0.0f);
    std::fill (mixR, mixR + count, 0.0f);

    fillLfo (count);
    const float* lfoSamples = lfoBuffer.getReadPointer (0);
    const auto dt = static_cast<float> (n / sampleRate);

    for (auto& v : voices)
        if (sounds (v))
            v.updateBlock (params, dt);

    const bool lanePath = Voice::lockstep && laneCapacity >= count;
    const float bend = pitchBend * params.bendRange;
    const float spread = std::min (1.6f * params.detune, 1.0f) * 0.8f;
    bool active[numVoices] = {};
    int bankMask[numVoices / 4] = {}; // a bank's lanes to mix, with their gains interleaved

    // Unison positions follow the slot index, so a slot keeps its place in the stereo field.
    float detunes[numVoices], gainsL[numVoices], gainsR[numVoices];
    for (int v = 0; v < numVoices; ++v)
    {
        float position = 0.0f;
        if (unison && unisonCount >= 2)
            position = static_cast<float> (v % unisonCount) / static_cast<float> (unisonCount - 1) * 2.0f - 1.0f;
        const float pan = position * spread;
        detunes[v] = position * params.detune * 25.0f;
        gainsL[v] = std::sqrt (1.0f - pan);
        gainsR[v] = std::sqrt (1.0f + pan);
    }

    // A bank's writers with its gains interleaved; voices starting afresh get clean filter lanes.
    const auto bankWriters = [&] (int first, LaneWriter* writers)
    {
        const auto bankOffset = static_cast<size_t> (first) * static_cast<size_t> (laneCapacity);
        for (int i = 0; i < 4; ++i)
        {
            Voice& voice = voices[first + i];
            writers[i] = writerFor (first + i);
            writers[i].gainL = gainL + bankOffset + i;
            writers[i].gainR = gainR + bankOffset + i;
            writers[i].gainStride = 4;
            if (voice.fresh && (sounds (voice) || voice.pending))
            {
                banks[first / 4].clearLane (i);
                voice.fresh = false;
            }
        }
    };
    // After a bank's lanes: the voices renderBank could not take render alone into their lanes.
    const auto bankRest = [&] (int first, int lanes, const LaneWriter* writers)
    {
        int mixed = lanes;
        for (int i = 0; i < 4; ++i)
        {
            Voice& voice = voices[first + i];
            if ((lanes >> i) & 1)
                active[first + i] = true;
            else if (sounds (voice) || voice.pending)
                active[first + i] = voice.renderPre (params, count, lfoSamples, bend, detunes[first + i], gainsL[first + i],
                                                     gainsR[first + i], writers[i]);
            if (active[first + i])
                mixed |= 1 << i;
        }
        bankMask[first / 4] = mixed;
    };
    const auto lanesOf = [&] (int first)
    {
        Voice* bank[4] = {&voices[first], &voices[first + 1], &voices[first + 2], &voices[first + 3]};
        return Voice::bankLanes (bank);
    };
    const auto worthABank = [] (int lanes) { return (lanes & (lanes - 1)) != 0; }; // two voices or more
#if VLTN_HAVE_AVX2
    const bool pairBanks = simd::width >= simd::Width::avx2;
#endif
#if VLTN_HAVE_AVX512
    const bool quadBanks = simd::width >= simd::Width::avx512;
#endif

    // numBanks neighbouring banks through one lane path, then the voices it could not take.
    using LanePath = void (*) (Voice* const*, int, const SynthParams&, int, const float*, float, const float*, const float*,
                               const float*, const LaneWriter*);
    const auto renderGroup = [&] (int first, int numBanks, const int* lanes, LanePath path)
    {
        Voice* group[16];
        LaneWriter writers[16];
        int mask = 0;
        for (int b = 0; b < numBanks; ++b)
        {
            bankWriters (first + 4 * b, writers + 4 * b);
            mask |= lanes[b] << (4 * b);
        }
        for (int i = 0; i < 4 * numBanks; ++i)
            group[i] = &voices[first + i];
        path (group, mask, params, count, lfoSamples, bend, detunes + first, gainsL + first, gainsR + first, writers);
        for (int b = 0; b < numBanks; ++b)
            bankRest (first + 4 * b, lanes[b], writers + 4 * b);
    };

    for (int v = 0; v < numVoices; ++v)
    {
        auto& voice = voices[v];
        if (lanePath && !scalarVoices && v % 4 == 0)
        {
            int lanes[4] = {lanesOf (v), 0, 0, 0};
            if (worthABank (lanes[0]))
            {
#if VLTN_HAVE_AVX512
                // Four neighbouring banks worth rendering go through the sixteen-lane path together.
                if (quadBanks && v % 16 == 0)
                {
                    for (int b = 1; b < 4; ++b)
                        lanes[b] = lanesOf (v + 4 * b);
                    if (worthABank (lanes[1]) && worthABank (lanes[2]) && worthABank (lanes[3]))
                    {
                        renderGroup (v, 4, lanes, wide::renderBankQuadAvx512);
                        v += 15;
                        continue;
                    }
                }
#endif
#if VLTN_HAVE_AVX2
                // Two neighbouring banks worth rendering go through the eight-lane path together.
                if (pairBanks && v % 8 == 0)
                {
                    lanes[1] = lanesOf (v + 4);
                    if (worthABank (lanes[1]))
                    {
                        renderGroup (v, 2, lanes, wide::renderBankPairAvx2);
                        v += 7;
                        continue;
                    }
                }
#endif
                renderGroup (v, 1, lanes, Voice::renderBank);
                v += 3;
                continue;
            }
        }

        if (!sounds (voice) && !voice.pending)
            continue;

        if (lanePath)
        {
            if (voice.fresh)
            {
                banks[v / 4].clearLane (v % 4);
                voice.fresh = false;
            }
            active[v] = voice.renderPre (params, count, lfoSamples, bend, detunes[v], gainsL[v], gainsR[v], writerFor (v));
        }
        else
        {
            voice.render (params, mixL, mixR, count, lfoSamples, bend, detunes[v], gainsL[v], gainsR[v]);
        }
    }

    if (lanePath)
    {
        bool rev3 = false;
        float drive = 1.9f;
        for (int v = 0; v < numVoices; ++v)
        {
            if (active[v])
            {
                rev3 = voices[v].filter.rev3;
                drive = voices[v].filter.drive;
                break;
            }
        }

        LadderBank* bankList[numVoices / 4];
        LadderBank::Block blocks[numVoices / 4];
        int numActive = 0;
        for (int b = 0; b < numVoices / 4; ++b)
        {
            if (!(active[4 * b] || active[4 * b + 1] || active[4 * b + 2] || active[4 * b + 3]))
                continue;
            const auto offset = static_cast<size_t> (4 * b) * static_cast<size_t> (laneCapacity);
            auto& block = blocks[numActive];
            block.in = laneIn + offset;
            block.g = laneG + offset;
            block.k = laneK + offset;
            block.inGain = laneInGain + offset;
            block.outGain = laneOutGain + offset;
            block.out = laneOut + offset;
            block.active = active + 4 * b;
            bankList[numActive++] = banks + b;
        }

        LadderBank::processAll (bankList, blocks, numActive, count, rev3, drive, bankTolerance);

        // Voice order, as every sample of the mix is a sum in that order.
        for (int v = 0; v < numVoices; ++v)
        {
            const auto bankOffset = static_cast<size_t> (4 * (v / 4)) * static_cast<size_t> (laneCapacity);
            if (bankMask[v / 4] != 0)
            {
                Voice::renderBankPost (mixL, mixR, count, laneOut + bankOffset, gainL + bankOffset, gainR + bankOffset,
                                       bankMask[v / 4]);
                v += 3;
                continue;
            }
            if (!active[v])
                continue;
            const auto w = writerFor (v);
            voices[v].renderPost (mixL, mixR, count, laneOut + bankOffset, w.gainL, w.gainR, w.lane);
        }
    }

    decimators[0].process (mixL, outL, n);
    decimators[1].process (mixR, outR, n);
}

int Synth::getActiveVoiceCount() const
{
    int n = 0;
    for (const auto& v : voices)
        if (sounds (v))
            ++n;
    return n;
}

void Synth::getSoundingNotes (std::uint64_t& low, std::uint64_t& high) const
{
    low = 0;
    high = 0;
    for (const auto& v : voices)
    {
        if (!sounds (v) || v.note < 0 || v.note > 127)
            continue;
        if (v.note < 64)
            low |= std::uint64_t (1) << v.note;
        else
            high |= std::uint64_t (1) << (v.note - 64);
    }
}

int Synth::getHeldVoiceCount() const
{
    int n = 0;
    for (const auto& v : voices)
        if (v.pending || (sounds (v) && !v.released))
            ++n;
    return n;
}

juce::String Synth::describeHeldVoices() const
{
    juce::String text;
    for (const auto& v : voices)
    {
        if (!(v.pending || (sounds (v) && !v.released)))
            continue;
        const int n = v.pending ? v.pendingNote : v.note;
        text << (v.pending ? "pending n=" : "note n=") << n << " src=" << v.source
             << " count=" << (int) noteCount[clampSource (v.source)][clampNote (n)] << " rel=" << (v.released ? 1 : 0) << "; ";
    }
    return text;
}

void Synth::setVoiceCount (int n) { voiceCount = std::clamp (n, 1, 16); }

void Synth::setUnison (bool on, int n)
{
    unison = on;
    unisonCount = std::clamp (n, 1, 8);
}

int Synth::voicePool() const { return std::clamp (voiceCount * (unison ? unisonCount : 1), 1, numVoices); }

int Synth::findFreeVoice() const
{
    const int pool = voicePool();
    for (int i = 0; i < pool; ++i)
        if (voices[i].isIdle() && !voices[i].pending)
            return i;

    // Oldest first; a later slot replaces the best only when strictly older.
    const auto oldest = [this, pool] (bool releasedOnly)
    {
        int best = -1;
        for (int i = 0; i < pool; ++i)
        {
            const auto& v = voices[i];
            if (v.pending || (releasedOnly && !v.released))
                continue;
            if (best < 0 || v.age < voices[best].age)
                best = i;
        }
        return best;
    };

    const int released = oldest (true);
    return released >= 0 ? released : oldest (false);
}

int Synth::oldestVoiceFor (int note, int source) const
{
    int best = -1;
    for (int i = 0; i < numVoices; ++i)
    {
        const auto& v = voices[i];
        if (!sounds (v) || v.released || v.pending || v.note != note || v.source != source)
            continue;
        if (best < 0 || v.age < voices[best].age)
            best = i;
    }
    return best;
}

void Synth::noteOn (int note, float velocity, int source)
{
    note = clampNote (note);
    source = clampSource (source);
    const bool alreadyHeld = noteCount[source][note] != 0;
    if (noteCount[source][note] != 65535)
        ++noteCount[source][note];
    noteVelocity[source][note] = velocity;
    startNote (note, velocity, source, alreadyHeld);
}

void Synth::startNote (int note, float velocity, int source, bool alreadyHeld)
{
    note = clampNote (note);
    source = clampSource (source);

    if (isMono())
    {
        if (monoDepth == monoStackSize)
            return;
        monoStack[monoDepth++] = {note, velocity, source};

        auto& v = voices[0];
        v.legatoNoRetrigger = params.glideMode == 2;
        if (v.isIdle() || v.released)
            v.start (note, velocity, -1.0f, false);
        else
            v.start (note, velocity, v.currentPitch, true);
        v.source = source;
        v.age = ageCounter++;
        lastNote = note;
        return;
    }

    float glideFrom = -1.0f;
    if (params.glideMode != 0 && params.glide > 0.0f && lastNote >= 0 && lastNote != note)
        glideFrom = static_cast<float> (lastNote);

    // A key struck again while only the pedal holds its voice re-uses that one voice.
    if (sustain && !alreadyHeld)
    {
        const int held = oldestVoiceFor (note, source);
        if (held >= 0)
        {
            auto& v = voices[held];
            v.steal (note, velocity, glideFrom, source);
            v.age = ageCounter;
            v.group = ageCounter + 1;
            ageCounter += 2;
            lastNote = note;
            return;
        }
    }

    const std::uint32_t group = ageCounter++;
    const int numPerNote = unison ? unisonCount : 1;
    for (int i = 0; i < numPerNote; ++i)
    {
        const int slot = findFreeVoice();
        if (slot < 0)
            return;
        auto& v = voices[slot];
        v.steal (note, velocity, glideFrom, source);
        v.age = ageCounter++;
        v.group = group;
    }
    lastNote = note;
}

void Synth::releaseGroup (std::uint32_t group, bool honourSustain, bool keepForPedal, bool skipPending)
{
    for (auto& v : voices)
    {
        if (v.group != group)
            continue;
        if (v.pending && !v.pendingReleased)
        {
            v.pendingReleased = true;
            v.pendingHonourSustain = honourSustain;
        }
        else if (sounds (v) && !v.released && !(skipPending && v.pending) && !keepForPedal)
        {
            v.stop (true);
        }
    }
}

void Synth::removeMonoEntry (int note, int source)
{
    for (int i = monoDepth - 1; i >= 0; --i)
    {
        if (monoStack[i].note == note && monoStack[i].source == source)
        {
            for (int j = i; j < monoDepth - 1; ++j)
                monoStack[j] = monoStack[j + 1];
            --monoDepth;
            return;
        }
    }
}

void Synth::monoFollowTop()
{
    auto& v = voices[0];
    if (monoDepth == 0)
    {
        v.stop (true);
        return;
    }
    // Back to the newest key still held, without retriggering.
    const auto& top = monoStack[monoDepth - 1];
    v.legatoNoRetrigger = true;
    v.start (top.note, top.velocity, v.currentPitch, true);
    v.source = top.source;
    v.legatoNoRetrigger = params.glideMode == 2;
}

void Synth::noteOff (int note, int source, bool honourSustain)
{
    note = clampNote (note);
    source = clampSource (source);
    if (noteCount[source][note] == 0)
        return;
    --noteCount[source][note];

    const bool pedalHolds = honourSustain && sustain;

    for (auto& v : voices)
    {
        if (v.pending && !v.pendingReleased && v.pendingNote == note && v.pendingSource == source)
        {
            releaseGroup (v.group, honourSustain, pedalHolds, true);
            return;
        }
    }

    if (isMono())
    {
        // The key leaves the stack even while the pedal holds the voice, so a key let go never
        // sounds again and the stack cannot fill up with released keys.
        removeMonoEntry (note, source);
        if (!pedalHolds)
            monoFollowTop();
        return;
    }

    if (pedalHolds)
        return;

    const int oldest = oldestVoiceFor (note, source);
    if (oldest >= 0)
        releaseGroup (voices[oldest].group, honourSustain, false, false);
}

void Synth::setSustainPedal (bool down)
{
    sustain = down;
    params.sustain = down;
    if (down)
        return;

    for (int i = 0; i < numVoices; ++i)
    {
        auto& v = voices[i];
        if (v.pending)
        {
            if (v.pendingReleased || v.pendingNote < 0 || v.pendingNote > 127)
                continue;
            bool held = false;
            for (int s = 0; s < numSources; ++s)
                held = held || noteCount[s][v.pendingNote] != 0;
            if (!held)
            {
                v.pendingReleased = true;
                v.pendingHonourSustain = true;
            }
        }
        else if (sounds (v) && !v.released && noteCount[clampSource (v.source)][clampNote (v.note)] == 0)
        {
            if (i == 0 && isMono())
                monoFollowTop(); // a key still held takes over; none releases the voice
            else
                v.stop (true);
        }
    }
}

void Synth::allNotesOff (bool soft)
{
    for (auto& v : voices)
    {
        v.pending = false;
        v.pendingReleased = false;
        if (sounds (v))
            v.stop (soft);
    }
    clearNoteTracking();
}

void Synth::hardKill()
{
    for (auto& v : voices)
    {
        v.pending = false;
        v.pendingReleased = false;
        v.kill();
    }
    clearNoteTracking();
}

void Synth::clearNoteTracking()
{
    for (auto& row : noteCount)
        std::fill (std::begin (row), std::end (row), std::uint16_t (0));
    for (auto& row : noteVelocity)
        std::fill (std::begin (row), std::end (row), 1.0f);
    monoDepth = 0;
    sustain = false;
    lastNote = -1;
}

int Synth::countFreeVoices() const
{
    int n = 0;
    for (int i = 0; i < voicePool(); ++i)
        if (voices[i].isIdle() && !voices[i].pending)
            ++n;
    return n;
}

void Synth::retriggerHeld()
{
    for (auto& v : voices)
    {
        v.pending = false;
        v.pendingReleased = false;
        v.kill();
    }
    for (auto& b : banks)
        b.reset();
    for (auto& d : decimators)
        d.reset();
    monoDepth = 0;

    // One voice group per held note, and only while free voices remain: re-triggering must not
    // steal the voices it has just started. The notes start where they are, without glide.
    const int savedLastNote = lastNote;
    if (isMono())
    {
        for (int s = 0; s < numSources; ++s)
            for (int n = 0; n < numNotes && monoDepth < monoStackSize; ++n)
                if (noteCount[s][n] != 0)
                    monoStack[monoDepth++] = {n, noteVelocity[s][n], s};

        if (monoDepth > 0)
        {
            const auto& top = monoStack[monoDepth - 1];
            auto& v = voices[0];
            v.legatoNoRetrigger = params.glideMode == 2;
            v.start (top.note, top.velocity, -1.0f, false);
            v.source = top.source;
            v.age = ageCounter++;
        }
    }
    else
    {
        const int numPerNote = unison ? unisonCount : 1;
        for (int s = 0; s < numSources; ++s)
        {
            for (int n = 0; n < numNotes; ++n)
            {
                if (noteCount[s][n] == 0)
                    continue;
                if (countFreeVoices() < numPerNote)
                {
                    lastNote = savedLastNote;
                    return;
                }
                lastNote = -1;
                startNote (n, noteVelocity[s][n], s, false);
            }
        }
    }
    lastNote = savedLastNote;
}
} // namespace vltn
