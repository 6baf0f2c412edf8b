#pragma once

#include <juce_core/juce_core.h>

// Fixed seeds of the effects that use randomness. Each effect owns a juce::Random built from its
// seed at construction; prepare and reset never re-seed it, so a sequence runs on across resets.
namespace vltn::seeds
{
constexpr juce::int64 bitCrusher = 0x4C4F4649;
constexpr juce::int64 chop = 0x56454C54;
constexpr juce::int64 grain = 0x4752414E;
constexpr juce::int64 bbd = 0x42424421;
} // namespace vltn::seeds
