#pragma once

namespace vltn::test
{
// How many times longer code takes in this build than in the release build that the tests' time
// bounds are set for. The sanitizers watch every memory access: AddressSanitizer with
// UndefinedBehaviorSanitizer takes about twice the time, ThreadSanitizer five to fifteen times.
// A bound that tells linear time from square time still does so multiplied by this; the release
// build keeps the bound itself.
#if defined(__SANITIZE_THREAD__)
inline constexpr double slowdown = 10.0;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr double slowdown = 3.0;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr double slowdown = 10.0;
#elif __has_feature(address_sanitizer)
inline constexpr double slowdown = 3.0;
#else
inline constexpr double slowdown = 1.0;
#endif
#else
inline constexpr double slowdown = 1.0;
#endif
} // namespace vltn::test
