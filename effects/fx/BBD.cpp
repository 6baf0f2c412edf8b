/*
 * Delays both channels through modulated ring lines, compressing before each line and expanding
 * after it, and adds the result to the dry signal. Once per block set turns the knobs into a delay
 * in samples, gains and filter corners; process then glides the delay and mix toward those targets
 * sample by sample. The filtered, expanded output of a line is both what is heard and what is fed
 * back. Since prepare sizes the rings and fixes the rate that set calculates with, it has to come
 * first.
 */
#include "effects/fx/BBD.h"

#include "effects/MixLaws.h"
#include "effects/Random.h"
#include "effects/SlotParams.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
constexpr double twoPi = 6.28318530717958647692;

// Longest first: index 0 is the whole note here, the reverse of the shared division table.
constexpr double divisions[9] = {4.0, 3.0, 2.0, 1.5, 1.0, 0.75, 0.5, 0.375, 0.25};

// The companding envelopes rise fast and fall slowly.
inline float follow (float& env, float x) noexcept
{
    const float a = std::abs (x);
    // These steps are per sample, roughly 100 samples up and 3300 down, so the times in seconds
    // change with the sample rate.
    env += (a - env) * (a > env ? 0.01f : 0.0003f);
    return env;
}
} // namespace

BBD::BBD() : random (seeds::bbd) { lfoStep = (float) (twoPi * 0.7 / sampleRate); }

void BBD::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // Longer than the 1.15 s cap in set, so the modulation, which adds at most 0.4 % (1.155 s in
    // all), still fits.
    const int longest = (int) (1.2 * sampleRate);
    rings[0].resize (longest);
    rings[1].resize (longest);
    lfoStep = (float) (twoPi * 0.7 / sampleRate);
    mixCoef = rampCoef (0.02, sampleRate);
    reset();
}

void BBD::reset()
{
    for (int c = 0; c < 2; ++c)
    {
        rings[c].clear();
        inLow[c] = outLow[c] = outHigh[c] = 0.0f;
        compressorEnv[c] = expanderEnv[c] = 0.0f;
    }
    lfoPhase = 0.0f;
    currentDelay = targetDelay;
    delayPending = true;
}

void BBD::set (const SlotParams& p)
{
    double seconds = 0.58 * (double) clampUnit (p.knobs[0]) + 0.02;
    // Division 4 at 120 beats per minute gives 1.0 * 60 / 120 = 0.5 s, or 24000 samples at 48 kHz.
    // Division 0 would give 2 s and is cut to 1.15 s by the clamp below.
    if (p.s1)
        seconds = divisions[std::clamp (p.sel, 0, 8)] * 60.0 / std::clamp (usableTempo (p.bpm), 20.0, 300.0);
    targetDelay = (float) std::clamp (seconds * sampleRate, 16.0, 1.15 * sampleRate);

    // After construction or a reset the line starts at the new time rather than gliding from a stale one.
    if (delayPending)
    {
        currentDelay = targetDelay;
        delayPending = false;
    }

    feedback = 0.95f * clampUnit (p.knobs[1]);
    noise = 0.0025f * clampUnit (p.knobs[3]);
    inputGain = 1.3f * clampUnit (p.knobs[5]) + 0.3f;
    // The depth is a share of the delay, so the relative wobble is the same at short and long
    // times: 24000 samples give at most 96.
    modDepth = 0.004f * clampUnit (p.knobs[4]) * targetDelay;
    pingPong = p.s2;

    mixTarget = clampUnit (p.mix);
    // Only the first set places the mix directly; later changes glide in process, and a reset does
    // not bring the jump back.
    if (!isPrimed)
    {
        mix = mixTarget;
        isPrimed = true;
    }

    // The clock a 1024-stage line needs for this delay sets the anti-aliasing corner.
    const double clock = 1024.0 * sampleRate / std::max ((double) targetDelay, 1.0);
    // 560 is 0.28 * 2000, so the corner has no step where the clock crosses 2000 Hz. At 48 kHz a
    // 960-sample delay gives a clock of 51200 Hz and a corner of 14336 Hz before the C knob; 24000
    // samples give 2048 Hz and about 573 Hz, which the 700 Hz floor raises at a middle knob.
    double fc = clock < 2000.0 ? 560.0 : 0.28 * std::min (clock, 200000.0);
    fc *= 1.15 * (double) clampUnit (p.knobs[2]) + 0.45;
    fc = std::clamp (fc, 700.0, std::max (700.0, 0.45 * sampleRate));
    cornerHz = (float) fc;
    inCoef = onePoleCoef (fc, sampleRate);
    outCoef = onePoleCoef (0.9 * fc, sampleRate);
    highCoef = onePoleCoef (std::min (110.0, 0.45 * sampleRate), sampleRate);
}

void BBD::process (float* left, float* right, int n)
{
    // Both the smoothed mix and its target must count as bypassed, so a fade toward dry runs out
    // before processing stops.
    if (n < 1 || (isBypassed (mix) && isBypassed (mixTarget)))
        return;

    const double aim = targetDelay;
    const float depth = modDepth, step = lfoStep;
    const float fb = feedback, grit = noise, gain = inputGain;
    const float ci = inCoef, co = outCoef, ch = highCoef;
    const float target = mixTarget, coef = mixCoef;
    const bool isCrossed = pingPong;
    double delay = currentDelay;
    float phase = lfoPhase, m = mix;
    constexpr float twoPiF = (float) twoPi;

    // One line's filters and companding envelopes, kept in locals for the loop.
    struct Line
    {
        float inLow, outLow, outHigh, compressorEnv, expanderEnv;
    };
    Line lines[2];
    for (int c = 0; c < 2; ++c)
        lines[c] = {inLow[c], outLow[c], outHigh[c], compressorEnv[c], expanderEnv[c]};
    Line& lineL = lines[0];
    Line& lineR = lines[1];

    // The expander after the line, then the output low-pass and high-pass.
    const auto readWet = [&] (Line& line, const DelayRing& ring, float d) noexcept
    {
        const float r = ring.readCubic (d);
        // The expander gain rises with level while the compressor uses the reciprocal of the same
        // law: an envelope of 0.5 gives 1.25 here and 0.8 there. Each side follows its own signal,
        // so the two cancel only roughly.
        const float g = std::clamp (1.4f * follow (line.expanderEnv, r) + 0.55f, 0.5f, 2.0f);
        const float l = onePoleStep (line.outLow, r * g, co);
        return l - onePoleStep (line.outHigh, l, ch);
    };
    // The anti-aliasing low-pass and the compressor before the line, then noise and saturation.
    const auto writeLine = [&] (Line& line, DelayRing& ring, float x, float source) noexcept
    {
        const float v = onePoleStep (line.inLow, x * gain + fb * source, ci);
        const float squeeze = std::clamp (1.0f / (1.4f * follow (line.compressorEnv, v) + 0.55f), 0.5f, 2.0f);
        const float hiss = (random.nextFloat() - 0.5f) * grit;
        // The tanh keeps stored samples within 1.1 either way, which bounds the loop even at full
        // feedback.
        ring.push (1.1f * std::tanh (0.9f * (v * squeeze + hiss)));
    };

    for (int i = 0; i < n; ++i)
    {
        // The gap to the target shrinks to about 37 % in 2500 samples, 52 ms at 48 kHz.
        delay += 0.0004 * (aim - delay);
        phase += step;
        if (phase > twoPiF)
            phase -= twoPiF;
        const float d = (float) delay + depth * std::sin (phase);

        // Both lines are read before either is written, because with ping-pong each write needs
        // the other line's output for the same sample. Reading also advances the filters and the
        // envelope, so it must happen once per sample.
        const float wetL = readWet (lineL, rings[0], d);
        const float wetR = readWet (lineR, rings[1], d);
        const float xl = left[i], xr = right[i];
        writeLine (lineL, rings[0], xl, isCrossed ? wetR : wetL);
        writeLine (lineR, rings[1], xr, isCrossed ? wetL : wetR);

        m += (target - m) * coef;
        left[i] = mixAddedWet (xl, wetL, m);
        right[i] = mixAddedWet (xr, wetR, m);
    }

    currentDelay = delay;
    lfoPhase = phase;
    mix = m;
    for (int c = 0; c < 2; ++c)
    {
        inLow[c] = lines[c].inLow;
        outLow[c] = lines[c].outLow;
        outHigh[c] = lines[c].outHigh;
        compressorEnv[c] = lines[c].compressorEnv;
        expanderEnv[c] = lines[c].expanderEnv;
    }
}
} // namespace vltn
