/*
 * Checks isAdvancedOnly against a table of parameter ids, each run as a test of its own. The table
 * pairs ids that must be accepted with near misses that must not be.
 */
#include "processor/Edition.h"

#include <gtest/gtest.h>

namespace
{
struct AdvancedCase
{
    const char* id;
    bool advancedOnly;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AdvancedCase; failures then show the id.
void PrintTo (const AdvancedCase& c, std::ostream* os) { *os << '"' << c.id << '"'; }

class EditionAdvancedOnly : public testing::TestWithParam<AdvancedCase>
{
};

TEST_P (EditionAdvancedOnly, DecidesWhatTheHostMayAutomate)
{
    EXPECT_EQ (vltn::trell::isAdvancedOnly (GetParam().id), GetParam().advancedOnly);
}

// Module ids are open only with a single knob letter or Mix after the prefix: G, a doubled A, a
// bare prefix and wrong case all give true, as does an empty id.
INSTANTIATE_TEST_SUITE_P (
    Ids, EditionAdvancedOnly,
    testing::Values (AdvancedCase{"glide", false}, AdvancedCase{"glideMode", false}, AdvancedCase{"volume", false},
                     AdvancedCase{"pitchWheel", false}, AdvancedCase{"modWheel", false}, AdvancedCase{"mDriveA", false},
                     AdvancedCase{"mVibeF", false}, AdvancedCase{"mSpaceMix", false}, AdvancedCase{"mChopMix", false},
                     AdvancedCase{"mDriveModel", true}, AdvancedCase{"mDriveS1", true}, AdvancedCase{"mDriveS2", true},
                     AdvancedCase{"mDriveSel", true}, AdvancedCase{"cutoff", true}, AdvancedCase{"fxOn", true},
                     AdvancedCase{"mDrive", true}, AdvancedCase{"mDriveG", true}, AdvancedCase{"mDriveAA", true},
                     AdvancedCase{"mdriveA", true}, AdvancedCase{"Volume", true}, AdvancedCase{"", true}),
    [] (const testing::TestParamInfo<AdvancedCase>& caseInfo)
    {
        juce::String name (caseInfo.param.id);
        // GoogleTest rejects an empty test name.
        return name.isEmpty() ? std::string ("empty") : name.toStdString();
    });
} // namespace
