/*
 * Drives the input, optionally wobbles its pitch through a modulated delay, low-passes it, then
 * holds and rounds samples to lower the rate and resolution before adding level-dependent noise
 * and blending with the dry signal. The character chosen in set decides the wobble range, whether
 * the low-pass runs, how the noise scales and whether lows are cut. The wobble depth moves per
 * block but is spread over the samples, and a separate blend switches the delayed path in and out.
 * Because set scales the wobble by baseDelay, prepare must run before it.
 */
#include "effects/fx/BitCrusher.h"

#include "effects/MixLaws.h"
#include "effects/OnePole.h"
#include "effects/Random.h"
#include "effects/SlotParams.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
constexpr float twoPi = 6.28318530717958647692f;

// Below this many samples of wobble the depth is taken as gone, so the wow switches off instead of
// decaying for ever toward zero.
constexpr float wowDepthFloor = 0.001f;

// The delayed signal lags the straight one by the 12 ms base delay, so switching between them is
// crossfaded over this time instead of jumping.
constexpr double wowBlendSeconds = 0.01;

float quantise (float x, float levels) noexcept
{
    // The tanh limits the value to 1 either way before rounding. With 128 levels, 0.5 becomes
    // 0.462, then 59 / 128 = 0.461.
    return std::round (std::tanh (x) * levels) / levels; // std::round rounds half away from zero
}
} // namespace

BitCrusher::BitCrusher() : random (seeds::bitCrusher) {}

void BitCrusher::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    ringLeft.resize ((int) (0.03 * sampleRate));
    ringRight.resize ((int) (0.03 * sampleRate));
    baseDelay = (float) (0.012 * sampleRate);
    blendStep = (float) (1.0 / (wowBlendSeconds * sampleRate));
    reset();
}

void BitCrusher::reset()
{
    holdCounter = 0.0f;
    heldLeft = heldRight = 0.0f;
    phase = flutterPhase = 0.0f;
    ringLeft.clear();
    ringRight.clear();
    toneLeft = toneRight = 0.0f;
    lowCutLeft = lowCutRight = 0.0f;
}

void BitCrusher::set (const SlotParams& p)
{
    const float a = clampUnit (p.knobs[0]);
    const float b = clampUnit (p.knobs[1]);
    const float c = clampUnit (p.knobs[2]);
    const float d = clampUnit (p.knobs[3]);
    const float e = clampUnit (p.knobs[4]);
    const float f = clampUnit (p.knobs[5]);

    // Knob A at 0 gives 32768 steps per unit, and at 1 it gives 128.
    levels = 0.5f * std::pow (2.0f, 16.0f - 8.0f * a);
    // The cube keeps the lower half of the knob subtle: 0.5 holds for 1.75 samples, 1 for 7.
    holdLength = 1.0f + 6.0f * b * b * b;
    character = std::clamp (p.sel, (int) sample, (int) digital);
    noise = 0.08f * c * c;
    drive = 1.0f + 0.6f * f;
    inverseDrive = 1.0f / drive;
    toneCoef = onePoleCoefHeld (800.0 * std::pow (22.5, (double) d), sampleRate);
    lowCutCoef = onePoleCoef (60.0, sampleRate);
    // At 48 kHz the base delay is 576 samples, so tape reaches a depth of 172.8 and the other
    // characters 57.6. With the flutter partial the swing is at most 1.22 times that, about 211
    // samples, so the read position stays well behind the write and inside the 30 ms rings.
    wowTarget = e * baseDelay * (character == tape ? 0.3f : 0.1f);
    phaseIncrement = (float) (6.283185307179586 * 1.1 / sampleRate);
    mix = p.mix;

    // The first set starts at the target depth and blend, with no glide in from zero.
    if (!primed)
    {
        primed = true;
        wowDepth = wowTarget;
        wowBlend = wowTarget > 0.0f ? 1.0f : 0.0f;
    }
}

void BitCrusher::process (float* left, float* right, int n)
{
    if (n < 1 || isBypassed (mix))
        return;

    const float startDepth = wowDepth;
    // The coefficient accounts for the block length, so the 40 ms glide does not depend on the
    // host's block size; 512 samples at 48 kHz cover about 23 % of the gap.
    wowDepth += (wowTarget - wowDepth) * blockCoef (n, 0.04, sampleRate);
    if (std::abs (wowTarget - wowDepth) < wowDepthFloor)
        wowDepth = wowTarget;

    // The depth glides across the block: a step at the block boundary would jump the read position.
    float depth = startDepth;
    const float depthStep = (wowDepth - startDepth) / (float) n;
    // The blend stays up while the depth is still falling, including the block in which it lands
    // on 0. Only the next block starts crossfading back to the straight signal.
    const float blendTarget = wowDepth > 0.0f || startDepth > 0.0f ? 1.0f : 0.0f;
    const bool hasTone = character != digital;
    const bool isTape = character == tape;
    const float flutterIncrement = 7.3f * phaseIncrement;

    float blend = wowBlend;
    float ph = phase, flutter = flutterPhase;
    float counter = holdCounter;
    float heldL = heldLeft, heldR = heldRight;
    float toneL = toneLeft, toneR = toneRight;
    float cutL = lowCutLeft, cutR = lowCutRight;
    float env = noiseEnvelope;

    for (int i = 0; i < n; ++i)
    {
        const float dryL = left[i], dryR = right[i];
        float xl = dryL * drive;
        float xr = dryR * drive;

        // The rings are always written, so the wow can fade in over audio that is already there.
        ringLeft.push (xl);
        ringRight.push (xr);
        if (blend > 0.0f || blendTarget > 0.0f)
        {
            ph += phaseIncrement;
            if (ph > twoPi)
                ph -= twoPi;
            // The partial keeps its own phase: 7.3 turns per turn would jump where the main phase wraps.
            flutter += flutterIncrement;
            if (flutter > twoPi)
                flutter -= twoPi;
            depth += depthStep;
            const float delay = baseDelay + depth * std::sin (ph) + 0.22f * depth * std::sin (flutter);
            const float wl = ringLeft.readCubic (delay);
            const float wr = ringRight.readCubic (delay);
            if (blend < blendTarget)
                blend = std::min (blend + blendStep, 1.0f);
            else if (blend > blendTarget)
                blend = std::max (blend - blendStep, 0.0f);
            if (blend >= 1.0f)
            {
                xl = wl;
                xr = wr;
            }
            else
            {
                xl += blend * (wl - xl);
                xr += blend * (wr - xr);
            }
        }

        if (hasTone)
        {
            // Filtering before the hold removes highs that the reduced rate would otherwise fold
            // back.
            xl = onePoleStep (toneL, xl, toneCoef);
            xr = onePoleStep (toneR, xr, toneCoef);
        }

        counter += 1.0f;
        if (counter >= holdLength)
        {
            // Subtracting the length keeps the fraction, so uneven holds average out. At 1.75, new
            // values are taken on samples 2, 4, 6 and 7, four in seven samples.
            counter -= holdLength;
            heldL = quantise (xl, levels);
            heldR = quantise (xr, levels);
        }
        float yl = heldL * inverseDrive;
        float yr = heldR * inverseDrive;

        if (noise > 0.0f)
        {
            const float level = std::max (std::abs (dryL), std::abs (dryR));
            // The envelope jumps up at once and falls by a thousandth of the gap per sample, so
            // noise fades after the input stops. It follows the louder dry channel, which gives
            // both sides the same noise level.
            env = level > env ? level : env + 0.001f * (level - env);
            const float g = std::min (6.0f * env, 1.0f) * noise;
            float nl = (2.0f * random.nextFloat() - 1.0f) * g;
            float nr = (2.0f * random.nextFloat() - 1.0f) * g;
            if (!isTape)
            {
                // Outside tape the noise also scales with the held sample, so it vanishes wherever
                // that sample is 0.
                nl *= std::abs (yl);
                nr *= std::abs (yr);
            }
            yl += nl;
            yr += nr;
        }

        if (isTape)
        {
            // Subtracting the low-passed part leaves a 60 Hz high-pass, applied after the noise so
            // that its lows are cut too.
            yl -= onePoleStep (cutL, yl, lowCutCoef);
            yr -= onePoleStep (cutR, yr, lowCutCoef);
        }

        left[i] = mixCrossfade (dryL, yl, mix);
        right[i] = mixCrossfade (dryR, yr, mix);
    }

    // The locals go back to the members so the next block continues without a jump.
    wowBlend = blend;
    phase = ph;
    flutterPhase = flutter;
    holdCounter = counter;
    heldLeft = heldL;
    heldRight = heldR;
    toneLeft = toneL;
    toneRight = toneR;
    lowCutLeft = cutL;
    lowCutRight = cutR;
    noiseEnvelope = env;
}
} // namespace vltn
