#pragma once

#include "Voice.h"

// The voices' lane path for two or four banks at once, in files built for AVX2 and AVX-512; the
// engine calls them only as simd::width allows.
namespace vltn::wide
{
/** Voice::renderBank for eight voices, two banks side by side: voices, detuneCents, gL and gR
    hold eight entries, lanes eight bits, writers one writer per bank. */
void renderBankPairAvx2 (Voice* const* voices, int lanes, const SynthParams& params, int count, const float* lfo, float bend,
                         const float* detuneCents, const float* gL, const float* gR, const LaneWriter* writers);

/** The same for sixteen voices, four banks side by side. */
void renderBankQuadAvx512 (Voice* const* voices, int lanes, const SynthParams& params, int count, const float* lfo, float bend,
                           const float* detuneCents, const float* gL, const float* gR, const LaneWriter* writers);
} // namespace vltn::wide
