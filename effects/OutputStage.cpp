/*
 * Applies the smoothed gain, DC blocking and soft clipping to each sample in place, then
 * multiplies a linear fade over the finished block if one is running. The gain target moves in
 * set, but the ramp advances only inside process. Filter memory and the fade's sample count carry
 * over between calls, so neither depends on the block size.
 */
#include "effects/OutputStage.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
constexpr double gainRampSeconds = 0.02;
constexpr double fadeSeconds = 0.006;
constexpr float dcPole = 0.9995f; // corner near 3.8 Hz at 48 kHz
constexpr float clipKnee = 0.7f;
constexpr float clipRange = 0.3f; // the curve approaches 0.7 + 0.3 without reaching it

float softClip (float y)
{
    const auto a = std::abs (y);
    if (a <= clipKnee)
        return y;
    // Since tanh has slope 1 at 0, value and slope both join smoothly at the knee. An input of 1.0
    // gives 0.7 + 0.3 * tanh(1), about 0.93.
    const auto shaped = clipKnee + clipRange * std::tanh ((a - clipKnee) / clipRange);
    return y < 0.0f ? -shaped : shaped;
}
} // namespace

void OutputStage::prepare (double newSampleRate, float newGain)
{
    sampleRate = newSampleRate;
    gain.reset (sampleRate, gainRampSeconds);
    gain.setCurrentAndTargetValue (newGain);
}

void OutputStage::reset()
{
    gain.setCurrentAndTargetValue (gain.getTargetValue());
    x1L = x1R = y1L = y1R = 0.0f;
}

void OutputStage::set (float newGain) { gain.setTargetValue (newGain); }

void OutputStage::startFade() { fadeSamplesLeft = fadeLength = std::max (1, (int) std::lround (sampleRate * fadeSeconds)); }

float OutputStage::process (float* left, float* right, int n)
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float g = gain.getNextValue();
        const float inL = left[i] * g;
        const float inR = right[i] * g;
        // A constant input cancels against x1L, leaving only the old output, which shrinks by
        // 0.9995 per sample.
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

        left[i] = softClip (outL);
        right[i] = softClip (outR);
        peak = std::max ({peak, std::abs (left[i]), std::abs (right[i])});
    }

    // Cleared on each call, so the flag describes the latest block only.
    fadeJustEnded = false;
    if (fadeSamplesLeft > 0)
        applyFade (left, right, n);
    return peak;
}

void OutputStage::applyFade (float* left, float* right, int n)
{
    const float len = (float) std::max (1, fadeLength);
    for (int i = 0; i < n; ++i)
    {
        // With 32 of 288 samples left in a 128-sample block, the gain runs from 32/288 to 1/288
        // and the last 96 samples are silenced.
        const float g = i < fadeSamplesLeft ? (float) (fadeSamplesLeft - i) / len : 0.0f;
        left[i] *= g;
        right[i] *= g;
    }
    if (n > 0)
    {
        fadeSamplesLeft = std::max (0, fadeSamplesLeft - n);
        fadeJustEnded = fadeSamplesLeft == 0;
    }
}
} // namespace vltn
