// Built with AVX2 enabled (and no fused multiply-add); called only where the processor has it.
#include "LadderKernel.h"
#include "LadderWide.h"
#include "Vec8.h"

namespace vltn::wide
{
int processAvx2 (LadderBank* const* banks, const LadderBank::Block* blocks, int numBanks, int count, bool rev3, float drive,
                 float tolerance)
{
    return wideProcess<Vec8, 4> (banks, blocks, numBanks, count, rev3, drive, tolerance);
}
} // namespace vltn::wide
