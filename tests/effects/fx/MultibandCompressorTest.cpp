#include "effects/fx/MultibandCompressor.h"

#include "effects/SlotParams.h"
#include "tests/support/EffectRun.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace vltn
{
namespace
{
constexpr double rate = 48000.0;

SlotParams multibandParams (float low, float high, float ratio = 0.0f, float output = 0.5f, float input = 0.5f)
{
    SlotParams p;
    p.knobs[0] = low;
    p.knobs[1] = high;
    p.knobs[2] = 0.0f; // -48 dB threshold
    p.knobs[3] = ratio;
    p.knobs[4] = output;
    p.knobs[5] = input;
    p.mix = 1.0f;
    return p;
}

std::vector<float> run (const SlotParams& p, std::vector<float> x)
{
    return test::runFresh<MultibandCompressor> (p, rate, std::move (x), 512);
}

TEST (MultibandCompressor, BandsSumFlatAtRatioOne)
{
    // At ratio 1 the bands only pass their crossovers; a quiet sine keeps the tanh stage linear
    // (tanh(0.01) is 0.0003 dB below 0.01), so any deviation comes from the band sum.
    struct Crossovers
    {
        float a, b;
    };
    const Crossovers settings[] = {{1.0f, 0.0f}, {0.0f, 0.0f}, {0.5f, 0.5f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    const double frequencies[] = {20, 50, 100, 200, 400, 800, 1000, 2000, 4000, 8000, 12000, 16000, 20000};
    for (const auto& s : settings)
        for (double f : frequencies)
        {
            SCOPED_TRACE (testing::Message() << "crossovers " << s.a << "/" << s.b << " at " << f << " Hz");
            const auto in = test::sine (48000, f, rate, 0.01f);
            const auto out = run (multibandParams (s.a, s.b), in);
            // Single-precision coefficients of a 50 Hz section leave a few hundredths of a dB near it;
            // the sum without the low band's allpass would notch by tens of dB.
            EXPECT_NEAR (test::rmsDbSettled (out) - test::rmsDbSettled (in), 0.0, 0.05);
        }
}

TEST (MultibandCompressor, OutputStageBoundsTheWetSignal)
{
    const auto in = test::noise (48000, 17, 4.0f);
    const auto out = run (multibandParams (0.4f, 0.4f, 0.0f, 1.0f, 1.0f), in);
    EXPECT_LE (test::peak (out.data(), (int) out.size()), 1.0f);
    EXPECT_GT (test::peak (out.data(), (int) out.size()), 0.9f);
}

TEST (MultibandCompressor, InputGainIsUndoneAtTheOutput)
{
    const auto in = test::sine (24000, 1000.0, rate, 0.001f);
    const double reference = test::rmsDbSettled (in);
    for (float input : {0.0f, 0.25f, 0.75f, 1.0f})
        EXPECT_NEAR (test::rmsDbSettled (run (multibandParams (0.5f, 0.5f, 0.0f, 0.5f, input), in)), reference, 0.01) << input;
    EXPECT_NEAR (test::rmsDbSettled (run (multibandParams (0.5f, 0.5f, 0.0f, 1.0f), in)), reference + 12.0, 0.01);
    EXPECT_NEAR (test::rmsDbSettled (run (multibandParams (0.5f, 0.5f, 0.0f, 0.0f), in)), reference - 12.0, 0.01);
}

TEST (MultibandCompressor, CompressesOnlyTheBandThatIsLoud)
{
    // Crossovers at 100 Hz and 8 kHz; a loud 1 kHz tone sits in the mid band. Ratio 20 above -48 dB
    // pulls that band far down, while a quiet 30 Hz tone in the low band keeps its level.
    const auto loud = test::sine (96000, 1000.0, rate, 0.1f);
    const auto quiet = test::sine (96000, 30.0, rate, 0.001f);
    std::vector<float> both (loud.size());
    for (size_t i = 0; i < both.size(); ++i)
        both[i] = loud[i] + quiet[i];

    const float a = 0.25f * std::log2 (2.0f); // 100 Hz
    const auto flat = run (multibandParams (a, 1.0f, 0.0f), loud);
    const auto squeezed = run (multibandParams (a, 1.0f, 1.0f), loud);
    // 0.1 peak is 28 dB above the threshold: ratio 20 leaves about 1.4 dB of it, so the tone falls
    // by roughly 26 dB (the follower rides slightly below the peak).
    EXPECT_NEAR (test::rmsDbSettled (squeezed) - test::rmsDbSettled (flat), -26.6, 1.0);

    // -60 dB at 30 Hz is below the threshold: the low band passes it at unity.
    const auto lowOnly = run (multibandParams (a, 1.0f, 1.0f), quiet);
    EXPECT_NEAR (test::rmsDbSettled (lowOnly), test::rmsDbSettled (quiet), 0.05);
}
} // namespace
} // namespace vltn
