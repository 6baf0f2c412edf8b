#pragma once

// The bypass rule and the three ways an effect combines its dry input x with its wet signal w.
namespace vltn
{
/** An effect whose mix is at or below this leaves its buffers and state untouched. */
constexpr float bypassThreshold = 0.0001f;

/** True when mix is 0.0001 or less, or not a number. */
inline bool isBypassed (float mix) noexcept { return !(mix > bypassThreshold); }

/** x (1 - mix) + w mix. */
inline float mixCrossfade (float x, float w, float mix) noexcept { return x * (1.0f - mix) + w * mix; }

/** x + mix w. */
inline float mixAddedWet (float x, float w, float mix) noexcept { return x + mix * w; }

/** x (1 - mix / 2) + w mix. */
inline float mixHalfDry (float x, float w, float mix) noexcept { return x * (1.0f - 0.5f * mix) + w * mix; }
} // namespace vltn
