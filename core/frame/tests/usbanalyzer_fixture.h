// The main window on the bench (as it ships otherwise: its modules, sensors and noise) with one USB
// analyzer of serial 4321 on its simulated bus, selected and connected, as the tests of its loss meet
// it: the instrument behind it, the sweeps it completes, the settings page that shows its status, the
// connection states it goes through, and the SCPI server opened for remote clients.
#pragma once

#include "mainwindow_fixture.h"

#include <dud/core/devices/deviceselector.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/simusb/simusbfunction.h>
#include <sdk/timescale.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace dud::core::testing {

class UsbAnalyzerFixture : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        // The SDK's fixed waits (the binder's connect, the keep-alive's period and time-out) and the USB
        // time-outs at a tenth.
        sdk::setTimeScale(0.1);
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        sdk::setTimeScale(1.0);
    }

    // The program started on the bench with the analyzer of the model and serial 4321 on its bus, selected
    // and connected; `instrument` is its end of the bus, and `completed` counts the sweeps completed from
    // here on.
    void openOnTheUsbAnalyzer(const QString& model)
    {
        ASSERT_TRUE(home.isValid());
        failOnProgramQmlWarnings = true;
        const QByteArray bench = QStringLiteral(R"({"usb": [{"model": "%1", "serial": 4321}]})").arg(model).toUtf8();
        const QString error =
            openMainWindowOnBench(bench, home.path(), model, {{QStringLiteral("serial-number"), QStringLiteral("4321")}});
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        DeviceSelector* selector = plugin->deviceSelector();
        ASSERT_TRUE(waitFor(
            [&] {
                vna = selector->selectedVna();
                return selector->selectionFuture().isFinished() && vna &&
                       vna->interfaceType() == dud::devices::InterfaceType::Usb &&
                       vna->connectionState() == dud::devices::VnaBase::Connected;
            },
            60000));
        for (const auto& plugged : plugin->deviceManager()->simulatedUsbAnalyzers())
            if (plugged.serial == 4321)
                instrument = plugged.instrument;
        ASSERT_TRUE(instrument);
        QObject::connect(plugin->triggerControl(), &TriggerControl::finished, &watcher,
                         [this](TriggerControl::FinishStatus finish) {
                             if (finish == TriggerControl::FinishStatus::Completed)
                                 ++completed;
                         });
    }

    // Settings → VNA Devices, as the user opens them: the selected analyzer's status reads "Connected";
    // `states` collects the connection states the window is told from here on.
    void openItsSettingsPage()
    {
        ASSERT_NO_FATAL_FAILURE(openVnaDevices(settings));
        ASSERT_TRUE(waitFor([&] { return (status = findIn(settings, QStringLiteral("selectedStatus"))) != nullptr; }));
        ASSERT_TRUE(waitFor([&] { return shownStatus() == QStringLiteral("Connected"); })) << shownStatus().toStdString();
        QObject::connect(vna, &dud::devices::VnaBase::connectionStateChanged, &watcher,
                         [this] { states << vna->connectionState(); });
    }

    // The SCPI server opened again on a free port, for the remote clients of a test; `port` is where it
    // listens.
    void openTheServer(quint16& port)
    {
        AutomationControl* automation = plugin->automationControl();
        automation->setSocketEnabled(false);
        ASSERT_TRUE(waitFor([&] { return automation->socketStatus() == AutomationControl::Disabled; }));
        automation->setSocketPort(0);
        automation->setSocketEnabled(true);
        port = automation->listeningPort();
    }

    // The selected analyzer's status as its settings page shows it.
    QString shownStatus() const { return status ? status->property("text").toString() : QString(); }
    // The connection state the main window's status bar shows for the selected analyzer.
    int statusBarState() const
    {
        QQuickItem* label = item(QStringLiteral("connectionStatusLabel"));
        return label ? label->property("connectionState").toInt() : -1;
    }
    // Waits until the settings page shows the status.
    ::testing::AssertionResult showsStatus(const QString& shown, int limitMs = 30000) const
    {
        if (waitFor([&] { return shownStatus() == shown; }, limitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << shownStatus().toStdString();
    }

    // The user's "Connect" on the settings page, once it offers it, connects the analyzer within the limit.
    void clickConnect(int limitMs)
    {
        QQuickItem* button = findIn(settings, QStringLiteral("selectedConnectButton"));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(waitFor([&] { return button->isEnabled() && button->property("text").toString() == "Connect"; }));
        click(button);
        ASSERT_TRUE(showsStatus(QStringLiteral("Connected"), limitMs));
    }

    QTemporaryDir home;
    QPointer<dud::devices::VnaBase> vna;
    std::shared_ptr<dud::devices::simusb::SimUsbFunction> instrument;
    QQuickWindow* settings = nullptr;
    QPointer<QQuickItem> status;
    QList<dud::devices::VnaBase::ConnectionState> states;
    QObject watcher;
    int completed = 0;
};

} // namespace dud::core::testing
