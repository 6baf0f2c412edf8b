/*
 * Compares the filter's single-precision coefficients with a double-precision version of the same
 * formulas, then checks what those coefficients do. One helper evaluates the transfer function at
 * a frequency, so gains are tested without running audio. The remaining tests cover the limits on
 * frequency and Q, the cases that must pass the signal unchanged, and the sample-by-sample
 * recursion.
 */
#include "effects/Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace vltn
{
namespace
{
using Kind = Biquad::Kind;
constexpr double pi = 3.14159265358979323846;

// Evaluates the transfer function on the unit circle. The coefficients are already divided by a0,
// so the denominator starts with 1, and a1 and a2 are added here but subtracted in the time-domain
// recursion.
double magnitudeDb (const Biquad& b, double hz, double rate)
{
    const auto z = std::polar (1.0, -2.0 * pi * hz / rate); // z^-1
    const auto num = (double) b.b0 + (double) b.b1 * z + (double) b.b2 * z * z;
    const auto den = 1.0 + (double) b.a1 * z + (double) b.a2 * z * z;
    return 20.0 * std::log10 (std::abs (num / den));
}

// The cookbook in double precision, written out independently of the class.
Biquad reference (Kind kind, double f, double q, double gainDb, double rate)
{
    // The limits have to equal those of the class or the clamped cases would differ: at 48000 Hz a
    // request for 30000 Hz becomes 0.45 * 48000 = 21600 Hz.
    f = std::min (std::max (f, 10.0), 0.45 * rate);
    q = std::max (q, 0.05);
    const double w = 2.0 * pi * f / rate, s = std::sin (w), c = std::cos (w);
    // A is the square root of the linear gain, because a peak's gain at its centre is A * A: 9 dB
    // gives A = 1.679 and A * A = 2.818. The term r is used by the two shelves alone.
    const double A = std::pow (10.0, gainDb / 40.0), al = s / (2.0 * q), r = 2.0 * std::sqrt (A) * al;
    // These start values are the identity filter, which an unknown kind keeps because the default
    // branch changes nothing.
    double b[3] = {1, 0, 0}, a[3] = {1, 0, 0};
    auto put = [&] (double b0, double b1, double b2, double a0, double a1, double a2)
    {
        b[0] = b0;
        b[1] = b1;
        b[2] = b2;
        a[0] = a0;
        a[1] = a1;
        a[2] = a2;
    };
    switch (kind)
    {
        case Kind::lowPass:
            put ((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + al, -2 * c, 1 - al);
            break;
        case Kind::highPass:
            put ((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + al, -2 * c, 1 - al);
            break;
        case Kind::bandPass:
            put (al, 0, -al, 1 + al, -2 * c, 1 - al);
            break;
        case Kind::notch:
            put (1, -2 * c, 1, 1 + al, -2 * c, 1 - al);
            break;
        case Kind::peak:
            put (1 + al * A, -2 * c, 1 - al * A, 1 + al / A, -2 * c, 1 - al / A);
            break;
        case Kind::lowShelf:
            put (A * ((A + 1) - (A - 1) * c + r), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - r),
                 (A + 1) + (A - 1) * c + r, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - r);
            break;
        case Kind::highShelf:
            put (A * ((A + 1) + (A - 1) * c + r), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - r),
                 (A + 1) - (A - 1) * c + r, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - r);
            break;
        default:
            break;
    }
    Biquad out;
    // Dividing by a0 brings the result to the form with a leading 1 that the class stores.
    out.b0 = (float) (b[0] / a[0]);
    out.b1 = (float) (b[1] / a[0]);
    out.b2 = (float) (b[2] / a[0]);
    out.a1 = (float) (a[1] / a[0]);
    out.a2 = (float) (a[2] / a[0]);
    return out;
}

// Holds the request as given, before any limit is applied, so a case may lie outside the allowed
// range on purpose.
struct CoefCase
{
    Kind kind;
    float hz, q, gainDb;
    double rate;
};

TEST (Biquad, CoefficientsMatchTheCookbookForEveryKind)
{
    // Three cases rely on the limits: 5 Hz is raised to 10 Hz, 30000 Hz is lowered to 21600 Hz,
    // and a Q of 0 becomes 0.05, which also keeps the reference from dividing by zero.
    const std::vector<CoefCase> cases = {
        {Kind::lowPass, 1000.0f, 0.7071f, 0.0f, 48000.0}, {Kind::lowPass, 5.0f, 2.0f, 0.0f, 44100.0},
        {Kind::highPass, 250.0f, 0.5f, 0.0f, 48000.0},    {Kind::highPass, 30000.0f, 1.0f, 0.0f, 48000.0},
        {Kind::bandPass, 2000.0f, 4.0f, 0.0f, 96000.0},   {Kind::notch, 60.0f, 10.0f, 0.0f, 48000.0},
        {Kind::peak, 3000.0f, 1.5f, 9.0f, 48000.0},       {Kind::peak, 800.0f, 0.0f, -12.0f, 44100.0},
        {Kind::lowShelf, 150.0f, 0.7071f, 6.0f, 48000.0}, {Kind::highShelf, 6000.0f, 0.9f, -8.0f, 48000.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("kind " + std::to_string ((int) c.kind) + " at " + std::to_string (c.hz));
        Biquad b;
        b.set (c.kind, c.hz, c.q, c.gainDb, c.rate);
        const auto r = reference (c.kind, c.hz, c.q, c.gainDb, c.rate);
        // Single against double precision: a few float ulps of the largest coefficient.
        const float tol = 2.0e-5f * std::max ({1.0f, std::abs (r.b0), std::abs (r.b1), std::abs (r.a1)});
        EXPECT_NEAR (b.b0, r.b0, tol);
        EXPECT_NEAR (b.b1, r.b1, tol);
        EXPECT_NEAR (b.b2, r.b2, tol);
        EXPECT_NEAR (b.a1, r.a1, tol);
        EXPECT_NEAR (b.a2, r.a2, tol);
    }
}

// 1 Hz stands in for DC and 23999 Hz for the Nyquist frequency of 24000 Hz.
TEST (Biquad, ResponsesHaveTheirDefiningGains)
{
    constexpr double rate = 48000.0;
    Biquad b;
    b.set (Kind::lowPass, 1000.0f, 0.70710678f, 0.0f, rate);
    EXPECT_NEAR (magnitudeDb (b, 1.0, rate), 0.0, 0.01);
    // A low pass has a gain of exactly Q at its corner, and 20 * log10 (0.7071) is -3.01 dB. The
    // same holds for the high pass below.
    EXPECT_NEAR (magnitudeDb (b, 1000.0, rate), -3.01, 0.02);
    b.set (Kind::highPass, 1000.0f, 0.70710678f, 0.0f, rate);
    EXPECT_NEAR (magnitudeDb (b, 23999.0, rate), 0.0, 0.01);
    EXPECT_NEAR (magnitudeDb (b, 1000.0, rate), -3.01, 0.02);
    b.set (Kind::bandPass, 2000.0f, 3.0f, 0.0f, rate);
    // This band pass peaks at 0 dB whatever its Q, since numerator and denominator both come down
    // to the alpha terms at the centre.
    EXPECT_NEAR (magnitudeDb (b, 2000.0, rate), 0.0, 0.01);
    b.set (Kind::notch, 2000.0f, 3.0f, 0.0f, rate);
    // In exact arithmetic the notch's zeros sit on the unit circle and the gain is zero. Rounded
    // coefficients leave a small residue, so the test asks for a depth and not a value.
    EXPECT_LT (magnitudeDb (b, 2000.0, rate), -60.0);
    b.set (Kind::peak, 2000.0f, 1.0f, 9.0f, rate);
    EXPECT_NEAR (magnitudeDb (b, 2000.0, rate), 9.0, 0.01);
    b.set (Kind::lowShelf, 200.0f, 0.7071f, -6.0f, rate);
    EXPECT_NEAR (magnitudeDb (b, 1.0, rate), -6.0, 0.01);
    EXPECT_NEAR (magnitudeDb (b, 23999.0, rate), 0.0, 0.01);
    b.set (Kind::highShelf, 4000.0f, 0.7071f, 6.0f, rate);
    EXPECT_NEAR (magnitudeDb (b, 1.0, rate), 0.0, 0.01);
    EXPECT_NEAR (magnitudeDb (b, 23999.0, rate), 6.0, 0.01);
}

// Each pair holds one request outside the range and one exactly on its limit. Both must reach the
// same arithmetic, so the coefficients are compared for equality, with no tolerance.
TEST (Biquad, FrequencyAndQAreHeld)
{
    Biquad low, atFloor, high, atCeiling, flat, atMinQ;
    low.set (Kind::lowPass, 5.0f, 0.7f, 0.0f, 48000.0);
    atFloor.set (Kind::lowPass, 10.0f, 0.7f, 0.0f, 48000.0);
    high.set (Kind::highPass, 40000.0f, 0.7f, 0.0f, 48000.0);
    atCeiling.set (Kind::highPass, 21600.0f, 0.7f, 0.0f, 48000.0);
    flat.set (Kind::bandPass, 1000.0f, 0.0f, 0.0f, 48000.0);
    atMinQ.set (Kind::bandPass, 1000.0f, 0.05f, 0.0f, 48000.0);
    // The first element fixes the pair type, and the other two braces convert to it.
    for (auto [a, b] : {std::pair{&low, &atFloor}, {&high, &atCeiling}, {&flat, &atMinQ}})
    {
        EXPECT_EQ (a->b0, b->b0);
        EXPECT_EQ (a->b1, b->b1);
        EXPECT_EQ (a->b2, b->b2);
        EXPECT_EQ (a->a1, b->a1);
        EXPECT_EQ (a->a2, b->a2);
    }
}

TEST (Biquad, UnknownKindAndZeroGainPassTheSignal)
{
    Biquad unknown;
    // A gain of 6 dB is passed along to show that an unknown kind ignores it.
    unknown.set (static_cast<Kind> (42), 1000.0f, 1.0f, 6.0f, 48000.0);
    EXPECT_EQ (unknown.b0, 1.0f);
    EXPECT_EQ (unknown.b1, 0.0f);
    EXPECT_EQ (unknown.b2, 0.0f);
    EXPECT_EQ (unknown.a1, 0.0f);
    EXPECT_EQ (unknown.a2, 0.0f);

    // At 0 dB A is 1, so numerator and denominator have equal coefficients and cancel. The
    // response is then flat even though the coefficients are not those of the identity.
    for (auto kind : {Kind::peak, Kind::lowShelf, Kind::highShelf})
    {
        Biquad b;
        b.set (kind, 1000.0f, 0.8f, 0.0f, 48000.0);
        for (double hz : {20.0, 500.0, 1000.0, 5000.0, 20000.0})
            EXPECT_NEAR (magnitudeDb (b, hz, 48000.0), 0.0, 1.0e-4) << "kind " << (int) kind << " at " << hz;
    }
}

TEST (Biquad, StepRunsTransposedDirectFormTwo)
{
    Biquad b;
    b.set (Kind::peak, 1500.0f, 2.0f, 6.0f, 48000.0);
    // The filter's memory belongs to the caller and is updated by each call to process.
    float z1 = 0.0f, z2 = 0.0f;
    // Direct form I in double from the same coefficients is the obvious reference.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int i = 0; i < 200; ++i)
    {
        // An impulse at sample 0, then -0.5 at every multiple of 13, so new input arrives while
        // the earlier response is still ringing.
        const float x = i == 0 ? 1.0f : (i % 13 == 0 ? -0.5f : 0.0f);
        const double y = b.b0 * (double) x + b.b1 * x1 + b.b2 * x2 - b.a1 * y1 - b.a2 * y2;
        // The older value is moved first; the other way round, x2 would receive the current
        // sample. The outputs follow the same order.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        ASSERT_NEAR (b.process (x, z1, z2), y, 1.0e-5) << "sample " << i;
    }
}
} // namespace
} // namespace vltn
