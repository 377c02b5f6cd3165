// The rules both service calibration controllers share, over adaptors the tests steer: availability,
// frequency plans, units, starting and cancelling, prepare and release, apply and save with progress,
// deferred releases and the work that ends by an exception.
#include "calibrationfakes.h"

#include <sdk/calibrations/cvapowercalibrationalgorithm.h>
#include <sdk/calibrations/cvapowercalibrationcontroller.h>
#include <sdk/calibrations/receivercalibrationalgorithm.h>
#include <sdk/calibrations/receivercalibrationcontroller.h>

#include <gtest/gtest.h>

#include <eventually.h>

#include <asio/post.hpp>

#include <cmath>
#include <thread>

using namespace calibration_test;
using sdk::FrequencyPlan;

namespace {

// Each TEST_P body below runs once for each of these values; where the two controllers behave
// differently, the body branches on the value.
enum class ControllerKind
{
    Receiver,
    Cva
};

// googletest appends this text to each test's name, so the two results must differ and may hold
// only letters, digits and underscores.
std::string kindName(const ::testing::TestParamInfo<ControllerKind>& info)
{
    return info.param == ControllerKind::Receiver ? "Receiver" : "Cva";
}

// Keeps what the controller tells in the order it was told. A progress call appends to both
// progress vectors, so index i in one belongs to index i in the other.
struct RecordingObserver : ICalibrationController::Observer
{
    void unitStatusChanged(ICalibrationUnit* unit) override { statusChanges.push_back(unit); }
    void saveProgressChanged(ICalibrationUnit* unit, const SaveProgress& progress) override
    {
        progressUnits.push_back(unit);
        progress_.push_back(progress);
    }
    void configurationChanged() override { ++configurationChanges; }
    std::vector<ICalibrationUnit*> statusChanges;
    std::vector<ICalibrationUnit*> progressUnits;
    std::vector<SaveProgress> progress_;
    int configurationChanges = 0;
};

// Three points from 1e9 to 2e9. complete() answers each parameter with three values, so its vector
// length has to change together with the point count here.
const FrequencyPlan kThreePoints = plan({{1e9, 2e9, 3}});

// One controller of the chosen kind over a fake adaptor, with the worker whose executor runs its
// work. Tests steer the device by setting fields of `side` and make requests through the helpers,
// which turn callbacks into plain results. A save can be held open at the gate in `side`, so that
// a test can act while it is in flight.
class Rig
{
public:
    // With withAdaptor false the controller is handed a null pointer and both `receiver` and `cva`
    // stay null.
    Rig(ControllerKind kind, bool withAdaptor = true) : kind(kind)
    {
        const std::vector<std::uint8_t> ports{0};
        if (kind == ControllerKind::Receiver) {
            std::unique_ptr<FakeReceiverAdaptor> adaptor;
            if (withAdaptor) {
                adaptor = std::make_unique<FakeReceiverAdaptor>(&side);
                // Taken before the move below, which leaves `adaptor` null. The pointer owns
                // nothing and is good only as long as the controller keeps the adaptor.
                receiver = adaptor.get();
            }
            controller = std::make_shared<ReceiverCalibrationController>(ports, worker.context.get_executor(),
                                                                         std::move(adaptor));
        } else {
            std::unique_ptr<FakeCvaAdaptor> adaptor;
            if (withAdaptor) {
                adaptor = std::make_unique<FakeCvaAdaptor>(&side);
                cva = adaptor.get();
            }
            controller = std::make_shared<CVAPowerCalibrationController>(ports, worker.context.get_executor(),
                                                                         std::move(adaptor));
        }
    }
    ~Rig()
    {
        // Lets a held save end and the work it started run before the objects go.
        worker.call([this] { side.gate.timer.cancel(); });
        // Cancelling the timer only queues the waiting handler. An empty call returns after the
        // work queued ahead of it has run, and the second one covers what that work queued in
        // turn.
        worker.call([] {});
        worker.call([] {});
    }

    // answerOf passes the request a callback and returns the Result it receives, so a test reads
    // an asynchronous request as an ordinary call. The next three helpers work the same way.
    Result prepare()
    {
        return answerOf([&](Callback done) { controller->requestPrepareDevice(std::move(done)); });
    }
    Result release()
    {
        return answerOf([&](Callback done) { controller->requestReleaseDevice(std::move(done)); });
    }
    Result apply(ICalibrationUnit* u)
    {
        return answerOf([&](Callback done) { controller->requestApplyUnitCalibration(u, std::move(done)); });
    }
    Result save(ICalibrationUnit* u)
    {
        return answerOf([&](Callback done) { controller->requestSaveUnitCalibration(u, std::move(done)); });
    }
    // Not a plain getter: units() also takes over calibration info stored on the device, so a call
    // can turn an uncalibrated unit into a calibrated one. Null when the controller has no units,
    // as when its adaptor is unavailable.
    ICalibrationUnit* unit()
    {
        const auto units = controller->units();
        return units.empty() ? nullptr : units.front();
    }
    // Sets the three-point plan, prepares the device and starts the unit's calibration.
    ICalibrationAlgorithm* start()
    {
        // Plan and preparation must both come before the start, which otherwise fails with code 5
        // or 13. These are EXPECT checks because an ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(controller->setFrequencyPlan(kThreePoints));
        EXPECT_TRUE(prepare());
        auto algorithm = controller->startUnitCalibration(unit());
        EXPECT_TRUE(algorithm);
        // An expected without a value must not be dereferenced, so a refused start becomes null;
        // callers check for that.
        return algorithm ? *algorithm : nullptr;
    }
    // A calibration started and its step driven to completion as complete() drives it: the algorithm; null,
    // with a failure added, where it does not start.
    ICalibrationAlgorithm* startCompleted()
    {
        ICalibrationAlgorithm* algorithm = start();
        if (algorithm)
            complete(algorithm);
        return algorithm;
    }
    // Drives the algorithm's step to completion with readings of magnitude 1.
    void complete(ICalibrationAlgorithm* algorithm)
    {
        // Only the first step is driven, which is enough because the algorithms of both
        // controllers have exactly one step.
        ICalibrationStep* step = algorithm->steps().front();
        step->prepare([](Result r) { EXPECT_TRUE(r); });
        // Each pass fetches one measurement request and feeds its readings back. A refused request
        // or reading ends the function through an ASSERT, so the loop cannot spin on a step that
        // makes no progress.
        while (step->state() != StepState::Complete) {
            std::optional<MeasurementRequest> request;
            // The callback has to run before requestMeasurement() returns: it writes to a local by
            // reference, and the local is read right after the call.
            step->requestMeasurement([&](auto answer) {
                ASSERT_TRUE(answer);
                request = *answer;
            });
            // A failed ASSERT inside the lambda leaves only the lambda. This check stops
            // complete() itself when no request came.
            ASSERT_TRUE(request);
            MeasuredData data;
            // Every requested parameter gets one value for each point of kThreePoints. Those of
            // kind 3 get 0.001, the rest 1.0.
            for (const auto& parameter : request->parameters)
                data[parameter] = std::vector<std::complex<double>>(3, parameter.kind == 3 ? 0.001 : 1.0);
            ASSERT_TRUE(step->processMeasurement(std::move(data)));
        }
    }
    // Holds the next save open until gateOpen().
    void holdSaves() { side.gate.enabled = true; }
    void waitUntilSaveHeld()
    {
        // The flag is read in a task on the worker, the executor the fake device side was given,
        // and not directly from the test's thread.
        ASSERT_TRUE(
            dud::test::eventually([this] { return worker.call([this] { return side.gate.entered; }); }));
    }
    // The unit's save asked for and held open until gateOpen(); `saved` takes its answer.
    void requestHeldSave(PendingAnswer& saved)
    {
        // The gate has to be closed before the save is requested, or the save could pass it and
        // finish before the test acts.
        holdSaves();
        controller->requestSaveUnitCalibration(unit(), saved.callback());
        // A fatal failure in a helper returns only from that helper. This macro passes it on here,
        // and callers wrap requestHeldSave() in it for the same reason.
        ASSERT_NO_FATAL_FAILURE(waitUntilSaveHeld());
    }
    void gateOpen()
    {
        worker.call([this] {
            // Cleared in the same task as the cancel, so the held save goes on and later saves are
            // not held.
            side.gate.enabled = false;
            side.gate.timer.cancel();
        });
    }
    // Runs everything queued on the executor so far.
    void settle()
    {
        // Finished work may queue more work, which a single empty call would miss. Four rounds
        // follow a chain of that depth; a longer chain would need more.
        for (int i = 0; i < 4; ++i)
            worker.call([] {});
    }

    ControllerKind kind;
    dud::test::Worker worker;
    // Declared after `worker` because its initialiser uses the worker's executor. Destruction runs
    // in reverse, so the controller goes first, then the device side, then the worker.
    FakeDeviceSide side{worker.context.get_executor()};
    FakeReceiverAdaptor* receiver = nullptr;
    FakeCvaAdaptor* cva = nullptr;
    // Shared ownership is required: the CVA controller throws std::bad_weak_ptr from a prepare
    // request when no shared pointer owns it.
    std::shared_ptr<CalibrationControllerBase> controller;
};

class CalibrationFramework : public ::testing::TestWithParam<ControllerKind>
{
};

// Makes two tests of each TEST_P, for example
// Controllers/CalibrationFramework.PolicyAndPlans/Receiver and the same with /Cva.
INSTANTIATE_TEST_SUITE_P(Controllers, CalibrationFramework,
                         ::testing::Values(ControllerKind::Receiver, ControllerKind::Cva), kindName);

TEST(CalibrationErrors, CategoryNameAndMessages)
{
    EXPECT_STREQ(get_calibration_category().name(), "calibration");
    // Compared by address because error codes are equal only when they refer to the same category
    // object. With a second instance, equal numbers would compare unequal in all the checks below.
    EXPECT_EQ(&get_calibration_category(), &calibrationCode(1).category());
    // Codes 1 to 14 have their own text; 0 and 15 lie just outside that range and get the
    // fallback.
    const std::pair<int, const char*> messages[] = {
        {1, "Unknown calibration unit"},
        {2, "No calibration is in progress for this unit"},
        {3, "Calibration is not ready to apply"},
        {4, "The configuration cannot change while a calibration is in progress"},
        {5, "A frequency plan must be set before calibrating"},
        {6, "The frequency plan is fixed and cannot be changed"},
        {7, "The frequency plan is not well-formed"},
        {8, "The preset is fixed and cannot be changed"},
        {9, "Invalid preset"},
        {10, "Measured data does not match the calibration"},
        {11, "The calibration step is not prepared"},
        {12, "The device is not available"},
        {13, "The device is not prepared for calibration"},
        {14, "The device has no valid factory receiver correction to measure power with"},
        {0, "Unknown calibration error"},
        {15, "Unknown calibration error"}};
    for (const auto& [code, text] : messages) {
        SCOPED_TRACE(code);
        EXPECT_EQ(get_calibration_category().message(code), text);
    }
}

TEST(CalibrationUnit, WritersAndStoredInfo)
{
    auto unit = CalibrationUnit::create(3);
    EXPECT_EQ(unit->kind(), 0);
    EXPECT_EQ(unit->port(), std::optional<std::uint8_t>(3));
    EXPECT_EQ(unit->status(), UnitStatus::NotCalibrated);
    EXPECT_FALSE(unit->calibrationInfo());
    unit->setStatus(UnitStatus::Calibrating);
    // Stored info is adopted only by a unit that is NotCalibrated. Here the unit is calibrating,
    // so neither its status nor its info changes.
    unit->adoptStoredInfo({20, 5});
    EXPECT_EQ(unit->status(), UnitStatus::Calibrating);
    EXPECT_FALSE(unit->calibrationInfo());
    unit->setStatus(UnitStatus::NotCalibrated);
    unit->adoptStoredInfo({20, 5});
    EXPECT_EQ(unit->status(), UnitStatus::Calibrated);
    EXPECT_EQ(unit->calibrationInfo(), (CalibrationInfo{20, 5}));
    // The unit is calibrated by now, so {30, 6} is ignored and {20, 5} stays. setCalibrationInfo()
    // below has no such condition and replaces it with {40, 7}.
    unit->adoptStoredInfo({30, 6});
    EXPECT_EQ(unit->calibrationInfo(), (CalibrationInfo{20, 5}));
    unit->setCalibrationInfo({40, 7});
    EXPECT_EQ(unit->calibrationInfo(), (CalibrationInfo{40, 7}));
}

TEST(CalibrationPlans, WellFormedPlans)
{
    struct Case
    {
        const char* name;
        FrequencyPlan plan;
        bool wellFormed;
    };
    // The limits meet from both sides: a lone point fails while 11 + 1 points pass, a segment must
    // start above the previous stop, and points are added over all segments, so 600'000 + 600'000
    // is refused while exactly kMaxPlanPoints is accepted.
    const Case cases[] = {
        {"empty", plan({}), false},
        {"one segment of one point", plan({{1e9, 1e9, 1}}), false},
        {"one segment of two points", plan({{1e9, 2e9, 2}}), true},
        {"second segment of one point above the first", plan({{1e9, 2e9, 11}, {3e9, 3e9, 1}}), true},
        {"second segment starts at the first's stop", plan({{1e9, 2e9, 11}, {2e9, 3e9, 11}}), false},
        {"start above stop", plan({{2e9, 1e9, 11}}), false},
        {"no points in a segment", plan({{1e9, 2e9, 11}, {3e9, 4e9, 0}}), false},
        {"negative points", plan({{1e9, 2e9, -5}}), false},
        {"points beyond what a calibration can hold", plan({{1e9, 2e9, 2'000'000'000}}), false},
        {"many segments adding beyond the limit", plan({{1e9, 2e9, 600'000}, {3e9, 4e9, 600'000}}), false},
        {"at the limit", plan({{1e9, 2e9, static_cast<std::int32_t>(kMaxPlanPoints)}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isWellFormed(c.plan), c.wellFormed);
    }
}

TEST_P(CalibrationFramework, WithoutAdaptorNothingButReleaseWorks)
{
    Rig rig(GetParam(), false);
    EXPECT_FALSE(rig.controller->isAvailable());
    EXPECT_TRUE(rig.controller->units().empty());
    EXPECT_EQ(rig.controller->configurationPolicy(), ConfigurationPolicy::Fixed);
    EXPECT_EQ(rig.controller->setFrequencyPlan(kThreePoints).error(), calibrationCode(12));
    EXPECT_FALSE(rig.controller->frequencyPlan());
    EXPECT_FALSE(rig.controller->defaultFrequencyPlan());
    // Without a device there is nothing to restore, so a release succeeds where a prepare fails
    // with code 12.
    EXPECT_TRUE(rig.release());
    EXPECT_EQ(rig.prepare().error(), calibrationCode(12));
    // Availability is checked before the unit is looked up: this unit is unknown to the
    // controller, yet the answer is 12 and not 1.
    CalibrationUnit foreign(0, 0);
    EXPECT_EQ(rig.controller->startUnitCalibration(&foreign).error(), calibrationCode(12));
    EXPECT_EQ(rig.apply(&foreign).error(), calibrationCode(12));
    EXPECT_EQ(rig.save(&foreign).error(), calibrationCode(12));
    // Clearing the client plan needs no device either, so it succeeds although setting a plan was
    // refused.
    EXPECT_TRUE(rig.controller->resetFrequencyPlan());
}

TEST_P(CalibrationFramework, PolicyAndPlans)
{
    Rig rig(GetParam());
    RecordingObserver observer;
    rig.controller->addObserver(&observer);
    EXPECT_EQ(rig.controller->configurationPolicy(), ConfigurationPolicy::ClientDefined);
    EXPECT_FALSE(rig.controller->defaultFrequencyPlan());
    // Resetting without a client plan still tells the observers.
    EXPECT_TRUE(rig.controller->resetFrequencyPlan());
    EXPECT_EQ(observer.configurationChanges, 1);

    struct Case
    {
        const char* name;
        FrequencyPlan plan;
        int error;
    };
    const Case cases[] = {
        {"one segment of one point", plan({{1e9, 1e9, 1}}), 7},
        {"a one-point segment after another", plan({{1e9, 2e9, 11}, {2.5e9, 2.5e9, 1}}), 0},
        {"touching segments", plan({{1e9, 2e9, 11}, {2e9, 3e9, 11}}), 7},
        {"a plan that would expand beyond any allocation", plan({{1e9, 2e9, 2'000'000'000}}), 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = rig.controller->setFrequencyPlan(c.plan);
        if (c.error == 0) {
            EXPECT_TRUE(result);
            ASSERT_TRUE(rig.controller->frequencyPlan());
            EXPECT_EQ(rig.controller->frequencyPlan()->segments, c.plan.segments);
        } else {
            EXPECT_EQ(result.error(), calibrationCode(c.error));
        }
    }
    // One change from the reset at the top and one from the single accepted plan make 2. The three
    // refused plans told the observers nothing.
    EXPECT_EQ(observer.configurationChanges, 2);
    EXPECT_TRUE(rig.controller->resetFrequencyPlan());
    EXPECT_FALSE(rig.controller->frequencyPlan());

    // A fixed policy refuses a client plan and uses the default one.
    rig.side.policy = ConfigurationPolicy::Fixed;
    rig.side.defaultPlan = kThreePoints;
    EXPECT_EQ(rig.controller->setFrequencyPlan(kThreePoints).error(), calibrationCode(6));
    // The default plan is not reported as the client's plan; it is seen only through
    // defaultFrequencyPlan().
    EXPECT_FALSE(rig.controller->frequencyPlan());
    EXPECT_EQ(rig.controller->defaultFrequencyPlan()->segments, kThreePoints.segments);
    ASSERT_TRUE(rig.prepare());
    // No client plan is set here, so the start would fail with code 5 if the default plan did not
    // stand in for it.
    EXPECT_TRUE(rig.controller->startUnitCalibration(rig.unit()));
    // The observer is declared after the rig and is destroyed before it. Removing it here keeps
    // the controller from holding a pointer to a dead object.
    rig.controller->removeObserver(&observer);
}

TEST_P(CalibrationFramework, UnitsAdoptTheStoredCalibration)
{
    Rig rig(GetParam());
    auto units = rig.controller->units();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0]->kind(), 0);
    EXPECT_EQ(units[0]->port(), std::optional<std::uint8_t>(0));
    EXPECT_EQ(units[0]->status(), UnitStatus::NotCalibrated);
    // Set after the first units() call, so it is the second call that has to read it and mark the
    // unit as calibrated.
    rig.side.stored = CalibrationInfo{25.5f, 1700000000};
    units = rig.controller->units();
    EXPECT_EQ(units[0]->status(), UnitStatus::Calibrated);
    EXPECT_EQ(units[0]->calibrationInfo(), rig.side.stored);
}

TEST_P(CalibrationFramework, StartChecksInTheirOrder)
{
    Rig rig(GetParam());
    // Built from the same zeros as the kind and port of the controller's own unit, and still
    // refused: matching values do not make a unit known.
    CalibrationUnit foreign(0, 0);
    // A foreign unit is refused before the prepared check, an unprepared device before the plan check.
    EXPECT_EQ(rig.controller->startUnitCalibration(&foreign).error(), calibrationCode(1));
    EXPECT_EQ(rig.controller->startUnitCalibration(rig.unit()).error(), calibrationCode(13));
    ASSERT_TRUE(rig.prepare());
    EXPECT_EQ(rig.side.prepares, 1);
    // Prepared already: answered at once, the adaptor is not asked again.
    ASSERT_TRUE(rig.prepare());
    EXPECT_EQ(rig.side.prepares, 1);
    EXPECT_EQ(rig.controller->startUnitCalibration(rig.unit()).error(), calibrationCode(5));

    RecordingObserver observer;
    rig.controller->addObserver(&observer);
    rig.controller->addObserver(&observer);
    ASSERT_TRUE(rig.controller->setFrequencyPlan(kThreePoints));
    auto first = rig.controller->startUnitCalibration(rig.unit());
    ASSERT_TRUE(first);
    EXPECT_EQ(rig.unit()->status(), UnitStatus::Calibrating);
    // An observer added twice hears every notification twice.
    EXPECT_EQ(observer.statusChanges.size(), 2u);
    // The receiver calibration needs device 0, the CVA calibration none.
    EXPECT_EQ((*first)->requiredDevices(), GetParam() == ControllerKind::Receiver
                                               ? std::vector<std::int32_t>{0}
                                               : std::vector<std::int32_t>{});
    EXPECT_EQ((*first)->steps().size(), 1u);
    EXPECT_FALSE((*first)->isComplete());
    // Starting again replaces the calibration.
    auto second = rig.controller->startUnitCalibration(rig.unit());
    ASSERT_TRUE(second);
    EXPECT_NE(*second, nullptr);
    // Removing an observer removes every entry of it.
    rig.controller->removeObserver(&observer);
    EXPECT_TRUE(rig.controller->cancelUnitCalibration(rig.unit()));
    // Two entries times two starts make 4. The observer was removed before the cancel, so the
    // cancel adds nothing.
    EXPECT_EQ(observer.statusChanges.size(), 4u);
    EXPECT_EQ(rig.unit()->status(), UnitStatus::NotCalibrated);
    // Cancelling without a calibration in progress succeeds and changes nothing; a foreign unit is refused.
    EXPECT_TRUE(rig.controller->cancelUnitCalibration(rig.unit()));
    EXPECT_EQ(rig.controller->cancelUnitCalibration(&foreign).error(), calibrationCode(1));
}

TEST_P(CalibrationFramework, FailedPrepareLeavesTheDeviceUnprepared)
{
    Rig rig(GetParam());
    rig.side.prepareResult = std::unexpected(calibrationCode(14));
    EXPECT_EQ(rig.prepare().error(), calibrationCode(14));
    ASSERT_TRUE(rig.controller->setFrequencyPlan(kThreePoints));
    EXPECT_EQ(rig.controller->startUnitCalibration(rig.unit()).error(), calibrationCode(13));
    rig.side.prepareResult = {};
    EXPECT_TRUE(rig.prepare());
    // The failed attempt counts as well: one failure and one success make 2. A failure is not
    // remembered as prepared, so the adaptor is asked again.
    EXPECT_EQ(rig.side.prepares, 2);
}

TEST_P(CalibrationFramework, BusyWhileCalibratingOrSaving)
{
    Rig rig(GetParam());
    ICalibrationAlgorithm* algorithm = rig.start();
    ASSERT_TRUE(algorithm);
    EXPECT_EQ(rig.controller->setFrequencyPlan(kThreePoints).error(), calibrationCode(4));
    EXPECT_EQ(rig.controller->resetFrequencyPlan().error(), calibrationCode(4));
    // A calibration in progress refuses the release at once. With only a save pending, the release
    // is accepted and deferred, as a later test shows.
    EXPECT_EQ(rig.release().error(), calibrationCode(4));
    rig.complete(algorithm);

    // Only a save pending: still busy.
    PendingAnswer saved;
    ASSERT_NO_FATAL_FAILURE(rig.requestHeldSave(saved));
    ASSERT_TRUE(rig.controller->cancelUnitCalibration(rig.unit()));
    EXPECT_EQ(rig.controller->setFrequencyPlan(kThreePoints).error(), calibrationCode(4));
    EXPECT_EQ(rig.controller->resetFrequencyPlan().error(), calibrationCode(4));
    rig.gateOpen();
    EXPECT_TRUE(saved.get());
    // The save's answer does not prove that the rest of its work has run. Settling first lets the
    // controller stop being busy before the plan is set.
    rig.settle();
    EXPECT_TRUE(rig.controller->setFrequencyPlan(kThreePoints));
}

TEST_P(CalibrationFramework, ApplyChecksAndResult)
{
    Rig rig(GetParam());
    // Code 2 means that no calibration is in progress, code 3 further down that one is in progress
    // but not complete.
    EXPECT_EQ(rig.apply(rig.unit()).error(), calibrationCode(2));
    EXPECT_EQ(rig.save(rig.unit()).error(), calibrationCode(2));
    ICalibrationAlgorithm* algorithm = rig.start();
    ASSERT_TRUE(algorithm);
    // The step is not complete yet.
    EXPECT_EQ(rig.apply(rig.unit()).error(), calibrationCode(3));
    EXPECT_EQ(rig.save(rig.unit()).error(), calibrationCode(3));
    // The refused apply never reached the adaptor, so its count is still 0.
    EXPECT_EQ(rig.side.applies, 0);
    rig.complete(algorithm);
    EXPECT_TRUE(algorithm->isComplete());
    EXPECT_TRUE(rig.apply(rig.unit()));
    EXPECT_EQ(rig.side.applies, 1);
    // An error of the adaptor has to reach the caller unchanged.
    rig.side.applyResultValue = std::unexpected(calibrationCode(10));
    EXPECT_EQ(rig.apply(rig.unit()).error(), calibrationCode(10));
    // Applying changes no status: the calibration stays in progress.
    EXPECT_EQ(rig.unit()->status(), UnitStatus::Calibrating);
}

TEST_P(CalibrationFramework, SaveSetsTheInfoAndRelaysProgress)
{
    Rig rig(GetParam());
    RecordingObserver observer;
    rig.controller->addObserver(&observer);
    ASSERT_TRUE(rig.startCompleted());
    rig.side.progressToReport = {{0, 0}, {100, 40}, {100, 100}};
    EXPECT_TRUE(rig.save(rig.unit()));
    // Fatal, because the lines below index three entries.
    ASSERT_EQ(observer.progress_.size(), 3u);
    // A total of 0 is passed on as it is; done and total swap places from the report's order.
    EXPECT_EQ(observer.progress_[0], (SaveProgress{0, 0}));
    EXPECT_EQ(observer.progress_[1], (SaveProgress{40, 100}));
    EXPECT_EQ(observer.progress_[2], (SaveProgress{100, 100}));
    EXPECT_EQ(observer.progressUnits, std::vector<ICalibrationUnit*>(3, rig.unit()));
    EXPECT_EQ(rig.unit()->status(), UnitStatus::Calibrated);
    ASSERT_TRUE(rig.unit()->calibrationInfo());
    EXPECT_EQ(rig.unit()->calibrationInfo()->temperature, 31.5f);
    EXPECT_GT(rig.unit()->calibrationInfo()->date, 1'600'000'000);
    // The calibration stays in progress after a save; cancelling keeps the calibrated status.
    ASSERT_TRUE(rig.controller->cancelUnitCalibration(rig.unit()));
    EXPECT_EQ(rig.unit()->status(), UnitStatus::Calibrated);
    rig.controller->removeObserver(&observer);
}

TEST_P(CalibrationFramework, FailedSaveLeavesTheUnit)
{
    Rig rig(GetParam());
    ASSERT_TRUE(rig.startCompleted());
    rig.side.saveResult = std::unexpected(std::make_error_code(std::errc::no_space_on_device));
    EXPECT_EQ(rig.save(rig.unit()).error(), std::make_error_code(std::errc::no_space_on_device));
    // Only a successful save sets the info and the Calibrated status; after a failure the
    // calibration is still in progress.
    EXPECT_EQ(rig.unit()->status(), UnitStatus::Calibrating);
    EXPECT_FALSE(rig.unit()->calibrationInfo());
}

TEST_P(CalibrationFramework, SaveOfARestartedUnitLeavesItAlone)
{
    Rig rig(GetParam());
    ASSERT_TRUE(rig.startCompleted());
    PendingAnswer saved;
    ASSERT_NO_FATAL_FAILURE(rig.requestHeldSave(saved));
    // Replaces the calibration while the save of the old one is held. That save still answers with
    // success but must not mark the unit, which now belongs to the new calibration.
    ASSERT_TRUE(rig.controller->startUnitCalibration(rig.unit()));
    rig.gateOpen();
    EXPECT_TRUE(saved.get());
    EXPECT_EQ(rig.unit()->status(), UnitStatus::Calibrating);
    EXPECT_FALSE(rig.unit()->calibrationInfo());
}

TEST_P(CalibrationFramework, SaveOfACancelledUnitStillCalibratesIt)
{
    Rig rig(GetParam());
    ASSERT_TRUE(rig.startCompleted());
    PendingAnswer saved;
    ASSERT_NO_FATAL_FAILURE(rig.requestHeldSave(saved));
    // The save shares the algorithm: cancelling does not pull it away from under the write.
    ASSERT_TRUE(rig.controller->cancelUnitCalibration(rig.unit()));
    // The cancel resets the status at once, and the save sets it to Calibrated when it ends. No
    // newer calibration has taken over the unit, which is the difference from the restart above.
    EXPECT_EQ(rig.unit()->status(), UnitStatus::NotCalibrated);
    rig.gateOpen();
    EXPECT_TRUE(saved.get());
    EXPECT_EQ(rig.unit()->status(), UnitStatus::Calibrated);
    EXPECT_TRUE(rig.unit()->calibrationInfo());
}

TEST_P(CalibrationFramework, ReleaseDuringASaveWaitsForItsEnd)
{
    // The deferred release has to run however the save ends, so both outcomes are tried, each with
    // a fresh rig.
    for (const bool saveFails : {false, true}) {
        SCOPED_TRACE(saveFails ? "failing save" : "successful save");
        Rig rig(GetParam());
        ASSERT_TRUE(rig.startCompleted());
        if (saveFails)
            rig.side.saveResult = std::unexpected(std::make_error_code(std::errc::io_error));
        PendingAnswer saved;
        ASSERT_NO_FATAL_FAILURE(rig.requestHeldSave(saved));
        // Needed for the deferral: with the calibration still in progress the release would be
        // refused with code 4.
        ASSERT_TRUE(rig.controller->cancelUnitCalibration(rig.unit()));

        PendingAnswer released;
        rig.controller->requestReleaseDevice(released.callback());
        // Gives a release that wrongly did not wait the time to run, so that the two checks below
        // can catch it.
        rig.settle();
        EXPECT_FALSE(released.ready());
        EXPECT_EQ(rig.side.releases, 0);
        // A second release meanwhile is refused.
        EXPECT_EQ(rig.release().error(), calibrationCode(4));

        rig.gateOpen();
        EXPECT_EQ(saved.get().has_value(), !saveFails);
        EXPECT_TRUE(released.get());
        EXPECT_EQ(rig.side.releases, 1);
        // Released: a new calibration needs a new preparation.
        EXPECT_EQ(rig.controller->startUnitCalibration(rig.unit()).error(), calibrationCode(13));
    }
}

TEST_P(CalibrationFramework, AnExceptionInASaveStillAnswersAndEndsTheSave)
{
    Rig rig(GetParam());
    ASSERT_TRUE(rig.startCompleted());
    rig.side.throwInSave = true;
    PendingAnswer saved;
    ASSERT_NO_FATAL_FAILURE(rig.requestHeldSave(saved));
    ASSERT_TRUE(rig.controller->cancelUnitCalibration(rig.unit()));
    PendingAnswer released;
    rig.controller->requestReleaseDevice(released.callback());
    rig.gateOpen();
    // The exception arrives as an error Result. Without an answer the caller would wait forever,
    // and the release deferred behind the save would never run.
    EXPECT_FALSE(saved.get());
    // The deferred release runs, and the controller is no longer busy.
    EXPECT_TRUE(released.get());
    EXPECT_EQ(rig.side.releases, 1);
    EXPECT_TRUE(rig.controller->setFrequencyPlan(kThreePoints));
}

TEST_P(CalibrationFramework, AnExceptionInAPrepareAnswersWithAnError)
{
    Rig rig(GetParam());
    rig.side.throwInPrepare = true;
    EXPECT_FALSE(rig.prepare());
    ASSERT_TRUE(rig.controller->setFrequencyPlan(kThreePoints));
    // A prepare that threw counts as failed, so the start is refused for want of preparation
    // although a plan is set.
    EXPECT_EQ(rig.controller->startUnitCalibration(rig.unit()).error(), calibrationCode(13));
}

TEST_P(CalibrationFramework, ReleaseRestoresAndUnprepares)
{
    Rig rig(GetParam());
    ASSERT_TRUE(rig.prepare());
    rig.side.releaseResult = std::unexpected(calibrationCode(12));
    EXPECT_EQ(rig.release().error(), calibrationCode(12));
    EXPECT_EQ(rig.side.releases, 1);
    ASSERT_TRUE(rig.controller->setFrequencyPlan(kThreePoints));
    // The adaptor's release failed and its error was passed on, yet the device no longer counts as
    // prepared.
    EXPECT_EQ(rig.controller->startUnitCalibration(rig.unit()).error(), calibrationCode(13));
}

TEST(CalibrationControllers, CvaAvailabilityFollowsTheAdaptor)
{
    Rig rig(ControllerKind::Cva);
    // The controller asks the adaptor each time and keeps no earlier answer. While unavailable it
    // behaves as if it had no adaptor, and it recovers once the flag is set again.
    rig.cva->available = false;
    EXPECT_FALSE(rig.controller->isAvailable());
    EXPECT_TRUE(rig.controller->units().empty());
    EXPECT_EQ(rig.controller->configurationPolicy(), ConfigurationPolicy::Fixed);
    EXPECT_EQ(rig.prepare().error(), calibrationCode(12));
    EXPECT_TRUE(rig.release());
    rig.cva->available = true;
    EXPECT_TRUE(rig.controller->isAvailable());
}

TEST(CalibrationControllers, CvaControllerNotOwnedBySharedPointerThrows)
{
    dud::test::Worker worker;
    FakeDeviceSide side(worker.context.get_executor());
    // Lives on the stack, so no shared pointer owns it. The request throws straight to its caller
    // and does not report through the callback.
    CVAPowerCalibrationController controller({0}, worker.context.get_executor(),
                                             std::make_unique<FakeCvaAdaptor>(&side));
    EXPECT_THROW(controller.requestPrepareDevice([](Result) {}), std::bad_weak_ptr);
}

TEST(CalibrationControllers, ReceiverAnswersItsChecksBeforeReturning)
{
    Rig rig(ControllerKind::Receiver);
    std::optional<Result> answer;
    // `answer` is checked right after the call without settling: the receiver controller must
    // answer a failed check before the request returns.
    rig.controller->requestApplyUnitCalibration(rig.unit(), [&](Result r) { answer = r; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error(), calibrationCode(2));
    ICalibrationAlgorithm* algorithm = rig.start();
    ASSERT_TRUE(algorithm);
    // Cleared before each request, so that an earlier answer cannot pass for the new one.
    answer.reset();
    rig.controller->requestApplyUnitCalibration(rig.unit(), [&](Result r) { answer = r; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error(), calibrationCode(3));
    answer.reset();
    rig.controller->requestReleaseDevice([&](Result r) { answer = r; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error(), calibrationCode(4));
}

TEST_P(CalibrationFramework, AnExceptionOnTheDeviceThreadReachesTheCallerWithItsText)
{
    Rig rig(GetParam());
    rig.side.throwInStoredInfo = true;
    try {
        rig.controller->units();
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "stored info broke");
    }
    // Must be off before startCompleted(), which calls units() and would meet the same exception.
    rig.side.throwInStoredInfo = false;
    ASSERT_TRUE(rig.startCompleted());
    rig.side.throwInApply = true;
    if (GetParam() == ControllerKind::Receiver) {
        // The apply runs in the caller's task: the caller gets the exception.
        try {
            rig.controller->requestApplyUnitCalibration(rig.unit(),
                                                        [](Result) { ADD_FAILURE() << "answered"; });
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "apply broke");
        }
    } else {
        // The apply runs detached: its callback still gets an answer.
        EXPECT_FALSE(rig.apply(rig.unit()));
    }
    // The controller keeps working.
    rig.side.throwInApply = false;
    // The failed apply left the calibration complete and in progress, so it can be applied again
    // without a restart.
    EXPECT_TRUE(rig.apply(rig.unit()));
}

} // namespace
