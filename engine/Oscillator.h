#pragma once

// A band-limited oscillator at the internal rate: saw, variable-width pulse and triangle, summed,
// with two-sample polyBLEP corrections at every discontinuity. The raw value leaves one sample
// late, so a hard-sync reset can spread its correction over the sample before the reset as well
// as the sample of it. A fixed 2460 Hz one-pole follows.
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

private:
    static constexpr float sawScale = 1.579f;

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
} // namespace vltn
