#pragma once

#include "Voice.h"

// The voices' lane path for two banks at once, in a file built for AVX2; the engine calls it
// only on processors that report AVX2 (simd::width).
namespace vltn::wide
{
/** Voice::renderBank for eight voices, two banks side by side: voices, detuneCents, gL, gR and
    writers hold eight entries, lanes eight bits. */
void renderBankPairAvx2 (Voice* const* voices, int lanes, const SynthParams& params, int count, const float* lfo, float bend,
                         const float* detuneCents, const float* gL, const float* gR, const LaneWriter* writers);
} // namespace vltn::wide
