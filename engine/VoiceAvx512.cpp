// Built with AVX-512F and DQ enabled (and no fused multiply-add); called only where the processor has both.
#include "Vec16.h"
#include "VoiceLanes.h"
#include "VoiceWide.h"

namespace vltn::wide
{
void renderBankQuadAvx512 (Voice* const* voices, int lanes, const SynthParams& params, int count, const float* lfo, float bend,
                           const float* detuneCents, const float* gL, const float* gR, const LaneWriter* writers)
{
    Voice::renderLanes<Vec16> (voices, lanes, params, count, lfo, bend, detuneCents, gL, gR, writers);
}
} // namespace vltn::wide
