#include <sdk/fom.h>
#include <sdk/ports.h>

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(Fom, FrequencyPerPort)
{
    sdk::Fom fom(4, 100e3, 9e9);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(fom.getFreqPoint(p, 1e9), 1e9);
    }
    fom.adjustmentEnabled = true;
    fom.adjustmentValue = 10e6;
    EXPECT_EQ(fom.getFreqPoint(1, 1e9), 1.01e9);
    EXPECT_EQ(fom.getFreqPoint(0, 1e9), 1e9);
    EXPECT_EQ(fom.getFreqPoint(2, 1e9), 1e9);
    fom.setOffsetType(sdk::OffsetType::SourceReceiver);
    EXPECT_EQ(fom.getFreqPoint(1, 1e9), 1.01e9);

    sdk::Fom scaled(4, 100e3, 9e9);
    scaled.multipliers[2] = 2;
    scaled.divisors[2] = 3;
    scaled.offsets[2] = -1e6;
    EXPECT_DOUBLE_EQ(scaled.getFreqPoint(2, 3e9), 1.999e9);
    scaled.multipliers[2] = 30;
    EXPECT_EQ(scaled.getFreqPoint(2, 3e9), 9e9);
}

TEST(Fom, CopyAndEqualityIgnoreOffsetPorts)
{
    sdk::Fom a(2, 1, 2);
    sdk::Fom b(2, 1, 2);
    a.sourceOffsetPort = 3;
    EXPECT_EQ(a, b);
    const sdk::Fom copy(a);
    EXPECT_EQ(copy.getSrcOffsetPort(), 0);
    EXPECT_EQ(copy.getRcvOffsetPort(), 1);
}

TEST(Fom, ArrivalOrder)
{
    const sdk::Fom fom(4, 1, 2);
    EXPECT_EQ(fom.getFomArrivalOrder(1, 1), 4);
    EXPECT_EQ(fom.getFomArrivalOrder(0, 1), 5);
    EXPECT_EQ(fom.getFomArrivalOrder(2, 1), 6);
    EXPECT_EQ(fom.getFomArrivalOrder(3, 1), 7);
}

TEST(MeasureParameterMapper, CompleteAndIncompleteConfigurations)
{
    const auto complete = sdk::MeasureParameterMapper::generatePortsMeas(sdk::CompleteReceiverConfig{}, 2);
    ASSERT_EQ(complete.size(), 4u);
    for (const auto& [ports, flags] : complete) {
        EXPECT_EQ(flags, sdk::MeasReference | sdk::MeasTest);
    }
    EXPECT_EQ(sdk::ScanPorts::portMask(complete), 0b11);

    constexpr std::array<std::uint8_t, 1> a{0};
    constexpr std::array<std::uint8_t, 2> b{0, 1};
    const auto incomplete =
        sdk::MeasureParameterMapper::generatePortsMeas(sdk::IncompleteReceiversConfig{a, b}, 2);
    ASSERT_EQ(incomplete.size(), 2u);
    EXPECT_EQ(incomplete.at({0, 0}), sdk::MeasReference | sdk::MeasTest);
    EXPECT_EQ(incomplete.at({1, 0}), sdk::MeasTest);
    EXPECT_FALSE(incomplete.contains({0, 1}));
    EXPECT_FALSE(incomplete.contains({1, 1}));
    EXPECT_EQ(sdk::ScanPorts::portMask(incomplete), 1);

    // Ports 0 and 1 share a test receiver: never measured together.
    constexpr std::array<std::uint8_t, 4> sources{0, 0};
    constexpr std::array<std::uint8_t, 4> receivers{0, 0, 1, 2};
    const auto shared = sdk::MeasureParameterMapper::generatePortsMeas(
        sdk::IncompleteReceiversConfig{std::span(sources.data(), 2), receivers}, 4);
    EXPECT_FALSE(shared.contains({1, 0}) && (shared.at({1, 0}) & sdk::MeasTest));
    EXPECT_FALSE(shared.contains({0, 1}) && (shared.at({0, 1}) & sdk::MeasTest));
}

TEST(PortDirection, OrderingAndKinds)
{
    EXPECT_TRUE(sdk::PortDirection(2, 2).isReflectDirection());
    EXPECT_TRUE(sdk::PortDirection(1, 2).isThruDirection());
    EXPECT_LT(sdk::PortDirection(1, 2), sdk::PortDirection(2, 0));
}

TEST(Fom, PortFrequencies)
{
    sdk::PortsMeasMap map{{{0, 0}, sdk::MeasReference | sdk::MeasTest}, {{1, 0}, sdk::MeasTest}};
    sdk::Fom fom(2, 1, 2);
    EXPECT_EQ(sdk::Fom::portFrequencies(map, fom), (std::set<sdk::Fom::PortTriple>{{0, 0, 0}}));
    fom.setEnable(true);
    EXPECT_EQ(sdk::Fom::portFrequencies(map, fom), (std::set<sdk::Fom::PortTriple>{{0, 0, 0}, {0, 0, 1}}));
}

} // namespace
