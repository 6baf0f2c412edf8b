/*
 * Checks a streaming low-pass decimator that turns 1, 2 or 4 internal samples into one output
 * sample. The coefficient tables come first: they are held against a double-precision design,
 * tested for symmetry and unit sum, and measured by frequency response. The streaming tests then
 * use those same tables as their reference, so a wrong table shows up in the first group and a
 * wrong ring or output phase in the second. A Decimator keeps its input history from one process
 * call to the next, until reset or setFactor clears it.
 */
#include "engine/Decimator.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vltn
{
namespace
{
// Sums the power series of the modified Bessel function I0, where each term is the previous one
// times (x / 2k) squared. At the largest argument used here, 10, the terms grow until k = 5 and
// then shrink fast, so 59 of them are plenty for a double.
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// The 4x filter's design, in double: a Kaiser-windowed sinc.
std::vector<double> kaiserSinc (int numTaps, double beta, double cutoff)
{
    std::vector<double> h ((size_t) numTaps);
    const double m = (numTaps - 1) / 2.0;
    double sum = 0.0;
    for (int i = 0; i < numTaps; ++i)
    {
        // An odd tap count makes n a whole number, so the centre gives exactly 0 and takes the
        // sinc's limit, 2 * cutoff, in place of 0 / 0. With 127 taps m is 63, and i = 63 is the
        // centre.
        const double n = i - m;
        const double sinc = n == 0.0 ? 2.0 * cutoff : std::sin (2.0 * M_PI * cutoff * n) / (M_PI * n);
        const double window = besselI0 (beta * std::sqrt (1.0 - (n / m) * (n / m))) / besselI0 (beta);
        h[(size_t) i] = sinc * window;
        sum += h[(size_t) i];
    }
    // Dividing by the sum brings the gain at 0 Hz to one, whatever the window took away.
    for (auto& v : h)
        v /= sum;
    return h;
}

// Takes the magnitude of the taps' Fourier sum at one frequency, so the filter's delay does not
// affect the result. The 1e-300 keeps the logarithm finite when the sum is exactly zero.
double responseDb (const float* taps, int numTaps, double hz, double rate)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < numTaps; ++i)
    {
        re += taps[i] * std::cos (2.0 * M_PI * hz / rate * i);
        im += taps[i] * std::sin (2.0 * M_PI * hz / rate * i);
    }
    return 20.0 * std::log10 (std::hypot (re, im) + 1e-300);
}

// Scans in 10 Hz steps up to the Nyquist frequency and keeps the highest level. The stop-band
// ripples of 127 taps at 192 kHz are about 1500 Hz wide, so the grid is fine enough to find their
// peaks. A start above Nyquist would return -1000 and meet any upper limit.
double worstDbFrom (const float* taps, int numTaps, double fromHz, double rate)
{
    double worst = -1000.0;
    for (double hz = fromHz; hz <= rate / 2.0; hz += 10.0)
        worst = std::max (worst, responseDb (taps, numTaps, hz, rate));
    return worst;
}

TEST (DecimatorTaps, FourTimesTableIsTheWindowedSinc)
{
    const auto design = kaiserSinc (127, 10.0, 0.115);
    // Rounding a double to float moves it by at most about 6e-8 of its value, so a relative
    // tolerance of 1e-7 accepts the rounded design and little more.
    for (int i = 0; i < 127; ++i)
        EXPECT_NEAR (Decimator::taps4[i], design[(size_t) i], 1e-7 * std::abs (design[(size_t) i]) + 1e-12) << i;
    EXPECT_EQ (Decimator::taps4[127], 0.0f);

    // The centre and the first coefficients to four figures.
    EXPECT_NEAR (Decimator::taps4[63], 0.23000069f, 1e-8f);
    const float first[8] = {1.794e-06f, 2.601e-06f, 5.74e-07f, -5.625e-06f, -1.3872e-05f, -1.7775e-05f, -9.509e-06f, 1.3955e-05f};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (Decimator::taps4[i], first[i], 1e-3f * std::abs (first[i])) << i;
}

struct TableCase
{
    const char* name;
    const float* taps;
    int numTaps;
};

class DecimatorTables : public testing::TestWithParam<TableCase>
{
};

TEST_P (DecimatorTables, AreSymmetricAndSumToOne)
{
    const auto& c = GetParam();
    double sum = 0.0;
    for (int i = 0; i < c.numTaps; ++i)
    {
        // The comparison is exact because mirrored taps give every frequency the same delay,
        // (numTaps - 1) / 2 samples: 63 or 21.
        EXPECT_EQ (c.taps[i], c.taps[c.numTaps - 1 - i]) << i;
        sum += c.taps[i];
    }
    EXPECT_NEAR (sum, 1.0, 1e-6);
}

// GoogleTest appends the name to the test's own name, so each must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P (Both, DecimatorTables,
                          testing::Values (TableCase{"taps4", Decimator::taps4, 127}, TableCase{"taps2", Decimator::taps2, 43}),
                          [] (const testing::TestParamInfo<TableCase>& table) { return std::string (table.param.name); });

TEST (DecimatorTaps, TwoTimesTableIsHalfBand)
{
    EXPECT_FLOAT_EQ (Decimator::taps2[21], 0.500001252f);
    for (int i = 0; i < 43; ++i)
    {
        // Taps at an even distance from the centre must be exactly zero: index 19 is 2 away and is
        // zero, index 20 is 1 away and is not.
        const int distance = std::abs (i - 21);
        if (distance == 0)
            continue;
        if (distance % 2 == 0)
            EXPECT_EQ (Decimator::taps2[i], 0.0f) << i;
        else
            EXPECT_NE (Decimator::taps2[i], 0.0f) << i;
    }
    EXPECT_EQ (Decimator::taps2[43], 0.0f);
}

TEST (DecimatorTaps, FourTimesResponse)
{
    // Keeping every fourth sample of 192 kHz leaves 48 kHz, so a tone at 28 kHz folds to 20 kHz,
    // while 24 to 28 kHz folds into 20 to 24 kHz. That is why the steep limit starts at 28 kHz.
    const double rate = 192000.0;
    for (double hz = 0.0; hz <= 18000.0; hz += 250.0)
        EXPECT_NEAR (responseDb (Decimator::taps4, 127, hz, rate), 0.0, 0.013) << hz;
    EXPECT_NEAR (responseDb (Decimator::taps4, 127, 20000.0, rate), -0.8, 0.05);
    EXPECT_NEAR (responseDb (Decimator::taps4, 127, 22000.0, rate), -5.7, 0.05);
    EXPECT_NEAR (responseDb (Decimator::taps4, 127, 24000.0, rate), -20.0, 0.5);
    // The stop band from 28 kHz: above the host's Nyquist frequency at 48 kHz aliasing is inaudible.
    EXPECT_LT (worstDbFrom (Decimator::taps4, 127, 28000.0, rate), -100.0);
}

TEST (DecimatorTaps, TwoTimesResponse)
{
    // A half-band filter's gains at equal distances either side of a quarter of the rate add up to
    // one: -0.13 dB at 20 kHz is 0.985 and -36.5 dB at 28 kHz is 0.015. At 24 kHz itself the gain
    // is one half, or -6 dB.
    const double rate = 96000.0;
    EXPECT_NEAR (responseDb (Decimator::taps2, 43, 20000.0, rate), -0.13, 0.01);
    EXPECT_NEAR (responseDb (Decimator::taps2, 43, 24000.0, rate), -6.0, 0.05);
    EXPECT_NEAR (responseDb (Decimator::taps2, 43, 28000.0, rate), -36.5, 0.5);
    EXPECT_LT (worstDbFrom (Decimator::taps2, 43, 30000.0, rate), -80.0);
}

//==============================================================================
// Slow reference: the full FIR at the internal rate, then every factor-th sample kept.
std::vector<float> firThenKeep (const std::vector<float>& in, const float* taps, int numTaps, int factor)
{
    std::vector<float> out;
    // An incomplete last group of input samples gives no output.
    for (size_t j = 0; (j + 1) * (size_t) factor <= in.size(); ++j)
    {
        // An output is taken at the last sample of its group: with factor 4, output 0 sits at
        // input 3 and output 1 at input 7.
        const long newest = (long) ((j + 1) * (size_t) factor) - 1;
        double sum = 0.0;
        // Input before the start counts as zero, which matches a decimator with cleared history.
        for (int i = 0; i < numTaps; ++i)
            if (newest - i >= 0)
                sum += (double) taps[i] * in[(size_t) (newest - i)];
        out.push_back ((float) sum);
    }
    return out;
}

// Feeds the input in blocks whose sizes, counted in output samples, repeat in the given order. The
// list needs at least one positive entry, or the loop would never end; a 0 makes an empty call in
// mid-stream.
void runInPieces (Decimator& d, const std::vector<float>& in, std::vector<float>& out, int factor,
                  std::initializer_list<int> pieces)
{
    const int numOut = (int) in.size() / factor;
    int done = 0;
    auto piece = pieces.begin();
    while (done < numOut)
    {
        // The last block is cut to fit: the sizes 1, 7, 64, 0, 513, 3 add up to 588, so after five
        // rounds 60 of 3000 outputs remain and the 64 becomes 52.
        const int n = std::min (*piece, numOut - done);
        d.process (in.data() + done * factor, out.data() + done, n);
        done += n;
        if (++piece == pieces.end())
            piece = pieces.begin();
    }
}

class DecimatorFactors : public testing::TestWithParam<int>
{
};

TEST_P (DecimatorFactors, MatchesPlainFirAcrossBlockSplitsAndManyRingWraps)
{
    const int factor = GetParam();
    Decimator d;
    d.setFactor (factor);
    const float* taps = factor == 2 ? Decimator::taps2 : Decimator::taps4;
    const int numTaps = factor == 2 ? 43 : 127;

    // Thousands of internal samples: the ring of 256 wraps many times over.
    const auto in = test::noise (factor * 3000, 77u);
    std::vector<float> out ((size_t) (in.size() / (size_t) factor));
    {
        // The vectors are built before the counter, so their storage is not part of the count.
        test::AllocationCounter allocations;
        runInPieces (d, in, out, factor, {1, 7, 64, 0, 513, 3});
        EXPECT_EQ (allocations.count(), 0u);
    }
    const auto expected = firThenKeep (in, taps, numTaps, factor);
    ASSERT_EQ (out.size(), expected.size());
    for (size_t j = 0; j < out.size(); ++j)
        ASSERT_NEAR (out[j], expected[j], 1e-6f) << j;
}

TEST_P (DecimatorFactors, PassesDcAtUnityOnceTheFilterIsFull)
{
    const int factor = GetParam();
    Decimator d;
    d.setFactor (factor);
    const std::vector<float> ones ((size_t) (factor * 200), 1.0f);
    std::vector<float> out (200);
    d.process (ones.data(), out.data(), 200);
    // Rounds up to 32 outputs for 127 taps at factor 4, or 22 for 43 taps at factor 2. From there
    // on every tap meets a one, and the output is the sum of the taps.
    const int full = (d.getTapCount() + factor - 1) / factor;
    for (int j = full; j < 200; ++j)
        EXPECT_NEAR (out[(size_t) j], 1.0f, 1e-6f) << j;
}

INSTANTIATE_TEST_SUITE_P (Factors, DecimatorFactors, testing::Values (2, 4));

TEST (Decimator, FourTimesImpulseIsCentredSixtyThreeSamplesLater)
{
    for (int at = 0; at < 4; ++at) // every phase of the impulse against the output grid
    {
        SCOPED_TRACE (at);
        Decimator d;
        d.setFactor (4);
        const auto in = test::impulse (4 * 64, at);
        std::vector<float> out (64);
        d.process (in.data(), out.data(), 64);

        // Output j holds internal sample 4j + 3, which meets the impulse through coefficient 4j + 3 - at.
        int numNonZero = 0, peakAt = 0;
        for (int j = 0; j < 64; ++j)
        {
            const int tap = 4 * j + 3 - at;
            // Only one tap meets the impulse and the other products are zero, so no rounding
            // builds up and the match can be exact.
            EXPECT_EQ (out[(size_t) j], (tap >= 0 && tap < 127) ? Decimator::taps4[tap] : 0.0f) << j;
            numNonZero += out[(size_t) j] != 0.0f ? 1 : 0;
            if (std::abs (out[(size_t) j]) > std::abs (out[(size_t) peakAt]))
                peakAt = j;
        }
        // With the impulse at 0 the outputs read taps 3, 7, up to 123, which is 31 of them, as the
        // next would be 127. The other positions start at tap 2, 1 or 0 and fit 32. Only position
        // 0 reaches the centre tap, at output 15.
        EXPECT_EQ (numNonZero, at == 0 ? 31 : 32);
        if (at == 0)
        {
            EXPECT_EQ (4 * peakAt + 3 - at, 63);
        }
    }
}

TEST (Decimator, OneTimesCopiesWithoutDelay)
{
    Decimator d;
    d.setFactor (1);
    EXPECT_EQ (d.getFactor(), 1);
    const auto in = test::noise (300, 5u);
    std::vector<float> out (300, 9.0f);
    d.process (in.data(), out.data(), 300);
    EXPECT_EQ (out, in);
}

TEST (Decimator, FactorsOtherThanOneAndTwoBecomeFour)
{
    for (int f : {0, 3, 4, 8, -2})
    {
        Decimator d;
        d.setFactor (f);
        EXPECT_EQ (d.getFactor(), 4);
        EXPECT_EQ (d.getTapCount(), 127);
    }
    Decimator d;
    d.setFactor (2);
    EXPECT_EQ (d.getTapCount(), 43);
}

TEST (Decimator, ResetAndSetFactorClearTheHistory)
{
    Decimator d;
    d.setFactor (4);
    const auto in = test::noise (400, 9u);
    std::vector<float> out (100);
    d.process (in.data(), out.data(), 100);

    const std::vector<float> zeros (400, 0.0f);
    d.reset();
    d.process (zeros.data(), out.data(), 100);
    EXPECT_EQ (test::peak (out.data(), 100), 0.0f);

    // The history is all zeros by now, so it has to be filled with noise again before the next
    // check means anything.
    d.process (in.data(), out.data(), 100);
    // Setting the factor it already has must still clear the history; returning early on an
    // unchanged factor would fail here.
    d.setFactor (4);
    d.process (zeros.data(), out.data(), 100);
    EXPECT_EQ (test::peak (out.data(), 100), 0.0f);
}

TEST (Decimator, ACountOfZeroWritesNothing)
{
    Decimator d;
    float in[4] = {1, 2, 3, 4};
    float out[1] = {7.0f};
    d.process (in, out, 0);
    d.process (in, out, -3);
    EXPECT_EQ (out[0], 7.0f);
}
} // namespace
} // namespace vltn
