#pragma once

#include <cstdint>
#include <vector>

// Signal makers and measures shared by the tests.
namespace vltn::test
{
/** n samples of a sine of the given frequency and amplitude at sampleRate. */
std::vector<float> sine (int n, double frequencyHz, double sampleRate, float amplitude = 1.0f);

/** n samples, all zero but a unit sample at index at. */
std::vector<float> impulse (int n, int at = 0);

/** n samples of uniform noise in -amplitude..amplitude from a fixed seed. */
std::vector<float> noise (int n, std::uint32_t seed, float amplitude = 1.0f);

/** RMS in dB of the second half of a signal (the settled part); -inf dB for silence. */
double rmsDbSettled (const std::vector<float>& x);

/** RMS of samples [from, to). */
double rms (const float* x, int from, int to);

/** Largest absolute sample. */
float peak (const float* x, int n);

/** Index of the first sample whose magnitude exceeds threshold; -1 if none. */
int firstAbove (const float* x, int n, float threshold = 0.0f);
} // namespace vltn::test
