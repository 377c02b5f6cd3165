// A module calibration that stops before its end because what it was set up for changed, on the bench as it
// ships (and a kit calibration by standards whose analyzer changes): in the quick module calibration window run by clicks, for every calibration type the window offers on
// one and two ports, and over SCPI (each line sent at once). Its module taken off the calibrated ports on the
// simulation bench page, or the analyzer changed by a remote client, while the run waits to measure, measures
// or waits to be applied: the run stops, nothing of it is applied (the channel keeps its earlier correction),
// the settings page says why, and a remote run's *OPC? answers with the reason in its error queue.
#include "acmcalibration_fixture.h"
#include "remote/socket_error_queue.h"
#include "remoteclient.h"

#include <dud/core/calibrationworkflow/basiccalibration.h>
#include <dud/core/calibrationworkflow/calibrationkeepers.h>
#include <dud/core/calibrationworkflow/portpresetmodel.h>
#include <dud/core/frame/automationcontrol.h>

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <vector>

namespace {

using namespace dud::core;
using dud::core::testing::describe;
using Single = BasicAcmSingleStepCalibrationProcess;

// How far the run has come when what it was set up for changes.
enum class Stage
{
    Waiting,  // set up, waiting for "Measure"
    Measuring,
    Measured, // ready to apply
};

const char* stageName(Stage stage)
{
    switch (stage) {
    case Stage::Waiting:
        return "waiting to measure";
    case Stage::Measuring:
        return "measuring";
    case Stage::Measured:
        return "ready to apply";
    }
    return "";
}

class AcmCalibrationStop : public dud::core::testing::AcmCalibrationWindowFixture
{
protected:
    // Whichever module the window shows first, the tests cable the one they use.
    AcmCalibrationStop() { firstModuleShown = false; }

    void TearDown() override
    {
        remote.socket.abort();
        AcmCalibrationWindowFixture::TearDown();
    }

    // The note the settings page shows of a stopped run; empty when it shows none.
    QString stopNote() const { return shown(calibration, "calibrationStopped"); }

    // What a correction in force on the active channel corrects with: its kind, its ports and its error terms
    // (summed in magnitude, each kind of term apart). The channel is put back from a saved copy after a run,
    // so its correction is compared by what it holds, not as the same object.
    struct Correction
    {
        int type = 0;
        std::vector<int> ports;
        int points = 0;
        std::array<double, 6> terms{};
        bool operator==(const Correction& other) const
        {
            if (type != other.type || ports != other.ports || points != other.points)
                return false;
            for (std::size_t k = 0; k < terms.size(); ++k)
                if (std::abs(terms[k] - other.terms[k]) > 1e-9 * std::max(1.0, std::abs(terms[k])))
                    return false;
            return true;
        }
    };
    friend void PrintTo(const Correction& c, std::ostream* out)
    {
        *out << "type " << c.type << ", " << c.ports.size() << " ports, " << c.points << " points, terms";
        for (const double term : c.terms)
            *out << ' ' << term;
    }

    std::vector<Correction> correctors() const
    {
        std::vector<Correction> found;
        Channel* channel = plugin->channelController()->activeChannel();
        auto* measurement = channel ? qobject_cast<RatioMeasurement*>(channel->measurement()) : nullptr;
        if (!measurement)
            return found;
        for (const auto& corrector : measurement->correctionManager()->activeCorrectors()) {
            Correction c;
            c.type = static_cast<int>(corrector->type());
            c.ports.assign(corrector->ports().begin(), corrector->ports().end());
            const dud::vna::ErrorTerms& terms = corrector->originalTerms();
            c.points = terms.length();
            for (const int test : c.ports) {
                for (const int active : c.ports) {
                    for (int kind = 0; kind < 6; ++kind) {
                        const auto type = static_cast<dud::vna::ErrorTerms::TermType>(kind);
                        // The port terms once, on the pair of a port with itself.
                        if ((kind < 3) != (test == active))
                            continue;
                        const dud::vna::ScanPorts pair{test, active};
                        if (!terms.hasTerm(type, pair))
                            continue;
                        for (const auto& value : terms.term(type, pair))
                            c.terms[static_cast<std::size_t>(kind)] += std::abs(value);
                    }
                }
            }
            found.push_back(std::move(c));
        }
        return found;
    }

    // Start by click; then brought to the stage by clicks on the run page.
    void startTo(Stage stage)
    {
        ASSERT_NO_FATAL_FAILURE(clickIn(calibration, QStringLiteral("startCalibration")));
        ASSERT_TRUE(waitFor([&] { return quick->process() != nullptr && shownItem(calibration, "measureButton"); }))
            << describe(settingsPage());
        ASSERT_TRUE(reaches(Single::ReadyToMeasure));
        if (stage == Stage::Waiting)
            return;
        ASSERT_NO_FATAL_FAILURE(clickIn(calibration, QStringLiteral("measureButton")));
        ASSERT_TRUE(reaches(stage == Stage::Measuring ? Single::Measuring : Single::ReadyToApply))
            << quick->process()->errorMessage().toStdString();
    }

    // The run stopped: the settings page is back with that note and Start, nothing was applied.
    void expectStopped(const QString& note, const std::vector<Correction>& before)
    {
        EXPECT_TRUE(waitFor([&] { return quick->state() == QuickCalibration::Configuration; }))
            << "the run goes on";
        EXPECT_EQ(quick->process(), nullptr);
        EXPECT_TRUE(waitFor([&] { return stopNote() == note && settingsPage() == dud::core::testing::Shown{{}, true}; }))
            << '"' << stopNote().toStdString() << "\" " << describe(settingsPage());
        EXPECT_EQ(shownItem(calibration, QStringLiteral("applyCorrection")), nullptr);
        EXPECT_TRUE(waitFor([&] { return correctors() == before; })) << "the channel's correction changed";
        EXPECT_TRUE(calibration->isVisible());
    }

    // A full two-port calibration measured and applied by clicks: the correction a stopped run must leave.
    void applyAFirstCalibration()
    {
        ASSERT_NO_FATAL_FAILURE(startTo(Stage::Measured));
        ASSERT_NO_FATAL_FAILURE(clickIn(calibration, QStringLiteral("applyCorrection")));
        ASSERT_TRUE(waitFor([&] { return !calibration->isVisible(); })) << "the window closes once applied";
        ASSERT_FALSE(correctors().empty());
        openMenu("calibrationMenuEntry", QStringLiteral("acmWizard"));
        click(item(QStringLiteral("acmWizard")));
        ASSERT_TRUE(waitFor([&] { return calibration->isVisible() && shownItem(calibration, "startCalibration"); }));
    }

    // The calibration types the window's box offers, by their texts.
    QStringList offeredTypes() const
    {
        QStringList names;
        for (const auto& entry : settings->calibrationTypesModel()->items())
            names << AvailableCalibrationTypesModel::typeName(entry.type);
        return names;
    }

    dud::core::testing::RemoteClient remote;
};

// Both modules cabled to ports 1 and 2; for every calibration type offered on one and two ports, at each
// stage of its run, the module it runs with is taken off the ports on the bench page: the run stops, the
// settings take the other module, which is cabled, and the page says which module left which ports; the
// first calibration's correction stays in force. The module is put back for the next case.
TEST_F(AcmCalibrationStop, EveryOfferedTypeStopsWhenItsModuleLeavesThePorts)
{
    ASSERT_NO_FATAL_FAILURE(attach(0, {"Port 1", "Port 2"}));
    ASSERT_NO_FATAL_FAILURE(attach(1, {"Port 1", "Port 2", "Not connected", "Not connected"}));
    ASSERT_TRUE(showsNoMessage()) << describe(settingsPage());
    ASSERT_NO_FATAL_FAILURE(applyAFirstCalibration());
    const std::vector<Correction> first = correctors();
    EXPECT_EQ(stopNote(), QString());

    int cases = 0;
    for (const int ports : {1, 2}) {
        ASSERT_NO_FATAL_FAILURE(clickIn(calibration, QStringLiteral("portCount%1").arg(ports)));
        ASSERT_TRUE(waitFor([&] { return settings->usedPortCount() == ports; }));
        const QStringList types = offeredTypes();
        ASSERT_FALSE(types.isEmpty());
        for (const QString& type : types) {
            for (const Stage stage : {Stage::Waiting, Stage::Measuring, Stage::Measured}) {
                SCOPED_TRACE(QStringLiteral("%1 port(s), %2, %3").arg(ports).arg(type, stageName(stage)).toStdString());
                ASSERT_NO_FATAL_FAILURE(chooseIn(calibration, QStringLiteral("calibrationTypeBox"), type, "displayText"));
                ASSERT_TRUE(showsNoMessage()) << describe(settingsPage());
                const int running = settings->acmDeviceView()->serialNumber() == 1001 ? 0 : 1;
                ASSERT_NO_FATAL_FAILURE(startTo(stage));
                EXPECT_EQ(stopNote(), QString()) << "a start clears the note";
                ASSERT_NO_FATAL_FAILURE(detach(running));
                const QString ports12 = ports == 1 ? QStringLiteral("1") : QStringLiteral("1, 2");
                ASSERT_NO_FATAL_FAILURE(expectStopped(
                    QStringLiteral("Calibration stopped: ACM %1 was taken off the VNA ports %2").arg(module(running), ports12),
                    first));
                EXPECT_EQ(shown(calibration, "acmDeviceBox", "displayText"), module(1 - running))
                    << "the other module, cabled, is taken";
                ASSERT_NO_FATAL_FAILURE(attach(running, running == 0 ? QStringList{"Port 1", "Port 2"}
                                                                    : QStringList{"Port 1", "Port 2", "Not connected",
                                                                                  "Not connected"}));
                ++cases;
            }
        }
    }
    EXPECT_GT(cases, 0);
}

// The analyzer changed by a remote client's line while the window's run waits to measure, and once measured:
// the run stops, the page names the new analyzer, nothing is applied.
TEST_F(AcmCalibrationStop, AnotherAnalyzerStopsTheWindowsRun)
{
    ASSERT_NO_FATAL_FAILURE(attach(0, {"Port 1", "Port 2"}));
    ASSERT_TRUE(showsNoMessage()) << describe(settingsPage());
    ASSERT_TRUE(remote.connectTo(plugin->automationControl()));
    const std::vector<Correction> before = correctors();
    ASSERT_NO_FATAL_FAILURE(startTo(Stage::Measured));
    EXPECT_EQ(remote.ask(QStringLiteral("SYST:CONN:DEMO 2,2001,1e6,6e9,-30,10,0;*OPC?"), 60000), QStringLiteral("1"));
    ASSERT_NO_FATAL_FAILURE(expectStopped(QStringLiteral("Calibration stopped: the calibrated channel was removed"), before));
    EXPECT_EQ(dud::core::testing::readErrorQueue(remote.socket), QStringList{});
}

// A remote two-port and one-port run whose module is taken off the ports on the bench page while it measures:
// its *OPC? answers and the queue holds the stop with the module and the ports; nothing is applied, and a run
// with the module cabled again completes.
TEST_F(AcmCalibrationStop, ARemoteRunWhoseModuleLeavesThePortsTellsWhy)
{
    ASSERT_NO_FATAL_FAILURE(attach(0, {"Port 1", "Port 2"}));
    ASSERT_TRUE(remote.connectTo(plugin->automationControl()));
    const std::vector<Correction> before = correctors();
    struct Case
    {
        const char* command;
        const char* ports;
    };
    for (const Case& c : {Case{"SENS:CORR:COLL:ECAL:SOLT2 1,2", "1, 2"}, Case{"SENS:CORR:COLL:ECAL:SOLT1 2", "2"}}) {
        SCOPED_TRACE(c.command);
        remote.socket.write(QByteArray(c.command) + ";*OPC?\n");
        remote.socket.flush();
        ASSERT_TRUE(reaches(Single::Measuring));
        ASSERT_NO_FATAL_FAILURE(detach(0));
        ASSERT_TRUE(waitFor([&] { return remote.socket.canReadLine(); }, 60000)) << "the run's *OPC? never answers";
        EXPECT_EQ(QString::fromUtf8(remote.socket.readLine()).trimmed(), QStringLiteral("1"));
        EXPECT_EQ(dud::core::testing::readErrorQueue(remote.socket),
                  QStringList{QStringLiteral("200, \"Required object not available;the calibration stopped: ACM %1 was "
                                             "taken off the VNA ports %2\"")
                                  .arg(module(0), QLatin1String(c.ports))});
        EXPECT_EQ(correctors(), before) << "the channel's correction changed";
        ASSERT_NO_FATAL_FAILURE(attach(0, {"Port 1", "Port 2"}));
    }
    EXPECT_EQ(remote.ask(QStringLiteral("SENS:CORR:COLL:ECAL:SOLT2 1,2;*OPC?"), 300000), QStringLiteral("1"));
    EXPECT_EQ(dud::core::testing::readErrorQueue(remote.socket), QStringList{});
    EXPECT_NE(correctors(), before);
}

// A remote run while another client connects another analyzer: the run's *OPC? answers with the stop naming
// the new analyzer.
TEST_F(AcmCalibrationStop, ARemoteRunStopsWhenAnotherClientChangesTheAnalyzer)
{
    ASSERT_NO_FATAL_FAILURE(attach(0, {"Port 1", "Port 2"}));
    ASSERT_TRUE(remote.connectTo(plugin->automationControl()));
    dud::core::testing::RemoteClient other;
    ASSERT_TRUE(other.join(plugin->automationControl()));
    const std::vector<Correction> before = correctors();
    remote.socket.write("SENS:CORR:COLL:ECAL:SOLT2 1,2;*OPC?\n");
    remote.socket.flush();
    ASSERT_TRUE(reaches(Single::Measuring));
    other.socket.write("SYST:CONN:DEMO 2,2001,1e6,6e9,-30,10,0;*OPC?\n");
    other.socket.flush();
    ASSERT_TRUE(waitFor([&] { return remote.socket.canReadLine(); }, 60000)) << "the run's *OPC? never answers";
    EXPECT_EQ(QString::fromUtf8(remote.socket.readLine()).trimmed(), QStringLiteral("1"));
    EXPECT_EQ(dud::core::testing::readErrorQueue(remote.socket),
              QStringList{QStringLiteral(
                  "200, \"Required object not available;the calibration stopped: the calibrated channel was removed\"")});
    ASSERT_TRUE(waitFor([&] { return other.socket.canReadLine(); }, 60000));
    EXPECT_EQ(QString::fromUtf8(other.socket.readLine()).trimmed(), QStringLiteral("1"));
    EXPECT_EQ(correctors(), before) << "the channel's correction changed";
}

// The kit calibration by standards on the same bench: a run started in its window by clicks, while another
// client connects another analyzer, stops too (its channel goes with the analyzer's channels), its settings
// page says why, and nothing is applied to the channel the new analyzer brings.
class KitCalibrationStop : public dud::core::testing::MainWindowFixture
{
protected:
    void SetUp() override
    {
        failOnProgramQmlWarnings = true;
        const QString error = openMainWindow(QStringLiteral("hb6382"), {}, QSize(1280, 800));
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
};

TEST_F(KitCalibrationStop, AnotherAnalyzerStopsARunByStandards)
{
    openMenu("calibrationMenuEntry", QStringLiteral("kitWizard"));
    click(item(QStringLiteral("kitWizard")));
    QQuickWindow* window = nullptr;
    ASSERT_TRUE(waitFor([&] { return (window = shownWindowWith("calibrationKeeper")) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* keeper = qobject_cast<BasicCalibrationKeeper*>(window->property("calibrationKeeper").value<QObject*>());
    ASSERT_NE(keeper, nullptr);
    ASSERT_TRUE(waitFor([&] {
        return keeper->calibration() && keeper->calibration()->errorStatus() == BasicCalibration::NoError;
    })) << (keeper->calibration() ? keeper->calibration()->errorMessage().toStdString() : std::string());
    QQuickItem* start = nullptr;
    ASSERT_TRUE(waitFor([&] {
        start = findIn(window, QStringLiteral("startCalibration"));
        return start && start->isVisible() && start->isEnabled() && dud::core::testing::standsStill(start);
    }));
    click(start);
    ASSERT_TRUE(waitFor([&] { return keeper->state() == QuickCalibration::InProgress; }));
    ASSERT_TRUE(waitFor([&] {
        QQuickItem* cancel = findIn(window, QStringLiteral("cancelCalibration"));
        return cancel && cancel->isVisible();
    }));

    dud::core::testing::RemoteClient remote;
    ASSERT_TRUE(remote.connectTo(plugin->automationControl()));
    EXPECT_EQ(remote.ask(QStringLiteral("SYST:CONN:DEMO 2,2001,1e6,6e9,-30,10,0;*OPC?"), 60000), QStringLiteral("1"));
    EXPECT_TRUE(waitFor([&] { return keeper->state() == QuickCalibration::Configuration; })) << "the run goes on";
    EXPECT_TRUE(waitFor([&] {
        QQuickItem* shownStart = findIn(window, QStringLiteral("startCalibration"));
        return shownStart && shownStart->isVisible();
    })) << "the settings page is not back";
    // The page says why.
    EXPECT_TRUE(waitFor([&] {
        QQuickItem* note = findIn(window, QStringLiteral("calibrationStopped"));
        return note && note->isVisible() &&
               note->property("text").toString() == QStringLiteral("Calibration stopped: the calibrated channel was removed");
    }));
    Channel* channel = plugin->channelController()->activeChannel();
    auto* measurement = channel ? qobject_cast<RatioMeasurement*>(channel->measurement()) : nullptr;
    ASSERT_NE(measurement, nullptr);
    EXPECT_TRUE(measurement->correctionManager()->activeCorrectors().empty());
    EXPECT_EQ(dud::core::testing::readErrorQueue(remote.socket), QStringList{});
    window->close();
}

} // namespace
