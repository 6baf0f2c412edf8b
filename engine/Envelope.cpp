#include "Envelope.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
// Seconds at knob positions 0, 1/8, ... 1, interpolated linearly between them.
constexpr float attackTable[9] = {0.001330141677f, 0.00539087411f, 0.02184352465f, 0.08842808008f, 0.3566635549f,
                                  1.417570949f,    5.326823235f,   16.66644287f,   35.10310745f};
constexpr float decayTable[9] = {0.004999999888f, 0.01171875f,  0.06510416418f, 0.1875f, 0.4947916567f,
                                 1.666666627f,    4.947916508f, 27.34375f,      80.0f};

float tableLaw (const float (&table)[9], float knob)
{
    const float x = (knob > 0.0f ? std::min (knob, 1.0f) : 0.0f) * 8.0f; // a NaN knob reads as 0
    const int i = std::clamp ((int) x, 0, 7);
    return table[i] + (x - (float) i) * (table[i + 1] - table[i]);
}

// The attack charges towards 1.28 and stops at 1, which it reaches after ln (1.28 / 0.28) / 24.2285728,
// about 0.0627, of its nominal time; decay and release come within 0.5 % (e^-5.3) of their targets
// in their nominal times.
constexpr float attackConstant = 24.2285728f;
constexpr float settleConstant = 5.3f;

// 1 - exp (-x) through expm1: in float, 1 - exp (-x) loses most of its digits for the small x of
// long times at high rates (up to 15 % of an 80 s release at 192 kHz).
float onePole (float constant, float seconds, float rate)
{
    return (float) -std::expm1 (-(double) constant / std::max ((double) seconds * rate, 1.0));
}
} // namespace

float attackSeconds (float knob) { return tableLaw (attackTable, knob); }

float decaySeconds (float knob) { return tableLaw (decayTable, knob); }

float releaseSeconds (float knob)
{
    const float x = knob > 0.0f ? std::min (knob, 1.0f) : 0.0f;
    return std::exp (12.4f * x) * 0.0003375f + 0.00366f;
}

void Envelope::setRate (float rate)
{
    internalRate = rate;
    fadeStep = 0.0001f / (0.01f * rate);
}

void Envelope::setTimes (float attackS, float decayS, float releaseS, float sustainValue)
{
    const float f = internalRate;
    sustainLevel = sustainValue > 0.0f ? std::min (sustainValue, 1.0f) : 0.0f;
    coef[0] = onePole (attackConstant, attackS, f);
    coef[1] = onePole (settleConstant, decayS, f);
    coef[2] = onePole (settleConstant, releaseS, f);
    coef[3] = onePole (settleConstant, 0.01f, f); // sustain changes follow within 10 ms
}

void setEnvelopeTimes (Envelope& filterEnv, Envelope& ampEnv, const SynthParams& params, float driftTimeScale)
{
    const float b = driftTimeScale;
    const float r = params.filtRev == 0 ? 0.9f : 1.0f; // the "rev 1/2" circuit runs 10 % faster
    const float e = params.relOn ? 1.0f : 0.0f;

    // Without the release switch the envelopes still end with a click-free minimum release, longer
    // for the amplifier, which is heard directly.
    filterEnv.setTimes (attackSeconds (params.fAtk) * b * r, decaySeconds (params.fDec) * b * r,
                        std::max (releaseSeconds (params.fRel) * e, 0.002f) * b * r, params.fSus);
    ampEnv.setTimes (attackSeconds (params.aAtk) * b * r, decaySeconds (params.aDec) * b * r,
                     std::max (releaseSeconds (params.aRel) * e, 0.007f) * b * r, params.aSus);
}
} // namespace vltn
