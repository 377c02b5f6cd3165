// A zuvi371 on the bench's simulated USB bus (the bench as it ships otherwise: its modules, sensors and
// noise), selected in the main window, whose host link's keep-alive goes unanswered while it is connected:
// the window's devices page and status bar stop showing it connected, a remote client reads it lost, no
// sweep is reported done after the loss, and a click on "Connect" connects it again once it answers.
#include "mainwindow_fixture.h"
#include "remote/socket_error_queue.h"

#include <dud/core/devices/deviceselector.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/simusb/faultplan.h>
#include <dud/devices/simusb/simusbfunction.h>
#include <sdk/timescale.h>

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace dud::core;
using dud::devices::VnaBase;
using dud::devices::simusb::FaultRule;

class UsbAnalyzerLoss : public dud::core::testing::MainWindowFixture
{
protected:
    void SetUp() override
    {
        // The SDK's fixed waits (the binder's connect, the keep-alive's period and time-out) at a tenth.
        sdk::setTimeScale(0.1);
    }
    void TearDown() override
    {
        remote.reset();
        MainWindowFixture::TearDown();
        sdk::setTimeScale(1.0);
    }

    // The program started on the bench with the zuvi371 of serial 4321 on its bus, selected and sweeping
    // continuously; the settings window open at the analyzer's page; a remote client connected.
    void startOnTheUsbAnalyzer()
    {
        ASSERT_TRUE(home.isValid());
        failOnProgramQmlWarnings = true;
        const QString error =
            openMainWindowOnBench(R"({"usb": [{"model": "zuvi371", "serial": 4321}]})", home.path(),
                                  QStringLiteral("zuvi371"), {{QStringLiteral("serial-number"), QStringLiteral("4321")}});
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        DeviceSelector* selector = plugin->deviceSelector();
        ASSERT_TRUE(waitFor(
            [&] {
                vna = selector->selectedVna();
                return selector->selectionFuture().isFinished() && vna &&
                       vna->interfaceType() == dud::devices::InterfaceType::Usb &&
                       vna->connectionState() == VnaBase::Connected;
            },
            60000));
        for (const auto& plugged : plugin->deviceManager()->simulatedUsbAnalyzers())
            if (plugged.serial == 4321)
                instrument = plugged.instrument;
        ASSERT_TRUE(instrument);
        QObject::connect(plugin->triggerControl(), &TriggerControl::finished, vna,
                         [this](TriggerControl::FinishStatus status) {
                             if (status == TriggerControl::FinishStatus::Completed)
                                 ++completed;
                         });
        ASSERT_TRUE(waitFor([&] { return completed >= 2; }, 60000)) << "the analyzer does not sweep";

        // Settings → VNA Devices, as the user opens them: the selected analyzer's status reads "Connected".
        ASSERT_NO_FATAL_FAILURE(openVnaDevices(settings));
        ASSERT_TRUE(waitFor([&] { return (status = findIn(settings, QStringLiteral("selectedStatus"))) != nullptr; }));
        ASSERT_TRUE(waitFor([&] { return shownStatus() == QStringLiteral("Connected"); })) << shownStatus().toStdString();
        EXPECT_EQ(findIn(settings, QStringLiteral("selectedTitle"))->property("text").toString(),
                  QStringLiteral("zuvi371, S/N 00004321"));
        // The states the window is told from here on.
        QObject::connect(vna, &VnaBase::connectionStateChanged, &watcher,
                         [this] { states << vna->connectionState(); });

        AutomationControl* automation = plugin->automationControl();
        automation->setSocketEnabled(false);
        ASSERT_TRUE(waitFor([&] { return automation->socketStatus() == AutomationControl::Disabled; }));
        automation->setSocketPort(0);
        automation->setSocketEnabled(true);
        remote = std::make_unique<QTcpSocket>();
        remote->connectToHost(QHostAddress::LocalHost, automation->listeningPort());
        ASSERT_TRUE(waitFor([&] { return remote->state() == QAbstractSocket::ConnectedState; }));
        remote->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        EXPECT_EQ(ask("SYST:READ?"), QStringLiteral("1"));
        EXPECT_TRUE(dud::core::testing::readErrorQueue(*remote).isEmpty());
    }

    QString shownStatus() const { return status ? status->property("text").toString() : QString(); }
    // The connection state the main window's status bar shows for the selected analyzer.
    int statusBarState() const
    {
        QQuickItem* label = item(QStringLiteral("connectionStatusLabel"));
        return label ? label->property("connectionState").toInt() : -1;
    }

    // One line sent at once, its answer read.
    QString ask(const char* line)
    {
        remote->write(QByteArray(line) + '\n');
        if (!waitFor([&] { return remote->canReadLine(); }, 30000))
            return QStringLiteral("(no answer)");
        return QString::fromUtf8(remote->readLine()).trimmed();
    }

    // The loss as the user and a remote client meet it: the page's status reads "Available" and the status bar
    // shows the same state, reached through the connection's end and never connected again on its own; the
    // remote client reads the analyzer not ready and the loss in its error queue, and a trigger is refused
    // saying why.
    void expectLost()
    {
        ASSERT_TRUE(waitFor([&] { return shownStatus() == QStringLiteral("Available"); }, 30000))
            << shownStatus().toStdString();
        EXPECT_EQ(statusBarState(), int(VnaBase::Available));
        EXPECT_EQ(states, (QList<VnaBase::ConnectionState>{VnaBase::Disconnecting, VnaBase::Available}));
        EXPECT_EQ(vna->connectionState(), VnaBase::Available);
        EXPECT_EQ(ask("SYST:READ?"), QStringLiteral("0"));
        const QStringList errors = dud::core::testing::readErrorQueue(*remote);
        ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
        EXPECT_TRUE(errors.front().startsWith(QStringLiteral("-240, \"Hardware error;USB analyzer zuvi371 00004321: "
                                                             "the connection is lost")))
            << errors.front().toStdString();
        EXPECT_TRUE(errors.front().contains(QStringLiteral("The operation timed out."))) << errors.front().toStdString();
        remote->write("TRIG:SOUR BUS;:TRIG:SING\n");
        const QStringList refused = dud::core::testing::readErrorQueue(*remote);
        ASSERT_EQ(refused.size(), 1) << refused.join('\n').toStdString();
        EXPECT_TRUE(refused.front().contains(QStringLiteral("is not connected: USB analyzer zuvi371 00004321: "
                                                            "the connection is lost")))
            << refused.front().toStdString();
    }

    QTemporaryDir home;
    QPointer<VnaBase> vna;
    std::shared_ptr<dud::devices::simusb::SimUsbFunction> instrument;
    QQuickWindow* settings = nullptr;
    QPointer<QQuickItem> status;
    QList<VnaBase::ConnectionState> states;
    QObject watcher;
    std::unique_ptr<QTcpSocket> remote;
    int completed = 0;
};

// Idle (its channel waits for a bus trigger) when one keep-alive fails: the window shows the analyzer lost
// and a remote client reads it so; the user's "Connect" connects it again and a triggered sweep completes.
TEST_F(UsbAnalyzerLoss, AnIdleAnalyzerWhoseKeepAliveFailsIsShownLostAndConnectsAgain)
{
    ASSERT_NO_FATAL_FAILURE(startOnTheUsbAnalyzer());
    ASSERT_EQ(ask("TRIG:SOUR BUS;:TRIG:SING;*OPC?"), QStringLiteral("1"));
    const int before = completed;
    instrument->faults().add(
        {.target = FaultRule::Target::Control, .code = 0xF2, .direction = 1, .action = FaultRule::Action::Stall});
    ASSERT_NO_FATAL_FAILURE(expectLost());
    EXPECT_EQ(completed, before);

    QQuickItem* button = findIn(settings, QStringLiteral("selectedConnectButton"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(waitFor([&] { return button->isEnabled() && button->property("text").toString() == "Connect"; }));
    click(button);
    ASSERT_TRUE(waitFor([&] { return shownStatus() == QStringLiteral("Connected"); }, 30000))
        << shownStatus().toStdString();
    EXPECT_EQ(statusBarState(), int(VnaBase::Connected));
    EXPECT_EQ(ask("SYST:READ?"), QStringLiteral("1"));
    EXPECT_EQ(ask("TRIG:SING;*OPC?"), QStringLiteral("1"));
    EXPECT_GT(completed, before);
    EXPECT_TRUE(dud::core::testing::readErrorQueue(*remote).isEmpty());
    settings->close();
}

// Sweeping continuously when the instrument stops answering for good: the keep-alive goes unanswered and the
// window shows the analyzer lost, with no sweep reported done after the silence; a remote client reads it so.
TEST_F(UsbAnalyzerLoss, ASweepingAnalyzerThatFallsSilentIsShownLostWithNothingMeasuredAfter)
{
    ASSERT_NO_FATAL_FAILURE(startOnTheUsbAnalyzer());
    instrument->silence();
    const int before = completed;
    ASSERT_NO_FATAL_FAILURE(expectLost());
    EXPECT_LE(completed, before + 1) << "sweeps reported done after the silence";
    // A sweep already past its last reply may complete at the silence; none after the loss.
    const int atLoss = completed;
    EXPECT_EQ(ask("SYST:READ?"), QStringLiteral("0"));
    EXPECT_EQ(completed, atLoss);
    settings->close();
}

} // namespace
