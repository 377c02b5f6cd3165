// The orientation of a module: the decision rule on a table of measured magnitudes, and the
// orienter and the auto-oriented calibration on the simulated analyzer with a permuted module.
#include "acm_fixture.h"

#include <dud/core/acm/acmautoorienter.h>
#include <dud/core/acm/acmcalibrationprocess.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/stimulus/basefrequencystimulus.h>

#include <calibration_fixture.h>

#include <QSignalSpy>

#include <cmath>

namespace acm_test {
namespace {

using Orienter = AcmAutoOrienter;
using OrienterCode = Orienter::ErrorCode;
using PortPairing = Orienter::Orientation;
using Baselines = std::map<int, Orienter::PortBaseline>;
using Switched = std::map<unsigned, std::map<int, double>>;

// Each row is handed straight to resolveOrientation, so the rule is tested without a module or a
// sweep. A module port answers an analyzer port when the gap between baseline and switched
// magnitude, in dB, exceeds the threshold: from 1.0 to 0.01 the gap is 0.99, about -0.09 dB, well
// over -40.
TEST(AcmOrientationRule, DecidesOnTheMeasuredMagnitudes)
{
    struct Case
    {
        const char* name;
        // Keyed by analyzer port. The flag beside the magnitude marks a port whose signal is below
        // the usable minimum.
        Baselines baselines;
        // The outer key is the module port that was switched, the inner key the analyzer port that
        // was read.
        Switched switched;
        double threshold;
        // Empty asks for a pair for each analyzer port in the baselines. Otherwise only the listed
        // module ports must be found, and an analyzer port left without a pair is no error.
        std::vector<unsigned> requested;
        // Empty when the row expects success.
        std::optional<OrienterCode> code;
        std::vector<PortPairing> pairs; // the result, or the incomplete list
    };
    const Orienter::PortBaseline strong{1.0, false};
    const Orienter::PortBaseline weak{0.001, true};
    // Lies under the 1e-10 floor. Unclamped, the gap of 1e-11 would be -220 dB and miss the -210
    // threshold; clamped to -200 dB it counts as a response.
    const double tiny = 1e-11;
    // Pairs are written analyzer port first, then module port. A successful result is sorted by
    // analyzer port, while an incomplete list keeps the order in which ascending module ports were
    // found, as in {1, 1} before {0, 2}.
    const std::vector<Case> cases = {
        {"no baselines", {}, {}, -40, {}, OrienterCode::NoUsableSignal, {}},
        {"every port below the minimum",
         {{0, weak}, {1, weak}},
         {{0, {{0, 0.0}}}},
         -40,
         {},
         OrienterCode::NoUsableSignal,
         {}},
        {"crossed cables sorted by analyzer port",
         {{0, strong}, {1, strong}},
         {{0, {{0, 1.0}, {1, 0.01}}}, {1, {{0, 0.01}, {1, 1.0}}}},
         -40,
         {},
         {},
         {{0, 1}, {1, 0}}},
        {"one module port changes two analyzer ports",
         {{0, strong}, {1, strong}},
         {{0, {{0, 0.01}, {1, 0.01}}}},
         -40,
         {},
         OrienterCode::AmbiguousMapping,
         {}},
        {"two module ports change one analyzer port",
         {{0, strong}, {1, strong}},
         {{0, {{0, 0.01}, {1, 1.0}}}, {1, {{0, 0.01}, {1, 1.0}}}},
         -40,
         {},
         OrienterCode::AmbiguousMapping,
         {}},
        {"a delta equal to the threshold is no response",
         {{0, strong}},
         {{0, {{0, 0.5}}}},
         20.0 * std::log10(0.5),
         {},
         OrienterCode::IncompleteMapping,
         {}},
        {"below 1e-10 reads as -200 dB", {{0, {tiny, false}}}, {{0, {{0, 0.0}}}}, -210, {}, {}, {{0, 0}}},
        {"an analyzer port below the minimum is never paired",
         {{0, strong}, {1, weak}},
         {{0, {{0, 0.01}, {1, 0.5}}}},
         -40,
         {},
         OrienterCode::IncompleteMapping,
         {{0, 0}}},
        {"module-port request: every requested port mapped",
         {{0, strong}, {1, strong}, {2, strong}},
         {{1, {{0, 1.0}, {1, 1.0}, {2, 0.01}}}, {3, {{0, 0.01}, {1, 1.0}, {2, 1.0}}}},
         -40,
         {3, 1},
         {},
         {{0, 3}, {2, 1}}},
        {"module-port request: a port not found, pairs in the order found",
         {{0, strong}, {1, strong}},
         {{1, {{0, 1.0}, {1, 0.01}}}, {2, {{0, 0.01}, {1, 1.0}}}, {4, {{0, 1.0}, {1, 1.0}}}},
         -40,
         {4},
         OrienterCode::IncompleteMapping,
         {{1, 1}, {0, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The impossible pair is a marker. IncompleteMapping must replace it, even with an empty
        // list, and the other errors must leave it untouched.
        std::vector<PortPairing> incomplete = {{9, 9}};
        const auto result =
            resolveOrientation(c.baselines, c.switched, c.threshold, c.requested, &incomplete);
        if (c.code) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().value(), *c.code);
            if (*c.code == OrienterCode::IncompleteMapping)
                EXPECT_EQ(incomplete, c.pairs);
            else
                EXPECT_EQ(incomplete, (std::vector<PortPairing>{{9, 9}}));
        } else {
            ASSERT_TRUE(result) << result.error().message();
            EXPECT_EQ(*result, c.pairs);
        }
        // Without a list to fill the result is the same.
        EXPECT_EQ(resolveOrientation(c.baselines, c.switched, c.threshold, c.requested, nullptr).has_value(),
                  !c.code.has_value());
    }
}

// Runs the orienter against a simulated module cabled to the simulated analyzer. A test calls
// open() first, since orient() requests and moduleStates() both need the module holder.
class AcmOrientation : public calibration_test::SelectedAnalyzerBench
{
protected:
    AcmOrientation() : orienter(&trigger) { bench().setSpeedFactor(0.0); }
    ~AcmOrientation() override
    {
        // An empty mapping uncables the module from the bench before the holder is destroyed. The
        // check covers a test that ended before open().
        if (module)
            module->attach(manager, {});
    }

    // The index in the mapping is the module port and the value is the analyzer port it is cabled
    // to. Module ports past the end of the list stay uncabled.
    void open(const QString& model, std::vector<int> mapping)
    {
        module = std::make_unique<ModuleHolder>(manager, model);
        module->attach(manager, std::move(mapping));
    }

    Orienter::Result orient(utils::future::Task<Orienter::Result> task)
    {
        task.start();
        const auto future = task.future();
        EXPECT_TRUE(waitFinished(future, 60000));
        // After a timeout or a cancel there may be no result to read, and result() would block
        // waiting for one, so this case becomes a Canceled error.
        if (future.isCanceled() || future.resultCount() == 0)
            return std::unexpected(Orienter::Error(OrienterCode::Canceled));
        return future.result();
    }

    std::vector<PortState> moduleStates() { return module->module(manager)->portStates(); }

    // Shared by all requests of a test; its list of incomplete pairs is replaced by each request
    // and does not accumulate.
    Orienter orienter;
    std::unique_ptr<ModuleHolder> module;
};

TEST_F(AcmOrientation, FindsACrossedModuleWithItsSweeps)
{
    open("acm7362", {1, 0}); // module ports 2 and 3 are not cabled
    const auto channel = controller.createDetachedChannel();
    ASSERT_NE(channel, nullptr);
    const Orienter::Params params;
    const auto result =
        orient(orienter.requestOrientationForVnaPorts(module->association(), channel.get(), {0, 1}, params));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, (std::vector<PortPairing>{{0, 1}, {1, 0}}));
    // Every candidate ends in the Short state.
    EXPECT_EQ(moduleStates(), std::vector<PortState>(4, PortState::Short));

    // By module ports: port 3 is not cabled anywhere.
    const auto byModule =
        orient(orienter.requestOrientationForAcmPorts(module->association(), channel.get(), {0, 3}, params));
    ASSERT_FALSE(byModule);
    EXPECT_EQ(byModule.error().value(), OrienterCode::IncompleteMapping);
    // Module port 1 was not requested but still appears, so the list holds what the search found
    // and not just the requested ports. Module port 0 was found first, on analyzer port 1.
    EXPECT_EQ(orienter.lastIncompleteOrientations(), (std::vector<PortPairing>{{1, 0}, {0, 1}}));

    // No analyzer ports: nothing is asked of the module.
    module->device->clearCalls();
    const auto none =
        orient(orienter.requestOrientationForVnaPorts(module->association(), channel.get(), {}, params));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().value(), OrienterCode::IncompleteMapping);
    // The pairs left by the previous request must be gone.
    EXPECT_TRUE(orienter.lastIncompleteOrientations().empty());
    EXPECT_TRUE(module->device->calls().empty());

    // A module offering Short but no Load has no candidate.
    module->device->alterPortStates = [](auto& states) {
        // Rewrites the states offered by each port, so no port has both standards that a candidate
        // needs.
        for (auto& [port, list] : states)
            list = {PortState::Short, PortState::OpenFirst};
    };
    const auto noLoad =
        orient(orienter.requestOrientationForVnaPorts(module->association(), channel.get(), {0}, params));
    ASSERT_FALSE(noLoad);
    EXPECT_EQ(noLoad.error().value(), OrienterCode::NoShortLoadPort);
}

// The ports switched before a failure are put back to Short.
TEST_F(AcmOrientation, FailureLeavesTheModuleInShort)
{
    open("acm4815", {0, 1});
    const auto channel = controller.createDetachedChannel();
    // Switches: Short 0, Short 1, Load 0, back to Short 0 (fails).
    module->device->failSwitchAt = 4;
    const auto result =
        orient(orienter.requestOrientationForVnaPorts(module->association(), channel.get(), {0, 1}, {}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().value(), OrienterCode::AcmDeviceError);
    ASSERT_TRUE(result.error().detail().has_value());
    // Port 0 was in Load when the fourth switch failed. The state is polled because the switch
    // back to Short may finish after the task has delivered its error.
    EXPECT_TRUE(waitFor([&] { return moduleStates() == std::vector<PortState>(2, PortState::Short); }));
}

TEST_F(AcmOrientation, AutoOrientedCalibrationUsesTheDetectedMapping)
{
    open("acm4815", {1, 0});
    // The 51 points serve as a marker, checked again after the orientation.
    ASSERT_TRUE(test::setLinearSweep(*checkedChannel->ratioMeasurement(), 51, 100e3, 1e9));
    AcmCalibrationProcess process(&trigger, &controller, &connectors, &impedance);
    AcmCalibrationProcess::Config config;
    config.acmDevice = module->association();
    config.vnaDevice = utils::Association<const devices::VnaBase>(selector.selectedVna());
    config.channel = checkedChannel;
    // Relations are written module port first, the reverse of the orienter's pairs. These straight
    // ones deliberately disagree with the crossed cabling.
    config.portRelations = {{0, 0}, {1, 1}};
    config.autoOrientation = true;
    process.setup(config);
    ASSERT_EQ(process.state(), AcmCalibrationProcess::State::ReadyToMeasure);
    QSignalSpy detected(&process, &AcmCalibrationProcess::orientationDetected);
    process.detectOrientation();
    EXPECT_EQ(process.state(), AcmCalibrationProcess::State::DetectingOrientation);
    // Refused while detecting.
    QSignalSpy errors(&process, &AcmCalibrationProcess::errorOccurred);
    process.detectOrientation();
    ASSERT_EQ(errors.count(), 1);
    // No call to measure() is needed: after a successful detection the process goes on to measure
    // the standards by itself.
    ASSERT_TRUE(
        waitFor([&] { return process.state() == AcmCalibrationProcess::State::ReadyToApply; }, 60000));
    ASSERT_EQ(detected.count(), 1);
    const auto relations = detected.front().front().value<AcmCalibrationProcess::Config::PortRelations>();
    // Each relation keeps its analyzer port and takes the detected module port: {0, 0} becomes {1,
    // 0} because analyzer port 0 is cabled to module port 1.
    EXPECT_EQ(relations, (AcmCalibrationProcess::Config::PortRelations{{1, 0}, {0, 1}}));
    // The program's channel kept its points; the orientation swept a detached channel.
    const auto* stimulus = dynamic_cast<const BaseFrequencyStimulus*>(
        checkedChannel->ratioMeasurement()->stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    EXPECT_EQ(stimulus->pointCount(), 51);
    process.applyCorrection();
    EXPECT_EQ(process.state(), AcmCalibrationProcess::State::Completed);

    // A failed orientation returns to ReadyToMeasure with the orienter's error as cause.
    module->attach(manager, {});
    // With the module uncabled, switching it changes nothing at the analyzer, so detection cannot
    // find a mapping.
    process.setup(config);
    std::optional<AcmCalibrationProcess::Error> error;
    QObject::connect(&process, &AcmCalibrationProcess::errorOccurred,
                     [&](const AcmCalibrationProcess::Error& e) { error = e; });
    process.detectOrientation();
    ASSERT_TRUE(waitFor([&] { return error.has_value(); }, 60000));
    EXPECT_EQ(process.state(), AcmCalibrationProcess::State::ReadyToMeasure);
    EXPECT_EQ(error->value(), AcmCalibrationProcess::ErrorCode::OrientationFailed);
    EXPECT_TRUE(error->detail().has_value());
    // A failed detection is reported through the signal only and is not kept as the error of a
    // measuring run.
    EXPECT_FALSE(process.lastRunError());
}

} // namespace
} // namespace acm_test
