// Corrections acting in the measurement pipeline of a ratio measurement on the simulated analyzer.
#include <dud/core/calibration/calibrationsetmodel.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/calibration/correctorfactory.h>
#include <dud/core/calibration/correctorio.h>
#include <dud/core/calibration/impedanceprovider.h>
#include <dud/core/channels/abscissasearch.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/core/ratio/embeddeembedmanager.h>
#include <dud/core/ratio/fixturesimulationnotifier.h>
#include <dud/core/ratio/portextensionmanager.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/ratio/zconversionmanager.h>
#include <dud/core/stimulus/frequencypoints.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/vnabase.h>

#include <sdk/stimulus.h>

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <channel_support.h>
#include <message_log.h>
#include <pipeline_support.h>

namespace {

using namespace dud;
using namespace dud::core;
using dud::test::Recorder;
using dud::test::waitFinished;
using dud::test::waitFor;
using dud::testing::RatioMeasurementTest;

// A ratio measurement on a simulated analyzer, subscribed to every S-parameter.
class CorrectedMeasurement : public ::testing::Test
{
protected:
    // An ASSERT in this helper leaves only the helper, not the test that called it. Two ports
    // select the analyzer by model name, other counts take the first one with that many ports.
    void open(int ports, bool noise = false)
    {
        manager.simBench().setSpeedFactor(0.0);
        manager.simBench().setNoiseEnabled(noise);
        const devices::DemoVnaDeviceInfo* found = nullptr;
        for (const devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
            const auto* demo = dynamic_cast<const devices::DemoVnaDeviceInfo*>(info);
            if (demo &&
                (ports == 2 ? demo->modelName() == "hb6382" : demo->constraints().portsCount() == ports)) {
                found = demo;
                break;
            }
        }
        ASSERT_NE(found, nullptr);
        portCount = ports;
        vna = manager.createVna(*found);
        vna->connectDevice();
        ASSERT_TRUE(waitFor([&] { return vna->connectionState() == devices::VnaBase::Connected; }));
        measurement = std::make_unique<RatioMeasurement>(vna->measurePlanFactory(), vna->constraints(),
                                                         QThread::currentThread(), nullptr);
        // The recorders are stored row by row, at index t * ports + a. Index 0 is therefore S11,
        // which some tests rely on.
        for (int t = 0; t < ports; ++t) {
            for (int a = 0; a < ports; ++a) {
                recorders.push_back(std::make_unique<Recorder>("S", &log));
                measurement->subscribe({constants::scattering(), {t, a}}, recorders.back().get());
            }
        }
    }

    // Members are destroyed in reverse order, so the recorders go before the measurement and must
    // be unsubscribed first. If open() stopped before it made a measurement there are no
    // recorders, and the null pointer is not touched.
    void TearDown() override
    {
        for (auto& recorder : recorders)
            measurement->unsubscribe(recorder.get());
    }

    void sweep(int points, double start, double stop)
    {
        // worstDistanceFromDut() evaluates the simulated device at these frequencies, so they must
        // always be the ones of the sweep that is set.
        frequencies = dud::test::linearPoints(points, start, stop);
        ASSERT_TRUE(dud::test::setLinearSweep(*measurement, points, start, stop));
    }

    bool runOnce()
    {
        // The spy is created before the start so that a sweep that finishes at once is still
        // counted. True means only that the sweep finished; the data are judged elsewhere.
        QSignalSpy finishedSpy(measurement.get(), &Measurement::finished);
        measurement->start(dud::not_null<devices::VnaBase*>(vna.get()), nullptr);
        return waitFor([&] { return finishedSpy.count() > 0; }, 20000);
    }

    // The largest distance of the published S-parameters from the simulated device under test.
    double worstDistanceFromDut()
    {
        // The model is asked for the device alone at each frequency, so the result is the largest
        // error over all points and all port pairs.
        const auto model = manager.simBench().signalModel(portCount);
        double worst = 0.0;
        for (std::size_t i = 0; i < frequencies.size(); ++i) {
            const auto dut = model.connectedNetwork(frequencies[i]);
            for (int t = 0; t < portCount; ++t) {
                for (int a = 0; a < portCount; ++a) {
                    const auto guard = measurement->data({constants::scattering(), {t, a}});
                    // Data of the wrong length are reported as a huge distance, which breaks every
                    // upper bound the tests set and avoids reading past the end.
                    if (guard->size() != static_cast<qsizetype>(frequencies.size()))
                        return 1e9;
                    worst = std::max(worst, std::abs((*guard)[static_cast<qsizetype>(i)] - dut(t, a)));
                }
            }
        }
        return worst;
    }

    // The order of these members matters: the measurement is destroyed before the analyzer whose
    // plan factory it was given, and the analyzer before the manager that created it.
    devices::DeviceManager manager;
    // The member shares its name with the namespace vna. Before :: the compiler looks only for
    // namespaces and types, so vna::CorrectorType still works inside the tests.
    std::unique_ptr<devices::VnaBase> vna;
    std::unique_ptr<RatioMeasurement> measurement;
    std::vector<std::unique_ptr<Recorder>> recorders;
    std::vector<double> frequencies;
    std::vector<std::string> log;
    int portCount = 0;
};

// A user corrector made by the factory from the simulation's terms, written to a file, read back
// through the correction manager and applied by the pipeline: the device under test appears.
TEST_F(CorrectedMeasurement, UserCorrectorFromAFileGivesTheDeviceUnderTest)
{
    open(2);
    sweep(101, 1e8, 6e9);
    // System correction would hide the raw errors that the first check needs to see.
    ASSERT_TRUE(waitFinished(measurement->requestEnableSystemCorrection(false)));
    ASSERT_TRUE(runOnce());
    EXPECT_GT(worstDistanceFromDut(), 0.05); // raw data

    const auto model = manager.simBench().signalModel(2);
    // The terms are computed at the same 101 points as the sweep, so nothing has to be
    // interpolated and the bound can be as tight as 1e-9.
    auto corrector = CorrectorFactory::createCorrector(
        vna::CorrectorType::FullTwoPort, std::make_unique<LinearPoints>(1e8, 6e9, 101),
        dud::test::simTwoPortTerms(model, frequencies), {0, 1});
    ASSERT_TRUE(corrector);
    QTemporaryDir dir;
    const QString path = dir.filePath("sim.scor");
    ASSERT_TRUE(CorrectorIO::write(path, *corrector, CorrectorIO::TermsType::Original));
    auto* corrections = measurement->correctionManager();
    ASSERT_TRUE(corrections->loadCorrector(path));
    // Loading returns only whether the file was accepted. The pipeline takes the corrector over as
    // part of its configuration, which has to be finished before the next sweep.
    ASSERT_TRUE(waitFinished(measurement->requestWaitConfigured()));
    EXPECT_TRUE(measurement->isUserCorrectionEnabled());
    ASSERT_TRUE(runOnce());
    EXPECT_LT(worstDistanceFromDut(), 1e-9);

    // A hostile file leaves the active correction as it was.
    QFile hostile(dir.filePath("hostile.scor"));
    ASSERT_TRUE(hostile.open(QIODevice::WriteOnly));
    // The length is passed because the text starts with a zero byte, at which a QByteArray made
    // from a plain C string would end.
    hostile.write(QByteArray("\x00\x00\x00\x01\x00\x00\x00\x01", 8) + QByteArray(64, '\xff'));
    hostile.close();
    EXPECT_FALSE(corrections->loadCorrector(hostile.fileName()));
    // The count shows that the earlier corrector is still the active one, and the sweep below that
    // it still acts.
    EXPECT_EQ(corrections->activeCorrectors().size(), 1u);
    ASSERT_TRUE(runOnce());
    EXPECT_LT(worstDistanceFromDut(), 1e-9);

    // Disabling the row brings the raw data back.
    auto* collection = corrections->correctorCollection();
    ASSERT_TRUE(collection->setData(collection->index(0), false, CorrectorCollection::EnabledRole));
    ASSERT_TRUE(waitFinished(measurement->requestWaitConfigured()));
    ASSERT_TRUE(runOnce());
    EXPECT_GT(worstDistanceFromDut(), 0.05);
}

// A corrector measured on fewer, coarser points than the sweep is adapted to it.
TEST_F(CorrectedMeasurement, CorrectorOnOtherPointsIsAdaptedToTheSweep)
{
    open(2);
    // The sweep has 201 points in steps of 1 MHz, the corrector 401 points in steps of 0.5 MHz
    // over the same range. Sweep point i thus falls on corrector point 2i.
    sweep(201, 1e9, 1.2e9);
    ASSERT_TRUE(waitFinished(measurement->requestEnableSystemCorrection(false)));
    const auto model = manager.simBench().signalModel(2);
    const auto coarse = dud::test::linearPoints(401, 1e9, 1.2e9);
    measurement->correctionManager()->appendCorrector(
        CorrectorFactory::createCorrector(vna::CorrectorType::FullTwoPort,
                                          std::make_unique<LinearPoints>(1e9, 1.2e9, 401),
                                          dud::test::simTwoPortTerms(model, coarse), {0, 1}),
        true);
    // Appending returns no future to wait for, so the configuration is awaited before the sweep
    // starts.
    ASSERT_TRUE(waitFinished(measurement->requestWaitConfigured()));
    ASSERT_TRUE(runOnce());
    // Every second coarse point is a sweep point: the interpolation is exact there and close between.
    EXPECT_LT(worstDistanceFromDut(), 1e-6);
}

// The factory terms of the simulated analyzer correct an uncalibrated channel to the device under
// test within their residual error; with system correction off the raw data are published.
TEST_F(CorrectedMeasurement, SystemCorrectionUsesTheAnalyzersFactoryTerms)
{
    for (const int ports : {2, 4}) {
        SCOPED_TRACE(ports);
        // The second pass replaces the analyzer, so the first one is taken down in order:
        // unsubscribe, destroy the recorders, then the measurement that uses the analyzer. In the
        // first pass there is nothing to do.
        TearDown();
        recorders.clear();
        measurement.reset();
        open(ports);
        sweep(51, 1e8, 6e9);
        ASSERT_TRUE(waitFinished(measurement->requestEnableSystemCorrection(true)));
        ASSERT_TRUE(waitFor([&] { return measurement->correctionManager() != nullptr; }));
        ASSERT_TRUE(runOnce());
        const double corrected = worstDistanceFromDut();
        EXPECT_LT(corrected, 0.02);
        EXPECT_GT(corrected, 1e-6); // the residue of a factory calibration, not a perfect one

        // The same channel is measured once more without the terms, which proves that the small
        // distance above came from the correction.
        ASSERT_TRUE(waitFinished(measurement->requestEnableSystemCorrection(false)));
        ASSERT_TRUE(runOnce());
        EXPECT_GT(worstDistanceFromDut(), 0.05);
    }
}

// Only S11 is subscribed: the sweep still drives every port the system corrector needs.
TEST_F(CorrectedMeasurement, SystemCorrectionOfOneParameterSweepsTheCorrectorsPorts)
{
    open(2);
    // Index 0 is S11 and stays subscribed. The others are unsubscribed before resize() destroys
    // them, and TearDown() then finds only the one that is left.
    for (std::size_t i = 1; i < recorders.size(); ++i)
        measurement->unsubscribe(recorders[i].get());
    recorders.resize(1);
    sweep(21, 1e8, 6e9);
    ASSERT_TRUE(waitFinished(measurement->requestEnableSystemCorrection(true)));
    ASSERT_TRUE(runOnce());
    // worstDistanceFromDut() reads all four parameters, but only S11 is subscribed here, so it is
    // compared on its own. Correcting S11 of a two-port also takes raw data with port 2 driven.
    const auto model = manager.simBench().signalModel(2);
    const auto s11 = measurement->data({constants::scattering(), {0, 0}});
    ASSERT_EQ(s11->size(), 21);
    for (int i = 0; i < 21; ++i)
        EXPECT_NEAR(
            std::abs((*s11)[i] - model.connectedNetwork(frequencies[static_cast<std::size_t>(i)])(0, 0)), 0.0,
            0.02);
}

// The correctors are saved in the group "correction" with the state and recalled into a new
// measurement, enabled as they were.
TEST_F(CorrectedMeasurement, CorrectorsAreSavedAndRecalledWithTheMeasurement)
{
    open(2);
    sweep(11, 1e8, 6e9);
    // The sweep is only set, not run: the frequencies are needed to compute terms for the 11
    // points of the corrector.
    const auto model = manager.simBench().signalModel(2);
    measurement->correctionManager()->appendCorrector(
        CorrectorFactory::createCorrector(vna::CorrectorType::FullTwoPort,
                                          std::make_unique<LinearPoints>(1e8, 6e9, 11),
                                          dud::test::simTwoPortTerms(model, frequencies), {0, 1}),
        true);
    QTemporaryDir temporary;
    QDir dir(temporary.path());
    QSettings settings(temporary.filePath("state.ini"), QSettings::IniFormat);
    measurement->save(settings, dir);
    // The state is split in two: the terms go to a file in the folder, numbered from 0, while the
    // switch goes to the settings, where QSettings counts array entries from 1.
    EXPECT_TRUE(QFileInfo::exists(temporary.filePath("correctors/0")));
    EXPECT_TRUE(settings.contains("correction/correctors/1/enabled"));

    RatioMeasurement other(vna->measurePlanFactory(), vna->constraints(), QThread::currentThread(), nullptr);
    other.recall(settings, dir);
    // An active corrector proves both halves at once, since the terms must have been read from the
    // folder and the enabled state from the settings.
    ASSERT_EQ(other.correctionManager()->activeCorrectors().size(), 1u);
    EXPECT_EQ(other.correctionManager()->activeCorrectors().front()->type(), vna::CorrectorType::FullTwoPort);
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    // The file is closed when the QFile goes out of scope at the return, so the caller can hand
    // the path to a reader at once.
    file.write(text);
    return file.fileName();
}

// Fixture files that cannot serve are reported and change nothing; a usable one goes straight to
// a disabled stage and through the configuration queue to an enabled one.
TEST_F(CorrectedMeasurement, FixtureFilesAreCheckedAndQueuedWhileTheyAct)
{
    open(2);
    QTemporaryDir dir;
    // Inside this test the name means the de-embedding manager and hides the fixture's device
    // manager.
    auto* manager = measurement->deembeddingManager();
    // Two frequencies with both reflections 0 and both transmissions 1: a fixture that changes
    // nothing, but a complete two-port.
    const QString usable =
        writeFile(dir, "f.s2p", "# Hz S RI R 50\n1e8 0 0 1 0 1 0 0 0\n6e9 0 0 1 0 1 0 0 0\n");
    // The cases fail for different reasons: the wrong number of ports, content that is no
    // Touchstone text, a value that is not finite, and a file that does not exist.
    const std::vector<std::pair<const char*, QString>> refused{
        {"one port", writeFile(dir, "f.s1p", "# Hz S RI R 50\n1e8 0.1 0\n")},
        {"four ports",
         writeFile(dir, "f.s4p", "# Hz S RI R 50\n1e8" + QByteArray(" 0 0").repeated(16) + "\n")},
        {"not Touchstone", writeFile(dir, "g.s2p", QByteArray(300, '\x01'))},
        {"not finite", writeFile(dir, "n.s2p", "# Hz S RI R 50\n1e8 nan 0 1 0 1 0 0 0\n")},
        {"missing", dir.filePath("absent.s2p")},
    };
    QSignalSpy rejected(manager, &EmbedDeembedManager::portDataRejected);
    for (const auto& [name, path] : refused) {
        SCOPED_TRACE(name);
        // A new log for each file keeps the messages of the earlier ones out of the count.
        test::MessageLog messages;
        const auto future = manager->requestLoadPortData(0, path);
        // Read on a worker thread: refused once it has been read.
        ASSERT_TRUE(waitFinished(future));
        // A refused file ends its future as canceled, which is how a caller tells it from one that
        // was loaded.
        EXPECT_TRUE(future.isCanceled());
        EXPECT_EQ(messages.count(QtWarningMsg, "cannot be used"), 1);
    }
    EXPECT_EQ(rejected.count(), static_cast<int>(refused.size()));
    // Port 0 has been tried with every refused file and still shows no file name.
    EXPECT_EQ(manager->data(manager->index(0), EmbedDeembedManager::UserFile).toString(), QString());
    // With an empty path the future is finished on return, so unlike the files above it needs no
    // waiting.
    EXPECT_TRUE(manager->requestLoadPortData(0, QString()).isFinished());

    // This spy tells the two ways apart: the signal comes when a change takes the configuration
    // queue and stays away when it goes straight to the disabled stage.
    QSignalSpy scheduled(manager, &EmbedDeembedManager::configurationUpdateScheduled);
    ASSERT_TRUE(waitFinished(manager->requestLoadPortData(0, usable)));
    EXPECT_EQ(scheduled.count(), 0);
    EXPECT_EQ(manager->data(manager->index(0), EmbedDeembedManager::UserFile).toString(), usable);
    EXPECT_EQ(manager->data(manager->index(0), EmbedDeembedManager::PortIndex).toInt(), 0);
    ASSERT_TRUE(waitFinished(manager->requestEnablePort(0, true))); // the stage is still off
    EXPECT_EQ(scheduled.count(), 0);
    ASSERT_TRUE(waitFinished(manager->requestEnable(true))); // a port with data: it acts
    EXPECT_EQ(scheduled.count(), 1);
    // The same call as before the stage was enabled now raises the count from 1 to 2, since the
    // port is acting.
    ASSERT_TRUE(waitFinished(manager->requestLoadPortData(0, usable)));
    EXPECT_EQ(scheduled.count(), 2);
    EXPECT_TRUE(manager->setData(manager->index(0), QVariant::fromValue(QVariantList{1, 2}),
                                 EmbedDeembedManager::Enabled));
    // The file name is only shown through this role; loading goes through requestLoadPortData.
    EXPECT_FALSE(manager->setData(manager->index(0), true, EmbedDeembedManager::UserFile));
    // This is read right after the calls, without waiting for the queue.
    EXPECT_TRUE(manager->isEnabledPort(0));
}

// Output impedances: with conversion off a change applies at once and fills the table of
// converted ports; setting a port back to its system impedance empties it again.
TEST_F(CorrectedMeasurement, ZConversionTableFollowsTheOutputImpedances)
{
    open(2);
    auto* manager = measurement->zconversionManager();
    auto* view = measurement->zconversionManagerView();
    // The spies are set before the first change, so the counts below cover the whole test.
    QSignalSpy table(manager, &ZConversionManager::portsForConversionChanged);
    QSignalSpy scheduled(manager, &ZConversionManager::configurationUpdateScheduled);
    // The stage is off, so the step runs inside the call and the result can be checked without
    // waiting.
    const auto future = manager->requestSetImpedanceReal(0, 75);
    EXPECT_TRUE(future.isFinished());
    EXPECT_EQ(manager->impedanceReal(0), 75.0);
    ASSERT_EQ(manager->portsForConversion().size(), 1u);
    EXPECT_EQ(manager->portsForConversion().at(0).current, std::complex<double>(50, 0));
    EXPECT_EQ(manager->portsForConversion().at(0).target, std::complex<double>(75, 0));
    // The change reaches the table through one signal only, that of the real part, and the table
    // changes once.
    EXPECT_EQ(table.count(), 1);
    EXPECT_EQ(scheduled.count(), 0);
    // 50 is the system impedance of the port, so the entry made by the 75 above disappears.
    EXPECT_TRUE(view->setData(view->index(0), 50.0, ZConversionManagerModelView::ImpedanceReal));
    EXPECT_FALSE(manager->hasPortsForConversion());
    // A list cannot be converted to a number. The line below fails for another reason: 1 is a
    // number, but the port index is not writable.
    EXPECT_FALSE(view->setData(view->index(0), QVariantList{1}, ZConversionManagerModelView::ImpedanceReal));
    EXPECT_FALSE(view->setData(view->index(0), 1, ZConversionManagerModelView::PortIndex));

    // With conversion on, the change goes through the queue and is announced.
    ASSERT_TRUE(waitFinished(manager->requestSetEnabled(true)));
    EXPECT_TRUE(view->isEnabled());
    const auto queued = manager->requestSetImpedance(1, {60, 10});
    ASSERT_TRUE(waitFinished(queued));
    // The first wait covers only the storing of the impedance. Its signals append the requests
    // that hand the table to the stage, and those need this second wait.
    ASSERT_TRUE(waitFinished(measurement->requestWaitConfigured()));
    // One announcement comes from storing the value, and further ones from the requests to apply
    // the table that follow the real and the imaginary signal.
    EXPECT_GE(scheduled.count(), 2);
    EXPECT_TRUE(manager->hasPortsForConversion());
    EXPECT_EQ(measurement->outputImpedanceProvider()->impedance(1), std::complex<double>(60, 10));

    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    manager->save(settings);
    EXPECT_TRUE(settings.value("enabled").toBool());
    // The ports are numbered from 1 in the settings, so port index 1 is found under 2.
    EXPECT_EQ(settings.value("output_impedances/impedances/2/impedance_image").toDouble(), 10.0);
}

// Port extension requests always pass the configuration queue; the stage's change comes back as
// the manager's signals and a change of that row's role.
TEST_F(CorrectedMeasurement, PortExtensionRequestsAreQueued)
{
    open(2);
    auto* manager = measurement->portExtensionManager();
    EXPECT_EQ(manager->rowCount(), 2);
    QSignalSpy delay(manager, &PortExtensionManager::delayChanged);
    QSignalSpy changed(manager, &QAbstractItemModel::dataChanged);
    QSignalSpy configuration(manager, &PortExtensionManager::configurationChanged);
    // True means that the request was accepted. The value itself arrives through the queue, hence
    // the waits before anything is checked.
    EXPECT_TRUE(manager->setData(manager->index(1), 1e-9, PortExtensionManager::Delay));
    ASSERT_TRUE(waitFinished(measurement->requestWaitConfigured()));
    // The configuration may be finished before the stage's signal has come back to the manager, so
    // the signal is awaited separately.
    ASSERT_TRUE(waitFor([&] { return delay.count() == 1; }));
    EXPECT_EQ(delay.at(0).at(0).toInt(), 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    // Only the role that changed is named, so views need not read the rest of the row again.
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(), QList<int>{PortExtensionManager::Delay});
    EXPECT_EQ(configuration.count(), 1);
    EXPECT_EQ(manager->delay(1), 1e-9);
    // A string is accepted for this numeric role, so the result says nothing about whether the
    // text is a number.
    EXPECT_TRUE(manager->setData(manager->index(0), "text", PortExtensionManager::Loss1Role));
    EXPECT_FALSE(manager->setData(manager->index(0), 3, PortExtensionManager::PortIndex));
}

// The model does not change an entry on a write; it passes the row and the new state to the
// handler. The entry changes only when its owner reports back, here through updateAt().
TEST(CalibrationSet, WritesNeedAHandlerAndAnEnableableRow)
{
    CalibrationSetModel model;
    CalibrationSetEntry fixed;
    fixed.enableable = false;
    CalibrationSetEntry free;
    free.enableable = true;
    model.reset({fixed, free});
    EXPECT_FALSE(model.setData(model.index(1), true, CalibrationSetModel::EnabledRole)); // no handler
    std::vector<std::pair<int, bool>> calls;
    model.setEnabledHandler([&](int row, bool enabled) {
        calls.emplace_back(row, enabled);
        return true;
    });
    // This row is not enableable, and the next write uses a role that cannot be written. Neither
    // may reach the handler, so the list of calls below holds just the third write.
    EXPECT_FALSE(model.setData(model.index(0), true, CalibrationSetModel::EnabledRole));
    EXPECT_FALSE(model.setData(model.index(1), true, CalibrationSetModel::PortsRole));
    EXPECT_TRUE(model.setData(model.index(1), true, CalibrationSetModel::EnabledRole));
    EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{1, true}}));
    EXPECT_FALSE(
        model.data(model.index(1), CalibrationSetModel::EnabledRole).toBool()); // the handler reports back
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Row 2 lies behind the last row, so the update is ignored and no change is signalled.
    model.updateAt(2, free);
    EXPECT_EQ(changed.count(), 0);
    free.ports = "1, 2";
    model.updateAt(1, free);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.data(model.index(1), CalibrationSetModel::PortsRole).toString(), "1, 2");
    EXPECT_EQ(model.roleNames().value(CalibrationSetModel::DateRole), "date");
    // The number itself is pinned: Qt::UserRole is 256, so this role is 9 above it. A role
    // inserted before it would shift the value and break this check.
    EXPECT_EQ(int(CalibrationSetModel::DateRole), 265);
}

// The measurement's calibration set follows its correction manager, and its writes and removals
// reach the correctors.
TEST_F(CorrectedMeasurement, CalibrationSetShowsTheCorrectors)
{
    open(2);
    sweep(11, 1e8, 6e9);
    const auto model = manager.simBench().signalModel(2);
    auto* corrections = measurement->correctionManager();
    auto* set = measurement->calibrationSetModel();
    // The model is fetched before any corrector exists, so the rows below show that it follows
    // later changes.
    EXPECT_EQ(set->size(), 0);
    corrections->appendCorrector(
        CorrectorFactory::createCorrector(vna::CorrectorType::FullTwoPort,
                                          std::make_unique<LinearPoints>(1e8, 6e9, 11),
                                          dud::test::simTwoPortTerms(model, frequencies), {0, 1}),
        true);
    // From here on the name means these terms and hides the fixture's open(). Their 11 values
    // match the 11 points of the corrector made from them.
    vna::ErrorTerms open(1, 11);
    open.setErTerm(0, vna::ErrorTerms::TermList(11, {1.0, 0.0}));
    corrections->appendCorrector(
        CorrectorFactory::createCorrector(vna::CorrectorType::ResponseOpen,
                                          std::make_unique<LinearPoints>(1e8, 6e9, 11), std::move(open), {0}),
        true);
    ASSERT_EQ(set->size(), 2);
    EXPECT_EQ(set->data(set->index(0), CalibrationSetModel::CalibrationTypeRole).toString(), "Full 2-Port");
    EXPECT_EQ(set->data(set->index(0), CalibrationSetModel::PortsRole).toString(), "1, 2");
    // Both correctors cover port index 0. Appending the second one as enabled has switched the
    // first one off.
    EXPECT_FALSE(set->data(set->index(0), CalibrationSetModel::EnabledRole).toBool());
    EXPECT_TRUE(set->data(set->index(1), CalibrationSetModel::EnabledRole).toBool());

    // The exclusion works in the other direction too: enabling the two-port row takes the response
    // row out of force, which leaves one active corrector.
    EXPECT_TRUE(set->setData(set->index(0), true, CalibrationSetModel::EnabledRole));
    EXPECT_TRUE(set->data(set->index(0), CalibrationSetModel::EnabledRole).toBool());
    EXPECT_FALSE(set->data(set->index(1), CalibrationSetModel::EnabledRole).toBool());
    EXPECT_EQ(corrections->activeCorrectors().size(), 1u);

    measurement->removeCalibrationEntry(0);
    // There is no row 5, so nothing is removed and the size below is still 1.
    measurement->removeCalibrationEntry(5);
    ASSERT_EQ(set->size(), 1);
    EXPECT_EQ(set->data(set->index(0), CalibrationSetModel::CalibrationTypeRole).toString(), "Response Open");
}

// Power and receiver correctors stand in the calibration set after the calibrations: switched,
// saved and removed through their rows; a change of the corrections in force is told to the
// subscribers once.
TEST_F(CorrectedMeasurement, CalibrationSetListsPowerAndReceiverCorrectors)
{
    using Complex = std::complex<double>;
    open(2);
    sweep(11, 1e8, 6e9);
    auto* set = measurement->calibrationSetModel();
    auto* powers = measurement->powerCorrectionManager();
    auto* receivers = measurement->receiverCorrectionManager();
    // One subscriber is enough to count the announcements; its counter grows with each change of
    // the configuration.
    Recorder* subscriber = recorders.front().get();
    // The announcements told so far, once `expected` have come: an announcement may reach the
    // subscribers through the event loop, and a second one for the same change would come in the
    // same turn.
    const auto announcements = [&](int expected) {
        // The result of the wait is not used: if too few announcements come, the returned count is
        // too small and the comparison fails.
        waitFor([&] { return subscriber->configurationChanges >= expected; });
        QCoreApplication::processEvents();
        return subscriber->configurationChanges;
    };
    // Announcements still pending from the set-up are delivered first, so that they do not count
    // as part of the first change.
    QCoreApplication::processEvents();
    const int before = subscriber->configurationChanges;

    vna::ErrorTerms openTerms(1, 11);
    openTerms.setErTerm(0, vna::ErrorTerms::TermList(11, {1.0, 0.0}));
    measurement->correctionManager()->appendCorrector(
        CorrectorFactory::createCorrector(vna::CorrectorType::ResponseOpen,
                                          std::make_unique<LinearPoints>(1e8, 6e9, 11), std::move(openTerms),
                                          {0}),
        true);
    EXPECT_EQ(announcements(before + 1), before + 1);
    // The corrector is added switched off, so it changes nothing in force and must not be
    // announced. Its ports are given as 1, 0 and appear in the row in ascending order as "1, 2".
    const QUuid power =
        powers->appendPowerCorrector({{1, {{1e8, 1.0}, {6e9, 2.0}}}, {0, {{1e8, 1.0}, {6e9, 2.0}}}},
                                     CorrectionAxisType::FrequencyAxis, "hb6382", "sensor", false);
    ASSERT_FALSE(power.isNull());
    // Factors of 1 at both ends of the sweep are enough, as the test looks at the rows and the
    // announcements, not at corrected data.
    const ReceiverCorrectionTable unity{{1e8, 6e9}, {Complex(1, 0), Complex(1, 0)}};
    // The first map holds the reference receivers, the second the test receivers. Port index 0 in
    // the first and 1 in the second gives the row text "R: 1 / T: 2".
    const QUuid receiver = receivers->appendReceiverCorrectorRecord(
        {{0, unity}}, {{1, unity}}, CorrectionAxisType::FrequencyAxis, "", "", "both", false);
    const QUuid testOnly = receivers->appendReceiverCorrectorRecord(
        {}, {{0, unity}}, CorrectionAxisType::FrequencyAxis, "", "", "test", false);
    ASSERT_FALSE(receiver.isNull());
    ASSERT_FALSE(testOnly.isNull());
    receivers->setReceiverCorrectorEnabled(receiver, true);
    // Three correctors were added switched off and one of them was enabled since the last check,
    // yet only the enabling counts.
    EXPECT_EQ(announcements(before + 2), before + 2);

    struct Row
    {
        int type;
        const char* name;
        const char* ports;
        bool enabled;
    };
    const Row rows[] = {{calibrationset::SParameter, "Response Open", "1", true},
                        {calibrationset::Power, "Power", "1, 2", false},
                        {calibrationset::Receiver, "Receiver", "R: 1 / T: 2", true},
                        {calibrationset::Receiver, "Receiver", "T: 1", false}};
    // The equal size also keeps the loop below from reading past the end of the expected rows.
    ASSERT_EQ(set->size(), static_cast<int>(std::size(rows)));
    for (int row = 0; row < set->size(); ++row) {
        SCOPED_TRACE(row);
        const QModelIndex index = set->index(row);
        const Row& expected = rows[row];
        EXPECT_EQ(set->data(index, CalibrationSetModel::EntryTypeRole).toInt(), expected.type);
        EXPECT_EQ(set->data(index, CalibrationSetModel::CalibrationTypeRole).toString(), expected.name);
        EXPECT_EQ(set->data(index, CalibrationSetModel::PortsRole).toString(), expected.ports);
        EXPECT_EQ(set->data(index, CalibrationSetModel::EnabledRole).toBool(), expected.enabled);
        EXPECT_TRUE(set->data(index, CalibrationSetModel::EnableableRole).toBool());
    }
    // The rows carry the ids of their correctors, which ties a row to its manager even when two
    // rows show the same text.
    EXPECT_EQ(set->data(set->index(1), CalibrationSetModel::PowerCorrectorIdRole).toUuid(), power);
    EXPECT_EQ(set->data(set->index(2), CalibrationSetModel::ReceiverCorrectorIdRole).toUuid(), receiver);

    // Switching a row changes its corrector; the rows keep their places.
    QSignalSpy resets(set, &QAbstractItemModel::modelReset);
    EXPECT_TRUE(set->setData(set->index(1), true, CalibrationSetModel::EnabledRole));
    EXPECT_TRUE(powers->powerCorrectorById(power)->enabled);
    EXPECT_TRUE(set->data(set->index(1), CalibrationSetModel::EnabledRole).toBool());
    // The model has already shown the new state above, without a turn of the event loop; only the
    // announcement may need one.
    EXPECT_EQ(announcements(before + 3), before + 3);
    EXPECT_TRUE(set->setData(set->index(2), false, CalibrationSetModel::EnabledRole));
    EXPECT_FALSE(receivers->isReceiverCorrectorEnabled(receiver));
    EXPECT_FALSE(set->data(set->index(2), CalibrationSetModel::EnabledRole).toBool());
    EXPECT_EQ(announcements(before + 4), before + 4);
    EXPECT_EQ(resets.count(), 0);

    // Saving: each row kind writes only its own kind.
    QTemporaryDir dir;
    const auto saved = [&](auto save, int row) {
        const QString path = dir.filePath(QStringLiteral("row%1").arg(row));
        // Without this a file from an earlier call would count. Row 1 is saved as a power
        // corrector first, and the later receiver call for the same row must leave no file.
        QFile::remove(path);
        (measurement.get()->*save)(path, row);
        return QFile::exists(path);
    };
    EXPECT_TRUE(saved(&RatioMeasurement::savePowerCorrector, 1));
    // Row 0 is a calibration, row 2 a receiver corrector and row 4 lies behind the last row. None
    // of them may produce a power file.
    EXPECT_FALSE(saved(&RatioMeasurement::savePowerCorrector, 0));
    EXPECT_FALSE(saved(&RatioMeasurement::savePowerCorrector, 2));
    EXPECT_FALSE(saved(&RatioMeasurement::savePowerCorrector, 4));
    EXPECT_TRUE(saved(&RatioMeasurement::saveReceiverCorrector, 3));
    EXPECT_FALSE(saved(&RatioMeasurement::saveReceiverCorrector, 1));
    EXPECT_FALSE(saved(&RatioMeasurement::saveReceiverCorrector, -1));

    // Removing a row removes its corrector.
    measurement->removeCalibrationEntry(3);
    EXPECT_EQ(receivers->findById(testOnly), nullptr);
    // Row 3 was removed first, so the power corrector is still at row 1.
    measurement->removeCalibrationEntry(1);
    EXPECT_FALSE(powers->powerCorrectorById(power).has_value());
    // Only one announcement for two removals: the receiver corrector of row 3 was switched off,
    // while the power corrector had been enabled through its row.
    EXPECT_EQ(announcements(before + 5), before + 5);
    ASSERT_EQ(set->size(), 2);
    // The remaining receiver corrector has moved up from row 2 to row 1.
    EXPECT_EQ(set->data(set->index(1), CalibrationSetModel::ReceiverCorrectorIdRole).toUuid(), receiver);
}

// Rejections of the fixture stages become one persistent notification per channel and stage.
TEST_F(CorrectedMeasurement, FixtureRejectionsAreNotifiedOncePerChannelAndStage)
{
    open(2);
    notifications::NotificationCenter center;
    FixtureSimulationNotifier notifier(&center, nullptr);
    QObject first, second;
    // The position counts from 0 and is asked for through the callback, so the message below names
    // channel 2. The variable is captured by reference and has to live as long as the notifier may
    // ask.
    int secondPosition = 1;
    notifier.attachChannel(&second, measurement.get(), [&] { return secondPosition; });
    auto* deembedding = measurement->deembeddingManager();
    // The manager's signal is emitted by hand, so no failing sweep is needed. Reporting the same
    // rejection twice must leave one notification.
    emit deembedding->sweepRejectionChanged(true);
    emit deembedding->sweepRejectionChanged(true);
    EXPECT_EQ(center.count(), 1);
    // The id is made from the channel object and the stage, so a repeated rejection meets the
    // notification that is already there.
    const QString id = FixtureSimulationNotifier::notificationId(&second, vna::embedding::Deembedding);
    ASSERT_TRUE(center.contains(id));
    EXPECT_EQ(center.notificationData(id).value("message").toString(),
              "De-embedding in channel 2: computation error. The affected data was cleared");
    // Another stage of the same channel has an id of its own and adds a second notification.
    emit measurement->embeddingManager()->sweepRejectionChanged(true);
    EXPECT_EQ(center.count(), 2);
    notifier.reconcile(&first, vna::embedding::Embedding, false); // nothing to withdraw
    EXPECT_EQ(center.count(), 2);
    emit deembedding->sweepRejectionChanged(false);
    EXPECT_FALSE(center.contains(id));
    // The embedding rejection was never taken back, so its notification is still there. Detaching
    // the channel withdraws it.
    notifier.detachChannel(&second, measurement.get());
    EXPECT_EQ(center.count(), 0);
    // After detaching, the notifier no longer listens to this measurement, and the signal has no
    // effect.
    emit deembedding->sweepRejectionChanged(true);
    EXPECT_EQ(center.count(), 0);
}

} // namespace
