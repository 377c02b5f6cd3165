// The receiver and CVA power calibrations of one unit: what their steps ask to measure, how the measured
// data become factors or level tables, and the results the algorithms assemble.
#include "calibrationfakes.h"

#include <sdk/calibrations/calibrationunit.h>
#include <sdk/calibrations/cvapowercalibrationalgorithm.h>
#include <sdk/calibrations/receivercalibrationalgorithm.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace calibration_test;
using sdk::FrequencyPlan;
using Complex = std::complex<double>;

namespace {

// The step has to answer before requestMeasurement returns, because the callback writes to locals
// by reference and they are read right afterwards. An empty return means either that nothing is
// left to measure or that the step answered with an error; the error case also records a test
// failure.
std::optional<MeasurementRequest> requestOf(ICalibrationStep& step)
{
    std::optional<MeasurementRequest> request;
    bool called = false;
    step.requestMeasurement([&](std::expected<std::optional<MeasurementRequest>, std::error_code> answer) {
        called = true;
        EXPECT_TRUE(answer);
        if (answer)
            request = *answer;
    });
    EXPECT_TRUE(called);
    return request;
}

// Unlike requestOf, this takes either answer without recording a failure. A success, or a callback
// that is not called, leaves the default error code, so callers compare with one specific
// calibration code.
std::error_code requestErrorOf(ICalibrationStep& step)
{
    std::error_code error;
    step.requestMeasurement([&](auto answer) {
        if (!answer)
            error = answer.error();
    });
    return error;
}

// The EXPECT_TRUE checks that the callback ran, not that preparing succeeded. The value_or
// fallback is a success, so a lost callback shows up through that check and not through the
// returned value.
Result prepareOf(ICalibrationStep& step)
{
    std::optional<Result> result;
    step.prepare([&](Result r) { result = r; });
    EXPECT_TRUE(result);
    return result.value_or(Result{});
}

// Declaration order matters: the side takes its executor from the worker, the adaptor points at
// the side, and the algorithm receives the adaptor's address. Destruction runs in reverse, so what
// is pointed at outlives its user.
struct ReceiverRig
{
    dud::test::Worker worker;
    FakeDeviceSide side{worker.context.get_executor()};
    FakeReceiverAdaptor adaptor{&side};
    CalibrationUnit unit{0, 1};
    ReceiverCalibrationAlgorithm algorithm;
    explicit ReceiverRig(FrequencyPlan p = plan({{1e9, 2e9, 2}})) : algorithm(unit, &adaptor, std::move(p)) {}
    ReceiverCalibrationStep& step() { return algorithm.step(); }
};

// The keys mirror the two parameters the step requests, {0, 1, 1} and {3, 1, 1}. The separate
// sensorPort lets a test file the sensor reading where the step does not look: port 1 with
// sensorPort 0 stores it at {3, 0, 0}.
MeasuredData receiverData(std::vector<Complex> r, std::vector<Complex> p, std::uint8_t port = 1,
                          std::uint8_t sensorPort = 1)
{
    MeasuredData data;
    data[{0, port, port}] = std::move(r);
    data[{3, sensorPort, sensorPort}] = std::move(p);
    return data;
}

} // namespace

// Walks one step from Idle through Measuring to Complete. A single measurement carries both the
// receiver and the sensor reading, hence a total of 1.
TEST(ReceiverCalibration, RequestsReceiverThenSensorWithoutBandwidth)
{
    ReceiverRig rig;
    EXPECT_EQ(rig.algorithm.requiredDevices(), std::vector<std::int32_t>{0});
    ASSERT_EQ(rig.algorithm.steps().size(), 1u);
    EXPECT_EQ(rig.step().totalMeasurements(), 1u);
    // An idle step answers as a measuring one.
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared);
        if (prepared) {
            EXPECT_TRUE(prepareOf(rig.step()));
        }
        const auto request = requestOf(rig.step());
        ASSERT_TRUE(request);
        EXPECT_FALSE(request->ifBandwidth);
        ASSERT_TRUE(request->frequencyPlan);
        EXPECT_EQ(request->frequencyPlan->segments, plan({{1e9, 2e9, 2}}).segments);
        EXPECT_EQ(request->parameters, (std::vector<MeasuredParameter>{{0, 1, 1}, {3, 1, 1}}));
    }
    // Requesting has not advanced the step; it is the processed data that completes it.
    EXPECT_EQ(rig.step().state(), StepState::Measuring);
    ASSERT_TRUE(rig.step().processMeasurement(receiverData({1.0, 0.5}, {0.001, 0.001})));
    EXPECT_EQ(rig.step().state(), StepState::Complete);
    EXPECT_EQ(rig.step().completedMeasurements(), 1u);
    // A complete step answers with success and no request. An error would come back empty as well,
    // but requestOf would record it as a failure.
    EXPECT_FALSE(requestOf(rig.step()));
    // Prepare on a complete step leaves it complete.
    EXPECT_TRUE(prepareOf(rig.step()));
    EXPECT_EQ(rig.step().state(), StepState::Complete);
}

// Each factor is sqrt(|p| / 0.001) / |r|, taken point by point. For p = 0.004 and r = -0.25i this
// gives sqrt(4) / 0.25 = 8; for p = 0.01 and r = 0.1 it gives sqrt(10) / 0.1, about 31.6.
TEST(ReceiverCalibration, FactorsFromReceiverAndSensorReadings)
{
    struct Case
    {
        const char* name;
        std::vector<Complex> r;
        std::vector<Complex> p;
        std::vector<double> factors;
    };
    const Case cases[] = {
        {"|R| 1 and 0.5 at 1 mW", {1.0, 0.5}, {0.001, 0.001}, {1.0, 2.0}},
        {"complex readings use their magnitudes",
         {Complex(0.6, 0.8), Complex(0, -0.25)},
         {Complex(0, 0.001), 0.004},
         {1.0, 8.0}},
        {"10 mW on 0.1", {0.1, 1.0}, {0.01, 0.0001}, {std::sqrt(10.0) / 0.1, 0.316227766016838}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverRig rig;
        // No prepare comes first: the receiver step accepts data while it is still Idle.
        ASSERT_TRUE(rig.step().processMeasurement(receiverData(c.r, c.p)));
        ASSERT_EQ(rig.step().factors().size(), c.factors.size());
        // The tolerance scales with the expected factor, so 0.316 and 31.6 are held to the same
        // relative precision.
        for (std::size_t i = 0; i < c.factors.size(); ++i)
            EXPECT_NEAR(rig.step().factors()[i], c.factors[i], 1e-12 * c.factors[i]) << i;
    }
}

// Each bad data set is tried on a step that already holds factors and on a new one. In both the
// refusal carries code 10 and leaves the state as it was.
TEST(ReceiverCalibration, RefusedMeasurementsChangeNothing)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        MeasuredData data;
    };
    // The first four cases fail on missing or mismatched entries, the last four on a value. In
    // those last four only one of the two points is bad, which is enough to refuse the whole
    // measurement.
    const Case cases[] = {
        {"no sensor entry",
         [] {
             MeasuredData d;
             d[{0, 1, 1}] = {1.0, 1.0};
             return d;
         }()},
        {"no receiver entry",
         [] {
             MeasuredData d;
             d[{3, 1, 1}] = {0.001, 0.001};
             return d;
         }()},
        {"sensor entry of another port", receiverData({1.0, 1.0}, {0.001, 0.001}, 1, 0)},
        {"lengths differ", receiverData({1.0, 1.0}, {0.001})},
        {"a zero receiver reading gives an infinite factor", receiverData({1.0, 0.0}, {0.001, 0.001})},
        {"a zero sensor reading gives a zero factor", receiverData({1.0, 1.0}, {0.001, 0.0})},
        {"a non-numeric reading", receiverData({1.0, nan}, {0.001, 0.001})},
        {"an infinite sensor reading", receiverData({1.0, 1.0}, {inf, 0.001})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverRig rig;
        // Earlier factors stay when a later measurement is refused.
        ASSERT_TRUE(rig.step().processMeasurement(receiverData({1.0, 0.5}, {0.001, 0.001})));
        const Result result = rig.step().processMeasurement(c.data);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), calibrationCode(10));
        EXPECT_EQ(rig.step().state(), StepState::Complete);
        EXPECT_EQ(rig.step().factors(), (std::vector<double>{1.0, 2.0}));

        // On a step without earlier data a refusal leads to neither Failed nor Measuring.
        ReceiverRig fresh;
        EXPECT_EQ(fresh.step().processMeasurement(c.data).error(), calibrationCode(10));
        EXPECT_EQ(fresh.step().state(), StepState::Idle);
    }
}

// The step takes sweeps without comparing their length with the plan; computeResult does that. So
// processMeasurement succeeds in every case here, even with no points at all, and the error
// appears only when the result is assembled.
TEST(ReceiverCalibration, ResultChecks)
{
    struct Case
    {
        const char* name;
        FrequencyPlan plan;
        std::size_t measuredPoints;
        int error; // 0: a result
    };
    // In the third case the factors match the first segment, but the count must match the sum over
    // the segments, 101 + 100 = 201. In the last case the count of 1 does match, and the error is
    // 7 because one point in one segment cannot form a frequency table.
    const Case cases[] = {
        {"two points", plan({{1e9, 2e9, 2}}), 2, 0},
        {"no points measured", plan({{1e9, 2e9, 2}}), 0, 10},
        {"101 factors against 201 points", plan({{1e9, 2e9, 101}, {3e9, 4e9, 100}}), 101, 10},
        {"one segment of one point", plan({{1e9, 1e9, 1}}), 1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverRig rig(c.plan);
        // Without a measurement the step is not complete, which gives code 3 whatever the plan is.
        EXPECT_EQ(rig.algorithm.computeResult().error(), calibrationCode(3));
        // A reading of 1 at 0.001 gives a factor of 1 at each point, hence the vector of ones
        // expected below.
        ASSERT_TRUE(rig.step().processMeasurement(receiverData(
            std::vector<Complex>(c.measuredPoints, 1.0), std::vector<Complex>(c.measuredPoints, 0.001))));
        EXPECT_TRUE(rig.algorithm.isComplete());
        const auto result = rig.algorithm.computeResult();
        if (c.error) {
            EXPECT_EQ(result.error(), calibrationCode(c.error));
            continue;
        }
        ASSERT_TRUE(result);
        // Port 1 is the second value of the rig's CalibrationUnit{0, 1}, and the 31.5 checked
        // below is the default temperature of FakeDeviceSide.
        EXPECT_EQ(result->port, 1);
        EXPECT_EQ(result->factors, std::vector<double>(2, 1.0));
        EXPECT_EQ(result->frequencyTable.frequencies(), (std::vector<double>{1e9, 2e9}));
        EXPECT_EQ(result->calibrationInfo.temperature, 31.5f);
    }
}

// The first computeResult fixes the date and temperature for the measured data, and the second
// returns the same info. Temperature and clock both change between the two calls, so info taken
// afresh would differ.
TEST(ReceiverCalibration, InfoIsTakenOnceAndResetEmptiesTheStep)
{
    ReceiverRig rig;
    ASSERT_TRUE(rig.step().processMeasurement(receiverData({1.0, 1.0}, {0.001, 0.001})));
    // Counted in whole seconds, the unit of the date it is compared with.
    const auto before =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const auto first = rig.algorithm.computeResult();
    ASSERT_TRUE(first);
    EXPECT_GE(first->calibrationInfo.date, before);
    rig.side.temperatureValue = 45.0f;
    // Time itself under test: the clock passes to another second before the next result.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const auto second = rig.algorithm.computeResult();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->calibrationInfo, first->calibrationInfo);
    // Reset drops the factors along with the state, so computeResult is back to code 3, as for a
    // step that was not measured.
    EXPECT_TRUE(rig.step().reset());
    EXPECT_EQ(rig.step().state(), StepState::Idle);
    EXPECT_TRUE(rig.step().factors().empty());
    EXPECT_EQ(rig.step().completedMeasurements(), 0u);
    EXPECT_EQ(rig.algorithm.computeResult().error(), calibrationCode(3));
}

// --- CVA power calibration --------------------------------------------------------------------------------

namespace {

// The algorithm is built in the constructor body, behind a unique_ptr, because it takes
// adaptor.preset() as an argument and a test's own preset must be in the adaptor before that. The
// other members keep the dependency order of ReceiverRig.
struct CvaRig
{
    dud::test::Worker worker;
    FakeDeviceSide side{worker.context.get_executor()};
    FakeCvaAdaptor adaptor{&side};
    CalibrationUnit unit{0, 0};
    std::unique_ptr<CVAPowerCalibrationAlgorithm> algorithm;
    explicit CvaRig(std::optional<CVAPowerCalibrationPreset> preset = std::nullopt,
                    FrequencyPlan p = plan({{1e9, 2e9, 3}}))
    {
        if (preset)
            adaptor.presetValue = *preset;
        algorithm =
            std::make_unique<CVAPowerCalibrationAlgorithm>(unit, &adaptor, adaptor.preset(), std::move(p));
    }
    CVAPowerCalibrationStep& step() { return algorithm->step(); }
};

// Inverts level = 20 * log10(|value|): -20 dB becomes 0.1 and -40 dB becomes 0.01.
MeasuredData levelsData(std::vector<double> dB, std::uint8_t port = 0)
{
    MeasuredData data;
    // The lookup creates the entry even when dB is empty, so levelsData({}) is an entry without
    // values, which is a different case from an empty MeasuredData.
    auto& values = data[{0, port, port}];
    for (const double level : dB)
        values.emplace_back(std::pow(10.0, level / 20.0), 0.0);
    return data;
}

} // namespace

// Without codes there is nothing to sweep. The total is 0, and prepare answers with code 11 and
// leaves the step Failed instead of counting it as complete.
TEST(CvaPowerCalibration, PresetWithoutCodesFailsToPrepare)
{
    CVAPowerCalibrationPreset preset;
    preset.ifBandwidths = {1000};
    CvaRig rig(preset);
    EXPECT_EQ(rig.step().totalMeasurements(), 0u);
    EXPECT_TRUE(rig.algorithm->requiredDevices().empty());
    EXPECT_EQ(prepareOf(rig.step()).error(), calibrationCode(11));
    EXPECT_EQ(rig.step().state(), StepState::Failed);
    // A failed step answers prepare with success and stays failed.
    EXPECT_TRUE(prepareOf(rig.step()));
    EXPECT_EQ(rig.step().state(), StepState::Failed);
    // The success that prepare returned just above does not make the step usable: a request is
    // still refused.
    EXPECT_EQ(requestErrorOf(rig.step()), calibrationCode(11));
}

// In contrast to the receiver step, this one must be prepared first: while Idle it refuses both a
// request and data with code 11. Bad data while Measuring gives code 10 and leaves the same code
// to be measured.
TEST(CvaPowerCalibration, StateChecks)
{
    CvaRig rig;
    EXPECT_EQ(requestErrorOf(rig.step()), calibrationCode(11));
    EXPECT_EQ(rig.step().processMeasurement(levelsData({0, 0, 0})).error(), calibrationCode(11));
    ASSERT_TRUE(prepareOf(rig.step()));
    EXPECT_EQ(rig.step().state(), StepState::Measuring);
    // One measurement for each code of the default preset, {0, 2000, 4095}.
    EXPECT_EQ(rig.step().totalMeasurements(), 3u);

    // Missing or empty entries, and a sweep of another length than the first, are refused.
    auto request = requestOf(rig.step());
    ASSERT_TRUE(request);
    // Three ways to lack data: no entry, an entry filed under port 1 although port 0 was
    // requested, and an entry without values. The valid sweep after them is accepted without a new
    // request.
    EXPECT_EQ(rig.step().processMeasurement({}).error(), calibrationCode(10));
    EXPECT_EQ(rig.step().processMeasurement(levelsData({0, 0, 0}, 1)).error(), calibrationCode(10));
    EXPECT_EQ(rig.step().processMeasurement(levelsData({})).error(), calibrationCode(10));
    EXPECT_EQ(rig.step().codeIndex(), 0u);
    ASSERT_TRUE(rig.step().processMeasurement(levelsData({0, 0, 0})));
    EXPECT_EQ(rig.step().codeIndex(), 1u);
    requestOf(rig.step());
    // The first stored sweep fixed the length at 3, so two values are refused.
    EXPECT_EQ(rig.step().processMeasurement(levelsData({0, 0})).error(), calibrationCode(10));
    // A zero reading has no level.
    MeasuredData zero = levelsData({0, 0, 0});
    // 20 * log10(0) is minus infinity. One such point is enough to refuse the sweep.
    zero[{0, 0, 0}][1] = 0.0;
    EXPECT_EQ(rig.step().processMeasurement(std::move(zero)).error(), calibrationCode(10));
    EXPECT_EQ(rig.step().codeIndex(), 1u);
    EXPECT_EQ(rig.step().completedMeasurements(), 1u);
}

// The limit is -140 + 70 + 10 * log10(bandwidth), which is -40 for 1000 Hz, and the weakest point
// of the sweep is held against it. A first sweep that misses the limit is dropped and its code
// measured again; the second one is stored whatever its levels are.
TEST(CvaPowerCalibration, AppliesEachCodeAndRepeatsAWeakSweepOnce)
{
    // Bandwidths 10, 100 and 1000 Hz; margin 70 dB over offset 140: at 1000 Hz a level must exceed -40 dB,
    // at 100 Hz -50 dB, at 10 Hz -60 dB.
    CvaRig rig;
    ASSERT_TRUE(prepareOf(rig.step()));
    auto request = requestOf(rig.step());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->ifBandwidth, std::optional<double>(1000));
    EXPECT_EQ(request->parameters, (std::vector<MeasuredParameter>{{0, 0, 0}}));
    ASSERT_TRUE(request->frequencyPlan);
    // Enough margin: the next code.
    ASSERT_TRUE(rig.step().processMeasurement(levelsData({-10, -39, -20})));
    // The weakest level, -39, clears the -40 limit by 1 dB, so the sweep is stored at once.
    EXPECT_EQ(rig.step().codeIndex(), 1u);

    // Too little margin: the same code again at the widest bandwidth that restores it.
    request = requestOf(rig.step());
    EXPECT_EQ(request->ifBandwidth, std::optional<double>(1000));
    // -45 misses the -40 limit but clears -50, so the repeat uses 100 Hz and not 10 Hz. The call
    // succeeds although the sweep is not stored: the index and the completed count both stay at 1.
    ASSERT_TRUE(rig.step().processMeasurement(levelsData({-10, -45, -20})));
    EXPECT_EQ(rig.step().codeIndex(), 1u);
    EXPECT_EQ(rig.step().completedMeasurements(), 1u);
    request = requestOf(rig.step());
    EXPECT_EQ(request->ifBandwidth, std::optional<double>(100));
    // The repeated sweep is stored even when its margin is still too small.
    ASSERT_TRUE(rig.step().processMeasurement(levelsData({-10, -80, -20})));
    // -80 is below even the 10 Hz limit of -60, yet no third sweep follows. One repeat per code
    // keeps the number of sweeps bounded.
    EXPECT_EQ(rig.step().codeIndex(), 2u);

    // Beyond every bandwidth's margin: the narrowest listed one.
    request = requestOf(rig.step());
    // The narrower bandwidth of a repeat does not carry over; the next code starts at 1000 Hz
    // again.
    EXPECT_EQ(request->ifBandwidth, std::optional<double>(1000));
    ASSERT_TRUE(rig.step().processMeasurement(levelsData({-90, -10, -20})));
    request = requestOf(rig.step());
    EXPECT_EQ(request->ifBandwidth, std::optional<double>(10));
    ASSERT_TRUE(rig.step().processMeasurement(levelsData({-90, -10, -20})));
    EXPECT_EQ(rig.step().state(), StepState::Complete);
    EXPECT_FALSE(requestOf(rig.step()));
    EXPECT_EQ(rig.step().processMeasurement(levelsData({0, 0, 0})).error(), calibrationCode(11));

    // Every request applied its code, the repeated ones again.
    using Applied = std::pair<std::uint16_t, std::uint64_t>;
    // Five applications for three codes: 0 passed at once, while 2000 and 4095 were swept twice.
    // The second number is the code's index, which a repeat keeps. The empty request after
    // completion applied nothing.
    EXPECT_EQ(rig.adaptor.appliedCodes,
              (std::vector<Applied>{{0, 0}, {2000, 1}, {2000, 1}, {4095, 2}, {4095, 2}}));
}

// With an empty bandwidth list there is nothing to narrow, so a weak sweep is stored on the first
// try. Levels of -200 dB would miss each limit of the test above, yet two codes take just two
// sweeps.
TEST(CvaPowerCalibration, WithoutBandwidthsNoBandwidthAndNoRepeat)
{
    CVAPowerCalibrationPreset preset{{}, 70, 140, 1000, {7, 8}};
    CvaRig rig(preset);
    ASSERT_TRUE(prepareOf(rig.step()));
    for (int i = 0; i < 2; ++i) {
        auto request = requestOf(rig.step());
        ASSERT_TRUE(request);
        EXPECT_FALSE(request->ifBandwidth);
        ASSERT_TRUE(rig.step().processMeasurement(levelsData({-200, -200, -200})));
    }
    EXPECT_TRUE(rig.algorithm->isComplete());
}

// The code is applied when a measurement is requested, so prepare still succeeds here. The
// adaptor's own error, 12, reaches the caller unchanged.
TEST(CvaPowerCalibration, FailedCodeApplyFailsTheStep)
{
    CvaRig rig;
    rig.adaptor.applyCodeResult = std::unexpected(calibrationCode(12));
    ASSERT_TRUE(prepareOf(rig.step()));
    EXPECT_EQ(requestErrorOf(rig.step()), calibrationCode(12));
    EXPECT_EQ(rig.step().state(), StepState::Failed);
    // Prepare does not lead out of Failed, so the reset has to come before it.
    EXPECT_TRUE(rig.step().reset());
    rig.adaptor.applyCodeResult = {};
    ASSERT_TRUE(prepareOf(rig.step()));
    EXPECT_TRUE(requestOf(rig.step()));
}

// Sweeps arrive code by code, but the result holds levels[point * codes + code]. With 3 points and
// 3 codes the size is 9 in either order, so the distinct values prove the layout: index 5 is point
// 1, code 2, which is -8.
TEST(CvaPowerCalibration, ResultIsPointMajor)
{
    CvaRig rig;
    EXPECT_EQ(rig.algorithm->result().error(), calibrationCode(3));
    ASSERT_TRUE(prepareOf(rig.step()));
    const std::vector<std::vector<double>> sweeps{{-1, -2, -3}, {-4, -5, -6}, {-7, -8, -9}};
    for (const auto& sweep : sweeps) {
        requestOf(rig.step());
        ASSERT_TRUE(rig.step().processMeasurement(levelsData(sweep)));
    }
    // Set after the last sweep and still found in the result, so the temperature is not one taken
    // during the sweeps.
    rig.side.temperatureValue = 28.25f;
    const auto result = rig.algorithm->result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->port, 0);
    EXPECT_EQ(result->codes, (std::vector<std::uint16_t>{0, 2000, 4095}));
    EXPECT_EQ(result->temperature, 28.25f);
    EXPECT_EQ(result->frequencyTable.pointCount(), 3u);
    ASSERT_EQ(result->levels.size(), 9u);
    const std::vector<float> expected{-1, -4, -7, -2, -5, -8, -3, -6, -9};
    // The tolerance covers the rounding on the way from dB to a linear value and back.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(result->levels[i], expected[i], 1e-5) << i;
    // A date left at zero would fail here.
    EXPECT_GT(result->date, 1'600'000'000);

    EXPECT_TRUE(rig.step().reset());
    EXPECT_FALSE(rig.algorithm->isComplete());
    EXPECT_EQ(rig.step().completedMeasurements(), 0u);
    EXPECT_EQ(rig.algorithm->result().error(), calibrationCode(3));
}

// A sweep is compared with the length of the first one, not with the plan, so three sweeps of 3
// values complete the step despite the 4 points. The mismatch surfaces in result(), as code 10.
TEST(CvaPowerCalibration, ResultRefusesAPlanThatDoesNotFitTheSweeps)
{
    // The sweeps hold 3 values; the plan has 4 points.
    CvaRig rig(std::nullopt, plan({{1e9, 2e9, 4}}));
    ASSERT_TRUE(prepareOf(rig.step()));
    for (int i = 0; i < 3; ++i) {
        requestOf(rig.step());
        ASSERT_TRUE(rig.step().processMeasurement(levelsData({0, 0, 0})));
    }
    EXPECT_EQ(rig.algorithm->result().error(), calibrationCode(10));
    // A one-point one-segment plan is counted right but cannot form a table.
    CvaRig single(std::nullopt, plan({{1e9, 1e9, 1}}));
    ASSERT_TRUE(prepareOf(single.step()));
    for (int i = 0; i < 3; ++i) {
        requestOf(single.step());
        ASSERT_TRUE(single.step().processMeasurement(levelsData({0})));
    }
    // One value for one point passes the count check, so the error is the frequency table's 7, as
    // in the receiver's single-point case.
    EXPECT_EQ(single.algorithm->result().error(), calibrationCode(7));
}
