#pragma once

#include "Ladder.h"

// The bank filter's wide kernels, each in its own file built for its instruction set. Each one
// filters the first banks of the list, as many as fill its vectors, and returns how many it took;
// LadderBank::processAll calls them only on processors that report the instruction set.
namespace vltn::wide
{
int processAvx2 (LadderBank* const* banks, const LadderBank::Block* blocks, int numBanks, int count, bool rev3, float drive,
                 float tolerance);
int processAvx512 (LadderBank* const* banks, const LadderBank::Block* blocks, int numBanks, int count, bool rev3, float drive,
                   float tolerance);
} // namespace vltn::wide
