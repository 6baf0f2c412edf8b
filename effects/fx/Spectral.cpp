#include "effects/fx/Spectral.h"

#include "effects/MixLaws.h"
#include "effects/SlotParams.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
constexpr double twoPi = 6.28318530717958647692;
constexpr int ringMask = Spectral::frameSize - 1;

// A knob outside 0..1 is held to it; one that is not a number reads as 0.
float knob (const SlotParams& p, int index)
{
    const float v = p.knobs[index];
    return v >= 0.0f ? std::min (v, 1.0f) : 0.0f;
}
} // namespace

Spectral::Spectral() : fft (fftOrder)
{
    // The periodic Hann (the symmetric one would not sum to a constant): its squares at four-fold
    // overlap add up to 3/2, hence 2/3 on the synthesis side.
    for (int i = 0; i < frameSize; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi * i / frameSize);
        window[(size_t) i] = (float) w;
        synthesis[(size_t) i] = (float) (w * 2.0 / 3.0);
    }
}

void Spectral::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void Spectral::reset()
{
    for (Channel& ch : channels)
    {
        ch.input.fill (0.0f);
        ch.accumulator.fill (0.0f);
        ch.smoothed.fill (0.0f);
        ch.frozenMagnitudes.fill (0.0f);
        ch.frozen = false;
    }
    position = 0;
    hopCounter = 0;
    angle = 0.0f;
}

void Spectral::set (const SlotParams& p)
{
    centre = knob (p, 0);
    motion = knob (p, 1);
    blur = std::clamp (0.995f * knob (p, 2), 0.0f, 0.995f);
    tilt = knob (p, 3);
    width = std::max (knob (p, 4), 0.02f);
    resonance = knob (p, 5);
    freeze = p.s1;
    invert = p.s2;
    mode = std::clamp (p.sel, 0, 2);
    mix = p.mix >= 0.0f ? std::min (p.mix, 1.0f) : 0.0f;
    // The motion LFO runs at 0.02 to 4 Hz and steps once per hop.
    angleStep = (float) (twoPi * (0.02 + 3.98 * (double) motion) * hopSize / sampleRate);
}

void Spectral::computeGains()
{
    constexpr float lastBin = (float) (numBins - 1);
    if (mode == 0)
    {
        const float lfo = motion > 0.0f ? 0.5f + 0.5f * std::sin (angle) : 0.5f;
        const float q = std::clamp ((1.0f - motion) * centre + motion * lfo, 0.0f, 1.0f);
        const float centreBin = lastBin * q * q;
        const float spread = std::max (width * (float) numBins * 0.5f, 1.0f);
        for (int k = 0; k < numBins; ++k)
        {
            const float t = ((float) k - centreBin) / spread;
            gains[(size_t) k] = std::exp (-t * t) + 2.0f * resonance * std::exp (-16.0f * t * t);
        }
    }
    else if (mode == 1)
    {
        // A straight line in dB from -(48 tilt - 24) dB at bin 0 to +(48 tilt - 24) dB at the top.
        const float slopeDb = 48.0f * tilt - 24.0f;
        for (int k = 0; k < numBins; ++k)
            gains[(size_t) k] = std::pow (10.0f, ((float) k / lastBin - 0.5f) * slopeDb * 2.0f / 20.0f);
    }
    else
    {
        const float decay = 5.8f * tilt + 0.2f;
        for (int k = 0; k < numBins; ++k)
            gains[(size_t) k] = 0.5f * resonance + std::exp (-decay * (float) k / lastBin);
    }

    if (invert)
        for (float& u : gains)
            u = std::clamp (1.0f - u, 0.0f, 4.0f);
}

void Spectral::processFrame (Channel& ch)
{
    float* x = spectrum.data();
    for (int i = 0; i < frameSize; ++i) // oldest sample first
        x[i] = ch.input[(size_t) ((position + i) & ringMask)] * window[(size_t) i];

    fft.performRealOnlyForwardTransform (x, true);

    const float keep = 1.0f - blur;
    const bool isBlurred = blur > 0.0f, isFrozen = freeze && ch.frozen;
    for (int k = 0; k < numBins; ++k)
    {
        const size_t b = (size_t) k;
        const float re = x[2 * k], im = x[2 * k + 1];
        const float m = std::sqrt (re * re + im * im);
        float o = m;
        if (isBlurred)
        {
            ch.smoothed[b] += keep * (m - ch.smoothed[b]);
            o = ch.smoothed[b];
        }
        if (isFrozen)
            o = ch.frozenMagnitudes[b];
        else if (freeze)
            ch.frozenMagnitudes[b] = o;

        // The bin keeps its phase and takes the magnitude o u.
        const float scale = m > 1e-9f ? o * gains[b] / m : 0.0f;
        x[2 * k] = re * scale;
        x[2 * k + 1] = im * scale;
    }
    ch.frozen = freeze;

    // The inverse rebuilds the upper half from the conjugates of the lower bins.
    fft.performRealOnlyInverseTransform (x);

    for (int i = 0; i < frameSize; ++i)
        ch.accumulator[(size_t) ((position + i) & ringMask)] += x[i] * synthesis[(size_t) i];
}

void Spectral::process (float* left, float* right, int n)
{
    if (n < 1 || isBypassed (mix))
        return;

    const float m = mix;
    Channel& l = channels[0];
    Channel& r = channels[1];
    int i = 0;
    while (i < n)
    {
        // Run up to the next hop in one tight loop, then transform.
        const int end = std::min (n, i + hopSize - hopCounter);
        int pos = position;
        for (int j = i; j < end; ++j)
        {
            const size_t at = (size_t) pos;
            const float xl = left[j], xr = right[j];
            l.input[at] = xl;
            r.input[at] = xr;
            const float yl = l.accumulator[at], yr = r.accumulator[at];
            l.accumulator[at] = 0.0f;
            r.accumulator[at] = 0.0f;
            left[j] = mixCrossfade (xl, yl, m);
            right[j] = mixCrossfade (xr, yr, m);
            pos = (pos + 1) & ringMask;
        }
        position = pos;
        hopCounter += end - i;
        i = end;

        if (hopCounter == hopSize)
        {
            hopCounter = 0;
            computeGains();
            processFrame (l);
            processFrame (r);
            angle += angleStep;
            if (angle > (float) twoPi)
                angle -= (float) twoPi;
        }
    }
}
} // namespace vltn
