/*
 * Checks the envelope generator at three levels: the laws that turn knobs into seconds, the path
 * of one envelope through its stages, and the block setup that fills the filter and amplifier
 * envelopes from the synth settings. The stage tests build an envelope, call setTimes and start,
 * then step it with advance and compare the level or the number of samples with the closed form of
 * an exponential approach. Stage changes happen inside advance, so the tests read the public
 * stage, level and coefficients directly. The amplifier and filter envelopes share their curves
 * but end differently, which isAmp selects.
 */
#include "engine/Envelope.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vltn
{
namespace
{
// Seconds turn into sample counts and expected coefficients through this rate, so it must stay the
// one makeEnvelope passes to setRate.
constexpr float rate = 192000.0f;

struct LawCase
{
    const char* law;
    float (*fn) (float);
    float knob;
    double seconds;
};

class TimeLaws : public testing::TestWithParam<LawCase>
{
};

TEST_P (TimeLaws, MapKnobsToSeconds)
{
    const auto& c = GetParam();
    // The tolerance is relative because the expected times run from about 1.3 ms to about 82 s; a
    // fixed one would be too loose at one end or too tight at the other.
    EXPECT_NEAR (c.fn (c.knob), c.seconds, 1e-6 * c.seconds) << c.law << " at " << c.knob;
}

const double releaseAtOne = std::exp (12.4) * 0.0003375 + 0.00366;

// Besides the end points, the cases cover interpolation and clamping. Attack at 0.0625 must give
// the mean of two neighbouring table values, (0.00133 + 0.00539) / 2 = 0.00336 s, and knobs such
// as -0.5 or 3.0 must read as 0 or 1. The index in the name keeps it unique, since several cases
// share a law.
INSTANTIATE_TEST_SUITE_P (
    Table, TimeLaws,
    testing::Values (LawCase{"attack", attackSeconds, 0.0f, 0.001330141677},
                     LawCase{"attack", attackSeconds, 0.0625f, 0.5 * (0.001330141677 + 0.00539087411)},
                     LawCase{"attack", attackSeconds, 0.25f, 0.02184352465}, LawCase{"attack", attackSeconds, 0.5f, 0.3566635549},
                     LawCase{"attack", attackSeconds, 0.8125f, 0.5 * (5.326823235 + 16.66644287)},
                     LawCase{"attack", attackSeconds, 1.0f, 35.10310745}, LawCase{"attack", attackSeconds, -0.5f, 0.001330141677},
                     LawCase{"attack", attackSeconds, 3.0f, 35.10310745}, LawCase{"decay", decaySeconds, 0.0f, 0.004999999888},
                     LawCase{"decay", decaySeconds, 0.375f, 0.1875},
                     LawCase{"decay", decaySeconds, 0.9375f, 0.5 * (27.34375 + 80.0)}, LawCase{"decay", decaySeconds, 1.0f, 80.0},
                     LawCase{"decay", decaySeconds, 1.5f, 80.0}, LawCase{"release", releaseSeconds, 0.0f, 0.0039975},
                     LawCase{"release", releaseSeconds, 0.5f, std::exp (6.2) * 0.0003375 + 0.00366},
                     LawCase{"release", releaseSeconds, 1.0f, releaseAtOne},
                     LawCase{"release", releaseSeconds, -2.0f, 0.0039975}),
    [] (const testing::TestParamInfo<LawCase>& c) { return std::string (c.param.law) + std::to_string (c.index); });

// Pins the release law to a plain number, independent of the formula in releaseAtOne: exp (12.4)
// is about 242,800, times 0.0003375 plus 0.00366 gives 81.949.
TEST (TimeLaws, ReleaseAtFullKnobIsAboutEightyTwoSeconds) { EXPECT_NEAR (releaseSeconds (1.0f), 81.949, 0.001); }

TEST (TimeLaws, NotANumberReadsAsTheShortestTime)
{
    // Ordered comparisons with NaN are false, so a clamp written the wrong way round would let it
    // through into the result.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FLOAT_EQ (attackSeconds (nan), attackSeconds (0.0f));
    EXPECT_FLOAT_EQ (decaySeconds (nan), decaySeconds (0.0f));
    EXPECT_FLOAT_EQ (releaseSeconds (nan), releaseSeconds (0.0f));
}

Envelope makeEnvelope (bool isAmp)
{
    Envelope e;
    e.setRate (rate);
    e.isAmp = isAmp;
    return e;
}

// Counts the advance calls made in the given stage, including the one that leaves it. The limit
// stops a stuck stage from hanging the test; the return value doesn't tell the two apart, so
// callers check the stage afterwards.
int samplesUntilStageLeaves (Envelope& e, int stage, int limit = 50'000'000)
{
    int n = 0;
    while (e.stage == stage && n < limit)
    {
        e.advance();
        ++n;
    }
    return n;
}

TEST (Envelope, AttackReachesFullLevelAfterAbout0627OfItsTime)
{
    for (float attackS : {0.01f, 0.3566635549f, 2.0f})
    {
        SCOPED_TRACE (attackS);
        auto e = makeEnvelope (true);
        e.setTimes (attackS, 1.0f, 1.0f, 0.5f);
        e.start();
        const int n = samplesUntilStageLeaves (e, Envelope::attack);
        // Exact equality holds only if the overshoot past 1 is cut off, as the curve aims at 1.28.
        EXPECT_EQ (e.level, 1.0f);
        EXPECT_EQ (e.stage, Envelope::decay);

        // The level crosses 1 when 0.28 of the initial distance of 1.28 is left. For 2 s that is
        // 0.0627 * 384,000, about 24,090 samples.
        const double expected = std::log (1.28 / 0.28) / 24.2285728 * attackS * rate; // ~0.0627 A
        EXPECT_NEAR (n, expected, 0.002 * expected + 1.0);
        EXPECT_NEAR (std::log (1.28 / 0.28) / 24.2285728, 0.0627, 0.0001);
    }
}

TEST (Envelope, DecayAndReleaseComeWithinHalfAPercentInTheirTimes)
{
    // Up to the longest times of the laws, at the highest internal rate.
    for (float seconds : {0.25f, 4.9f, 80.0f})
    {
        SCOPED_TRACE (seconds);
        const float sustain = 0.5f;
        auto e = makeEnvelope (false);
        // The attack is over in a couple of samples, so the decay is measured from a level of
        // exactly 1.
        e.setTimes (0.0001f, seconds, seconds, sustain);
        e.start();
        samplesUntilStageLeaves (e, Envelope::attack);
        const int n = (int) std::lround (seconds * rate);
        // At 80 s this is 15.36 million steps with a coefficient near 3.5e-7. The last steps are
        // about 1e-9, far below float spacing near 0.5, so a level accumulated in float would
        // stall early and fail here.
        for (int i = 0; i < n; ++i)
            e.advance();
        const double decayLeft = (e.level - sustain) / (1.0 - sustain);
        EXPECT_NEAR (decayLeft, std::exp (-5.3), 0.0002);

        // An exponential never quite arrives, so the stage change and the exact sustain level
        // depend on a snap at the end.
        samplesUntilStageLeaves (e, Envelope::decay, 4 * n);
        EXPECT_EQ (e.stage, Envelope::sustain);
        EXPECT_EQ (e.level, sustain);

        e.noteOff();
        for (int i = 0; i < n; ++i)
            e.advance();
        EXPECT_NEAR (e.level / sustain, std::exp (-5.3), 0.0002);
        samplesUntilStageLeaves (e, Envelope::release, 4 * n);
        EXPECT_EQ (e.stage, Envelope::idle);
    }
}

TEST (Envelope, AmplifierReleaseEndsWithALinearFadeWithinTenMilliseconds)
{
    auto e = makeEnvelope (true);
    e.setTimes (0.001f, 0.01f, 0.05f, 0.8f);
    e.start();
    // 0.2 s outlasts attack and decay, so the release starts from the sustain level of 0.8 that
    // the expected count assumes.
    for (int i = 0; i < (int) (0.2f * rate); ++i)
        e.advance();
    e.noteOff();

    const int toFade = samplesUntilStageLeaves (e, Envelope::release);
    ASSERT_EQ (e.stage, Envelope::finalFade);
    EXPECT_LT (e.level, 0.0001f);
    const double coef = 1.0 - std::exp (-5.3 / (0.05 * rate));
    // Falling from 0.8 to 0.0001 takes ln (8000) = 8.99 time constants of 9600 / 5.3 samples,
    // about 16,280 samples.
    EXPECT_NEAR (toFade, std::log (0.0001 / 0.8) / std::log (1.0 - coef), 2.0);

    float previous = (float) e.level;
    int fade = 0;
    while (e.stage == Envelope::finalFade)
    {
        e.advance();
        EXPECT_LE (e.level, previous);
        previous = (float) e.level;
        ++fade;
    }
    EXPECT_EQ (e.stage, Envelope::idle);
    EXPECT_EQ (e.level, 0.0f);
    EXPECT_LE (fade, (int) (0.01f * rate) + 1);
    EXPECT_TRUE (e.isIdle());
}

TEST (Envelope, FilterReleaseGoesIdleWithoutFade)
{
    auto e = makeEnvelope (false);
    e.setTimes (0.001f, 0.01f, 0.02f, 1.0f);
    e.start();
    for (int i = 0; i < 10000; ++i)
        e.advance();
    e.noteOff();
    samplesUntilStageLeaves (e, Envelope::release);
    // The helper returns at the first change of stage, so passing through finalFade would fail
    // here.
    EXPECT_EQ (e.stage, Envelope::idle);
    EXPECT_EQ (e.level, 0.0f);
}

TEST (Envelope, AmplifierWithZeroSustainEndsByItselfWhileHeld)
{
    auto amp = makeEnvelope (true);
    auto filter = makeEnvelope (false);
    for (auto* e : {&amp, &filter})
    {
        e->setTimes (0.001f, 0.02f, 1.0f, 0.0f);
        e->start();
    }
    for (int i = 0; i < (int) rate; ++i)
    {
        amp.advance();
        filter.advance();
    }
    EXPECT_EQ (amp.stage, Envelope::idle);
    EXPECT_EQ (filter.stage, Envelope::sustain);
    EXPECT_EQ (filter.level, 0.0f);
}

TEST (Envelope, SustainChangesFollowATenMillisecondOnePole)
{
    auto e = makeEnvelope (true);
    e.setTimes (0.001f, 0.005f, 1.0f, 0.8f);
    e.start();
    for (int i = 0; i < 10000; ++i)
        e.advance();
    ASSERT_EQ (e.stage, Envelope::sustain);

    // New times during sustain move the target but not the stage. After 10 ms, 0.5 % of the 0.6
    // step is left, a level near 0.203; gliding at the 5 ms decay rate instead would leave almost
    // nothing and fail.
    e.setTimes (0.001f, 0.005f, 1.0f, 0.2f);
    for (int i = 0; i < (int) (0.01f * rate); ++i)
        e.advance();
    const double left = (e.level - 0.2) / 0.6;
    EXPECT_NEAR (left, std::exp (-5.3), 0.0005);
    EXPECT_EQ (e.stage, Envelope::sustain);
}

TEST (Envelope, RetriggerAttacksFromThePresentLevel)
{
    auto e = makeEnvelope (true);
    e.setTimes (0.01f, 0.05f, 0.5f, 0.5f);
    e.start();
    for (int i = 0; i < 40000; ++i)
        e.advance();
    e.noteOff();
    // About 10 ms into a 0.5 s release the level is still near 0.448, so a restart from zero would
    // be plain to see.
    for (int i = 0; i < 2000; ++i)
        e.advance();
    const float before = (float) e.level;
    ASSERT_GT (before, 0.05f);
    e.start();
    EXPECT_EQ ((float) e.level, before);
    const float next = e.advance();
    EXPECT_NEAR (next, before + (1.28f - before) * e.coef[0], 1e-6f);

    e.kill();
    EXPECT_TRUE (e.isIdle());
    EXPECT_EQ (e.level, 0.0f);
    e.noteOff(); // an idle envelope stays idle
    EXPECT_TRUE (e.isIdle());
}

//==============================================================================
double coefFor (double constant, double seconds) { return 1.0 - std::exp (-constant / std::max (seconds * rate, 1.0)); }

struct BlockCase
{
    const char* name;
    int filtRev;
    bool relOn;
    float driftScale;
};

class EnvelopeBlock : public testing::TestWithParam<BlockCase>
{
};

TEST_P (EnvelopeBlock, SetsBothEnvelopesFromTheSettings)
{
    const auto& c = GetParam();
    SynthParams p;
    // The knobs differ between the two envelopes, so a swapped setting shows up as a wrong
    // coefficient.
    p.fAtk = 0.3f;
    p.fDec = 0.6f;
    p.fSus = 0.25f;
    p.fRel = 0.7f;
    p.aAtk = 0.1f;
    p.aDec = 0.4f;
    p.aSus = 1.4f; // clamped
    p.aRel = 0.5f;
    p.filtRev = c.filtRev;
    p.relOn = c.relOn;

    auto filter = makeEnvelope (false);
    auto amp = makeEnvelope (true);
    {
        test::AllocationCounter allocations;
        setEnvelopeTimes (filter, amp, p, c.driftScale);
        EXPECT_EQ (allocations.count(), 0u);
    }

    const double scale = c.driftScale * (c.filtRev == 0 ? 0.9 : 1.0);
    // With the release switched off, fixed times of 2 ms and 7 ms apply. The scale comes after the
    // floor, so the amplifier's 7 ms becomes 6.3 ms when filtRev is 0.
    const double fRelease = c.relOn ? std::max ((double) releaseSeconds (0.7f), 0.002) : 0.002;
    const double aRelease = c.relOn ? std::max ((double) releaseSeconds (0.5f), 0.007) : 0.007;

    const double rel = 1e-4;
    EXPECT_NEAR (filter.coef[0], coefFor (24.2285728, attackSeconds (0.3f) * scale), rel * filter.coef[0]);
    EXPECT_NEAR (filter.coef[1], coefFor (5.3, decaySeconds (0.6f) * scale), rel * filter.coef[1]);
    EXPECT_NEAR (filter.coef[2], coefFor (5.3, fRelease * scale), rel * filter.coef[2]);
    // The sustain glide stays at 10 ms: neither drift nor filtRev scales it.
    EXPECT_NEAR (filter.coef[3], coefFor (5.3, 0.01), rel * filter.coef[3]);
    EXPECT_FLOAT_EQ (filter.sustainLevel, 0.25f);

    EXPECT_NEAR (amp.coef[0], coefFor (24.2285728, attackSeconds (0.1f) * scale), rel * amp.coef[0]);
    EXPECT_NEAR (amp.coef[1], coefFor (5.3, decaySeconds (0.4f) * scale), rel * amp.coef[1]);
    EXPECT_NEAR (amp.coef[2], coefFor (5.3, aRelease * scale), rel * amp.coef[2]);
    EXPECT_FLOAT_EQ (amp.sustainLevel, 1.0f);
}

INSTANTIATE_TEST_SUITE_P (Cases, EnvelopeBlock,
                          testing::Values (BlockCase{"rev3", 1, true, 1.0f}, BlockCase{"rev12", 0, true, 1.0f},
                                           BlockCase{"releaseOff", 1, false, 1.0f}, BlockCase{"releaseOffRev12", 0, false, 1.0f},
                                           BlockCase{"drifted", 1, true, 1.36f}),
                          [] (const testing::TestParamInfo<BlockCase>& c) { return std::string (c.param.name); });

TEST (Envelope, VeryShortTimesAreFlooredToOneSample)
{
    auto e = makeEnvelope (true);
    e.setTimes (0.0f, 0.0f, 0.0f, 0.5f);
    // A zero time counts as one sample, which avoids a division by zero and keeps the coefficient
    // just below 1; for decay and release it is about 0.995.
    EXPECT_NEAR (e.coef[0], 1.0 - std::exp (-24.2285728), 1e-6);
    EXPECT_NEAR (e.coef[1], 1.0 - std::exp (-5.3), 1e-6);
    EXPECT_NEAR (e.coef[2], 1.0 - std::exp (-5.3), 1e-6);
}
} // namespace
} // namespace vltn
