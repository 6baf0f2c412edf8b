#pragma once

namespace vltn
{
/** Coefficients of one second-order section, normalised by a0, run in transposed direct form II.
    The two state values per channel belong to the effect that runs the filter. */
struct Biquad
{
    enum class Kind : int
    {
        lowPass = 0,
        highPass = 1,
        bandPass = 2, // 0 dB at the centre
        notch = 3,
        peak = 4,
        lowShelf = 5,
        highShelf = 6
    };

    /** Cookbook coefficients: frequencyHz held to 10 Hz .. 0.45 sampleRate, q to at least 0.05,
        gainDb used by peak and shelves. An unknown kind gives a pass-through. */
    void set (Kind kind, float frequencyHz, float q, float gainDb, double sampleRate) noexcept;

    /** One sample through the section with the channel's states z1 and z2. */
    float process (float x, float& z1, float& z2) const noexcept
    {
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};
} // namespace vltn
