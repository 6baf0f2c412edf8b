/*
 * Checks that the four effect seeds give repeatable juce::Random sequences that differ from one
 * another, by comparing the first sixteen draws of each.
 */
#include "effects/Random.h"

#include <gtest/gtest.h>

#include <vector>

namespace vltn
{
namespace
{
std::vector<int> firstValues (juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<int> values;
    for (int i = 0; i < 16; ++i)
        values.push_back (random.nextInt (1 << 20));
    return values;
}

TEST (Seeds, EachEffectRunsItsOwnRepeatableSequence)
{
    const juce::int64 all[] = {seeds::bitCrusher, seeds::chop, seeds::grain, seeds::bbd};
    for (size_t i = 0; i < std::size (all); ++i)
    {
        EXPECT_EQ (firstValues (all[i]), firstValues (all[i]));
        // Starting at i + 1 compares each pair once, six for four seeds.
        for (size_t j = i + 1; j < std::size (all); ++j)
            EXPECT_NE (firstValues (all[i]), firstValues (all[j])) << i << " and " << j;
    }
}
} // namespace
} // namespace vltn
