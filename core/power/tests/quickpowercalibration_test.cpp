// The quick source-power calibration: its settings (applied source port, clamps, save and recall),
// the keeper's sensor choice and zeroing relay, the step process, the correction arithmetic, and
// whole runs on the simulated analyzer judged against the power the sensor truly absorbs.
#include "quickpower_bench.h"

#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/power/basicpowercalibration.h>
#include <dud/core/power/powercalibrationkeeper.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/power/nopowerreadingerror.h>
#include <dud/core/stimulus/powerselector.h>
#include <dud/core/stimulus/powerstimulus.h>

#include <QDir>
#include <QPromise>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <functional>

namespace {

using namespace power_test;
using devices::sim::SimAccessories;
using Process = BasicPowerCalibrationProcess;

// --- Settings ------------------------------------------------------------------------------

TEST(BasicPowerCalibrationConfig, AppliedSourcePortFollowsTheAvailablePorts)
{
    BasicPowerCalibrationConfig config(nullptr);
    EXPECT_EQ(config.errorStatus(), BasicPowerCalibrationConfig::VnaDeviceNotSet);
    EXPECT_EQ(config.errorStatusString(BasicPowerCalibrationConfig::VnaDeviceNotSet),
              "VNA device is not selected.");
    EXPECT_EQ(config.errorStatusString(BasicPowerCalibrationConfig::PowerSensorNotSet),
              "Power sensor is not selected.");
    EXPECT_TRUE(config.errorStatusString(BasicPowerCalibrationConfig::NoError).isEmpty());

    // Without a port count the stored index is shown as it is, and a run has no port.
    config.setSourcePortIndex(5);
    EXPECT_EQ(config.sourcePortIndex(), 5);
    EXPECT_TRUE(config.selectedVnaPorts().empty());
    config.setSourcePortIndex(-1);
    EXPECT_EQ(config.sourcePortIndex(), 5) << "negative indices are ignored";

    QSignalSpy changed(&config, &BasicPowerCalibrationConfig::sourcePortIndexChanged);
    config.setSourcePortIndex(2);
    config.setAvailableSourcePorts({1, 3});
    EXPECT_EQ(config.sourcePortIndex(), 1);
    changed.clear();
    config.setAvailableSourcePorts({1, 2, 3});
    EXPECT_EQ(config.sourcePortIndex(), 2) << "the user's choice comes back once available";
    EXPECT_EQ(changed.size(), 1);
    changed.clear();
    config.setAvailableSourcePorts({1, 2, 3});
    EXPECT_EQ(changed.size(), 0);
}

TEST(BasicPowerCalibrationConfig, ClampsToleranceEqualityAndLossReset)
{
    BasicPowerCalibrationConfig config(nullptr);
    for (const auto& [given, stored] : std::vector<std::pair<int, int>>{{0, 1}, {25, 10}, {-3, 1}, {7, 7}}) {
        SCOPED_TRACE(given);
        config.setPassCountLimit(given);
        EXPECT_EQ(config.passCountLimit(), stored);
    }
    QSignalSpy tolerance(&config, &BasicPowerCalibrationConfig::toleranceChanged);
    config.setTolerance(1.0 + 1e-13);
    EXPECT_EQ(tolerance.size(), 0);
    config.setTolerance(0.0);
    config.setTolerance(0.0);
    EXPECT_EQ(tolerance.size(), 1);
    config.setTolerance(1e-300);
    EXPECT_EQ(tolerance.size(), 2) << "0 equals only 0";

    config.lossCompensations()->addEntry(1e9, 1.0);
    config.setLossCompensationEnabled(true);
    config.resetLossCompensation();
    EXPECT_EQ(config.lossCompensations()->count(), 0);
    EXPECT_FALSE(config.lossCompensationEnabled());
}

TEST(BasicPowerCalibrationConfig, SaveAndRecallVersionZeroOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("state.ini");
    BasicPowerCalibrationConfig config(nullptr);
    config.setSourcePortIndex(1);
    config.setLossCompensationEnabled(true);
    config.setMultiPassEnabled(true);
    config.setPassCountLimit(4);
    config.setTolerance(0.25);
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.beginGroup("quick_power_calibration");
        config.save(settings);
    }
    BasicPowerCalibrationConfig copy(nullptr);
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.beginGroup("quick_power_calibration");
        EXPECT_EQ(settings.childKeys(),
                  QStringList({"loss_compensation_enabled", "multi_pass_enabled", "pass_count_limit",
                               "source_port_index", "tolerance", "version"}));
        copy.recall(settings);
    }
    EXPECT_EQ(copy.sourcePortIndex(), 1);
    EXPECT_TRUE(copy.lossCompensationEnabled());
    EXPECT_TRUE(copy.multiPassEnabled());
    EXPECT_EQ(copy.passCountLimit(), 4);
    EXPECT_DOUBLE_EQ(copy.tolerance(), 0.25);

    struct Case
    {
        const char* name;
        QVariantMap keys;
        bool changes;
    };
    const std::vector<Case> cases{
        {"only the version: every default", {{"version", 0}}, true},
        {"non-numbers and out-of-range values",
         {{"version", 0}, {"pass_count_limit", "many"}, {"tolerance", "nan"}, {"source_port_index", "x"}},
         true},
        {"another version", {{"version", 1}, {"pass_count_limit", 9}}, false},
        {"a version that is no number", {{"version", "new"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BasicPowerCalibrationConfig target(nullptr);
        target.setSourcePortIndex(3);
        target.setLossCompensationEnabled(true);
        target.setMultiPassEnabled(true);
        target.setPassCountLimit(6);
        target.setTolerance(0.5);
        QSettings settings(dir.filePath(QString("%1.ini").arg(&c - cases.data())), QSettings::IniFormat);
        for (auto it = c.keys.cbegin(); it != c.keys.cend(); ++it)
            settings.setValue(it.key(), it.value());
        target.recall(settings);
        if (c.changes) {
            EXPECT_FALSE(target.lossCompensationEnabled());
            EXPECT_FALSE(target.multiPassEnabled());
            EXPECT_EQ(target.passCountLimit(), 2);
            EXPECT_DOUBLE_EQ(target.tolerance(), 1.0);
            EXPECT_EQ(target.sourcePortIndex(), 0);
        } else {
            EXPECT_TRUE(target.lossCompensationEnabled());
            EXPECT_EQ(target.passCountLimit(), 6);
            EXPECT_DOUBLE_EQ(target.tolerance(), 0.5);
            EXPECT_EQ(target.sourcePortIndex(), 3);
        }
    }
    // A recalled limit outside 1..10 is clamped.
    QSettings settings(dir.filePath("clamp.ini"), QSettings::IniFormat);
    settings.setValue("version", 0);
    settings.setValue("pass_count_limit", 99);
    copy.recall(settings);
    EXPECT_EQ(copy.passCountLimit(), 10);
}

// --- Correction arithmetic -------------------------------------------------------------------

TEST(BasicPowerCalibrationMath, LossTableSortedAndInterpolated)
{
    const auto table = lossEntriesToCorrectionData({{2e9, 1.0}, {1e9, 0.5}});
    ASSERT_EQ(table.size(), 2);
    EXPECT_DOUBLE_EQ(table[0].x, 1e9);
    EXPECT_DOUBLE_EQ(table[1].x, 2e9);

    PowerCalibrationPortData data{0, {1e9, 1.5e9, 2e9, 3e9}, {-11.0, -10.5, -9.0}};
    const auto corrections = computePowerCorrectionData(data, -10.0, table);
    ASSERT_EQ(corrections.size(), 3) << "as many points as both lists have";
    EXPECT_DOUBLE_EQ(corrections[0].value, -10.0 + 11.0 - 0.5);
    EXPECT_DOUBLE_EQ(corrections[1].value, -10.0 + 10.5 - 0.75);
    EXPECT_DOUBLE_EQ(corrections[2].value, -10.0 + 9.0 - 1.0);
    EXPECT_DOUBLE_EQ(computePowerCorrectionData(data, -10.0, {})[1].value, 0.5) << "no table: no loss";
}

// A correction is refused where the level it asks the source for (target plus correction) lies outside the
// source's range, at any point; the message names the port and the point.
TEST(BasicPowerCalibrationMath, CorrectionsBeyondTheSourceAreNamed)
{
    const utils::Range<double> range{-60.0, 10.0};
    struct Case
    {
        const char* name;
        double target;
        QList<PowerCorrectionPoint> corrections;
        bool refused;
    };
    const Case cases[] = {
        {"within", -10.0, {{1e9, 0.8}, {2e9, -1.2}}, false},
        {"up to the top", 0.0, {{1e9, 10.0}}, false},
        {"down to the bottom", -50.0, {{1e9, -10.0}}, false},
        {"a sensor's offset read at -60 dBm", -10.0, {{1e9, 0.8}, {2e9, 50.0}}, true},
        {"below the bottom", -55.0, {{1e9, -5.5}}, true},
        {"not a number", -10.0, {{1e9, std::nan("")}}, true},
        {"nothing measured", -10.0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = powerCorrectionBeyondSource(c.corrections, c.target, range, 1);
        EXPECT_EQ(!message.isEmpty(), c.refused) << message.toStdString();
        if (c.refused) {
            EXPECT_TRUE(message.contains("port 2")) << message.toStdString();
        }
    }
}

// Over a power sweep each point has its own level at one frequency: its correction is that level less what
// was measured less the loss at the frequency, and lies on the level.
TEST(BasicPowerCalibrationMath, PowerSweepCorrectionsFollowTheLevel)
{
    const PowerCalibrationPortData data{0, {1e9, 1e9, 1e9}, {-21.0, -10.5, 0.25}};
    const PowerTarget target{-20.0, {-20.0, -10.0, 0.0}, true};
    const auto corrections = computePowerCorrectionData(data, target, {{5e8, 1.0}, {2e9, 2.0}});
    ASSERT_EQ(corrections.size(), 3);
    const double loss = 1.0 + (1e9 - 5e8) / (2e9 - 5e8);
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(corrections[i].x, target.levels[i]);
        EXPECT_DOUBLE_EQ(corrections[i].value, target.levels[i] - data.measuredPower[i] - loss);
    }
    EXPECT_EQ(target.axis(), CorrectionAxisType::PowerAxis);
    EXPECT_EQ((PowerTarget{-10.0, {}, true}).axis(), CorrectionAxisType::FrequencyAxis);
    // One point off its level by more than the tolerance names that level.
    const QString missed = powerMissesTarget(data, target, {}, 0.9);
    EXPECT_TRUE(missed.contains("-20.00 dBm")) << missed.toStdString();
    EXPECT_TRUE(powerMissesTarget(data, target, {}, 1.1).isEmpty());
}

// A refusal names the cause it found: the source's range, with what the sensor read there, when the sensor
// read the port; the sensor when it read no more than its own zero offset; the range alone without readings.
TEST(BasicPowerCalibrationMath, RefusalsNameTheirCause)
{
    const utils::Range<double> range{-20.0, 10.0};
    struct Case
    {
        const char* name;
        double target;
        double reading; // dBm at the sensor
        double offsetWatts;
        QStringList says;
        QStringList never;
    };
    const Case cases[] = {
        {"a pad the loss table leaves out at the top of the range",
         8.0,
         2.0,
         1e-9,
         {"The source of port 2 cannot bring it to 8.00 dBm", "the power sensor read 2.00 dBm",
          "outside its range of -20 to 10 dBm", "loss table"},
         {"did not read the port"}},
        {"a sensor that reads its own offset",
         -10.0,
         -60.5,
         1e-9,
         {"The power sensor read -60.50 dBm from port 2", "zero offset", "did not read the port's power",
          "outside its range of -20 to 10 dBm"},
         {"cannot bring"}},
        {"a sensor at its floor that knows no offset",
         -10.0,
         -60.5,
         0.0,
         {"cannot bring it to -10.00 dBm", "the power sensor read -60.50 dBm"},
         {"did not read the port"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<PowerCorrectionPoint> corrections{{1e9, c.target - c.reading}};
        const QString message = powerCorrectionBeyondSource(corrections, PowerTarget{c.target, {}, true}, range, 1,
                                                            {1e9}, {c.reading}, c.offsetWatts);
        for (const QString& part : c.says)
            EXPECT_TRUE(message.contains(part)) << part.toStdString() << " in " << message.toStdString();
        for (const QString& part : c.never)
            EXPECT_FALSE(message.contains(part)) << part.toStdString() << " in " << message.toStdString();
    }
    const QString bare = powerCorrectionBeyondSource({{1e9, 25.0}}, -10.0, range, 1);
    EXPECT_TRUE(bare.contains("port 2") && bare.contains("outside its range")) << bare.toStdString();
    EXPECT_FALSE(bare.contains("sensor")) << bare.toStdString();
    // A reading that never came names the sensor; no power read names the port.
    EXPECT_TRUE(QString::fromUtf8(NoPowerReadingError(0, 1e9, true).what()).contains("gave no reading"));
    EXPECT_TRUE(QString::fromUtf8(NoPowerReadingError(1, 1e9).what()).contains("read no power from port 2"));

    // What a failed measurement tells of the sensor: its missing reading, the power it did not read, or
    // nothing for another failure and for a measurement that did not fail.
    const auto ended = [](const std::function<void(QPromise<void>&)>& with) {
        QPromise<void> promise;
        promise.start();
        with(promise);
        promise.finish();
        return promise.future();
    };
    const struct
    {
        const char* name;
        QFuture<void> finished;
        QString cause;
    } causes[] = {
        {"no reading", ended([](QPromise<void>& p) { p.setException(NoPowerReadingError(0, 1e9, true)); }),
         "the power sensor gave no reading (it did not answer, or its answer was no power reading). Check the "
         "sensor and its connection."},
        {"no power", ended([](QPromise<void>& p) { p.setException(NoPowerReadingError(0, 1e9)); }),
         "the power sensor read no power. Is it connected to that port?"},
        {"another failure", ended([](QPromise<void>& p) { p.setException(QException()); }), ""},
        {"no failure", ended([](QPromise<void>&) {}), ""},
    };
    for (const auto& c : causes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sensorFailureCause(c.finished), c.cause);
    }
}

// --- The analyzer bench (quickpower_bench.h) ---------------------------------------------------

// The keeper: which sensor a calibration uses, and the zeroing it relays.
TEST_F(QuickPowerCalibrationTest, KeeperResolvesTheConnectedSensorAndRelaysOneZeroing)
{
    PowerSensorDeviceView* other = sensors[1];
    ASSERT_NE(other->connectionState(), PowerSensorDeviceView::ConnectionState::Connected);
    config()->setPowerSensor(other);
    EXPECT_EQ(keeper.resolvePowerSensor(), sensor()) << "the configured one is not connected";
    EXPECT_EQ(config()->powerSensor(), other) << "the configuration is left alone";
    EXPECT_EQ(config()->usedPowerSensor(), sensor()) << "the window's calibration takes the same";
    EXPECT_EQ(config()->errorStatus(), BasicPowerCalibrationConfig::NoError);
    config()->setPowerSensor(nullptr);
    EXPECT_EQ(keeper.resolvePowerSensor(), sensor());
    EXPECT_EQ(config()->usedPowerSensor(), sensor()) << "none chosen: the connected one";
    EXPECT_EQ(config()->errorStatus(), BasicPowerCalibrationConfig::NoError);

    // Zeroing: one start for two requests, and the end announced once, in order.
    config()->setPowerSensor(sensor());
    EXPECT_EQ(config()->errorStatus(), BasicPowerCalibrationConfig::NoError);
    std::vector<QString> events;
    QObject::connect(&calibration, &BasicPowerCalibration::zeroingInProgressChanged, &keeper,
                     [&] { events.push_back(calibration.zeroingInProgress() ? "started" : "ended"); });
    QObject::connect(&calibration, &BasicPowerCalibration::zeroingCompleted, &keeper,
                     [&](BasicPowerCalibration::ZeroingResult result, const QString& message) {
                         events.push_back(QString("completed %1 '%2'").arg(result).arg(message));
                     });
    config()->requestZeroCorrection();
    keeper.performZeroing();
    ASSERT_TRUE(waitFor([&] { return events.size() == 3; }, 20000));
    // Time itself under test: nothing more is announced.
    waitFor([] { return false; }, 50);
    EXPECT_EQ(events, (std::vector<QString>{"started", "ended", "completed 0 ''"}));
    EXPECT_TRUE(device()->zeroed());

    // Without an analyzer nothing starts and nothing is announced.
    events.clear();
    keeper.setVnaDeviceView(nullptr);
    EXPECT_EQ(config()->errorStatus(), BasicPowerCalibrationConfig::VnaDeviceNotSet);
    EXPECT_EQ(config()->vnaPortCount(), 0);
    keeper.performZeroing();
    // Time itself under test: nothing starts meanwhile.
    waitFor([] { return false; }, 50);
    EXPECT_TRUE(events.empty());

    sensor()->disconnectFromDevice();
    ASSERT_TRUE(waitFor(
        [&] { return sensor()->connectionState() != PowerSensorDeviceView::ConnectionState::Connected; }));
    EXPECT_EQ(keeper.resolvePowerSensor(), nullptr);
    EXPECT_EQ(config()->usedPowerSensor(), nullptr);
    keeper.setVnaDeviceView(vna.get());
    EXPECT_EQ(config()->errorStatus(), BasicPowerCalibrationConfig::PowerSensorNotSet)
        << "no sensor connected";
}

// With no sensor chosen, a calibration of a port takes a connected sensor that terminates that port, then
// one attached to no port, never one on another port while either of those is there; whatever the rows.
// Without a port (the zeroing) a sensor on some port goes first.
TEST_F(QuickPowerCalibrationTest, KeeperPrefersTheSensorOnThePortOfTheCalibration)
{
    using devices::sim::SimAccessories;
    PowerSensorDeviceView* first = sensors[0];
    PowerSensorDeviceView* second = sensors[1];
    second->connectToDevice();
    ASSERT_TRUE(waitFor(
        [&] { return second->connectionState() == PowerSensorDeviceView::ConnectionState::Connected; }));
    config()->setPowerSensor(nullptr);
    struct Case
    {
        const char* name;
        int firstAt; // -1: attached to no port
        int secondAt;
        int port; // of the calibration; -1: none named
        PowerSensorDeviceView* expected;
    };
    const Case cases[] = {
        {"first on the port", 0, -1, 0, first},
        {"second on the port, first on none", -1, 1, 1, second},
        {"first on another port, second on none", 0, -1, 1, second},
        {"second on the port, first on another", 0, 1, 1, second},
        {"neither on the port: the one on none", -1, 0, 1, first},
        {"no port named: the one on a port", -1, 1, -1, second},
        {"no port named, both on ports: the lower row", 1, 0, -1, first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [row, at] : {std::pair{0, c.firstAt}, std::pair{1, c.secondAt}}) {
            const QString serial = SimAccessories::sensorSerial(row);
            if (at < 0)
                bench().accessories().detachSensor(serial);
            else
                ASSERT_TRUE(bench().accessories().attachSensor(serial, at));
        }
        EXPECT_EQ(first->terminatedPort(), c.firstAt);
        EXPECT_EQ(second->terminatedPort(), c.secondAt);
        EXPECT_EQ(keeper.resolvePowerSensor(c.port), c.expected);
        // The window's calibration of that port by the same rule.
        if (c.port >= 0) {
            config()->setSourcePortIndex(c.port);
            ASSERT_EQ(config()->sourcePortIndex(), c.port);
            EXPECT_EQ(config()->usedPowerSensor(), c.expected);
        }
    }
    // A sensor the user chose is taken wherever it is.
    config()->setPowerSensor(first);
    EXPECT_EQ(keeper.resolvePowerSensor(1), first);
}

// The step process on its own, measuring through a controller on the bench.
TEST_F(QuickPowerCalibrationTest, ProcessStatesStepsAndLateResults)
{
    PowerCalibrationController measurer(&trigger);
    measurer.setVnaDevice(PowerCalibrationController::VnaAssociation(vna.get()));
    {
        Process refused(&measurer, active(), {0});
        EXPECT_EQ(refused.state(), Process::Ready);
        refused.measureCurrentStep();
        EXPECT_EQ(refused.state(), Process::Failed);
        EXPECT_EQ(refused.errorMessage(), "No power sensor associated with the calibration controller.");
        EXPECT_EQ(refused.stepStatusAt(0), Process::Pending);
    }
    measurer.setPowerSensor(PowerCalibrationController::SensorAssociation(sensor()));

    Process idle(&measurer, active(), {});
    EXPECT_EQ(idle.state(), Process::Idle);
    idle.measureCurrentStep();
    EXPECT_EQ(idle.state(), Process::Idle);
    EXPECT_EQ(idle.portIndexAt(0), -1);

    Process process(&measurer, active(), {0});
    QSignalSpy apply(&process, &Process::applyRequested);
    process.applyCorrection();
    EXPECT_EQ(apply.size(), 0) << "nothing measured yet";
    process.goToNextStep();
    EXPECT_EQ(process.currentStepIndex(), 0) << "the last step stays current";
    process.measureCurrentStep();
    EXPECT_EQ(process.state(), Process::Measuring);
    EXPECT_EQ(process.stepStatusAt(0), Process::InProgress);
    ASSERT_TRUE(waitFor([&] { return process.state() == Process::ReadyToApply; }, 30000));
    EXPECT_EQ(process.measuredStepCount(), 1);
    EXPECT_TRUE(process.allMeasured());
    process.applyCorrection();
    EXPECT_EQ(apply.size(), 1);

    // Cancelled while measuring: the late end changes nothing.
    process.measureCurrentStep();
    ASSERT_EQ(process.state(), Process::Measuring);
    QSignalSpy steps(&process, &Process::stepStatusChanged);
    process.cancel();
    EXPECT_EQ(process.state(), Process::Cancelled);
    EXPECT_EQ(steps.size(), 1);
    // Time itself under test: the measurement's late end comes meanwhile and changes nothing.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(process.state(), Process::Cancelled);
    EXPECT_EQ(process.stepStatusAt(0), Process::Pending);
    process.finishApply();
    EXPECT_EQ(process.state(), Process::Completed);
}

TEST_F(QuickPowerCalibrationTest, OnePassBringsTheAbsorbedPowerToTheSetPowerAndIsKept)
{
    bench().setNoiseEnabled(true);
    const std::vector<double> before = absorbedDbm(0);
    ASSERT_EQ(before.size(), static_cast<std::size_t>(sweepPoints));
    double worst = 0.0;
    for (double dbm : before)
        worst = std::max(worst, std::abs(dbm - setPower));
    EXPECT_GT(worst, 0.3) << "the uncorrected source misses the set power";

    QSignalSpy passes(&calibration, &BasicPowerCalibration::currentPassChanged);
    ASSERT_TRUE(runToReady());
    EXPECT_EQ(calibration.currentPass(), 1);
    EXPECT_DOUBLE_EQ(calibration.targetPowerDbm(), setPower);
    EXPECT_GT(calibration.lastMaxDeviationDb(), 0.3);
    EXPECT_TRUE(manager()->powerCorrectors().empty()) << "nothing before Apply";
    ASSERT_TRUE(apply());
    EXPECT_EQ(calibration.process(), nullptr);
    EXPECT_EQ(active()->ratioMeasurement()->measurementMode(), 0) << "the channel is put back";

    const auto records = manager()->powerCorrectors();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].enabled);
    EXPECT_FALSE(records[0].transient);
    EXPECT_EQ(records[0].sensorInfo, sensor()->serialNumber());
    EXPECT_EQ(records[0].vnaInfo, "hb6382");
    EXPECT_EQ(records[0].tables.value(0).size(), sweepPoints);

    expectAllNear(absorbedDbm(0), setPower, SimAccessories::kSensorAccuracyDb);

    // Kept with the saved state: gone and recalled, it is back and enabled.
    QTemporaryDir dir;
    QSettings settings(dir.filePath("channel.ini"), QSettings::IniFormat);
    QDir data(dir.path());
    active()->save(settings, data);
    manager()->removePowerCorrectorById(records[0].id);
    ASSERT_TRUE(manager()->powerCorrectors().empty());
    active()->recall(settings, data);
    ASSERT_EQ(manager()->powerCorrectors().size(), 1u);
    EXPECT_TRUE(manager()->powerCorrectors()[0].enabled);
    EXPECT_EQ(manager()->powerCorrectors()[0].tables, records[0].tables);
}

// Several passes measure with the corrections so far acting on the source, so the residual shrinks
// from pass to pass; Check Power measures with the applied corrector acting.
TEST_F(QuickPowerCalibrationTest, PassesConvergeByToleranceAndCheckPowerPassesAfterwards)
{
    bench().setNoiseEnabled(true);
    config()->setTolerance(0.05);
    const auto before = checkPower();
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->first);
    EXPECT_GE(before->second, 0.05) << "FAIL before a calibration";
    EXPECT_EQ(active()->ratioMeasurement()->measurementMode(), 0);

    config()->setMultiPassEnabled(true);
    config()->setPassCountLimit(3);
    std::vector<double> maxima;
    QObject::connect(&calibration, &BasicPowerCalibration::lastMaxDeviationDbChanged, &calibration,
                     [&] { maxima.push_back(calibration.lastMaxDeviationDb()); });
    QList<QUuid> transient;
    QObject::connect(manager(), &PowerCorrectionManager::powerCorrectorsChanged, &calibration, [&] {
        for (const auto& record : manager()->powerCorrectors())
            if (record.transient && !transient.contains(record.id))
                transient.append(record.id);
    });
    ASSERT_TRUE(runToReady());
    // The start resets the figure to 0; each pass then reports its own largest correction.
    ASSERT_EQ(maxima.size(), 3u) << "ended by the tolerance after the second pass: "
                                 << ::testing::PrintToString(maxima);
    EXPECT_EQ(calibration.currentPass(), 2);
    EXPECT_GT(maxima[1], 0.3);
    EXPECT_LT(maxima[2], 0.05);
    EXPECT_EQ(transient.size(), 1) << "one preview corrector carried the first pass's table";
    ASSERT_TRUE(apply());
    expectAllNear(absorbedDbm(0), setPower, SimAccessories::kSensorAccuracyDb);

    const auto after = checkPower();
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->first);
    EXPECT_LT(after->second, 0.05) << "PASS after the calibration";

    // A further calibration starts from the corrector in force: the source stays on target.
    config()->setMultiPassEnabled(false);
    ASSERT_TRUE(runToReady());
    EXPECT_LT(calibration.lastMaxDeviationDb(), 0.05);
    ASSERT_TRUE(apply());
    const auto records = manager()->powerCorrectors();
    EXPECT_EQ(std::ranges::count_if(records, [](const auto& r) { return r.enabled; }), 1);
    expectAllNear(absorbedDbm(0), setPower, SimAccessories::kSensorAccuracyDb);
}

TEST_F(QuickPowerCalibrationTest, PadAndLossTableGiveTheSetPowerAtThePortPlane)
{
    bench().accessories().attachSensor(SimAccessories::sensorSerial(0), 0, 3.0);
    config()->lossCompensations()->addEntry(stop, 3.0);
    config()->lossCompensations()->addEntry(start, 3.0);
    config()->setLossCompensationEnabled(true);
    ASSERT_TRUE(runToReady());
    ASSERT_TRUE(apply());
    std::vector<double> portPlane = absorbedDbm(0);
    for (double& dbm : portPlane)
        dbm += 3.0;
    expectAllNear(portPlane, setPower, SimAccessories::kSensorAccuracyDb);
}

TEST_F(QuickPowerCalibrationTest, UncoupledPortPowersReachEachPortsOwnValue)
{
    ASSERT_TRUE(waitFinished(selector()->requestSetPortCoupled(false)));
    const int second = selector()->indexForPort(1);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(waitFinished(selector()->requestSetPortPower(second, -5.0)));
    ASSERT_TRUE(waitFinished(active()->ratioMeasurement()->requestWaitConfigured(), 20000));
    const std::vector<std::pair<int, double>> ports{
        {0, selector()->portPowers()[selector()->indexForPort(0)]}, {1, -5.0}};
    for (const auto& [port, target] : ports) {
        SCOPED_TRACE(port);
        bench().accessories().attachSensor(SimAccessories::sensorSerial(0), port);
        config()->setSourcePortIndex(port);
        ASSERT_EQ(config()->sourcePortIndex(), port);
        ASSERT_TRUE(runToReady());
        EXPECT_DOUBLE_EQ(calibration.targetPowerDbm(), target);
        ASSERT_TRUE(apply());
    }
    for (const auto& [port, target] : ports) {
        SCOPED_TRACE(port);
        bench().accessories().attachSensor(SimAccessories::sensorSerial(0), port);
        expectAllNear(absorbedDbm(port), target, SimAccessories::kSensorAccuracyDb);
    }
}

// Every way a run ends early leaves no preview corrector and the channel as it was.
TEST_F(QuickPowerCalibrationTest, EndedRunsLeaveNoPreviewAndNoPreparedChannel)
{
    config()->setMultiPassEnabled(true);
    config()->setPassCountLimit(5);
    config()->setTolerance(0.0);
    const auto stimulus = [&] {
        return static_cast<BaseFrequencyStimulus*>(active()->stimulusKeeper()->currentStimulus());
    };
    struct Ending
    {
        const char* name;
        std::function<void()> end;
        bool cancels;
    };
    const std::vector<Ending> endings{
        {"cancel", [&] { calibration.cancelCalibration(); }, true},
        {"point count", [&] { stimulus()->requestSetPointCount(101); }, true},
        {"hiding the window", [&] { calibration.deinitialize(); }, true},
        {"IF bandwidth", [&] { stimulus()->requestSetIfbw(1000); }, false},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        calibration.initialize();
        QSignalSpy passes(&calibration, &BasicPowerCalibration::currentPassChanged);
        calibration.startCalibration();
        ASSERT_EQ(calibration.state(), QuickCalibration::InProgress);
        // After the first pass the preview corrector acts while the second one measures.
        ASSERT_TRUE(waitFor([&] { return calibration.currentPass() == 2; }, 30000));
        ending.end();
        waitFinished(active()->ratioMeasurement()->requestWaitConfigured(), 20000);
        if (!ending.cancels) {
            EXPECT_EQ(calibration.state(), QuickCalibration::InProgress);
            calibration.cancelCalibration();
        }
        EXPECT_NE(calibration.state(), QuickCalibration::InProgress);
        EXPECT_EQ(calibration.process(), nullptr);
        ASSERT_TRUE(waitFor([&] { return active()->ratioMeasurement()->measurementMode() == 0; }));
        EXPECT_TRUE(manager()->powerCorrectors().empty()) << "no preview corrector is left";
        // Time itself: whatever the ended run left behind ends before the next case begins.
        waitFor([] { return false; }, 50);
    }
}

TEST_F(QuickPowerCalibrationTest, RefusedStartsAndFailures)
{
    QSignalSpy failed(&calibration, &BasicPowerCalibration::calibrationFailed);
    // Outside Configuration and with a configuration error nothing happens.
    calibration.deinitialize();
    calibration.startCalibration();
    EXPECT_EQ(calibration.process(), nullptr);
    calibration.initialize();
    config()->setPowerSensor(nullptr);
    sensor()->disconnectFromDevice();
    ASSERT_TRUE(waitFor([&] {
        return config()->errorStatus() == BasicPowerCalibrationConfig::PowerSensorNotSet;
    })) << "no sensor to use";
    calibration.startCalibration();
    EXPECT_EQ(calibration.process(), nullptr);
    EXPECT_EQ(failed.size(), 0);
    sensor()->connectToDevice();
    ASSERT_TRUE(waitFor([&] { return config()->errorStatus() == BasicPowerCalibrationConfig::NoError; }));
    config()->setPowerSensor(sensor());

    // Check Power refuses a second request while one runs, and reports once.
    QSignalSpy checked(&calibration, &BasicPowerCalibration::checkPowerCompleted);
    calibration.checkPower();
    EXPECT_TRUE(calibration.checkPowerInProgress());
    calibration.checkPower();
    ASSERT_TRUE(waitFor([&] { return checked.size() == 1; }, 30000));
    // Time itself under test: no second report follows.
    waitFor([] { return false; }, 50);
    EXPECT_EQ(checked.size(), 1);
    EXPECT_TRUE(checked[0][0].toBool());
    EXPECT_FALSE(calibration.checkPowerInProgress());

    // Without a connected analyzer both fail with a clear reason.
    vna->disconnectDevice();
    ASSERT_TRUE(waitFor([&] { return vna->connectionState() != devices::VnaBase::Connected; }));
    calibration.startCalibration();
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0][0].toString(), "VNA is not connected.");
    EXPECT_EQ(calibration.state(), QuickCalibration::Configuration);
    calibration.checkPower();
    ASSERT_EQ(checked.size(), 2);
    EXPECT_FALSE(checked[1][0].toBool());
    EXPECT_EQ(checked[1][1].toString(), "VNA is not connected.");
    EXPECT_FALSE(calibration.checkPowerInProgress());
}

// A run whose port, measured again with the correction in force, still misses its target by more than the
// tolerance applies nothing and says why. Here the path to the sensor takes 3 dB more once the first pass
// is measured, as a source that does not follow its correction shows to the sensor. The corrector in force
// before the run, which its preview set aside, is in force again.
TEST_F(QuickPowerCalibrationTest, ARunWhoseSourceMissesTheTargetAfterTheCorrectionAppliesNothing)
{
    bench().setNoiseEnabled(true);
    ASSERT_TRUE(runToReady());
    ASSERT_TRUE(apply());
    const auto before = manager()->powerCorrectors();
    ASSERT_EQ(before.size(), 1u);
    ASSERT_TRUE(before[0].enabled);

    // 2 dB behind a pad the loss table does not know: the first pass is 2 dB off, a second one measures the
    // port with the correction in force.
    const QString serial = SimAccessories::sensorSerial(0);
    ASSERT_TRUE(bench().accessories().attachSensor(serial, 0, 2.0));
    QSignalSpy failed(&calibration, &BasicPowerCalibration::calibrationFailed);
    // Once the first pass is evaluated, before the port is measured with its correction.
    QObject::connect(&calibration, &BasicPowerCalibration::lastMaxDeviationDbChanged, &calibration, [&] {
        if (calibration.lastMaxDeviationDb() > 1.0)
            bench().accessories().attachSensor(serial, 0, 5.0);
    });
    calibration.startCalibration();
    ASSERT_TRUE(waitFor([&] { return failed.size() == 1; }, 60000));
    EXPECT_TRUE(failed[0][0].toString().startsWith("The source of port 1 did not reach -10.00 dBm"))
        << failed[0][0].toString().toStdString();
    EXPECT_EQ(calibration.state(), QuickCalibration::Configuration);
    EXPECT_EQ(calibration.process(), nullptr);
    EXPECT_EQ(active()->ratioMeasurement()->measurementMode(), 0) << "the channel is put back";
    const auto after = manager()->powerCorrectors();
    ASSERT_EQ(after.size(), 1u) << "no corrector of the failed run, no preview left";
    EXPECT_EQ(after[0].id, before[0].id);
    EXPECT_TRUE(after[0].enabled) << "the corrector in force before is in force again";
}

// A sensor that is not zeroed reads its own offset besides the port's power: where that offset would move
// the readings by a tenth of the tolerance or more (-10 dBm behind a 40 dB pad: -50 dBm at the sensor) the
// run is refused with the reason and applies nothing. Zeroed, the same run completes.
TEST_F(QuickPowerCalibrationTest, AnUnzeroedSensorAtALowLevelIsRefusedUntilZeroed)
{
    bench().setNoiseEnabled(true);
    ASSERT_TRUE(bench().accessories().attachSensor(SimAccessories::sensorSerial(0), 0, 40.0));
    config()->lossCompensations()->addEntry(start, 40.0);
    config()->lossCompensations()->addEntry(stop, 40.0);
    config()->setLossCompensationEnabled(true);
    QSignalSpy failed(&calibration, &BasicPowerCalibration::calibrationFailed);
    calibration.startCalibration();
    ASSERT_TRUE(waitFor([&] { return failed.size() == 1; }, 60000));
    EXPECT_TRUE(failed[0][0].toString().contains("is not zeroed")) << failed[0][0].toString().toStdString();
    EXPECT_EQ(calibration.state(), QuickCalibration::Configuration);
    EXPECT_TRUE(manager()->powerCorrectors().empty());

    QSignalSpy zeroed(&calibration, &BasicPowerCalibration::zeroingCompleted);
    keeper.performZeroing();
    ASSERT_TRUE(waitFor([&] { return zeroed.size() == 1; }, 30000));
    ASSERT_EQ(zeroed[0][0].toInt(), static_cast<int>(BasicPowerCalibration::Succeeded));
    ASSERT_TRUE(runToReady());
    ASSERT_TRUE(apply());
    EXPECT_EQ(manager()->powerCorrectors().size(), 1u);
    expectAllNear(absorbedDbm(0), setPower - 40.0, 0.1);
}

// A power sweep sets each point to its own level at one frequency: the calibration brings each point to its
// level, and its corrector follows the level (the axis the sweep's corrections are looked up on). Applied, the
// port absorbs each point's level.
TEST_F(QuickPowerCalibrationTest, PowerSweepBringsEachPointToItsLevel)
{
    ASSERT_TRUE(waitFinished(active()->stimulusKeeper()->requestSetType(IStimulus::Type::Power)));
    auto* power = qobject_cast<PowerStimulus*>(active()->stimulusKeeper()->currentStimulus());
    ASSERT_NE(power, nullptr);
    ASSERT_TRUE(waitFinished(power->controller()->requestSetPowerRange({-20.0, 0.0})));
    ASSERT_TRUE(waitFinished(power->controller()->requestSetPointCount(11)));
    ASSERT_TRUE(waitFinished(power->controller()->requestSetFrequency(1e9)));
    ASSERT_TRUE(waitFinished(active()->ratioMeasurement()->requestWaitConfigured(), 20000));
    QSignalSpy failed(&calibration, &BasicPowerCalibration::calibrationFailed);
    ASSERT_TRUE(runToReady());
    EXPECT_DOUBLE_EQ(calibration.targetPowerDbm(), -20.0) << "the first point's level";
    ASSERT_TRUE(apply());
    EXPECT_TRUE(failed.isEmpty()) << failed.value(0).value(0).toString().toStdString();
    const auto records = manager()->powerCorrectors();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].axis, CorrectionAxisType::PowerAxis);
    const QList<PowerCorrectionPoint> table = records[0].tables.value(0);
    ASSERT_EQ(table.size(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_NEAR(table[i].x, -20.0 + 2.0 * i, 1e-9) << "point " << i;
    const std::vector<double> absorbed = absorbedDbm(0);
    ASSERT_EQ(absorbed.size(), 11u);
    for (int i = 0; i < 11; ++i)
        EXPECT_NEAR(absorbed[i], -20.0 + 2.0 * i, SimAccessories::kSensorAccuracyDb) << "point " << i;
}

} // namespace
