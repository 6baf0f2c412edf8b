#include "effects/fx/Phaser.h"

namespace vltn
{
void Phaser::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void Phaser::reset() {}

void Phaser::set (const SlotParams&) {}

void Phaser::process (float*, float*, int) {}
} // namespace vltn
