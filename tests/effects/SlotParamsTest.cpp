#include "effects/SlotParams.h"

#include <gtest/gtest.h>

namespace vltn
{
namespace
{
// The processor starts every block from a default record and fills in what the module has.
TEST (SlotParams, DefaultsAreTheBlockTemplate)
{
    const SlotParams p;
    for (float k : p.knobs)
        EXPECT_EQ (k, 0.5f);
    EXPECT_FALSE (p.s1);
    EXPECT_FALSE (p.s2);
    EXPECT_EQ (p.sel, 0);
    EXPECT_EQ (p.mix, 0.5f);
    EXPECT_EQ (p.bpm, 120.0);
}
} // namespace
} // namespace vltn
