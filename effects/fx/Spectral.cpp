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
    // Every slot holds a spectral, so clearing idle ones on each preset change would be waste.
    if (!isClear)
    {
        for (Channel& ch : channels)
        {
            ch.input.fill (0.0f);
            ch.accumulator.fill (0.0f);
            ch.smoothed.fill (0.0f);
            ch.frozenMagnitudes.fill (0.0f);
        }
        isClear = true;
    }
    for (Channel& ch : channels)
        ch.frozen = false;
    position = 0;
    hopCounter = 0;
    angle = 0.0f;
}

void Spectral::set (const SlotParams& p)
{
    const float newCentre = clampUnit (p.knobs[0]), newMotion = clampUnit (p.knobs[1]), newTilt = clampUnit (p.knobs[3]);
    const float newWidth = std::max (clampUnit (p.knobs[4]), 0.02f), newResonance = clampUnit (p.knobs[5]);
    const int newMode = std::clamp (p.sel, 0, 2);
    gainsChanged = gainsChanged || newCentre != centre || newMotion != motion || newTilt != tilt || newWidth != width ||
                   newResonance != resonance || newMode != mode || p.s2 != invert;
    centre = newCentre;
    motion = newMotion;
    blur = std::clamp (0.995f * clampUnit (p.knobs[2]), 0.0f, 0.995f);
    tilt = newTilt;
    width = newWidth;
    resonance = newResonance;
    freeze = p.s1;
    invert = p.s2;
    mode = newMode;
    mix = clampUnit (p.mix);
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

float Spectral::binScale (Channel& ch, int k, float m) noexcept
{
    const auto b = (size_t) k;
    float o = m;
    if (blur > 0.0f)
    {
        ch.smoothed[b] += (1.0f - blur) * (m - ch.smoothed[b]);
        o = ch.smoothed[b];
    }
    if (freeze)
    {
        if (ch.frozen)
            o = ch.frozenMagnitudes[b];
        else
            ch.frozenMagnitudes[b] = o;
    }
    // The bin keeps its phase and takes the magnitude o u.
    return m > 1e-9f ? o * gains[b] / m : 0.0f;
}

void Spectral::processFrames()
{
    using Complex = juce::dsp::Complex<float>;
    Channel& l = channels[0];
    Channel& r = channels[1];
    for (int i = 0; i < frameSize; ++i) // oldest sample first
    {
        const auto at = (size_t) ((position + i) & ringMask);
        frame[(size_t) i] = Complex (l.input[at] * window[(size_t) i], r.input[at] * window[(size_t) i]);
    }

    fft.perform (frame.data(), spectrum.data(), false);

    // Z = A + iB with A, B the spectra of the two real frames: A[k] = (Z[k] + conj Z[N-k]) / 2 and
    // B[k] = (Z[k] - conj Z[N-k]) / 2i. The rejoined spectrum goes back into `frame`.
    Complex* z = spectrum.data();
    Complex* w = frame.data();
    for (int k = 0; k < numBins; ++k)
    {
        const Complex zk = z[k], zn = std::conj (z[(frameSize - k) & ringMask]);
        const Complex sum = 0.5f * (zk + zn), difference = 0.5f * (zk - zn);
        Complex a = sum;
        Complex b (difference.imag(), -difference.real());
        a *= binScale (l, k, std::sqrt (a.real() * a.real() + a.imag() * a.imag()));
        b *= binScale (r, k, std::sqrt (b.real() * b.real() + b.imag() * b.imag()));
        w[k] = Complex (a.real() - b.imag(), a.imag() + b.real());
        if (k > 0 && k < numBins - 1)
            w[frameSize - k] = Complex (a.real() + b.imag(), b.real() - a.imag());
    }
    l.frozen = freeze;
    r.frozen = freeze;

    fft.perform (frame.data(), spectrum.data(), true);

    for (int i = 0; i < frameSize; ++i)
    {
        const auto at = (size_t) ((position + i) & ringMask);
        l.accumulator[at] += z[i].real() * synthesis[(size_t) i];
        r.accumulator[at] += z[i].imag() * synthesis[(size_t) i];
    }
}

void Spectral::process (float* left, float* right, int n)
{
    if (n < 1 || isBypassed (mix))
        return;
    isClear = false;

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
            if (gainsChanged || (mode == 0 && motion > 0.0f))
                computeGains();
            gainsChanged = false;
            processFrames();
            angle += angleStep;
            if (angle > (float) twoPi)
                angle -= (float) twoPi;
        }
    }
}
} // namespace vltn
