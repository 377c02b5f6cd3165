// The ACM calibration process end to end on the simulated analyzer with the simulated modules:
// the plan of standards, the corrected device under test against the truth and against a
// mechanical calibration, and the run's refusals and failures.
#include "acm_bench.h"

#include <dud/core/acm/acmcalibrationprocess.h>
#include <dud/core/calibrationworkflow/calibrationcontroller.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/collections/tracetype.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace acm_test {
namespace {

using CalibrationProcess = AcmCalibrationProcess;
using CalibrationState = CalibrationProcess::State;
using CalibrationCode = CalibrationProcess::ErrorCode;
using MeasurementStep = CalibrationProcess::MeasurementStep;

TEST(AcmCalibrationPlan, StandardsFollowTheTypeAndTheOfferedStates)
{
    using PS = PortState;
    const std::vector<PS> all = {PS::Short,     PS::OpenFirst,  PS::OpenSecond,
                                 PS::LoadFirst, PS::LoadSecond, PS::Thru};
    CalibrationProcess::OfferedPortStates offered{{0, all}, {1, all}, {2, all}};
    CalibrationProcess::Config config;
    config.portRelations = {{0, 0}, {1, 1}};
    config.calibrationType = CalibrationType::FullNPort;
    const auto reflection = [](PS s, std::uint32_t a, int v) { return MeasurementStep{s, {a}, {v}}; };
    std::vector<MeasurementStep> expected;
    for (std::uint32_t p : {0u, 1u}) {
        for (PS s : {PS::Short, PS::LoadFirst, PS::LoadSecond, PS::OpenFirst, PS::OpenSecond})
            expected.push_back(reflection(s, p, static_cast<int>(p)));
    }
    expected.push_back({PS::Thru, {0, 1}, {0, 1}});
    expected.push_back({PS::Thru, {1, 0}, {1, 0}});
    EXPECT_EQ(CalibrationProcess::makeMeasurementPlan(config, offered), expected);

    // A port offering only some states gets only those, in the plan's order.
    offered[1] = {PS::Short, PS::OpenFirst, PS::LoadFirst};
    const auto reduced = CalibrationProcess::makeMeasurementPlan(config, offered);
    ASSERT_EQ(reduced.size(), 10u);
    EXPECT_EQ(reduced[5], reflection(PS::Short, 1, 1));
    EXPECT_EQ(reduced[6], reflection(PS::LoadFirst, 1, 1));
    EXPECT_EQ(reduced[7], reflection(PS::OpenFirst, 1, 1));

    // Response thru from the last relation to the first when the source is not the first.
    config.calibrationType = CalibrationType::ResponseThru;
    config.sourcePortRelationIndex = 1;
    EXPECT_EQ(CalibrationProcess::makeMeasurementPlan(config, offered),
              (std::vector<MeasurementStep>{{PS::Thru, {1, 0}, {1, 0}}}));
    config.sourcePortRelationIndex = 0;
    EXPECT_EQ(CalibrationProcess::makeMeasurementPlan(config, offered),
              (std::vector<MeasurementStep>{{PS::Thru, {0, 1}, {0, 1}}}));

    // One path over three relations from the middle one.
    offered[1] = all;
    config.portRelations = {{0, 0}, {1, 1}, {2, 2}};
    config.calibrationType = CalibrationType::OnePathNPort;
    config.sourcePortRelationIndex = 1;
    std::vector<MeasurementStep> onePath;
    for (PS s : {PS::Short, PS::OpenFirst, PS::OpenSecond, PS::LoadFirst, PS::LoadSecond})
        onePath.push_back(reflection(s, 1, 1));
    onePath.push_back({PS::Thru, {1, 0}, {1, 0}});
    onePath.push_back({PS::Thru, {1, 2}, {1, 2}});
    EXPECT_EQ(CalibrationProcess::makeMeasurementPlan(config, offered), onePath);
    EXPECT_EQ(CalibrationProcess::calibrationVnaPorts(config), (std::vector<int>{1, 0, 2}));
    config.sourcePortRelationIndex = 2;
    EXPECT_EQ(CalibrationProcess::calibrationVnaPorts(config), (std::vector<int>{2, 1, 0}));

    config.calibrationType = CalibrationType::ResponseOpenShort;
    EXPECT_EQ(CalibrationProcess::makeMeasurementPlan(config, offered),
              (std::vector<MeasurementStep>{reflection(PS::Short, 0, 0), reflection(PS::OpenFirst, 0, 0),
                                            reflection(PS::OpenSecond, 0, 0)}));
    config.calibrationType = CalibrationType::FullNPort;
    config.portRelations = {{3, 0}};
    EXPECT_EQ(CalibrationProcess::effectiveCalibrationType(config), CalibrationType::FullOnePort);
    EXPECT_THROW(CalibrationProcess::makeMeasurementPlan(config, offered), std::out_of_range);

    CalibrationProcess::Config::PortRelations relations = {{0, 0}, {1, 1}, {2, 2}};
    CalibrationProcess::applyOrientations(relations, {{0, 1}, {1, 0}});
    EXPECT_EQ(relations, (CalibrationProcess::Config::PortRelations{{1, 0}, {0, 1}, {2, 2}}));
}

// The calibration process on the bench.
class AcmCalibrationRun : public AcmBench
{
protected:
    AcmCalibrationRun() : process(&trigger, &controller, &connectors, &impedance) {}

    CalibrationProcess::Config config(std::vector<std::pair<std::uint32_t, int>> relations,
                                      CalibrationType type = CalibrationType::FullNPort,
                                      std::optional<std::uint32_t> source = std::nullopt)
    {
        CalibrationProcess::Config c;
        c.acmDevice = module->association();
        c.vnaDevice = utils::Association<const devices::VnaBase>(selector.selectedVna());
        c.channel = checkedChannel;
        for (const auto& [acm, vna] : relations)
            c.portRelations.push_back({acm, vna});
        c.calibrationType = type;
        c.sourcePortRelationIndex = source;
        return c;
    }

    // Runs measure() to its end; the state it ended in.
    CalibrationState run()
    {
        process.measure();
        EXPECT_TRUE(waitFor(
            [&] {
                return process.state() == CalibrationState::ReadyToApply ||
                       process.state() == CalibrationState::ReadyToMeasure;
            },
            60000));
        return process.state();
    }

    std::optional<CalibrationCode> lastCode() const
    {
        const auto error = process.lastRunError();
        return error ? std::optional<CalibrationCode>(error->value()) : std::nullopt;
    }

    CalibrationProcess process;
};

TEST_F(AcmCalibrationRun, FullTwoPortGivesTheDeviceUnderTest)
{
    open("acm4815", {0, 1});
    QSignalSpy states(&process, &CalibrationProcess::stateChanged);
    process.setup(config({{0, 0}, {1, 1}}));
    ASSERT_EQ(process.state(), CalibrationState::ReadyToMeasure);
    module->device->clearCalls();
    ASSERT_EQ(run(), CalibrationState::ReadyToApply)
        << (process.lastRunError() ? process.lastRunError()->message() : "");
    EXPECT_FALSE(process.lastRunError());

    // The twelve standards in the order of the plan.
    std::vector<std::string> switched;
    for (const auto& call : module->device->calls()) {
        if (call.starts_with("setPortsState"))
            switched.push_back(call);
    }
    EXPECT_EQ(switched,
              (std::vector<std::string>{"setPortsState 0 0", "setPortsState 3 0", "setPortsState 4 0",
                                        "setPortsState 1 0", "setPortsState 2 0", "setPortsState 0 1",
                                        "setPortsState 3 1", "setPortsState 4 1", "setPortsState 1 1",
                                        "setPortsState 2 1", "setPortsState 5 0 1", "setPortsState 5 1 0"}));
    // Idle -> ReadyToMeasure -> FetchingKit -> Measuring -> ReadyToApply.
    ASSERT_GE(states.count(), 3);
    EXPECT_EQ(states.at(states.count() - 2).at(1).value<CalibrationState>(), CalibrationState::Measuring);

    impedance.resetImpedances(2, {75.0, 0.0});
    process.applyCorrection();
    EXPECT_EQ(process.state(), CalibrationState::Completed);
    EXPECT_EQ(checkedChannel->ratioMeasurement()->correctionManager()->activeCorrectorForPorts({1, 0}) !=
                  nullptr,
              true);
    // Automatic system impedance: the preset's impedance of the module's connectors.
    EXPECT_EQ(impedance.impedance(0), std::complex<double>(50.0, 0.0));
    EXPECT_EQ(impedance.impedance(1), std::complex<double>(50.0, 0.0));

    const Deviation onGrid =
        deviationFromDut(allPairs(), test::linearPoints(gridPoints, gridStart, gridStop));
    EXPECT_LT(onGrid.vector, 1e-9);

    // Between the grid points the data-based standards are interpolated.
    ASSERT_TRUE(test::setLinearSweep(*checkedChannel->ratioMeasurement(), 150, 3.3e6, 997e6));
    const Deviation between = deviationFromDut(allPairs(), test::linearPoints(150, 3.3e6, 997e6));
    EXPECT_LT(between.vector, 2e-3);
}

// With the bench's noise on, the module's calibration and a mechanical one with the library kit
// give the device under test within the noise, and each other too.
TEST_F(AcmCalibrationRun, NoisyRunAgreesWithAMechanicalCalibration)
{
    bench().setNoiseEnabled(true);
    open("acm4815", {0, 1});
    process.setup(config({{0, 0}, {1, 1}}));
    ASSERT_EQ(run(), CalibrationState::ReadyToApply);
    process.applyCorrection();
    ASSERT_EQ(process.state(), CalibrationState::Completed);
    const auto frequencies = test::linearPoints(gridPoints, gridStart, gridStop);
    const Deviation acm = deviationFromDut(allPairs(), frequencies);
    EXPECT_LT(acm.db, 0.02);
    EXPECT_LT(acm.degrees, 0.2);
    EXPECT_LT(acm.vector, 5e-3);

    // The mechanical full two-port on the same channel and bench.
    checkedChannel->ratioMeasurement()->correctionManager()->clearCorrectors();
    CalibrationController mechanical(&trigger, &connectors);
    ASSERT_TRUE(mechanical.setVnaDevice(selector.selectedVna()));
    ASSERT_TRUE(mechanical.setCalibrationKit(kit()));
    ASSERT_TRUE(mechanical.chooseCalibration(checkedChannel, CalibrationType::FullNPort, {0, 1}));
    const std::vector<std::pair<calibration::ClassType, std::vector<int>>> standards = {
        {calibration::ClassType::Open, {0}},    {calibration::ClassType::Short, {0}},
        {calibration::ClassType::Load, {0}},    {calibration::ClassType::Open, {1}},
        {calibration::ClassType::Short, {1}},   {calibration::ClassType::Load, {1}},
        {calibration::ClassType::Thru, {0, 1}}, {calibration::ClassType::Thru, {1, 0}}};
    for (const auto& [type, ports] : standards) {
        connectStandard(type, ports);
        auto future = mechanical.performMeasureProcess(checkedChannel, type, ports,
                                                       CalibrationEnums::TriggerSource::Internal);
        ASSERT_TRUE(future);
        ASSERT_TRUE(waitFinished(*future, 20000) && !future->isCanceled());
    }
    auto corrector = mechanical.makeCorrector(checkedChannel);
    ASSERT_TRUE(corrector);
    checkedChannel->ratioMeasurement()->correctionManager()->appendCorrector(std::move(*corrector), true);
    const Deviation kitRun = deviationFromDut(allPairs(), frequencies);
    EXPECT_LT(kitRun.db, 0.02);
    EXPECT_LT(kitRun.degrees, 0.2);
    // Both stay within the same noise.
    EXPECT_LT(std::abs(acm.vector - kitRun.vector), 5e-3);
}

TEST_F(AcmCalibrationRun, CharacterizationChecksRefuseTheRun)
{
    open("acm4815", {0, 1});
    struct Case
    {
        const char* name;
        std::uint32_t index;
        double start;
        std::function<void()> arrange;
        CalibrationCode code;
        bool cause;
    };
    const std::vector<Case> cases = {
        {"below the characterization", IAcmDevice::kFactoryCharacterization, gridStart,
         [&] {
             module->device->alterCharacterization =
                 [](std::uint32_t, devices::acm::CharacterizationData& c) { c.minFrequency = 100.1e3; };
         },
         CalibrationCode::StimulusOutsideCharacterization, false},
        {"empty user slot", 0, gridStart, {}, CalibrationCode::CharacterizationEmpty, true},
        {"read failure", IAcmDevice::kFactoryCharacterization, gridStart,
         [&] { module->device->demo().failNext("characterizationData", IAcmDevice::ErrorCode::ReadFailed); },
         CalibrationCode::CharacterizationReadFailed, true},
        {"module thread throws", IAcmDevice::kFactoryCharacterization, gridStart,
         [&] { module->device->throwOnCharacterization = true; }, CalibrationCode::UnknownError, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::setLinearSweep(*checkedChannel->ratioMeasurement(), 21, c.start, gridStop));
        auto cfg = config({{0, 0}, {1, 1}});
        cfg.characterizationIndex = c.index;
        process.setup(cfg);
        ASSERT_EQ(process.state(), CalibrationState::ReadyToMeasure);
        if (c.arrange)
            c.arrange();
        QSignalSpy errors(&process, &CalibrationProcess::errorOccurred);
        EXPECT_EQ(run(), CalibrationState::ReadyToMeasure);
        EXPECT_EQ(lastCode(), c.code);
        ASSERT_TRUE(process.lastRunError());
        EXPECT_EQ(process.lastRunError()->detail().has_value(), c.cause);
        EXPECT_EQ(errors.count(), 1);
        module->device->throwOnCharacterization = false;
        module->device->alterCharacterization = {};
    }
    // Exactly the characterization's range passes.
    ASSERT_TRUE(test::setLinearSweep(*checkedChannel->ratioMeasurement(), 21, 100e3, 9e9));
    process.setup(config({{0}, {1, 1}}));
    process.setup(config({{0, 0}, {1, 1}}));
    EXPECT_EQ(run(), CalibrationState::ReadyToApply);
}

TEST_F(AcmCalibrationRun, RunControlRefusesAndAbortsCleanly)
{
    open("acm4815", {0, 1});
    QSignalSpy errors(&process, &CalibrationProcess::errorOccurred);
    process.setup(CalibrationProcess::Config());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(process.state(), CalibrationState::Idle);

    process.setup(config({{0, 0}, {1, 1}}));
    ASSERT_EQ(process.state(), CalibrationState::ReadyToMeasure);
    // Slow module switching keeps the run measuring for a while.
    module->device->demo().setLatency("setPortsState", 150);
    process.measure();
    ASSERT_TRUE(waitFor([&] { return process.state() == CalibrationState::Measuring; }, 20000));
    errors.clear();
    process.measure();
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(lastCode(), CalibrationCode::OperationInProgress);
    EXPECT_EQ(process.state(), CalibrationState::Measuring);

    // A stimulus change ends the run; the pool is reset and the controller keeps no kit.
    // Time itself: the run goes on past the module's first 150 ms switch before the change comes.
    QTest::qWait(200);
    auto* stimulus = dynamic_cast<BaseFrequencyStimulus*>(
        checkedChannel->ratioMeasurement()->stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    stimulus->requestSetPointCount(101); // the sweep under way may cancel the wait for it
    ASSERT_TRUE(waitFor([&] { return process.state() == CalibrationState::ReadyToMeasure; }));
    // The canceled standard's sweep may still be ending: settle the channel again.
    ASSERT_TRUE(waitFor(
        [&] { return test::setLinearSweep(*checkedChannel->ratioMeasurement(), 101, gridStart, gridStop); }));
    EXPECT_EQ(lastCode(), CalibrationCode::ChannelConfigurationChanged);
    EXPECT_FALSE(process.kitPool()->hasKits());
    EXPECT_FALSE(process.calibrationController()->calibrationKit());

    // The next run fetches the kits again and completes.
    module->device->demo().setLatency("setPortsState", 0);
    module->device->clearCalls();
    EXPECT_EQ(run(), CalibrationState::ReadyToApply);
    const auto calls = module->device->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "thermocompensationAvailable"), 1);
    // Measuring again reuses the kits.
    module->device->clearCalls();
    EXPECT_EQ(run(), CalibrationState::ReadyToApply);
    const auto again = module->device->calls();
    EXPECT_EQ(std::count(again.begin(), again.end(), "thermocompensationAvailable"), 0);

    // A kit failure: the module refuses its standards.
    process.setup(config({{0, 0}, {1, 1}}));
    module->device->alterStandard = [](devices::acm::Standard& s) { s.data.front().resize(5); };
    EXPECT_EQ(run(), CalibrationState::ReadyToMeasure);
    EXPECT_EQ(lastCode(), CalibrationCode::KitNotConfigured);
    module->device->alterStandard = {};

    // Cancelling while measuring returns to ReadyToMeasure without an error.
    module->device->demo().setLatency("setPortsState", 150);
    process.measure();
    ASSERT_TRUE(waitFor([&] { return process.state() == CalibrationState::Measuring; }, 20000));
    errors.clear();
    process.cancelMeasure();
    EXPECT_EQ(process.state(), CalibrationState::ReadyToMeasure);
    EXPECT_TRUE(errors.isEmpty());
    module->device->demo().setLatency("setPortsState", 0);

    // Apply without a measured run is a plain report.
    process.applyCorrection();
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(process.state(), CalibrationState::ReadyToMeasure);
}

// The user's traces leave the channel when the run's first standard is measured and come back once,
// when the run ends, however it ends: measured to the end, a module that fails to switch after
// standards were measured, and a cancel while the module switches between two standards. Between
// standards the channel stays as the measurements set it up, rather than rebuilding the user's traces
// and their views at every standard.
TEST_F(AcmCalibrationRun, TheUsersTracesComeBackOnceWhenTheRunEnds)
{
    open("acm4815", {0, 1});
    TraceController* traces = checkedChannel->traceController();
    traces->removeAllTraces();
    const std::vector<TraceConfiguration> shown = {{constants::scatteringTrace(), {0, 0}},
                                                   {constants::scatteringTrace(), {1, 0}},
                                                   {constants::scatteringTrace(), {1, 1}}};
    traces->addTraces(shown);
    const auto names = [&] {
        QStringList all;
        for (int row = 0; row < traces->traces()->size(); ++row)
            all << (*traces->traces())[row]->name();
        return all;
    };
    const QStringList users = names();
    ASSERT_EQ(users.size(), 3);
    // The times the channel's traces became the user's again (from fewer rows).
    int returns = 0;
    int rows = traces->traces()->size();
    QObject::connect(traces->traces(), &QAbstractItemModel::rowsInserted, &process, [&] {
        const int now = traces->traces()->size();
        if (rows < users.size() && now == users.size() && names() == users)
            ++returns;
        rows = now;
    });
    QObject::connect(traces->traces(), &QAbstractItemModel::rowsRemoved, &process,
                     [&] { rows = traces->traces()->size(); });

    struct Case
    {
        const char* name;
        int failingSwitch;  // the module's setPortsState call that fails; 0 for none
        bool cancel;        // canceled while the module switches to its third standard
        CalibrationState end;
    };
    const Case cases[] = {
        {"measured to the end", 0, false, CalibrationState::ReadyToApply},
        {"a switch fails after two standards", 3, false, CalibrationState::ReadyToMeasure},
        {"canceled between standards", 0, true, CalibrationState::ReadyToMeasure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        process.setup(config({{0, 0}, {1, 1}}));
        ASSERT_EQ(process.state(), CalibrationState::ReadyToMeasure);
        module->device->clearCalls();
        module->device->failSwitchAt = c.failingSwitch;
        returns = 0;
        if (c.cancel) {
            // The module's switches take a while: the third one is under way when the cancel comes.
            module->device->demo().setLatency("setPortsState", 300);
            process.measure();
            ASSERT_TRUE(waitFor(
                [&] {
                    const auto calls = module->device->calls();
                    return std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
                               return call.starts_with("setPortsState");
                           }) == 3;
                },
                60000));
            EXPECT_LT(traces->traces()->size(), users.size()) << "the channel is set up for the standards";
            process.cancelMeasure();
            module->device->demo().setLatency("setPortsState", 0);
        } else {
            EXPECT_EQ(run(), c.end);
        }
        module->device->failSwitchAt = 0;
        EXPECT_EQ(process.state(), c.end);
        ASSERT_TRUE(waitFor([&] { return names() == users; }, 20000)) << names().join(", ").toStdString();
        EXPECT_EQ(returns, 1);
        // The channel measures again as the user set it: a sweep ends with the user's traces.
        EXPECT_TRUE(sweepOnce());
        EXPECT_EQ(names(), users);
    }
}

// The four-port analyzer with the four-port module: the calibrations of fewer ports or one path.
class AcmFourPortRun : public AcmCalibrationRun
{
protected:
    AcmFourPortRun() { selectFourPortAnalyzer(); }
};

TEST_F(AcmFourPortRun, FewerPortsAndOnePathGiveTheDeviceUnderTest)
{
    ASSERT_EQ(selector.selectedVna()->constraints().portsCount(), 4);
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::uint32_t, int>> relations;
        CalibrationType type;
        std::optional<std::uint32_t> source;
        std::vector<vna::ScanPorts> corrected;
        std::size_t standards;
    };
    const std::vector<Case> cases = {
        {"one-port", {{2, 2}}, CalibrationType::FullNPort, {}, {{2, 2}}, 5},
        {"response thru", {{0, 0}, {3, 3}}, CalibrationType::ResponseThru, 0, {{3, 0}}, 1},
        {"one path", {{0, 0}, {1, 1}, {2, 2}}, CalibrationType::OnePathNPort, 1, {{1, 1}, {0, 1}, {2, 1}}, 7},
    };
    // The response and one-path types leave the load match uncorrected.
    bench().setMatchedPorts(true);
    open("acm7362", {0, 1, 2, 3});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module->attach(manager, {0, 1, 2, 3});
        checkedChannel->ratioMeasurement()->correctionManager()->clearCorrectors();
        process.setup(config(c.relations, c.type, c.source));
        ASSERT_EQ(process.state(), CalibrationState::ReadyToMeasure);
        module->device->clearCalls();
        ASSERT_EQ(run(), CalibrationState::ReadyToApply) << process.lastRunError()->message();
        const auto calls = module->device->calls();
        EXPECT_EQ(
            static_cast<std::size_t>(std::count_if(
                calls.begin(), calls.end(), [](const auto& t) { return t.starts_with("setPortsState"); })),
            c.standards);
        process.applyCorrection();
        ASSERT_EQ(process.state(), CalibrationState::Completed);
        EXPECT_LT(deviationFromDut(c.corrected, test::linearPoints(gridPoints, gridStart, gridStop)).vector,
                  1e-9);
    }
}

} // namespace
} // namespace acm_test
