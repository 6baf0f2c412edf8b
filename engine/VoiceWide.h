#pragma once

#include "Voice.h"

// The voices' lane path for two or four banks at once, in files built for AVX2 and AVX-512; the
// engine calls them only where its prepared width allows.
namespace vltn::wide
{
/** Voice::renderBank for a job of eight voices, two banks side by side. */
void renderBankPairAvx2 (const Voice::BankJob& job);

/** The same for sixteen voices, four banks side by side. */
void renderBankQuadAvx512 (const Voice::BankJob& job);
} // namespace vltn::wide
