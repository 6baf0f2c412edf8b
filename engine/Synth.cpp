#include "Synth.h"

#include "VoiceWide.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
constexpr int numLaneBuffers = 8;
constexpr int numBanks = Synth::numVoices / 4;
constexpr float bankTolerance = 0.003f;

// Adds the filtered lanes of one bank in the mask, times their interleaved gains, into the mix,
// voice after voice at every sample, so every sum is taken in slot order.
void mixBank (float* mixL, float* mixR, int count, const float* laneOut, const float* gainL, const float* gainR, int lanes)
{
    int s = 0;
    // Only a full bank takes the vector path. A partial one is summed below from sample 0, where
    // lanes outside the mask are skipped and whatever their buffers hold stays out of the mix.
    if (lanes == 15)
    {
        // Four samples at a time: the products are transposed so that each sample's four voices
        // add one after the other.
        for (; s + 4 <= count; s += 4)
        {
            const float* out = laneOut + 4 * s;
            Vec4 left[4], right[4];
            for (int j = 0; j < 4; ++j)
            {
                const Vec4 y = Vec4::load (out + 4 * j);
                left[j] = y * Vec4::load (gainL + 4 * (s + j));
                right[j] = y * Vec4::load (gainR + 4 * (s + j));
            }
            // Before this, left[j] holds sample s + j of voices 0..3; afterwards left[i] holds
            // voice i at samples s..s + 3. Adding left[0] to left[3] in turn rounds exactly as the
            // scalar loop does.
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
    }
    for (; s < count; ++s)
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
}
} // namespace

Synth::Synth()
{
    for (auto& e : monoStack)
        e = {0, 1.0f, 0};
}

void Synth::prepare (double newSampleRate, int newMaxBlock, Options newOptions)
{
    options = newOptions;
    options.width = std::min (options.width, simd::widest());   // never a kernel the processor lacks
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0; // a device that reports no rate
    if (sampleRate < 88000.0)
        factor = 4;
    else if (sampleRate < 176000.0)
        factor = 2;
    else
        factor = 1;

    internalRate = factor * sampleRate;
    maxBlock = std::max (newMaxBlock, 1);

    for (auto& d : decimators)
        d.setFactor (factor);
    for (int v = 0; v < numVoices; ++v)
        voices[v].prepare (internalRate, v);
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
    // Makes the next stretch flag every rendering voice as a restart, so a reference filter with
    // its own state starts from zero along with the banks.
    banksCleared = true;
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
    // Half the filter length plus the one sample the oscillators hold back, rounded to the nearest
    // host sample by adding factor / 2. With 97 taps and factor 4 this would be (48 + 1 + 2) / 4 =
    // 12.
    return ((decimators[0].getTapCount() - 1) / 2 + 1 + factor / 2) / factor;
}

void Synth::setLfo (float rateHz, bool saw, bool tri, bool square, float srcMix, float amount)
{
    lfo.set (rateHz, saw, tri, square, srcMix, amount);
}

void Synth::fillLfo (int count) { lfo.fill (lfoBuffer.getWritePointer (0), count, modWheel); }

LaneWriter Synth::writerFor (int bank) const
{
    // Each bank owns 4 x laneCapacity consecutive floats in every buffer, so bank 2 starts at 8 x
    // laneCapacity. The writer points into laneStorage and must not be kept across a prepare.
    const auto offset = static_cast<size_t> (4 * bank) * static_cast<size_t> (laneCapacity);
    LaneWriter w;
    w.in = laneIn + offset;
    w.g = laneG + offset;
    w.k = laneK + offset;
    w.inGain = laneInGain + offset;
    w.outGain = laneOutGain + offset;
    w.gainL = gainL + offset;
    w.gainR = gainR + offset;
    return w;
}

Synth::LaneView Synth::getLanes (int bank) const
{
    const LaneWriter w = writerFor (bank);
    return {w.in, w.g, w.k, w.inGain, w.outGain, w.gainL, w.gainR};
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
        // maxBlock is at least 1, so the loop advances. With maxBlock 512, a call for 1200 samples
        // becomes 512, 512 and 176, and the voices' block update runs once per piece.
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
        if (!v.isIdle())
            v.updateBlock (params, dt);

    // The settings every voice shares, taken from the parameters once for the block.
    const Voice::Routing routing = Voice::routingFor (params, pitchBend * params.bendRange, internalRate);
    const float spread = std::min (1.6f * params.detune, 1.0f) * 0.8f;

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

    // The voices that render in this block (they sound or wait for a note), per bank; a voice
    // starting afresh gets a clean filter lane.
    int bankLanes[numBanks] = {};
    bool active[numVoices] = {};
    lastStretch = {count, 0, 0, routing.rev3};
    for (int v = 0; v < numVoices; ++v)
    {
        Voice& voice = voices[v];
        if (voice.isIdle() && !voice.pending)
            continue;
        active[v] = true;
        bankLanes[v / 4] |= 1 << (v % 4);
        lastStretch.voices |= 1u << v;
        if (voice.fresh || banksCleared)
            lastStretch.restarted |= 1u << v;
        if (voice.fresh)
        {
            banks[v / 4].clearLane (v % 4);
            voice.fresh = false;
        }
    }
    banksCleared = false;

    // Neighbouring banks that all hold voices share the wider registers where the processor has
    // them.
    const auto renderGroup = [&] (int first, int numInGroup, void (*path) (const Voice::BankJob&))
    {
        Voice* group[16];
        LaneWriter writers[4];
        int mask = 0;
        for (int b = 0; b < numInGroup; ++b)
        {
            writers[b] = writerFor (first + b);
            mask |= bankLanes[first + b] << (4 * b);
        }
        for (int i = 0; i < 4 * numInGroup; ++i)
            group[i] = &voices[4 * first + i];
        const int at = 4 * first;
        path ({group, mask, &params, &routing, count, lfoSamples, detunes + at, gainsL + at, gainsR + at, writers});
    };
    const auto allHold = [&] (int first, int numInGroup)
    {
        for (int b = first; b < first + numInGroup; ++b)
            if (bankLanes[b] == 0)
                return false;
        return true;
    };

    for (int b = 0; b < numBanks;)
    {
#if VLTN_HAVE_AVX512
        if (options.width >= simd::Width::avx512 && b % 4 == 0 && allHold (b, 4))
        {
            renderGroup (b, 4, wide::renderBankQuadAvx512);
            b += 4;
            continue;
        }
#endif
#if VLTN_HAVE_AVX2
        if (options.width >= simd::Width::avx2 && b % 2 == 0 && allHold (b, 2))
        {
            renderGroup (b, 2, wide::renderBankPairAvx2);
            b += 2;
            continue;
        }
#endif
        if (bankLanes[b] != 0)
            renderGroup (b, 1, Voice::renderBank);
        ++b;
    }

    // Every voice that renders has set its circuit from these parameters.
    const float drive = Ladder::driveFor (routing.rev3);
    LadderBank* bankList[numBanks];
    LadderBank::Block blocks[numBanks];
    int numActive = 0;
    for (int b = 0; b < numBanks; ++b)
    {
        if (bankLanes[b] == 0)
            continue;
        const LaneWriter w = writerFor (b);
        blocks[numActive] = {w.in, w.g, w.k, w.inGain, w.outGain, laneOut + (w.in - laneIn), active + 4 * b};
        bankList[numActive++] = banks + b;
    }
    LadderBank::processAll (bankList, blocks, numActive, count, routing.rev3, drive, bankTolerance, options.width);

    for (int b = 0; b < numBanks; ++b)
    {
        if (bankLanes[b] == 0)
            continue;
        const LaneWriter w = writerFor (b);
        mixBank (mixL, mixR, count, laneOut + (w.in - laneIn), w.gainL, w.gainR, bankLanes[b]);
    }

    decimators[0].process (mixL, outL, n);
    decimators[1].process (mixR, outR, n);
}

int Synth::getActiveVoiceCount() const
{
    int n = 0;
    // Unison voices count one each; an idle slot with a note pending does not count.
    for (const auto& v : voices)
        if (!v.isIdle())
            ++n;
    return n;
}

void Synth::getSoundingNotes (std::uint64_t& low, std::uint64_t& high) const
{
    low = 0;
    high = 0;
    for (const auto& v : voices)
    {
        if (v.isIdle() || v.note < 0 || v.note > 127)
            continue;
        // Note 60 sets bit 60 of low, note 67 bit 3 of high. The one is 64 bits wide because
        // shifting an int that far is undefined.
        if (v.note < 64)
            low |= std::uint64_t (1) << v.note;
        else
            high |= std::uint64_t (1) << (v.note - 64);
    }
}
} // namespace vltn
