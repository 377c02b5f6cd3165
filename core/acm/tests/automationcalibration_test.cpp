// The remote-control front of the calibration with a module on the simulated analyzer and modules:
// the checks that refuse a request before anything changes, the mapping and characterization it
// keeps, and remote runs end to end with the numbers their failures give.
#include "acm_bench.h"

#include <dud/automation/automation_error.h>
#include <dud/core/acm/automationacmcalibration.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/ratio/ratiomeasurement.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace acm_test {
namespace {

using Remote = AutomationAcmCalibration;

// The SCPI number a call throws, 0 when it returns.
short thrown(const std::function<void()>& call)
{
    try {
        call();
    } catch (const automation::AutomationError& error) {
        return error.code();
    }
    return 0;
}

class AcmRemoteCalibration : public QuickCalibrationBench
{
protected:
    // The number a finished run ended with, 0 for success; -1 when it did not end.
    short outcome(QFuture<void> run)
    {
        if (!waitFinished(run, 60000))
            return -1;
        return thrown([&] { run.waitForFinished(); });
    }

    // Module and cables for a two-port calibration of analyzer ports 1 and 2.
    void cableTwoPort()
    {
        attach(twoPort(), {0, 1});
        settings().setAcmDeviceView(twoPort());
        ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::NoError; }));
    }

    Remote remote{&calibration, &controller};
};

TEST(AcmModuleInfo, FieldsAreJoinedByCommas)
{
    EXPECT_EQ(formatAcmModuleInfo("M", 1234, 2, 4), "M,1234,2,4");
    EXPECT_EQ(formatAcmModuleInfo(QString::fromUtf8("m\xc2\xb5"), 0, 0, 2), "m\xc2\xb5,0,0,2");
}

TEST(AcmRemoteNumbers, RunErrorsMapToScpiNumbers)
{
    using Code = AcmCalibrationProcess::ErrorCode;
    EXPECT_EQ(Remote::errorNumber(std::nullopt), 200);
    EXPECT_EQ(Remote::errorNumber(Code::StimulusOutsideCharacterization), 235);
    EXPECT_EQ(Remote::errorNumber(Code::CharacterizationEmpty), 236);
    EXPECT_EQ(Remote::errorNumber(Code::CharacterizationReadFailed), 236);
    EXPECT_EQ(Remote::errorNumber(Code::AcmDeviceError), 200);
    EXPECT_EQ(Remote::characterizationIndex(Remote::Factory), Config::FactoryCharacterization);
    EXPECT_EQ(Remote::characterizationIndex(Remote::User1), 0u);
    EXPECT_EQ(Remote::characterizationIndex(Remote::User3), 2u);
}

// Requests refused before anything changes: channels that do not exist, the same port twice,
// ports outside the devices; the map and the characterization the front keeps.
TEST_F(AcmRemoteCalibration, RequestsAreCheckedFirst)
{
    cableTwoPort();
    const Config::Record before = settings().record();
    const int channels = controller.channels()->size();
    EXPECT_EQ(thrown([&] { remote.calibrateTwoPort(0, 1, 1); }), 220);
    EXPECT_EQ(settings().record(), before);
    EXPECT_EQ(calibration.process(), nullptr);
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { remote.characterization(channels); },
             [&] { remote.setCharacterization(-1, Remote::User1); },
             [&] { remote.acmPortForVnaPort(channels, 0); },
             [&] { remote.setAcmPortForVnaPort(channels, 0, 0); },
             [&] { remote.calibrateOnePort(channels, 0); },
             [&] { remote.calibrateTwoPort(channels, 0, 1); },
             [&] { remote.moduleInfo(channels); },
         })
        EXPECT_EQ(thrown(call), 201);
    EXPECT_EQ(settings().record(), before);

    EXPECT_EQ(remote.characterization(0), Remote::Factory);
    remote.setCharacterization(0, Remote::User2);
    EXPECT_EQ(remote.characterization(0), Remote::User2);

    // Unmapped ports map to themselves; a refused entry keeps the map.
    EXPECT_EQ(remote.acmPortForVnaPort(0, 1), 1);
    EXPECT_EQ(thrown([&] { remote.setAcmPortForVnaPort(0, 1, 2); }), 221);
    EXPECT_EQ(thrown([&] { remote.setAcmPortForVnaPort(0, 2, 0); }), 221);
    EXPECT_EQ(thrown([&] { remote.acmPortForVnaPort(0, -1); }), 221);
    EXPECT_EQ(remote.acmPortForVnaPort(0, 1), 1);
    remote.setAcmPortForVnaPort(0, 1, 0);
    EXPECT_EQ(remote.acmPortForVnaPort(0, 1), 0);

    const AcmDeviceView* view = twoPort();
    EXPECT_EQ(remote.moduleInfo(0),
              formatAcmModuleInfo("acm4815", view->serialNumber(), view->revision(), 2));
}

// Two analyzer ports on one module port: refused once the first relation has been written.
// A module port that a smaller module no longer has: 221.
TEST_F(AcmRemoteCalibration, MappedPortsMustFitAndDiffer)
{
    cableTwoPort();
    remote.setAcmPortForVnaPort(0, 0, 1);
    remote.setAcmPortForVnaPort(0, 1, 1);
    EXPECT_EQ(thrown([&] { remote.calibrateTwoPort(0, 0, 1); }), 220);
    EXPECT_EQ(settings().vnaPortForRelation(0), 0);
    EXPECT_EQ(settings().acmPortForRelation(0), 1);
    EXPECT_EQ(calibration.process(), nullptr);

    settings().setAcmDeviceView(fourPort());
    ASSERT_EQ(settings().acmPortCount(), 4);
    remote.setAcmPortForVnaPort(0, 0, 3);
    settings().setAcmDeviceView(twoPort());
    ASSERT_EQ(settings().acmPortCount(), 2);
    EXPECT_EQ(thrown([&] { remote.calibrateOnePort(0, 0); }), 221);
    EXPECT_EQ(thrown([&] { remote.calibrateOnePort(0, 2); }), 221);
    EXPECT_EQ(calibration.process(), nullptr);
}

// Without a module the module's identity and every calibration give 240; the characterization
// choice still works.
TEST_F(AcmRemoteCalibration, WithoutAModuleCalibrationsGive240)
{
    for (int row = 0; row < acms.size(); ++row)
        acms[row]->disconnectFromDevice();
    ASSERT_TRUE(waitFor([&] { return settings().acmDeviceView() == nullptr; }));
    EXPECT_EQ(thrown([&] { remote.moduleInfo(0); }), 240);
    EXPECT_EQ(thrown([&] { remote.calibrateOnePort(0, 0); }), 240);
    EXPECT_EQ(thrown([&] { remote.calibrateTwoPort(0, 0, 1); }), 240);
    EXPECT_EQ(thrown([&] { remote.acmPortForVnaPort(0, 0); }), 240);
    remote.setCharacterization(0, Remote::User3);
    EXPECT_EQ(remote.characterization(0), Remote::User3);
}

// A remote full two-port with the factory characterization: the window's calibration in progress
// is cancelled first, the run completes, the calibration returns to its idle state and the
// corrected data give the device under test.
TEST_F(AcmRemoteCalibration, TwoPortRunCancelsTheWindowsAndCorrects)
{
    cableTwoPort();
    calibration.initialize();
    calibration.startCalibration();
    ASSERT_EQ(calibration.state(), QuickCalibration::InProgress);
    QPointer<Single> windowRun = calibration.process();

    QFuture<void> run = remote.calibrateTwoPort(0, 0, 1);
    EXPECT_NE(calibration.process(), windowRun.data());
    EXPECT_EQ(settings().calibrationType(), CalibrationType::FullNPort);
    EXPECT_EQ(settings().orientation(), Config::Manual);
    EXPECT_EQ(settings().characterizationIndex(), Config::FactoryCharacterization);
    EXPECT_EQ(settings().portRelations(), (std::vector<Config::PortRelation>{{0, 0}, {1, 1}}));
    ASSERT_EQ(outcome(run), 0);
    EXPECT_TRUE(waitFor([&] { return calibration.state() == QuickCalibration::Uninitialized; }));
    EXPECT_EQ(calibration.process(), nullptr);
    EXPECT_TRUE(waitFor([&] { return windowRun.isNull(); }));

    attach(twoPort(), {});
    EXPECT_LT(correctedDeviation(allPairs(), test::linearPoints(gridPoints, gridStart, gridStop)).vector,
              1e-9);
}

// A finished window calibration is put away first; a one-port run with the mapping crossed
// completes.
TEST_F(AcmRemoteCalibration, OnePortRunAfterAFinishedCalibration)
{
    attach(twoPort(), {1, 0});
    settings().setAcmDeviceView(twoPort());
    ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::NoError; }));
    settings().setUsedPortCount(1);
    settings().setAcmPortForRelation(0, 1);
    calibration.initialize();
    calibration.startCalibration();
    ASSERT_EQ(measure(), Single::ReadyToApply);
    calibration.process()->applyCorrection();
    ASSERT_EQ(calibration.state(), QuickCalibration::Finished);

    remote.setAcmPortForVnaPort(0, 0, 1);
    ASSERT_EQ(outcome(remote.calibrateOnePort(0, 0)), 0);
    EXPECT_EQ(settings().portRelations(), (std::vector<Config::PortRelation>{{0, 1}}));
    EXPECT_EQ(settings().usedPortCount(), 1);
    EXPECT_TRUE(waitFor([&] { return calibration.state() == QuickCalibration::Uninitialized; }));
    EXPECT_EQ(outcome(remote.calibrateOnePort(0, 0)), 0);
}

// Runs that fail end their future with the number of the failure and leave the calibration idle:
// an empty user slot gives 236, a stimulus beyond the slot's range 235.
TEST_F(AcmRemoteCalibration, FailedRunsEndWithTheirNumbers)
{
    cableTwoPort();
    ASSERT_TRUE(waitFor([&] { return settings().characterizationsModel()->rowCount() == 4; }));
    remote.setCharacterization(0, Remote::User3);
    EXPECT_EQ(outcome(remote.calibrateTwoPort(0, 0, 1)), 236);
    EXPECT_TRUE(waitFor([&] { return calibration.state() == QuickCalibration::Uninitialized; }));
    EXPECT_EQ(calibration.process(), nullptr);

    AcmDeviceView* view = twoPort();
    const auto sim =
        manager.simBench().accessories().module(view->modelName().toStdString(), view->serialNumber());
    ASSERT_NE(sim, nullptr);
    auto narrow = *sim->characterization(Config::FactoryCharacterization);
    // One segment over as many points as the stored data hold.
    narrow.header.segments = {
        {1e6, 500e6, static_cast<std::uint32_t>(narrow.reflections.front().data.size())}};
    sim->store(0, narrow);
    remote.setCharacterization(0, Remote::User1);
    EXPECT_EQ(outcome(remote.calibrateOnePort(0, 1)), 235);
    EXPECT_TRUE(waitFor([&] { return calibration.state() == QuickCalibration::Uninitialized; }));
    sim->erase(0);
}

// A run whose calibration is put away meanwhile (the window closed, the module gone) ends once with
// 200 and leaves the calibration idle.
TEST_F(AcmRemoteCalibration, AbandonedRunsEndWith200)
{
    cableTwoPort();
    QFuture<void> run = remote.calibrateTwoPort(0, 0, 1);
    ASSERT_FALSE(run.isFinished());
    calibration.deinitialize();
    EXPECT_EQ(outcome(run), 200);
    EXPECT_TRUE(waitFor([&] { return calibration.state() == QuickCalibration::Uninitialized; }));
    EXPECT_EQ(calibration.process(), nullptr);
}

// A run whose set-up changes while it runs (its module taken off the ports, its port count or calibration
// type changed in the settings) ends with 200 and the reason; nothing of it is applied.
TEST_F(AcmRemoteCalibration, RunsStoppedByAChangeEndWithTheReason)
{
    struct Case
    {
        const char* name;
        std::function<void()> change;
        const char* reason;
    };
    const Case cases[] = {
        {"module off the ports", [this] { attach(twoPort(), {}); },
         "the calibration stopped: ACM acm4815 #1001 was taken off the VNA ports 1, 2"},
        {"one port", [this] { settings().setUsedPortCount(1); },
         "the calibration stopped: the number of ports changed from 2 to 1"},
        {"type", [this] { settings().setCalibrationType(CalibrationType::ResponseThru); },
         "the calibration stopped: the calibration type changed from Full Calibration to Response Thru"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cableTwoPort();
        const auto before = checkedChannel->ratioMeasurement()->correctionManager()->activeCorrectors().size();
        QFuture<void> run = remote.calibrateTwoPort(0, 0, 1);
        ASSERT_FALSE(run.isFinished());
        c.change();
        ASSERT_TRUE(waitFinished(run, 60000));
        std::string detail;
        EXPECT_EQ(thrown([&] {
                      try {
                          run.waitForFinished();
                      } catch (const automation::AutomationError& error) {
                          detail = error.detail();
                          throw;
                      }
                  }),
                  200);
        EXPECT_EQ(detail, c.reason);
        EXPECT_TRUE(waitFor([&] { return calibration.state() == QuickCalibration::Uninitialized; }));
        EXPECT_EQ(checkedChannel->ratioMeasurement()->correctionManager()->activeCorrectors().size(), before);
    }
}

// While the window shows the calibration, remote runs leave it on the settings instead of putting it away:
// a run to its end (the window stays, the correction applied), a failed run and a stopped one, whose error
// or reason stays for the settings page. The futures end as without the window.
TEST_F(AcmRemoteCalibration, WithTheWindowShownRunsReturnToTheSettings)
{
    cableTwoPort();
    calibration.setWindowShown(true);
    calibration.initialize();
    // Everything the run's end queued has run once this posted call has.
    const auto settled = [this] {
        bool reached = false;
        QMetaObject::invokeMethod(&calibration, [&reached] { reached = true; }, Qt::QueuedConnection);
        return waitFor([&] { return reached; });
    };
    std::vector<QuickCalibration::State> states;
    QObject::connect(&calibration, &QuickCalibration::stateChanged, &calibration,
                     [&] { states.push_back(calibration.state()); });

    ASSERT_EQ(outcome(remote.calibrateTwoPort(0, 0, 1)), 0);
    ASSERT_TRUE(settled());
    EXPECT_EQ(calibration.state(), QuickCalibration::Configuration);
    EXPECT_EQ(calibration.process(), nullptr);
    EXPECT_EQ(states, (std::vector{QuickCalibration::InProgress, QuickCalibration::Configuration}));
    EXPECT_EQ(calibration.stopMessage(), QString());

    ASSERT_TRUE(waitFor([&] { return settings().characterizationsModel()->rowCount() == 4; }));
    remote.setCharacterization(0, Remote::User3);
    EXPECT_EQ(outcome(remote.calibrateTwoPort(0, 0, 1)), 236);
    ASSERT_TRUE(settled());
    EXPECT_EQ(calibration.state(), QuickCalibration::Configuration);
    EXPECT_EQ(calibration.process(), nullptr);
    EXPECT_TRUE(calibration.stopMessage().startsWith(
        QStringLiteral("Calibration failed: Selected characterization is empty")))
        << calibration.stopMessage().toStdString();
    remote.setCharacterization(0, Remote::Factory);

    const auto corrections = checkedChannel->ratioMeasurement()->correctionManager()->activeCorrectors().size();
    QFuture<void> run = remote.calibrateTwoPort(0, 0, 1);
    ASSERT_FALSE(run.isFinished());
    attach(twoPort(), {});
    EXPECT_EQ(outcome(run), 200);
    ASSERT_TRUE(settled());
    EXPECT_EQ(calibration.state(), QuickCalibration::Configuration);
    EXPECT_EQ(calibration.process(), nullptr);
    EXPECT_EQ(calibration.stopMessage(),
              QStringLiteral("Calibration stopped: ACM acm4815 #1001 was taken off the VNA ports 1, 2"));
    EXPECT_EQ(checkedChannel->ratioMeasurement()->correctionManager()->activeCorrectors().size(), corrections);

    // Hidden again: a run is put away after its end as before.
    calibration.setWindowShown(false);
    calibration.deinitialize();
    cableTwoPort();
    ASSERT_EQ(outcome(remote.calibrateTwoPort(0, 0, 1)), 0);
    EXPECT_TRUE(waitFor([&] { return calibration.state() == QuickCalibration::Uninitialized; }));
    attach(twoPort(), {});
    EXPECT_LT(correctedDeviation(allPairs(), test::linearPoints(gridPoints, gridStart, gridStop)).vector,
              1e-9);
}

// A run its caller cancels (the automation server stopping, the program ending) ends without
// going on to measure and apply: the calibration is cancelled and left idle.
TEST_F(AcmRemoteCalibration, CancelledRunsEndWithoutApplying)
{
    cableTwoPort();
    QFuture<void> run = remote.calibrateTwoPort(0, 0, 1);
    ASSERT_FALSE(run.isFinished());
    QPointer<Single> process = calibration.process();
    ASSERT_NE(process, nullptr);
    std::vector<Single::State> states;
    QObject::connect(process.data(), &Single::stateChanged, process.data(),
                     [&states, process] { states.push_back(process->state()); });
    run.cancel();
    EXPECT_TRUE(waitFinished(run, 60000));
    EXPECT_TRUE(run.isCanceled());
    EXPECT_TRUE(waitFor([&] { return calibration.state() == QuickCalibration::Uninitialized; }));
    EXPECT_EQ(calibration.process(), nullptr);
    EXPECT_TRUE(std::ranges::find(states, Single::ReadyToApply) == states.end());
    EXPECT_TRUE(std::ranges::find(states, Single::Completed) == states.end());
}

} // namespace
} // namespace acm_test
