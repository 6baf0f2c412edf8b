// Built with AVX2 enabled (and no fused multiply-add); called only where the processor has it.
#include "Vec8.h"
#include "VoiceLanes.h"
#include "VoiceWide.h"

namespace vltn::wide
{
void renderBankPairAvx2 (const Voice::BankJob& job) { Voice::renderLanes<Vec8> (job); }
} // namespace vltn::wide
