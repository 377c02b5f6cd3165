// The device layer's conversions that the service controls use: factory corrections to and from the SDK's
// flags, error terms, model names.
#include <dud/devices/factorycorrection.h>
#include <dud/devices/sdkconversions.h>

#include <gtest/gtest.h>

namespace {

using namespace dud::devices;

// Each correction maps to a single bit, from bit 0 for AdcLinearization to bit 6 for ReservedB,
// and back.
TEST(CorrectionConversion, EachCorrectionIsOneFlagAndBack)
{
    const std::pair<FactoryCorrection, std::uint16_t> table[] = {
        {AdcLinearization, 0x0001}, {HighDynamicRange, 0x0002}, {PowerTable, 0x0004}, {FrequencyPlan, 0x0008},
        {FamilyCorrection, 0x0010}, {ReservedA, 0x0020},        {ReservedB, 0x0040},
    };
    for (const auto& [correction, flag] : table) {
        SCOPED_TRACE(flag);
        EXPECT_EQ(std::uint16_t(toSdkCorrection(correction)), flag);
        EXPECT_EQ(fromSdkCorrection(sdk::CorrectionFlag(flag)), correction);
    }
    // No flag, two flags at once, single bits outside the table and all bits together: none of
    // them names one correction, so the result is empty.
    for (const std::uint16_t bad : {0x0000, 0x0003, 0x0080, 0x8000, 0xFFFF}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(fromSdkCorrection(sdk::CorrectionFlag(bad)), std::nullopt);
    }
}

TEST(ErrorTermsConversion, KeepsPortsLengthAndEveryPresentTerm)
{
    // Two ports and three points; the term lists below have three values each to match.
    dud::vna::ErrorTerms terms(2, 3);
    const dud::vna::ErrorTerms::TermList ed{{1, 2}, {3, 4}, {5, 6}};
    const dud::vna::ErrorTerms::TermList et{{0.5, -0.5}, {1, 0}, {0, 1}};
    terms.setEdTerm(1, ed);
    terms.setEtTerm(1, 0, et);
    const auto out = errorTermsToSdk(terms);
    EXPECT_EQ(out.portCount(), 2);
    EXPECT_EQ(out.length(), 3);
    ASSERT_TRUE(out.hasEdTerm(1));
    EXPECT_EQ(out.ed(1), sdk::corrections::TermVector(ed.begin(), ed.end()));
    ASSERT_TRUE(out.hasEtTerm(1, 0));
    EXPECT_EQ(out.et(1, 0), sdk::corrections::TermVector(et.begin(), et.end()));
    EXPECT_FALSE(out.hasEdTerm(0));
    EXPECT_FALSE(out.hasEsTerm(1));
    // Only the pair (1, 0) was set, so a conversion that swapped the two port indices would fail
    // here.
    EXPECT_FALSE(out.hasEtTerm(0, 1));
}

TEST(ModelNames, DisplayNameFromTheModelTable)
{
    // The display name is not just the model name in capitals: the leading letters differ too.
    EXPECT_EQ(prettyModelName(sdk::Model("zuvi371")), QStringLiteral("VU371"));
    EXPECT_EQ(prettyModelName(sdk::Model("vi4817")), QStringLiteral("VI4817"));
}

} // namespace
