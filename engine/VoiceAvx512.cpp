// Built with AVX-512F and DQ enabled (and no fused multiply-add); called only where the processor has both.
#include "Vec16.h"
#include "VoiceLanes.h"
#include "VoiceWide.h"

namespace vltn::wide
{
void renderBankQuadAvx512 (const Voice::BankJob& job) { Voice::renderLanes<Vec16> (job); }
} // namespace vltn::wide
