// Built with AVX-512F and DQ enabled (and no fused multiply-add); called only where the processor has both.
#include "LadderKernel.h"
#include "LadderWide.h"
#include "Vec16.h"

namespace vltn::wide
{
int processAvx512 (LadderBank* const* banks, const LadderBank::Block* blocks, int numBanks, int count, bool rev3, float drive,
                   float tolerance)
{
    return wideProcess<Vec16, 2> (banks, blocks, numBanks, count, rev3, drive, tolerance);
}
} // namespace vltn::wide
