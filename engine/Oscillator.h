#pragma once

#include "Vec4.h"

#include <cstddef>

// A band-limited oscillator at the internal rate: saw, variable-width pulse and triangle, summed,
// with two-sample polyBLEP corrections at every discontinuity. The raw value leaves one sample
// late, so a hard-sync reset can spread its correction over the sample before the reset as well
// as the sample of it. A fixed 2460 Hz one-pole follows.
//
// Oscillator is the scalar form and the reference; OscillatorBank runs four of them, one per
// lane, with the same operations in the same order and its branches as masks.
namespace vltn
{
class Oscillator
{
public:
    /** Sets the output one-pole for the internal rate in Hz. */
    void setRate (double internalRate);

    /** Starts a note at a phase in [0, 1): clears the signal state, keeps inc and the one-pole
        coefficient. */
    void restart (float startPhase);

    /** One sample. pw: pulse width as a fraction of the period (clamped to 0.02..0.98); sync:
        reset the phase at fraction syncPos (0..1) of this sample. Returns the filtered output. */
    float tick (float pw, bool saw, bool pulse, bool tri, bool sync, float syncPos)
    {
        pw = pw >= 0.02f ? (pw <= 0.98f ? pw : 0.98f) : 0.02f; // a NaN width becomes 0.02

        phase += inc;
        wrapped = false;
        wrapFrac = 0.0f;
        if (phase >= 1.0f)
        {
            phase -= 1.0f;
            wrapped = true;
            wrapFrac = inc > 0.0f ? phase / inc : 0.0f;
        }

        float v = 0.0f;
        float jump = 0.0f;

        if (!sync)
        {
            const float w = wrapResidual (phase);
            if (saw)
                v += sawScale * (2.0f * phase - 1.0f - w);
            if (pulse)
                v += (phase < pw ? 1.0f : -1.0f) + w - edgeResidual (phase, pw);
        }
        else
        {
            const float pre = naive (phase, pw, saw, pulse);
            float q = inc * syncPos;
            if (q >= 1.0f)
                q -= 1.0f;
            phase = q;
            wrapped = false;
            jump = (naive (q, pw, saw, pulse) - pre) * 0.5f;

            // The reset itself carries the residual below; the phase did not wrap here.
            if (saw)
                v += sawScale * (2.0f * q - 1.0f);
            if (pulse)
                v += (q < pw ? 1.0f : -1.0f) - edgeResidual (q, pw);
        }

        if (tri)
        {
            const float square = (phase < 0.5f ? 1.0f : -1.0f) + wrapResidual (phase) - edgeResidual (phase, 0.5f);
            triState = triState * 0.9995f + inc * square;
            v += triState * (4.0f * 1.223f);
        }

        float out = delayed;
        if (sync)
        {
            out += blep (syncPos - 1.0f) * jump;
            v += blep (syncPos) * jump;
        }
        delayed = v;

        lpState += (out - lpState) * lpCoef;
        return lpState;
    }

    /** polyBLEP residual at t samples from a discontinuity (zero outside -1..1 and at 0). */
    static float blep (float t)
    {
        if (t > 0.0f && t < 1.0f)
            return -(t - 1.0f) * (t - 1.0f);
        if (t < 0.0f && t > -1.0f)
            return (t + 1.0f) * (t + 1.0f);
        return 0.0f;
    }

    float phase = 0.0f;    // 0..1
    float inc = 0.0f;      // phase step per sample, 0..0.45, set by the voice before each tick
    float triState = 0.0f; // leaky integrator of the square that makes the triangle
    float wrapFrac = 0.0f; // in a sample whose phase wrapped: the fraction of it since the wrap
    float lpState = 0.0f;  // output one-pole, also the output
    float lpCoef = 1.0f;
    float delayed = 0.0f; // previous raw value, with the corrections applied so far
    bool wrapped = false; // the phase wrapped in this sample

    static constexpr float sawScale = 1.579f;

private:
    float wrapResidual (float p) const
    {
        if (p < inc)
            return blep (p / inc);
        if (p > 1.0f - inc)
            return blep ((p - 1.0f) / inc);
        return 0.0f;
    }

    float edgeResidual (float p, float edge) const
    {
        const float d = p - edge;
        return (d < inc && d > -inc) ? blep (d / inc) : 0.0f;
    }

    static float naive (float p, float pw, bool saw, bool pulse)
    {
        return (saw ? sawScale * (2.0f * p - 1.0f) : 0.0f) + (pulse ? (p < pw ? 1.0f : -1.0f) : 0.0f);
    }
};

/** V::lanes oscillators as vectors (four with Vec4), lane i holding oscillator i of load() and
    store(). */
template <typename V>
class OscillatorBankOf
{
public:
    static constexpr int lanes = V::lanes;
    static constexpr auto numLanes = (size_t) V::lanes;

    /** Takes the state of V::lanes oscillators. */
    void load (Oscillator* const* oscs)
    {
        alignas (64) float t[8][numLanes];
        for (int i = 0; i < lanes; ++i)
        {
            const auto& o = *oscs[i];
            t[0][i] = o.phase;
            t[1][i] = o.inc;
            t[2][i] = o.triState;
            t[3][i] = o.wrapFrac;
            t[4][i] = o.lpState;
            t[5][i] = o.lpCoef;
            t[6][i] = o.delayed;
            t[7][i] = o.wrapped ? 1.0f : 0.0f;
        }
        phase = V::load (t[0]);
        inc = V::load (t[1]);
        triState = V::load (t[2]);
        wrapFrac = V::load (t[3]);
        lpState = V::load (t[4]);
        lpCoef = V::load (t[5]);
        delayed = V::load (t[6]);
        wrapped = V::load (t[7]) == V (1.0f);
    }

    /** Gives the state back to the oscillators of the lanes whose bit is set in mask. */
    void store (Oscillator* const* oscs, int mask = (1 << V::lanes) - 1) const
    {
        alignas (64) float t[7][numLanes];
        phase.store (t[0]);
        inc.store (t[1]);
        triState.store (t[2]);
        wrapFrac.store (t[3]);
        lpState.store (t[4]);
        delayed.store (t[5]);
        const int wrapBits = wrapped.bits();
        for (int i = 0; i < lanes; ++i)
        {
            if (!((mask >> i) & 1))
                continue;
            auto& o = *oscs[i];
            o.phase = t[0][i];
            o.inc = t[1][i];
            o.triState = t[2][i];
            o.wrapFrac = t[3][i];
            o.lpState = t[4][i];
            o.delayed = t[5][i];
            o.wrapped = (wrapBits >> i) & 1;
        }
    }

    /** Oscillator::tick for every lane. canSync: the sync branch may be taken at all; sync: the
        mask of lanes that reset at fraction syncPos of this sample. Without keepWrapFrac, wrapFrac
        is left alone: only a sync source reads it, right after its tick. */
    template <bool keepWrapFrac>
    V tick (V pw, bool saw, bool pulse, bool tri, bool canSync, V sync, V syncPos)
    {
        const V zero = V::zero(), one (1.0f), sawScale (Oscillator::sawScale);
        // max gives its second operand for a NaN, so a NaN width becomes 0.02 as in the scalar form.
        pw = vmin (vmax (pw, V (0.02f)), V (0.98f));

        // Subtracting a masked 1 leaves the other lanes exactly as they are.
        phase = phase + inc;
        wrapped = phase >= one;
        phase = phase - (wrapped & one);
        if (keepWrapFrac)
            wrapFrac = wrapped.bits() != 0 ? wrapped & (inc > zero) & (phase / inc) : zero;

        // The free-running value of every lane; lanes that reset replace it below.
        V w = wrapResidual (phase);
        V v = zero;
        if (saw)
            v = v + sawScale * (V (2.0f) * phase - one - w);
        if (pulse)
            v = v + (sign (phase < pw) + w - edgeResidual (phase, pw));

        // The scalar oscillator's sync branch, taken by mask, and only when a lane resets.
        const bool anySync = canSync && sync.bits() != 0;
        V jump = zero;
        if (anySync)
        {
            const V pre = naive (phase, pw, saw, pulse);
            V q = inc * syncPos;
            q = q - ((q >= one) & one);
            jump = (naive (q, pw, saw, pulse) - pre) * V (0.5f);
            V vs = zero;
            if (saw)
                vs = vs + sawScale * (V (2.0f) * q - one);
            if (pulse)
                vs = vs + (sign (q < pw) - edgeResidual (q, pw));
            phase = select (sync, q, phase);
            wrapped = select (sync, zero, wrapped);
            v = select (sync, vs, v);
            w = wrapResidual (phase);
        }

        if (tri)
        {
            const V square = sign (phase < V (0.5f)) + w - edgeResidual (phase, V (0.5f));
            triState = triState * V (0.9995f) + inc * square;
            v = v + triState * V (4.0f * 1.223f);
        }

        V out = delayed;
        if (anySync)
        {
            out = select (sync, out + blep (syncPos - one) * jump, out);
            v = select (sync, v + blep (syncPos) * jump, v);
        }
        delayed = v;

        lpState = lpState + (out - lpState) * lpCoef;
        return lpState;
    }

    /** Oscillator::blep for every lane. */
    static V blep (V t)
    {
        const V zero = V::zero(), one (1.0f);
        const V a = t - one, b = t + one;
        // -(a) * a as the scalar form writes it: a * a is never 0 in these lanes, so 0 - a * a
        // is its exact negation.
        const V rising = (t > zero) & (t < one), falling = (t < zero) & (t > V (-1.0f));
        return (rising & (zero - a * a)) | (falling & (b * b)); // the two masks never overlap
    }

    V phase, inc, triState, wrapFrac, lpState, lpCoef, delayed;
    V wrapped; // mask: the lane's phase wrapped in this sample

private:
    /** 1 where the mask is set, else -1: the two differ in the sign bit alone. */
    static V sign (V mask) { return V (1.0f) | andNot (mask, V (-0.0f)); }

    V wrapResidual (V p) const
    {
        // The scalar form's two tests are exclusive, so one division serves both.
        const V low = p<inc, high = p> V (1.0f) - inc;
        const V near = low | high;
        if (near.bits() == 0) // most samples: no lane near the wrap, and no division
            return V::zero();
        const V t = (p - andNot (low, V (1.0f))) / inc;
        return near & blep (t);
    }

    V edgeResidual (V p, V edge) const
    {
        const V d = p - edge;
        const V near = (d < inc) & (d > V::zero() - inc);
        if (near.bits() == 0)
            return V::zero();
        return near & blep (d / inc);
    }

    static V naive (V p, V pw, bool saw, bool pulse)
    {
        const V zero = V::zero();
        return (saw ? V (Oscillator::sawScale) * (V (2.0f) * p - V (1.0f)) : zero) + (pulse ? sign (p < pw) : zero);
    }
};
using OscillatorBank = OscillatorBankOf<Vec4>;
} // namespace vltn
