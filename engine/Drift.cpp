/*
 * Each walk closes in exponentially on a random target and draws another once near it, so its
 * value wanders within -1..1. init comes before update: it seeds the generator both draw from and
 * picks the offset column that combined reads.
 */
#include "Drift.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
const float Drift::offsets[numQuantities][16] = {
    {0.12f, -0.54f, 0.06f, -0.22f, 0.07f, 0.4f, 0.0f, -0.48f, 0.06f, -0.04f, 0.2f, -0.09f, -0.59f, 0.0f, 0.52f, 0.11f},
    {0.34f, -0.27f, 0.37f, -0.55f, 0.33f, -0.22f, -0.07f, 0.35f, -0.51f, 0.19f, 0.3f, -0.41f, 0.25f, -0.38f, 0.24f, -0.22f},
    {0.0f, -0.54f, 1.0f, -0.76f, 0.26f, 0.71f, -0.48f, 0.49f, -0.47f, 1.0f, 0.39f, 0.06f, 0.55f, -0.95f, 0.42f, 1.0f},
    {0.21f, -0.21f, -0.59f, 0.47f, 0.0f, -0.28f, 0.14f, 0.54f, -0.12f, 0.09f, -0.65f, 0.12f, -0.39f, 0.57f, -0.16f, -0.39f},
    {1.0f, 0.0f, -1.0f, 1.0f, -0.17f, 0.23f, -1.0f, 0.71f, 0.0f, -0.56f, 0.43f, -1.0f, 0.2f, 1.0f, -0.19f, 0.91f},
    {-0.34f, 0.28f, 0.0f, 0.15f, -0.31f, 0.27f, -0.29f, 0.0f, -0.29f, 0.23f, -0.33f, 0.24f, -0.23f, 0.32f, -0.33f, 0.0f},
};

void Drift::init (int index)
{
    random.setSeed ((juce::int64) index * 7919 + 0x5EED00);
    // The second modulo wraps negatives too: -1 gives 15. Slots 3 and 19 share column 3 but have
    // different seeds.
    row = ((index % 16) + 16) % 16;

    for (auto& walk : lanes)
    {
        walk.value = 0.0f;
        walk.target = 2.0f * random.nextFloat() - 1.0f;
        walk.speed = random.nextFloat() * 0.55f + 0.08f;
    }
}

void Drift::update (float dt)
{
    for (auto& walk : lanes)
    {
        // The cap at 1 makes a long block land on the target, not overshoot it.
        const float a = std::min (walk.speed * dt * 6.0f, 1.0f);
        walk.value += (walk.target - walk.value) * a;
        if (std::abs (walk.target - walk.value) < 0.02f)
            walk.target = 2.0f * random.nextFloat() - 1.0f; // the speed is the slot's for good
    }
}
} // namespace vltn
