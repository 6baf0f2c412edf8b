/*
 * Checks a per-slot drift source built from seeded random walks and a fixed table of offsets. init
 * derives the walks and the table column from the slot index, update moves the walks towards their
 * targets, and the term functions turn offsets and walk values into modulation scaled by a depth.
 * The walks in lanes are the state these steps share, and the tests read or overwrite them
 * directly.
 */
#include "engine/Drift.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vltn
{
namespace
{
// Compares floats exactly, since equal seeds and equal steps should give identical values. The row
// is left out, so two slots on one column can still differ.
bool sameWalks (const Drift& a, const Drift& b)
{
    for (int k = 0; k < Drift::numQuantities; ++k)
        if (a.lanes[k].value != b.lanes[k].value || a.lanes[k].target != b.lanes[k].target ||
            a.lanes[k].speed != b.lanes[k].speed)
            return false;
    return true;
}

TEST (Drift, SeedsReproduceAfterEveryInit)
{
    Drift a, b;
    a.init (5);
    b.init (5);
    EXPECT_TRUE (sameWalks (a, b));

    for (int i = 0; i < 500; ++i)
    {
        a.update (0.01f);
        b.update (0.01f);
    }
    EXPECT_TRUE (sameWalks (a, b));

    Drift fresh;
    fresh.init (5);
    a.init (5); // the engine's prepare re-seeds every slot
    // By now a has taken 500 steps, so matching an instance that took none shows that init leaves
    // nothing of the old walk behind.
    EXPECT_TRUE (sameWalks (a, fresh));
}

TEST (Drift, InitStartsEveryWalkAtZeroWithTargetsAndSpeedsInRange)
{
    for (int index = 0; index < 32; ++index)
    {
        Drift d;
        d.init (index);
        EXPECT_EQ (d.row, index % 16);
        for (const auto& walk : d.lanes)
        {
            EXPECT_EQ (walk.value, 0.0f);
            EXPECT_GE (walk.target, -1.0f);
            EXPECT_LT (walk.target, 1.0f);
            EXPECT_GE (walk.speed, 0.08f);
            EXPECT_LE (walk.speed, 0.63f);
        }
    }
}

TEST (Drift, SlotsSharingAColumnHaveTheirOwnWalks)
{
    // 3 and 19 are equal modulo 16, so the walks can differ only if the seed depends on more than
    // the column.
    Drift a, b;
    a.init (3);
    b.init (19);
    EXPECT_EQ (a.row, b.row);
    EXPECT_FALSE (sameWalks (a, b));
}

TEST (Drift, WalksMoveTowardsTheirTargetsAndStayInRange)
{
    Drift d;
    d.init (7);
    const float target = d.lanes[0].target, speed = d.lanes[0].speed;
    const float dt = 0.01f;
    d.update (dt);
    // A step covers speed * dt * 6 of the remaining distance, at most all of it. From zero, a
    // speed of 0.5 and a dt of 0.01 reach 3% of the target.
    EXPECT_NEAR (d.lanes[0].value, target * std::fmin (speed * dt * 6.0f, 1.0f), 1e-6f);

    // A block long enough to arrive: the walk lands on its target and draws a new one.
    Drift e;
    e.init (7);
    // Even the slowest speed, 0.08, gives 0.08 * 100 * 6 = 48 here, so the limit of 1 applies and
    // the value equals the target exactly.
    e.update (100.0f);
    EXPECT_EQ (e.lanes[0].value, target);
    EXPECT_NE (e.lanes[0].target, target);
    EXPECT_EQ (e.lanes[0].speed, speed); // the speed is the slot's for good

    for (int i = 0; i < 20000; ++i)
    {
        d.update (0.0107f);
        // A step never passes its target, so a value that starts in range stays between points
        // that are in range.
        for (const auto& walk : d.lanes)
        {
            ASSERT_GE (walk.value, -1.0f);
            ASSERT_LE (walk.value, 1.0f);
        }
    }
}

TEST (Drift, OffsetsRepeatEverySixteenSlots)
{
    EXPECT_FLOAT_EQ (Drift::offsets[Drift::pitch][1], -0.54f);
    EXPECT_FLOAT_EQ (Drift::offsets[Drift::cutoff][13], -0.95f);
    EXPECT_FLOAT_EQ (Drift::offsets[Drift::envelopeTime][15], 0.91f);
    EXPECT_FLOAT_EQ (Drift::offsets[Drift::level][0], -0.34f);
    for (const auto& row : Drift::offsets)
        for (float v : row)
        {
            EXPECT_GE (v, -1.0f);
            EXPECT_LE (v, 1.0f);
        }
}

TEST (Drift, DepthZeroRemovesEveryEffect)
{
    Drift d;
    d.init (2);
    // Moves the walks off zero first, so the zeros below come from the depth and not from walks at
    // rest.
    for (int i = 0; i < 100; ++i)
        d.update (0.02f);
    EXPECT_EQ (d.pitchSemitones (0.0f), 0.0f);
    EXPECT_EQ (d.pulseWidthOffset (0.0f), 0.0f);
    EXPECT_EQ (d.cutoffOffset (0.0f), 0.0f);
    EXPECT_EQ (d.resonanceOffset (0.0f), 0.0f);
    EXPECT_EQ (d.timeScale (0.0f), 1.0f);
    EXPECT_EQ (d.levelScale (0.0f), 1.0f);
}

TEST (Drift, FullDepthTermsReachTheirFullSize)
{
    Drift d;
    d.init (0); // column 0: envelope-time offset 1
    for (auto& walk : d.lanes)
        walk.value = 1.0f;
    // Each factor is 0.75 times the column's offset plus 0.45 times the walk, which is 1 here. For
    // pitch that is 0.09 + 0.45 = 0.54, or 0.189 semitones at full depth.
    const double c0 = 0.75 * 0.12 + 0.45, c1 = 0.75 * 0.34 + 0.45, c2 = 0.75 * 0.0 + 0.45, c3 = 0.75 * 0.21 + 0.45;
    const double c5 = 0.75 * -0.34 + 0.45;
    EXPECT_NEAR (d.timeScale (1.0f), 1.36, 1e-6);
    EXPECT_NEAR (d.pitchSemitones (1.0f), c0 * 0.35, 1e-6);
    EXPECT_NEAR (d.pulseWidthOffset (1.0f), c1 * 0.16, 1e-6);
    EXPECT_NEAR (d.cutoffOffset (1.0f), c2 * 0.13, 1e-6);
    EXPECT_NEAR (d.resonanceOffset (1.0f), c3 * 0.1, 1e-6);
    EXPECT_NEAR (d.levelScale (1.0f), 1.0 + c5 * 0.16, 1e-6);

    // Pitch and cutoff grow exponentially with depth, the others linearly.
    EXPECT_NEAR (d.pitchSemitones (0.5f), c0 * (std::exp (1.0) - 1.0) / (std::exp (2.0) - 1.0) * 0.35, 1e-6);
    // Half depth gives about 0.22 of the full cutoff term and, with the gentler exponent above,
    // about 0.27 of the pitch term.
    EXPECT_NEAR (d.cutoffOffset (0.5f), c2 * (std::exp (1.25) - 1.0) / (std::exp (2.5) - 1.0) * 0.13, 1e-6);
    EXPECT_NEAR (d.resonanceOffset (0.5f), c3 * 0.05, 1e-6);
}
} // namespace
} // namespace vltn
