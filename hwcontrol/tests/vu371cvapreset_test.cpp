// The VU371's CVA power calibration plan and preset, and how its step walks the 165 codes over the 392
// points of the default plan.
#include "calibrationfakes.h"

#include <sdk/calibrations/calibrationunit.h>
#include <sdk/calibrations/cvapowercalibrationalgorithm.h>
#include <sdk/calibrations/vu371cvapowercalibrationpreset.h>
#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/model.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace calibration_test;
using sdk::FrequencyPlan;

// The plan has to hold together as a whole: the segment point counts add up to 392, and the
// frequency table built from the plan must have that same count.
TEST(VU371CvaPreset, DefaultPlanOfTenSegmentsAnd392Points)
{
    const FrequencyPlan plan = vu371cva::defaultPlan();
    ASSERT_EQ(plan.segments.size(), 10u);
    EXPECT_EQ(planPointCount(plan), 392u);
    EXPECT_TRUE(isWellFormed(plan));
    const auto table = calibrationFrequencyTable(plan);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->pointCount(), 392u);
    // Below each band edge nine points 1 Hz apart.
    for (const std::size_t k : {2u, 4u, 6u, 8u}) {
        SCOPED_TRACE(k);
        const auto& s = plan.segments[k];
        EXPECT_EQ(s.points, 9);
        // Nine points 1 Hz apart span eight steps, hence 8 and not 9.
        EXPECT_EQ(s.stop - s.start, 8.0);
        // The next segment begins 1 Hz after this one stops, so the edge frequency belongs to one
        // segment only and is not measured twice.
        EXPECT_EQ(s.stop + 1, plan.segments[k + 1].start);
    }
    EXPECT_EQ(plan.segments.front(), (FrequencyPlan::Segment{10000000, 999999999, 101}));
    EXPECT_EQ(plan.segments.back(), (FrequencyPlan::Segment{15000000000, 24000000000, 51}));
}

TEST(VU371CvaPreset, CodesMarginsAndTheModelsBandwidths)
{
    const sdk::DeviceSpec* spec = sdk::deviceSpecRegistry().findLatestByModel(sdk::Model("zuvi371"));
    ASSERT_TRUE(spec);
    const CVAPowerCalibrationPreset preset = vu371cva::preset(spec);
    ASSERT_EQ(preset.codes.size(), 165u);
    // Steps of 25 reach 25 * 163 = 4075; another would give 4100, past the 12-bit maximum of 4095,
    // so the last code is 4095 itself, only 20 higher.
    for (std::size_t i = 0; i < 164; ++i)
        EXPECT_EQ(preset.codes[i], 25 * i) << i;
    EXPECT_EQ(preset.codes[163], 4075);
    EXPECT_EQ(preset.codes[164], 4095);
    EXPECT_EQ(preset.minSignalToNoise, 70.0);
    EXPECT_EQ(preset.noiseFloorOffset, 140.0);
    EXPECT_EQ(preset.maxIfBandwidth, 10000.0);
    EXPECT_EQ(preset.ifBandwidths, std::vector<double>(spec->ifbwValues.begin(), spec->ifbwValues.end()));
    EXPECT_FALSE(preset.ifBandwidths.empty());
    // A null spec is accepted and leaves the bandwidth list empty.
    EXPECT_TRUE(vu371cva::preset(nullptr).ifBandwidths.empty());
}

TEST(VU371CvaPreset, AFullRunOverTheDefaultPlanGivesEveryLevelPointMajor)
{
    const sdk::DeviceSpec* spec = sdk::deviceSpecRegistry().findLatestByModel(sdk::Model("zuvi371"));
    ASSERT_TRUE(spec);
    dud::test::Worker worker;
    FakeDeviceSide side(worker.context.get_executor());
    FakeCvaAdaptor adaptor(&side);
    CalibrationUnit unit(0, 0);
    CVAPowerCalibrationAlgorithm algorithm(unit, &adaptor, vu371cva::preset(spec), vu371cva::defaultPlan());
    ICalibrationStep& step = algorithm.step();
    step.prepare([](Result r) { EXPECT_TRUE(r); });
    int requests = 0;
    // Each pass measures one code over all 392 points. If prepare left the step in another state,
    // the loop would not run and the request count below would fail.
    while (step.state() == StepState::Measuring) {
        std::optional<MeasurementRequest> request;
        step.requestMeasurement([&](auto answer) {
            ASSERT_TRUE(answer);
            request = *answer;
        });
        // An ASSERT inside the lambda leaves only the lambda, so this check ends the test when no
        // answer came. It also requires the callback to run before requestMeasurement returns.
        ASSERT_TRUE(request);
        ++requests;
        // Read before processMeasurement, which may move the step on to the next code.
        const std::size_t c = static_cast<std::size_t>(algorithm.step().codeIndex());
        MeasuredData data;
        auto& values = data[{0, 0, 0}];
        for (std::size_t p = 0; p < 392; ++p)
            values.emplace_back(std::pow(10.0, (-5.0 - double(p) / 100 - double(c) / 1000) / 20), 0.0);
        ASSERT_TRUE(step.processMeasurement(std::move(data)));
    }
    EXPECT_EQ(requests, 165);
    EXPECT_EQ(adaptor.appliedCodes.back(), (std::pair<std::uint16_t, std::uint64_t>{4095, 164}));
    const auto result = algorithm.result();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->levels.size(), 392u * 165u);
    // Levels lie point by point, 165 codes each: point 200 with code index 100 is at 200 * 165 +
    // 100 = 33100 and reads -5 - 2 - 0.1 = -7.1 dB. The tolerance is a tenth of the 0.001 dB
    // between neighbouring codes.
    for (const auto& [p, c] : {std::pair<std::size_t, std::size_t>{0, 0}, {1, 2}, {391, 164}, {200, 100}})
        EXPECT_NEAR(result->levels[p * 165 + c], -5.0 - double(p) / 100 - double(c) / 1000, 1e-4)
            << p << " " << c;
}
