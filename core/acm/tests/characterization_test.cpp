// The user characterization end to end on the simulated analyzer with the simulated modules: a
// channel calibrated at the module's ports measures the aged module's standards, writes them into
// a user slot, and a calibration with that slot then gives the device under test; the run's
// checks, failures, cancellation and orientation.
#include "acm_bench.h"

#include <dud/core/acm/acmcalibrationprocess.h>
#include <dud/core/acm/acmcharacterizationprocess.h>
#include <dud/core/acm/acmsinglestepcharacterizationprocess.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/segmentcontroller.h>
#include <dud/core/stimulus/segmentstimulus.h>

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <string>

namespace acm_test {
namespace {

using CharacterizationProcess = AcmCharacterizationProcess;
using CharacterizationState = CharacterizationProcess::State;
using CharacterizationCode = CharacterizationProcess::ErrorCode;
using Progress = CharacterizationProcess::Progress;
using Session = AcmCharacterizationSession;

// Fixture shared by the tests below. A test opens the module on the bench, calibrates
// checkedChannel through calibrateWithModule(), hands config() to the process and drives it with
// run() and write(). The bench is the base class, so its trigger and controller exist before the
// process that takes their addresses.
class AcmCharacterizationRun : public AcmBench
{
protected:
    // The process is built once per test and reused across several setup() calls, so lists and
    // errors of an earlier run can still be there when a later one starts.
    AcmCharacterizationRun() : process(&trigger, &controller)
    {
        // Errors are collected in the order they are emitted. The connection names no receiver
        // object, so the lambda runs directly at the emit, and a refused command can be checked on
        // the line after the call.
        QObject::connect(&process, &CharacterizationProcess::errorOccurred,
                         [this](const CharacterizationProcess::Error& error) { errors.push_back(error); });
    }

    // Two segments on the factory grid of the module, so the calibration at the module's ports
    // with the factory data is exact.
    bool setSegmentSweep(std::vector<SegmentData> segments = {{100e3, 1e9, 201, 10000, 0, 0},
                                                              {2e9, 3e9, 101, 10000, 0, 0}})
    {
        StimulusKeeper* keeper = checkedChannel->stimulusKeeper();
        // The type is requested only when it differs. The short circuit skips the request for a
        // channel that is already on a segment sweep.
        if (keeper->type() != IStimulus::Type::Segment &&
            !waitFinished(keeper->requestSetType(IStimulus::Type::Segment)))
            return false;
        // Fetched after the type switch, because the stimulus has to be the segment one. Any other
        // type makes the cast null, which the return below turns into false.
        auto* stimulus = dynamic_cast<SegmentStimulus*>(keeper->currentStimulus());
        // The order matters: null check first, then the assignment, then the wait for the
        // measurement to take up the new sweep. Without the last wait a calibration or run could
        // start on the old configuration.
        return stimulus && waitFinished(stimulus->controller()->requestAssignSegments(std::move(segments))) &&
               waitFinished(checkedChannel->ratioMeasurement()->requestWaitConfigured(), 20000);
    }

    // The frequencies of setSegmentSweep()'s default segments.
    static std::vector<double> segmentFrequencies()
    {
        // Must match the default segments above: 201 points from 100 kHz to 1 GHz in steps of
        // 4.9995 MHz, then 101 points from 2 to 3 GHz in steps of 10 MHz, 302 in all. The gap
        // between the segments has no points.
        auto low = test::linearPoints(201, 100e3, 1e9);
        const auto high = test::linearPoints(101, 2e9, 3e9);
        low.insert(low.end(), high.begin(), high.end());
        return low;
    }

    // Calibrates the channel at the module's ports with the module's own data of the slot.
    bool calibrateWithModule(std::uint32_t slot, CalibrationType type = CalibrationType::FullNPort,
                             std::vector<std::pair<std::uint32_t, int>> relations = {{0, 0}, {1, 1}},
                             std::optional<std::uint32_t> source = std::nullopt)
    {
        // A fresh process for each call, independent of the characterization process under test.
        // What outlives it is the correction it applies to the channel.
        AcmCalibrationProcess calibration(&trigger, &controller, &connectors, &impedance);
        AcmCalibrationProcess::Config c;
        c.acmDevice = module->association();
        c.vnaDevice = utils::Association<const devices::VnaBase>(selector.selectedVna());
        c.channel = checkedChannel;
        // Each pair is a module port and the analyzer port it is cabled to, both zero-based: {1,
        // 5} means module port 1 on analyzer port 5.
        for (const auto& [acm, vna] : relations)
            c.portRelations.push_back({acm, vna});
        c.characterizationIndex = slot;
        c.calibrationType = type;
        // An index into the relations, not a port number. The tests pass it only with
        // ResponseThru, which measures from one source; elsewhere it stays empty.
        c.sourcePortRelationIndex = source;
        calibration.setup(c);
        calibration.measure();
        // The wait ends on success or on an error, so a failing calibration is reported at once
        // instead of using up the whole timeout.
        const bool measured = waitFor(
            [&] {
                return calibration.state() == AcmCalibrationProcess::State::ReadyToApply ||
                       calibration.lastRunError();
            },
            60000);
        // Covers both ways to fail: an error, whose message is printed, and a timeout without one,
        // printed as "no end". ADD_FAILURE does not leave the function, so false is returned for
        // the caller's ASSERT_TRUE to stop the test.
        if (!measured || calibration.state() != AcmCalibrationProcess::State::ReadyToApply) {
            ADD_FAILURE() << (calibration.lastRunError() ? calibration.lastRunError()->message() : "no end");
            return false;
        }
        calibration.applyCorrection();
        // The channel switches its user correction on with its next configuration.
        return calibration.state() == AcmCalibrationProcess::State::Completed &&
               waitFinished(checkedChannel->ratioMeasurement()->requestWaitConfigured(), 20000);
    }

    // A complete configuration that setup() accepts for a module with two ports. Tests start from
    // it and change one thing, so a refusal can be traced to that change.
    CharacterizationProcess::Config
    config(std::vector<std::pair<std::uint32_t, int>> relations = {{0, 0}, {1, 1}}, std::uint32_t slot = 0)
    {
        CharacterizationProcess::Config c;
        c.acmDevice = module->association();
        c.channel = utils::Association<Channel>(checkedChannel);
        // Same pair order as in calibrateWithModule(): module port first, analyzer port second.
        for (const auto& [acm, vna] : relations)
            c.portRelations.push_back({acm, vna});
        c.characterizationIndex = slot;
        // Distinct texts, so that a mix-up of fields shows when they are read back. The dash in
        // the location is not ASCII, so the read-back also covers the text encoding.
        c.analyzerName = "hb6382 #1234";
        c.locationName = "Lab 3 – bench A";
        c.operatorName = "J. Smith";
        // The two ports differ in type, gender and adapter text, so swapped ports or a record
        // written twice would not compare equal.
        c.connectors[0] = {devices::acm::Connector::Type::Mm35, devices::acm::Connector::Gender::Female,
                           "none"};
        c.connectors[1] = {devices::acm::Connector::Type::TypeN50, devices::acm::Connector::Gender::Male,
                           "N-3.5 adapter"};
        return c;
    }

    // Runs measure() to its end; the state it ended in.
    CharacterizationState run()
    {
        // ReadyToMeasure is both the state before a run and the state after a failed one. The wait
        // below therefore relies on measure() leaving it before the state is polled; otherwise it
        // would end without a run.
        process.measure();
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. After a timeout the state returned is the one the process is stuck in.
        EXPECT_TRUE(waitFor(
            [&] {
                return process.state() == CharacterizationState::ReadyToApply ||
                       process.state() == CharacterizationState::ReadyToMeasure;
            },
            60000));
        return process.state();
    }

    // Waits until Writing is left, not for success: a failed write ends in ReadyToApply with the
    // measurement kept, a good one in Completed. An apply() that is refused never enters Writing,
    // so the wait ends at once.
    CharacterizationState write()
    {
        process.apply();
        EXPECT_TRUE(waitFor([&] { return process.state() != CharacterizationState::Writing; }, 60000));
        return process.state();
    }

    // The code of the newest error, or nullopt when there is none since the last errors.clear().
    // An older error stays visible here until it is cleared or followed by another.
    std::optional<CharacterizationCode> lastCode() const
    {
        return errors.empty() ? std::nullopt : std::optional<CharacterizationCode>(errors.back().value());
    }
    // The code of the last error's cause, as a value of E.
    template <class E> std::optional<E> lastCause() const
    {
        // No error and an error without a cause both give nullopt, so a comparison with an
        // expected cause fails cleanly in either case.
        if (errors.empty() || !errors.back().cause())
            return std::nullopt;
        // The cast takes the bare number and does not compare the error category, so the caller
        // has to name the enumeration the cause belongs to: Session::ErrorCode for sweep limits,
        // IAcmDevice::ErrorCode for the module.
        const auto* cause = dynamic_cast<const utils::StdCodeError*>(errors.back().cause());
        return cause ? std::optional<E>(static_cast<E>(cause->code.value())) : std::nullopt;
    }

    // The port switches from the device's call log, in call order, since the last clearCalls(). An
    // entry holds the state number and then the ports: "setPortsState 5 0 1" is the thru between
    // ports 0 and 1, and "setPortsState 6" is the check, which names no port.
    std::vector<std::string> switches() const
    {
        std::vector<std::string> result;
        for (const auto& call : module->device->calls()) {
            if (call.starts_with("setPortsState"))
                result.push_back(call);
        }
        return result;
    }

    CharacterizationProcess process;
    // Grows over the whole test. Tests clear it before a part that counts errors or expects none.
    std::vector<CharacterizationProcess::Error> errors;
};

// The main path with the noise left alone, so the tolerances are tight. The ageing of the module
// is what separates the two characterizations: the user slot has to follow it, while the factory
// data must visibly miss it.
TEST_F(AcmCharacterizationRun, UserSlotMeasuredThroughACalibratedChannelGivesTheDeviceUnderTest)
{
    open("acm4815", {0, 1});
    ASSERT_TRUE(setSegmentSweep());
    ASSERT_TRUE(calibrateWithModule(IAcmDevice::kFactoryCharacterization));
    ASSERT_NE(checkedChannel->ratioMeasurement()->correctionManager()->activeCorrectorForPorts({0, 1}),
              nullptr);
    // Aged after the calibration on purpose. Up to here the factory data describe the module
    // exactly, so the channel is calibrated correctly; from here on the module presents standards
    // that differ from its factory data.
    module->module(manager)->setAged(true);
    const std::vector<double> frequencies = segmentFrequencies();

    // Connected before setup(), so the first ReadyToMeasure is recorded as well and appears at the
    // head of the visited list below.
    QSignalSpy states(&process, &CharacterizationProcess::stateChanged);
    QSignalSpy progress(&process, &CharacterizationProcess::progressChanged);
    process.setup(config());
    ASSERT_EQ(process.state(), CharacterizationState::ReadyToMeasure);
    // Drops the switches of the calibration, which used the same device, so that the log holds
    // those of the run alone.
    module->device->clearCalls();
    ASSERT_EQ(run(), CharacterizationState::ReadyToApply) << (errors.empty() ? "" : errors.back().message());
    EXPECT_TRUE(errors.empty());
    // Reflections in the state order 0, 1, 3, 4, 2 over both ports, the thru, the check step.
    EXPECT_EQ(switches(),
              (std::vector<std::string>{"setPortsState 0 0", "setPortsState 0 1", "setPortsState 1 0",
                                        "setPortsState 1 1", "setPortsState 3 0", "setPortsState 3 1",
                                        "setPortsState 4 0", "setPortsState 4 1", "setPortsState 2 0",
                                        "setPortsState 2 1", "setPortsState 5 0 1", "setPortsState 6"}));
    // Two reports a step: before it with its ports, after it without.
    ASSERT_EQ(progress.count(), 24);
    // Twelve steps are ten reflections (five states on two ports), one thru and one check. With
    // two reports for each, that makes 24.
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        const auto p = progress.at(i).at(0).value<Progress>();
        EXPECT_EQ(p.maximum, 12.0);
        // Counts finished steps: report 0 gives 0, report 1 gives 0 + 1 = 1, report 2 gives 1
        // again as the next step starts, and report 23 gives 11 + 1 = 12.
        EXPECT_EQ(p.value, i / 2 + i % 2);
        EXPECT_EQ(p.acmPorts.empty(), i % 2 == 1 || i == 22); // the check step switches no single port
    }
    // Report 20 opens the eleventh step, the thru, which occupies both module ports at once.
    EXPECT_EQ(progress.at(20).at(0).value<Progress>().acmPorts, (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(progress.at(22).at(0).value<Progress>().portState, PortState::Check);
    // The range runs from the lowest to the highest point of the whole sweep; the gap between the
    // segments does not show in it.
    EXPECT_EQ(process.measurementFrequencyRange(), (utils::Range<double>{100e3, 3e9}));
    EXPECT_NEAR(process.measurementTemperature(), module->module(manager)->temperature(),
                0.5); // it drifts slowly
    EXPECT_GT(process.measurementTime(), 0);
    std::vector<CharacterizationState> visited;
    // The new state is the second argument of the signal, hence at(1).
    for (const auto& args : states)
        visited.push_back(args.at(1).value<CharacterizationState>());
    EXPECT_EQ(visited, (std::vector<CharacterizationState>{
                           CharacterizationState::ReadyToMeasure, CharacterizationState::Initializing,
                           CharacterizationState::Measuring, CharacterizationState::ReadyToApply}));

    // The write: progress from 0 of 0 up to the module's whole amount.
    progress.clear();
    ASSERT_EQ(write(), CharacterizationState::Completed) << (errors.empty() ? "" : errors.back().message());
    ASSERT_GE(progress.count(), 2);
    // When writing starts the whole amount is not known yet, so the first report has a maximum of
    // 0. Whoever shows a percentage from it has to handle that before dividing.
    const auto first = progress.at(0).at(0).value<Progress>();
    EXPECT_EQ(first.stage, Progress::Stage::Writing);
    EXPECT_EQ(first.maximum, 0.0);
    const auto last = progress.at(progress.count() - 1).at(0).value<Progress>();
    EXPECT_EQ(last.maximum, 16.0);
    EXPECT_EQ(last.value, 16.0);
    // A successful write uses up the measured session. The apply() that follows has nothing to
    // write and is refused with Busy, unlike after a failed write, which keeps the session.
    EXPECT_FALSE(process.hasMeasuredSession());
    process.apply();
    EXPECT_EQ(lastCode(), CharacterizationCode::Busy);

    // Read back field by field.
    const auto data = wait(module->wrapper->characterizationData(0));
    ASSERT_TRUE(data);
    // Compared exactly, not within a tolerance: the module has to hold the very time and
    // temperature the process reports.
    EXPECT_EQ(data->dateTime, process.measurementTime());
    EXPECT_EQ(data->temperature, process.measurementTemperature());
    EXPECT_EQ(data->analyzer, "hb6382 #1234");
    EXPECT_EQ(data->location, "Lab 3 – bench A");
    EXPECT_EQ(data->operatorName, "J. Smith");
    // The connector type is stored as text, so Mm35 comes back as "3.5 mm" and TypeN50 as "Type-N
    // 50 Ω".
    EXPECT_EQ(data->connectors,
              (std::vector<devices::acm::ConnectorRecord>{
                  {0, "3.5 mm", devices::acm::Connector::Gender::Female, "none"},
                  {1, "Type-N 50 Ω", devices::acm::Connector::Gender::Male, "N-3.5 adapter"}}));
    EXPECT_EQ(data->segments, (std::vector<devices::acm::Segment>{{100e3, 1e9, 201}, {2e9, 3e9, 101}}));
    EXPECT_EQ(data->points, 302u);
    const auto stored = module->module(manager)->characterization(0);
    ASSERT_TRUE(stored);
    // Five states on each of two ports.
    ASSERT_EQ(stored->reflections.size(), 10u);
    // The measured open 1 of port 1 is what the aged module presents.
    const auto& open = stored->reflections[6];
    ASSERT_EQ(open.port, 1u);
    ASSERT_EQ(open.portState, PortState::OpenFirst);
    // Steps of 37 sample nine points, 0 to 296. Indices up to 185 lie in the first segment and
    // 222, 259 and 296 in the second, so both are covered.
    for (std::size_t i = 0; i < frequencies.size(); i += 37)
        EXPECT_LT(std::abs(open.data[i] - module->module(manager)->presentedReflection(
                                              1, PortState::OpenFirst, frequencies[i])),
                  1e-9);
    EXPECT_EQ(stored->thrus.size(), 1u);
    EXPECT_EQ(stored->check.size(), 4u);

    // A calibration with User 1 gives the device under test; the factory data miss by the ageing.
    module->attach(manager, {0, 1});
    // The old factory correction is removed first, so the deviation measured next can only come
    // from the calibration with the user slot.
    checkedChannel->ratioMeasurement()->correctionManager()->clearCorrectors();
    ASSERT_TRUE(calibrateWithModule(0));
    const Deviation user = deviationFromDut(allPairs(), frequencies);
    EXPECT_LT(user.vector, 1e-6);
    module->attach(manager, {0, 1});
    checkedChannel->ratioMeasurement()->correctionManager()->clearCorrectors();
    ASSERT_TRUE(calibrateWithModule(IAcmDevice::kFactoryCharacterization));
    const Deviation factory = deviationFromDut(allPairs(), frequencies);
    // The lower bound shows that the ageing is large enough to matter; without it, the tight
    // result for the user slot would prove nothing. The upper bound keeps the factory result in
    // the range of ageing rather than of a broken calibration.
    EXPECT_GT(factory.vector, 2e-3);
    EXPECT_LT(factory.vector, 0.1);
}

// With the bench's noise on, the characterization carries the noise of the channel's calibration
// and of its own sweeps: it reads back as written, its standards lie within the noise of what the
// aged module presents, and a calibration with it still gives the device under test within the
// noise, closer than one with the factory data.
TEST_F(AcmCharacterizationRun, NoisyCharacterizationStillGivesTheDeviceUnderTest)
{
    // Switched on before the module is opened, so the channel's calibration, the characterization
    // and the later checks are all affected.
    bench().setNoiseEnabled(true);
    open("acm4815", {0, 1});
    ASSERT_TRUE(setSegmentSweep());
    ASSERT_TRUE(calibrateWithModule(IAcmDevice::kFactoryCharacterization));
    const auto sim = module->module(manager);
    // As in the noiseless test, the ageing starts after the calibration at the ports, which relies
    // on the factory data still being right.
    sim->setAged(true);
    const std::vector<double> frequencies = segmentFrequencies();

    process.setup(config());
    ASSERT_EQ(run(), CharacterizationState::ReadyToApply) << (errors.empty() ? "" : errors.back().message());
    ASSERT_EQ(write(), CharacterizationState::Completed) << (errors.empty() ? "" : errors.back().message());
    const auto data = wait(module->wrapper->characterizationData(0));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->dateTime, process.measurementTime());
    EXPECT_EQ(data->temperature, process.measurementTemperature());
    EXPECT_EQ(data->operatorName, "J. Smith");
    EXPECT_EQ(data->segments, (std::vector<devices::acm::Segment>{{100e3, 1e9, 201}, {2e9, 3e9, 101}}));
    EXPECT_EQ(data->points, 302u);
    const auto stored = sim->characterization(0);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->reflections.size(), 10u);
    // The worst deviation over all ten reflections and 302 frequencies, 3020 values, instead of
    // the sampled points of the noiseless test.
    double reflectionError = 0.0;
    for (const auto& reflection : stored->reflections) {
        ASSERT_EQ(reflection.data.size(), frequencies.size());
        for (std::size_t i = 0; i < frequencies.size(); ++i)
            reflectionError = std::max(
                reflectionError,
                std::abs(reflection.data[i] -
                         sim->presentedReflection(reflection.port, reflection.portState, frequencies[i])));
    }
    EXPECT_GT(reflectionError, 0.0); // the noise is on
    EXPECT_LT(reflectionError, 5e-3);

    module->attach(manager, {0, 1});
    checkedChannel->ratioMeasurement()->correctionManager()->clearCorrectors();
    ASSERT_TRUE(calibrateWithModule(0));
    const Deviation user = deviationFromDut(allPairs(), frequencies);
    module->attach(manager, {0, 1});
    checkedChannel->ratioMeasurement()->correctionManager()->clearCorrectors();
    ASSERT_TRUE(calibrateWithModule(IAcmDevice::kFactoryCharacterization));
    const Deviation factory = deviationFromDut(allPairs(), frequencies);
    // The bounds of the module's calibration under the same noise; the factory data miss by the ageing.
    EXPECT_LT(user.db, 0.02);
    EXPECT_LT(user.degrees, 0.2);
    EXPECT_LT(user.vector, 5e-3);
    EXPECT_GT(factory.vector, 2e-3);
    // Needed beside the two bounds above, because they overlap: a user deviation of 4e-3 and a
    // factory deviation of 3e-3 would satisfy both and still be the wrong way round.
    EXPECT_LT(user.vector, factory.vector);
}

TEST_F(AcmCharacterizationRun, SetupChecksAndRefusedCommands)
{
    open("acm4815", {0, 1});
    QSignalSpy states(&process, &CharacterizationProcess::stateChanged);
    process.cancel(); // in Idle: nothing
    EXPECT_EQ(states.count(), 0);
    EXPECT_TRUE(errors.empty());
    // One way to spoil an accepted configuration and the code that setup() must report for it. The
    // first case removes two things at once and so also fixes the order of the checks: the module
    // comes before the channel.
    struct Case
    {
        const char* name;
        std::function<void(CharacterizationProcess::Config&)> change;
        CharacterizationCode code;
    };
    const std::vector<Case> cases = {
        {"neither module nor channel",
         [](auto& c) {
             c.acmDevice.reset();
             c.channel.reset();
         },
         CharacterizationCode::NoAcmDevice},
        {"no channel", [](auto& c) { c.channel.reset(); }, CharacterizationCode::NoChannel},
        {"factory slot", [](auto& c) { c.characterizationIndex = IAcmDevice::kFactoryCharacterization; },
         CharacterizationCode::CharacterizationNotWritable},
        {"no relations", [](auto& c) { c.portRelations.clear(); }, CharacterizationCode::NoPorts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good setup comes first in each round, so the Idle checked below is shown to be a fall
        // from ReadyToMeasure and not a leftover of the previous case.
        process.setup(config());
        ASSERT_EQ(process.state(), CharacterizationState::ReadyToMeasure);
        errors.clear();
        auto changed = config();
        c.change(changed);
        process.setup(changed);
        EXPECT_EQ(process.state(), CharacterizationState::Idle);
        // Exactly one error: setup() stops at the first failed check and does not list the rest.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(lastCode(), c.code);
    }
    // The last case left the process in Idle, where neither measure() nor apply() is accepted.
    process.measure();
    EXPECT_EQ(lastCode(), CharacterizationCode::Busy);
    process.apply();
    EXPECT_EQ(lastCode(), CharacterizationCode::Busy);
    // A single related port in a user slot other than 0 is enough for setup(). The apply() that
    // follows is refused because nothing has been measured yet.
    process.setup(config({{0, 0}}, 1));
    EXPECT_EQ(process.state(), CharacterizationState::ReadyToMeasure);
    process.apply();
    EXPECT_EQ(lastCode(), CharacterizationCode::Busy);
    // Codes 0 and 16 lie just outside the known range, while 15 below still has its own text. A
    // new code at the end of the enumeration would need the 16 moved up.
    EXPECT_STREQ(CharacterizationProcess::errorMessage(static_cast<CharacterizationCode>(0)),
                 "Unrecognized error code.");
    EXPECT_STREQ(CharacterizationProcess::errorMessage(static_cast<CharacterizationCode>(16)),
                 "Unrecognized error code.");
    EXPECT_STREQ(CharacterizationProcess::errorMessage(CharacterizationCode::Unknown), "Unknown error code.");
    EXPECT_EQ(CharacterizationProcess::errorCategory().message(15),
              "The calibration of the selected VNA ports does not cover this connection.");
}

// Refusals that come from the state of the channel and not from the configuration: setup()
// accepts, and run() falls back to ReadyToMeasure with an error and with lists that name the ports
// or pairs concerned.
TEST_F(AcmCharacterizationRun, PortChecksAndSweepLimitsRefuseTheRun)
{
    open("acm4815", {0, 1});
    RatioMeasurement* measurement = checkedChannel->ratioMeasurement();

    // Nothing calibrated: every related analyzer port, in relation order when the correction is off.
    process.setup(config({{1, 1}, {0, 0}}));
    EXPECT_EQ(run(), CharacterizationState::ReadyToMeasure);
    EXPECT_EQ(lastCode(), CharacterizationCode::PortsNotCalibrated);
    EXPECT_EQ(process.lastUncalibratedVnaPorts(), (std::vector<int>{0, 1}));

    ASSERT_TRUE(calibrateWithModule(IAcmDevice::kFactoryCharacterization));
    // The corrector stays in the channel and is merely switched off, which counts as not
    // calibrated. The list now follows the relations as configured, {1, 0}, whereas with no
    // corrector at all it was {0, 1}.
    ASSERT_TRUE(waitFinished(measurement->requestEnableUserCorrection(false)));
    EXPECT_EQ(run(), CharacterizationState::ReadyToMeasure);
    EXPECT_EQ(lastCode(), CharacterizationCode::PortsNotCalibrated);
    EXPECT_EQ(process.lastUncalibratedVnaPorts(), (std::vector<int>{1, 0}));
    ASSERT_TRUE(waitFinished(measurement->requestEnableUserCorrection(true)));

    // Both reflections calibrated but only one direction of the thru.
    measurement->correctionManager()->clearCorrectors();
    // Two calibrations with one port each give the reflections but no transmission between the
    // ports. The response calibration after them adds a single direction, with relation 0 as its
    // source.
    ASSERT_TRUE(
        calibrateWithModule(IAcmDevice::kFactoryCharacterization, CalibrationType::FullNPort, {{0, 0}}));
    ASSERT_TRUE(
        calibrateWithModule(IAcmDevice::kFactoryCharacterization, CalibrationType::FullNPort, {{1, 1}}));
    ASSERT_TRUE(calibrateWithModule(IAcmDevice::kFactoryCharacterization, CalibrationType::ResponseThru,
                                    {{0, 0}, {1, 1}}, 0));
    // Fixes the starting point: both reflections and the pair {1, 0} have a corrector, {0, 1} has
    // none. If a calibration type came to cover more, the test would stop here and not at the
    // misleading run below.
    ASSERT_NE(measurement->correctionManager()->activeCorrectorForPorts({0, 0}), nullptr);
    ASSERT_NE(measurement->correctionManager()->activeCorrectorForPorts({1, 1}), nullptr);
    ASSERT_NE(measurement->correctionManager()->activeCorrectorForPorts({1, 0}), nullptr);
    ASSERT_EQ(measurement->correctionManager()->activeCorrectorForPorts({0, 1}), nullptr);
    EXPECT_EQ(run(), CharacterizationState::ReadyToMeasure);
    EXPECT_EQ(lastCode(), CharacterizationCode::PortsNotCalibrated);
    // The missing direction puts both of its ports on the list, although each has a corrector for
    // its own reflection.
    EXPECT_EQ(process.lastUncalibratedVnaPorts(), (std::vector<int>{0, 1}));

    // A thru the analyzer cannot measure (a port it lacks) is skipped and listed.
    measurement->correctionManager()->clearCorrectors();
    ASSERT_TRUE(calibrateWithModule(IAcmDevice::kFactoryCharacterization));
    // Module port 1 is related to analyzer port 5, which the analyzer does not have. The skipped
    // thru is then given in module ports, {0, 1}, and the uncalibrated port in analyzer numbering,
    // 5.
    process.setup(config({{0, 0}, {1, 5}}));
    EXPECT_EQ(run(), CharacterizationState::ReadyToMeasure);
    EXPECT_EQ(process.lastSkippedThruPairs(), (std::vector<devices::acm::PortPair>{{0, 1}}));
    EXPECT_EQ(process.lastUncalibratedVnaPorts(), (std::vector<int>{5}));

    // Sweeps the module cannot hold.
    process.setup(config());
    const auto logarithmic = [&] {
        return waitFinished(measurement->stimulusKeeper()->requestSetType(IStimulus::Type::Logarithmic)) &&
               waitFinished(measurement->requestWaitConfigured(), 20000);
    };
    // A sweep to install on the channel and the cause expected inside LimitsViolated. The function
    // returns false when the sweep itself could not be set, which stops the test before a run.
    struct Case
    {
        const char* name;
        std::function<bool()> sweep;
        Session::ErrorCode cause;
    };
    const std::vector<Case> cases = {
        {"logarithmic", logarithmic, Session::ErrorCode::UnrepresentableSweep},
        {"one point",
         [&] {
             return setSegmentSweep({{1e9, 1e9, 1, 10000, 0, 0}});
         },
         Session::ErrorCode::ZeroSpan},
        {"too many points", [&] { return test::setLinearSweep(*measurement, 3233, 100e3, 1e9); },
         Session::ErrorCode::TooManyPoints},
        // "acm4815" holds 2075 points, as its model table entry says.
        {"one point more than the model holds", [&] { return test::setLinearSweep(*measurement, 2076, 100e3, 1e9); },
         Session::ErrorCode::TooManyPoints},
        {"too many segments",
         [&] {
             // Six segments of 11 points, 1 to 1.5 GHz up to 6 to 6.5 GHz. That is 66 points in
             // all, far below the point limit, so the number of segments is what breaks the rule.
             std::vector<SegmentData> six;
             for (int i = 0; i < 6; ++i)
                 six.push_back({1e9 * (i + 1), 1e9 * (i + 1) + 5e8, 11, 10000, 0, 0});
             return setSegmentSweep(six);
         },
         Session::ErrorCode::TooManySegments},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.sweep());
        errors.clear();
        module->device->clearCalls();
        EXPECT_EQ(run(), CharacterizationState::ReadyToMeasure);
        EXPECT_EQ(lastCode(), CharacterizationCode::LimitsViolated);
        EXPECT_EQ(lastCause<Session::ErrorCode>(), c.cause);
        // The earlier run left a skipped pair behind. An empty list here shows that a new run
        // resets it even when it is refused early.
        EXPECT_TRUE(process.lastSkippedThruPairs().empty());
        EXPECT_TRUE(switches().empty()); // nothing switched before the steps
        // The range is 0 to 0 when no sweep was accepted, so a refused run does not show the
        // frequencies of an earlier one.
        EXPECT_EQ(process.measurementFrequencyRange(), (utils::Range<double>{0.0, 0.0}));
    }
}

TEST_F(AcmCharacterizationRun, FailedRunsPutTheModulePortsBack)
{
    open("acm4815", {0, 1});
    ASSERT_TRUE(calibrateWithModule(IAcmDevice::kFactoryCharacterization));
    // Gives the two ports known, different states directly on the simulated module and then clears
    // the log. The restored list below spells the same states as calls: 2 on port 0 and 3 on port
    // 1.
    const auto arrange = [&] {
        const auto m = module->module(manager);
        ASSERT_TRUE(m->setState(PortState::OpenSecond, {0}));
        ASSERT_TRUE(m->setState(PortState::LoadFirst, {1}));
        module->device->clearCalls();
    };
    const std::vector<std::string> restored = {"setPortsState 2 0", "setPortsState 3 1"};
    // The last two switches of the log. The wait is there because the ports may be put back after
    // the process has already reported its end. Both entries are compared, as a run itself also
    // switches state 3 on port 1, but right after state 3 on port 0.
    const auto tail = [&] {
        EXPECT_TRUE(waitFor([&] { return switches().size() >= 2 && switches().back() == restored.back(); }));
        const auto all = switches();
        return std::vector<std::string>(all.end() - 2, all.end());
    };

    // A module error on the third switch.
    process.setup(config());
    arrange();
    // The third switch is state 1 on port 0, so the run breaks off after some steps have already
    // changed the ports. Setting 0 turns the failure off again.
    module->device->failSwitchAt = 3;
    EXPECT_EQ(run(), CharacterizationState::ReadyToMeasure);
    module->device->failSwitchAt = 0;
    EXPECT_EQ(lastCode(), CharacterizationCode::DeviceError);
    EXPECT_EQ(lastCause<IAcmDevice::ErrorCode>(), IAcmDevice::ErrorCode::ReadFailed);
    EXPECT_FALSE(process.hasMeasuredSession());
    EXPECT_EQ(tail(), restored);

    // The temperature cannot be read at the end.
    arrange();
    // Applies to the next temperature call alone, so it needs no reset. The failure ends the run
    // although the standards have been switched and measured.
    module->device->demo().failNext("temperature", IAcmDevice::ErrorCode::ReadFailed);
    EXPECT_EQ(run(), CharacterizationState::ReadyToMeasure);
    EXPECT_EQ(lastCode(), CharacterizationCode::TemperatureReadFailed);
    EXPECT_EQ(tail(), restored);

    // Canceled while measuring: no error, the ports are put back too.
    arrange();
    errors.clear();
    // Slow answers keep the process in Measuring long enough for the test to act in the middle of
    // a step.
    module->device->demo().setLatency("setPortsState", 100);
    process.measure();
    ASSERT_TRUE(waitFor([&] { return process.state() == CharacterizationState::Measuring; }, 20000));
    process.cancel();
    // Checked without a wait: cancel() changes the state before it returns, while the step in
    // flight is answered later.
    EXPECT_EQ(process.state(), CharacterizationState::ReadyToMeasure);
    module->device->demo().setLatency("setPortsState", 0);
    EXPECT_EQ(tail(), restored);
    // Time itself under test: longer than the cancelled step's 100 ms answer, which reports nothing.
    QTest::qWait(300);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(process.state(), CharacterizationState::ReadyToMeasure);

    // The channel's sweep changes under the run.
    arrange();
    module->device->demo().setLatency("setPortsState", 100);
    process.measure();
    ASSERT_TRUE(waitFor([&] { return process.state() == CharacterizationState::Measuring; }, 20000));
    auto* stimulus = dynamic_cast<BaseFrequencyStimulus*>(
        checkedChannel->ratioMeasurement()->stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    // Not waited for, because the run has to notice the change by itself and end with
    // ConfigurationChanged. Writing on would mix points of two different sweeps in one
    // characterization.
    stimulus->requestSetPointCount(101);
    ASSERT_TRUE(waitFor([&] { return process.state() == CharacterizationState::ReadyToMeasure; }));
    EXPECT_EQ(lastCode(), CharacterizationCode::ConfigurationChanged);
    module->device->demo().setLatency("setPortsState", 0);
    EXPECT_EQ(tail(), restored);
    // Puts the bench grid back for the part that follows. It is retried because setting the sweep
    // may not succeed at the first attempt after the change above.
    ASSERT_TRUE(waitFor([&] {
        return test::setLinearSweep(*checkedChannel->ratioMeasurement(), gridPoints, gridStart, gridStop);
    }));

    // The measured channel goes away: the run ends in error and the ports are put back.
    std::shared_ptr<Channel> detached = controller.createDetachedChannel();
    ASSERT_TRUE(detached);
    // The helpers work on checkedChannel, so config() and the sweep below now refer to the
    // detached channel. The active one is kept to be put back later.
    Channel* const active = std::exchange(checkedChannel, detached.get());
    ASSERT_TRUE(test::setLinearSweep(*checkedChannel->ratioMeasurement(), gridPoints, gridStart, gridStop));
    // The calibration process works on the active channel: the detached one gets a copy of its corrector.
    ICorrector* calibrated = active->ratioMeasurement()->correctionManager()->activeCorrectorForPorts({0, 1});
    ASSERT_NE(calibrated, nullptr);
    // A clone, so that the detached channel has a corrector of its own and the active channel
    // keeps its calibration.
    detached->ratioMeasurement()->correctionManager()->appendCorrector(calibrated->clone(), true);
    ASSERT_TRUE(waitFinished(detached->ratioMeasurement()->requestWaitConfigured(), 20000));
    process.setup(config());
    arrange();
    errors.clear();
    module->device->demo().setLatency("setPortsState", 100);
    process.measure();
    ASSERT_TRUE(waitFor([&] { return process.state() == CharacterizationState::Measuring; }, 20000));
    // Put back before the detached channel is released, so that checkedChannel does not point to a
    // destroyed object.
    checkedChannel = active;
    detached.reset();
    ASSERT_TRUE(waitFor([&] { return process.state() == CharacterizationState::ReadyToMeasure; }));
    // The same code that setup() gives for a missing channel, here reported in the middle of a
    // run. Putting the ports back needs the module alone and so still works.
    EXPECT_EQ(lastCode(), CharacterizationCode::NoChannel);
    module->device->demo().setLatency("setPortsState", 0);
    EXPECT_EQ(tail(), restored);
}

// A failed write must cost neither the measurement nor the content of the slot. The target is slot
// 1, which is empty at the start, so any partial write would show up as a characterization that
// exists.
TEST_F(AcmCharacterizationRun, WriteFailuresKeepTheMeasurementForAnotherTry)
{
    open("acm4815", {0, 1});
    ASSERT_TRUE(calibrateWithModule(IAcmDevice::kFactoryCharacterization));
    process.setup(config({{0, 0}, {1, 1}}, 1));
    ASSERT_EQ(run(), CharacterizationState::ReadyToApply)
        << (errors.empty() ? "" : errors.back().message())
        << ::testing::PrintToString(process.lastUncalibratedVnaPorts());

    module->device->demo().failNext("writeCharacterization", IAcmDevice::ErrorCode::VerificationFailed);
    EXPECT_EQ(write(), CharacterizationState::ReadyToApply);
    EXPECT_EQ(lastCode(), CharacterizationCode::WriteFailed);
    EXPECT_EQ(lastCause<IAcmDevice::ErrorCode>(), IAcmDevice::ErrorCode::VerificationFailed);
    // The session outlives the failure, which is what lets the later write() calls go without
    // another run().
    EXPECT_TRUE(process.hasMeasuredSession());
    EXPECT_FALSE(module->module(manager)->characterization(1));

    // The module is unplugged while it writes: the slot keeps what it held.
    module->device->demo().setLatency("writeCharacterization", 300);
    QSignalSpy states(&process, &CharacterizationProcess::stateChanged);
    process.apply();
    EXPECT_EQ(process.state(), CharacterizationState::Writing);
    process.cancel(); // a write is never abandoned
    EXPECT_EQ(process.state(), CharacterizationState::Writing);
    module->device->demo().simulateUnplug();
    ASSERT_TRUE(waitFor([&] { return process.state() != CharacterizationState::Writing; }, 20000));
    EXPECT_EQ(process.state(), CharacterizationState::ReadyToApply);
    EXPECT_EQ(lastCode(), CharacterizationCode::WriteFailed);
    EXPECT_EQ(lastCause<IAcmDevice::ErrorCode>(), IAcmDevice::ErrorCode::NotConnected);
    EXPECT_EQ(errors.back().message(), "Failed to write the characterization into the module.");
    EXPECT_FALSE(module->module(manager)->characterization(1));

    // Plugged again, a second apply writes the same measurement.
    module->device->demo().setLatency("writeCharacterization", 0);
    module->device->demo().simulatePlug();
    // Plugging in alone is not enough for the next write: the wrapper has to connect again first,
    // and the test waits for it.
    wait(module->wrapper->connect());
    EXPECT_EQ(write(), CharacterizationState::Completed);
    EXPECT_TRUE(module->module(manager)->characterization(1));
}

// Orientation in three cases: both ports found, one port not cabled, and a detection that is
// dropped while the module still owes an answer.
TEST_F(AcmCharacterizationRun, OrientationFindsThePortsAndLateAnswersChangeNothing)
{
    // The list is indexed by module port and holds the analyzer port, so {1, 0} is crossed
    // cabling, and -1 further down means not cabled. The configured relations say {0, 0} and {1,
    // 1}, so detection has something to correct.
    open("acm4815", {1, 0});
    QSignalSpy detected(&process, &CharacterizationProcess::orientationDetected);
    auto automatic = config();
    automatic.orientation = 1;
    process.setup(automatic);
    process.detectOrientation();
    EXPECT_EQ(process.state(), CharacterizationState::DetectingOrientation);
    ASSERT_TRUE(waitFor([&] { return process.state() == CharacterizationState::ReadyToMeasure; }, 60000));
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(detected.count(), 1);
    const CharacterizationProcess::Config::PortRelations permuted = {{0, 1}, {1, 0}};
    EXPECT_EQ(detected.at(0).at(0).value<CharacterizationProcess::Config::PortRelations>(), permuted);
    // A complete detection is written into the configuration, so a later measurement uses the
    // detected ports and not the ones passed to setup().
    EXPECT_EQ(process.config().portRelations, permuted);
    EXPECT_TRUE(process.orientationApplied());

    // Port 1 not cabled: port 0 is found, port 1 stays unresolved.
    module->attach(manager, {1, -1});
    // Also returns the relations to {0, 0} and {1, 1}. Otherwise the permuted ones from the
    // detection above would remain and hide whether the failed detection changed anything.
    process.setup(config());
    detected.clear();
    process.detectOrientation();
    ASSERT_TRUE(waitFor([&] { return !errors.empty(); }, 60000));
    EXPECT_EQ(process.state(), CharacterizationState::ReadyToMeasure);
    EXPECT_EQ(lastCode(), CharacterizationCode::OrientationFailed);
    EXPECT_EQ(process.lastUnresolvedAcmPorts(), (std::vector<unsigned>{1}));
    // A partial result is still signaled: port 0 moves to analyzer port 1, and port 1 keeps its
    // configured value. Both then name analyzer port 1, so the configuration itself is left as it
    // was.
    ASSERT_EQ(detected.count(), 1);
    EXPECT_EQ(detected.at(0).at(0).value<CharacterizationProcess::Config::PortRelations>(),
              (CharacterizationProcess::Config::PortRelations{{0, 1}, {1, 1}}));
    EXPECT_EQ(process.config().portRelations,
              (CharacterizationProcess::Config::PortRelations{{0, 0}, {1, 1}}));
    EXPECT_FALSE(process.orientationApplied());

    // Canceled, then set up anew: whatever the orientation still delivers is dropped.
    module->attach(manager, {1, 0});
    // Two ways to abandon a detection: cancel() alone, and cancel() followed by a new setup(),
    // where late answers could otherwise be taken for those of the new configuration.
    for (const bool newSetup : {false, true}) {
        SCOPED_TRACE(newSetup ? "new setup" : "cancel");
        process.setup(config());
        errors.clear();
        detected.clear();
        module->device->demo().setLatency("setPortsState", 150);
        module->device->clearCalls();
        process.detectOrientation();
        ASSERT_EQ(process.state(), CharacterizationState::DetectingOrientation);
        // The detection is under way: its first switch has reached the module and waits on the
        // 150 ms answer.
        ASSERT_TRUE(waitFor([&] {
            const auto calls = module->device->calls();
            return std::any_of(calls.begin(), calls.end(),
                               [](const std::string& call) { return call.starts_with("setPortsState"); });
        }));
        QSignalSpy states(&process, &CharacterizationProcess::stateChanged);
        process.cancel();
        EXPECT_EQ(process.state(), CharacterizationState::ReadyToMeasure);
        if (newSetup)
            process.setup(config());
        // Forgets the state changes that cancel() and setup() cause themselves, so that whatever
        // is counted after the pause comes from a late answer.
        states.clear();
        // Time itself under test: the cancelled detection's late answers report nothing.
        QTest::qWait(600);
        module->device->demo().setLatency("setPortsState", 0);
        EXPECT_EQ(states.count(), 0);
        EXPECT_EQ(detected.count(), 0);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(process.config().portRelations,
                  (CharacterizationProcess::Config::PortRelations{{0, 0}, {1, 1}}));
    }
}

// The single-step process the window drives, on the real process.
TEST_F(AcmCharacterizationRun, SingleStepShowsStepsErrorsAndTheSummary)
{
    open("acm4815", {0, 1});
    using Step = AcmSingleStepCharacterizationProcess;
    // The texts the window supplies. The connector names are indexed by connector type, so TypeN50
    // is shown as "N 50 Ω" from this list and not as the "Type-N 50 Ω" that is stored in the
    // module.
    const Step::DisplayContext context{
        "acm4815",
        "1",
        2,
        "User 1",
        {"APC-7", "Type F", "N 50 \u03a9", "N 75 \u03a9", "2.4 mm", "2.92 mm", "3.5 mm"}};
    {
        // Nothing calibrated: the ports, one-based.
        Step single(config({{1, 1}, {0, 0}}), context, &process);
        single.startCharacterization();
        EXPECT_EQ(single.state(), Step::State::ReadyToMeasure);
        single.triggerMeasurement();
        // Waits for the error and not for a state, because ReadyToMeasure is the state both before
        // the trigger and after the refusal.
        ASSERT_TRUE(waitFor([&] { return single.errorKind() != Step::ErrorKind::None; }, 60000));
        EXPECT_EQ(single.state(), Step::State::ReadyToMeasure);
        EXPECT_EQ(single.errorKind(), Step::ErrorKind::PortsNotCalibrated);
        // The window counts analyzer ports from one, so indices 0 and 1 become 1 and 2. They are
        // in ascending order although the relations were given the other way round.
        EXPECT_EQ(single.errorMessage(), "Ports 1, 2 not calibrated");
        EXPECT_EQ(single.problemVnaPortNumbers(), (QList<int>{1, 2}));
    }
    ASSERT_TRUE(
        calibrateWithModule(IAcmDevice::kFactoryCharacterization, CalibrationType::FullNPort, {{0, 0}}));
    {
        Step single(config(), context, &process);
        single.startCharacterization();
        single.triggerMeasurement();
        ASSERT_TRUE(waitFor([&] { return single.errorKind() != Step::ErrorKind::None; }, 60000));
        // Analyzer port 0 is calibrated alone, so the thru is uncovered too, yet the message names
        // only the port that lacks its own reflection. This is also the singular form of the text.
        EXPECT_EQ(single.errorMessage(), "Port 2 not calibrated");
    }
    checkedChannel->ratioMeasurement()->correctionManager()->clearCorrectors();
    ASSERT_TRUE(calibrateWithModule(IAcmDevice::kFactoryCharacterization));

    Step single(config(), context, &process);
    // Filled from the configuration at construction; nothing has been started yet.
    EXPECT_EQ(single.summaryConnectors()->rowCount(), 2);
    // Roles 257 to 259 follow Qt::UserRole, which is 256, and give the connector's type, gender
    // and adapter text. The numbers have to stay in step with the model's roles.
    EXPECT_EQ(single.summaryConnectors()->index(1, 0).data(257).toString(), "N 50 \u03a9");
    EXPECT_EQ(single.summaryConnectors()->index(1, 0).data(258).toString(), "Male");
    EXPECT_EQ(single.summaryConnectors()->index(1, 0).data(259).toString(), "N-3.5 adapter");
    EXPECT_EQ(single.operatorName(), "J. Smith");
    single.startCharacterization();
    std::vector<std::pair<Step::MeasuringStep, QList<int>>> shown;
    // Records a step only while measuring, so progress reported in other states does not get into
    // the list, and its last entry is the last measuring step.
    QObject::connect(&single, &Step::progressChanged, [&] {
        if (single.state() == Step::State::Measuring)
            shown.push_back({single.measuringStep(), single.activeAcmPorts()});
    });
    single.triggerMeasurement();
    ASSERT_TRUE(waitFor([&] { return single.state() == Step::State::ReadyToApply; }, 60000));
    ASSERT_FALSE(shown.empty());
    const auto thru = std::find_if(shown.begin(), shown.end(),
                                   [](const auto& s) { return s.first == Step::MeasuringStep::Thru; });
    ASSERT_NE(thru, shown.end());
    EXPECT_EQ(thru->second, (QList<int>{0, 1}));
    EXPECT_EQ(shown.back().first, Step::MeasuringStep::Check);
    EXPECT_EQ(single.frequencyMin(), gridStart);
    EXPECT_EQ(single.frequencyMax(), gridStop);
    EXPECT_NEAR(single.measurementTemperature(), module->module(manager)->temperature(), 0.5);
    // The progress is back at 0 of 0 once the measurement is done, so the later write does not
    // start from the measurement's count.
    EXPECT_EQ(single.progress(), objkit::Progress(0, 0));

    // A write error keeps the measurement; its text carries the module's cause.
    module->device->demo().failNext("writeCharacterization", IAcmDevice::ErrorCode::VerificationFailed);
    single.applyCharacterization();
    ASSERT_TRUE(waitFor([&] { return single.errorKind() != Step::ErrorKind::None; }, 60000));
    EXPECT_EQ(single.state(), Step::State::ReadyToApply);
    // The text joins the message of the process, a colon and the text of the cause. Only the fixed
    // first part is compared, as the rest belongs to the module.
    EXPECT_TRUE(single.errorMessage().startsWith("Failed to write the characterization into the module.: "))
        << single.errorMessage().toStdString();
    // Applied again without a new trigger; the kept measurement is written, and the success clears
    // the error that was shown.
    single.applyCharacterization();
    ASSERT_TRUE(waitFor([&] { return single.state() == Step::State::Completed; }, 60000));
    EXPECT_EQ(single.errorKind(), Step::ErrorKind::None);

    // Orientation that cannot place port 1.
    module->attach(manager, {1, -1});
    auto automatic = config();
    automatic.orientation = 1;
    Step oriented(automatic, context, &process);
    EXPECT_TRUE(oriented.autoOrientation());
    oriented.startCharacterization();
    // With automatic orientation the trigger starts the detection first, so a port that cannot be
    // placed ends the run before any standard is measured.
    oriented.triggerMeasurement();
    ASSERT_TRUE(waitFor([&] { return oriented.errorKind() != Step::ErrorKind::None; }, 60000));
    EXPECT_EQ(oriented.errorKind(), Step::ErrorKind::AutoOrientation);
    // Module ports are listed from zero here, unlike the analyzer port numbers above, which start
    // at one.
    EXPECT_EQ(oriented.problemAcmPorts(), (QList<int>{1}));
    ASSERT_EQ(oriented.portRelations().size(), 2);
    // The port that was found is shown with its detected analyzer port, 1, although the detection
    // as a whole failed, so the user sees what is already known.
    EXPECT_EQ(oriented.portRelations().at(0).vnaPortIndex, 1);
}

} // namespace
} // namespace acm_test
