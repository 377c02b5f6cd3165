// The choice of a calibration module's switch code among the codes a model implements, and the
// thermocompensation arithmetic of one standard.
#include <sdk/acmdevice.h>
#include <sdk/acmswitchselection.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace sdk::acm {
namespace {

using S = AcmPortState;

const std::vector<std::uint32_t> kTwoPort{0, 1, 3, 7, 8, 19, 25};
const std::vector<std::uint32_t> kFourPort{0, 1, 3, 7, 8, 9, 10, 19, 20, 21, 22, 23, 24, 25};

TEST(AcmSwitchSelection, StatesOfCodes)
{
    EXPECT_EQ(portStatesOfCode(7, 2), (PortStateMap{{0, S::Reflection3}, {1, S::Reflection0}}));
    EXPECT_EQ(portStatesOfCode(20, 4), (PortStateMap{{0, S::Thru}, {2, S::Thru}}));
    EXPECT_EQ(portStatesOfCode(25, 4).size(), 4u);
    EXPECT_TRUE(portStatesOfCode(kNoSwitchCode, 4).empty());
    EXPECT_EQ(portStateOfCode(3, 13), std::nullopt);
    EXPECT_EQ(portStateOfCode(4, 0), std::nullopt);
    EXPECT_EQ(codesMatching({}).size(), 27u);
    EXPECT_EQ(codesMatching({{0, S::Thru}}), (std::vector<std::uint32_t>{19, 20, 21}));
}

TEST(AcmSwitchSelection, CodeForAStateKeepsTheOtherPortsWherePossible)
{
    struct Case
    {
        const char* label;
        const std::vector<std::uint32_t>* supported;
        std::uint8_t ports;
        std::uint32_t current;
        std::uint8_t port;
        S state;
        std::optional<std::uint32_t> code;
    };
    const std::vector<Case> cases{
        {"from code 0, port 0 to 3", &kTwoPort, 2, 0, 0, S::Reflection3, 7},
        {"from code 7, port 1 to 3", &kTwoPort, 2, 7, 1, S::Reflection3, 3},
        {"before any switch", &kTwoPort, 2, kNoSwitchCode, 0, S::Reflection3, 3},
        {"from thru, port 1 to 0: the other port changes", &kTwoPort, 2, 19, 1, S::Reflection0, 0},
        {"a state no code gives", &kTwoPort, 2, 0, 0, S::Reflection2, std::nullopt},
        {"four ports: port 2 to 3", &kFourPort, 4, 0, 2, S::Reflection3, 9},
        {"four ports: port 3 to 3", &kFourPort, 4, 0, 3, S::Reflection3, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(codeForState(*c.supported, c.current, c.ports, c.port, c.state), c.code);
    }
}

TEST(AcmSwitchSelection, ExactCodesAndCombinations)
{
    EXPECT_EQ(exactSupportedCode(kTwoPort, {{0, S::Thru}, {1, S::Thru}}, 2), 19u);
    EXPECT_EQ(exactSupportedCode(kFourPort, {{0, S::Thru}, {1, S::Thru}}, 4), 19u);
    EXPECT_EQ(exactSupportedCode(kTwoPort, {{0, S::Reflection1}, {1, S::Reflection0}}, 2), std::nullopt);
    EXPECT_EQ(supportedCombinations({}, 2).size(), 0u);
    EXPECT_EQ(supportedCombinations({25, 0, 0}, 2).size(), 2u);
    EXPECT_EQ(supportedCombinations(kFourPort, 4).size(), 8u);
    // State 2 tries the other ports in 2, then 0, then 3.
    const std::vector<std::uint32_t> withFive{0, 5, 2};
    EXPECT_EQ(
        combinationForState(withFive, 4, S::Reflection2, 0),
        (PortStateMap{{0, S::Reflection2}, {1, S::Reflection2}, {2, S::Reflection2}, {3, S::Reflection2}}));
    EXPECT_EQ(
        combinationForState({0, 5}, 4, S::Reflection2, 0),
        (PortStateMap{{0, S::Reflection2}, {1, S::Reflection0}, {2, S::Reflection0}, {3, S::Reflection0}}));
    EXPECT_EQ(
        combinationForState({0, 11}, 4, S::Reflection2, 0),
        (PortStateMap{{0, S::Reflection2}, {1, S::Reflection3}, {2, S::Reflection3}, {3, S::Reflection3}}));
    EXPECT_EQ(combinationForState(kTwoPort, 2, S::Thru, 0), std::nullopt);
    EXPECT_EQ(combinationForState(kTwoPort, 2, S::Reflection0, 2), std::nullopt);
    EXPECT_EQ(combinationForState(kTwoPort, 0, S::Reflection0, 0), std::nullopt);
}

TEST(AcmThermocompensation, LevelsAndPhasesMoveByTheSlopes)
{
    const std::vector<std::complex<double>> data{std::polar(0.5, 0.25), {0.0, 0.0}, {1e-13, -1e-13}};
    const std::vector<double> frequencies{1e9, 2e9, 3e9};
    // Equal temperatures: unchanged, but a point within 1e-12 of zero comes back at -200 dB.
    const auto same =
        sdk::applyThermocompensation(data, frequencies, 25.0, 25.0, {0.1, 0.1}, {1.0, 1.0}, 1e9, 3e9);
    ASSERT_EQ(same.size(), 3u);
    EXPECT_NEAR(std::abs(same[0] - data[0]), 0.0, 1e-14);
    EXPECT_NEAR(std::abs(same[1]), 1e-10, 1e-22);
    EXPECT_NEAR(std::abs(same[2]), 1e-10, 1e-22);
    EXPECT_NEAR(std::arg(same[2]), std::arg(data[2]), 1e-12);
    // Ten degrees warmer with slopes rising from 0 to 0.2 dB and 0 to 2 degrees per degree.
    const auto warm =
        sdk::applyThermocompensation(data, frequencies, 20.0, 30.0, {0.0, 0.2}, {0.0, 2.0}, 1e9, 3e9);
    EXPECT_NEAR(std::abs(warm[0]), 0.5, 1e-12); // at the table's start: slope 0
    const auto middle =
        sdk::applyThermocompensation({data[0]}, {2e9}, 20.0, 30.0, {0.0, 0.2}, {0.0, 2.0}, 1e9, 3e9);
    EXPECT_NEAR(std::abs(middle[0]), 0.5 * std::pow(10.0, 1.0 / 20.0), 1e-12);
    EXPECT_NEAR(std::arg(middle[0]), 0.25 + 10.0 * std::numbers::pi / 180.0, 1e-12);
}

} // namespace
} // namespace sdk::acm
