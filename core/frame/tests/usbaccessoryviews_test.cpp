// Accessories of the bench's simulated USB bus in the program's own views, used with the mouse as a user
// does: an amplifier unit is listed among the external devices with its model and serial number,
// connects and disconnects there, tells its failures in the notification center and in a remote
// client's error queue, and leaves the list when unplugged; a USB power sensor is listed with its
// identity, zeroed from its page and read by a power trace of the main window.
#include "remote/socket_error_queue.h"
#include "sidemenus_fixture.h"

#include <dud/core/channels/measureparameter.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/devicenotifiers.h>
#include <dud/core/externaldevices/externaldeviceitems.h>
#include <dud/core/externaldevices/powersensordeviceview.h>
#include <dud/core/externaldevices/powersensorscollection.h>
#include <dud/core/externaldevices/powersensorselector.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/power/basicpowercalibrationconfig.h>
#include <dud/core/power/powercalibrationkeeper.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/simusb/simlnaunit.h>
#include <dud/devices/simusb/simpowersensor.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/framekeeper/framekeeper.h>

#include <QFile>
#include <QHostAddress>
#include <QQmlComponent>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cmath>

namespace {

using namespace dud::core;

class UsbAccessoryViews : public dud::core::testing::SideMenusWindow
{
protected:
    // Starts the program with a bench whose "usb" list is `usb` and which has no sensors and modules
    // of its own: on the demo analyzer.
    void startOnBench(const QByteArray& usb)
    {
        startWithBench(R"({"noise": false, "speed": 0, "modules": [], "sensors": [], "usb": )" + usb + "}");
    }
    // Starts the program with the bench: on the demo analyzer, or with a serial number on the bus's
    // analyzer of that number.
    void startWithBench(const QByteArray& json, int serial = 0)
    {
        ASSERT_TRUE(home.isValid());
        failOnProgramQmlWarnings = true;
        QMap<QString, QString> arguments;
        if (serial > 0)
            arguments.insert(QStringLiteral("serial-number"), QString::number(serial));
        const QString error = openMainWindowOnBench(json, home.path(), QStringLiteral("hb6382"), arguments);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    template <class Function> std::shared_ptr<Function> simulated() const
    {
        for (const auto& function : plugin->deviceManager()->simulatedUsbBus()->functions()) {
            if (auto found = std::dynamic_pointer_cast<Function>(function))
                return found;
        }
        return nullptr;
    }

    void openExternalDevices()
    {
        QQmlComponent requestComponent(plugin->engine());
        requestComponent.setData("import dud.settings\nSettingsRequest { selectPage: SettingsRequest.ExternalDevices }",
                                 QUrl(QStringLiteral("qrc:/test/ExternalDevices.qml")));
        std::unique_ptr<QObject> request(requestComponent.create());
        ASSERT_NE(request, nullptr) << requestComponent.errorString().toStdString();
        dud::windows::Framekeeper::instance().show(
            QStringLiteral("settings_window"), {{QStringLiteral("request"), QVariant::fromValue(request.get())}});
        QQuickItem* page = nullptr;
        ASSERT_TRUE(waitFor([&] { return (page = item(QStringLiteral("externalDevicesPage"))) != nullptr; }));
        // Wide enough for the buttons at the rows' right ends.
        page->window()->resize(1400, 900);
    }

    // The row of the external devices whose item is of the class and has the serial number.
    QQuickItem* deviceRow(const char* className, const QString& serial) const
    {
        for (QQuickItem* title : items(QStringLiteral("deviceTitle"))) {
            for (QQuickItem* up = title; up; up = up->parentItem()) {
                auto* device = up->property("deviceItem").value<QObject*>();
                if (!device)
                    continue;
                if (device->inherits(className) && device->property("deviceSerial").toString() == serial)
                    return up;
                break;
            }
        }
        return nullptr;
    }
    static ExternalDeviceItem* deviceOf(QQuickItem* row)
    {
        return row ? qobject_cast<ExternalDeviceItem*>(row->property("deviceItem").value<QObject*>()) : nullptr;
    }
    static QString shown(QQuickItem* row, const char* name)
    {
        QList<QQuickItem*> found;
        collect(row, QLatin1String(name), found);
        return found.isEmpty() ? QString() : found.first()->property("text").toString();
    }
    // The row's Connect / Disconnect button, shown while the mouse is over the row, clicked.
    void clickRowButton(QQuickItem* row, const QString& label)
    {
        QList<QQuickItem*> found;
        collect(row, QStringLiteral("connectButton"), found);
        ASSERT_FALSE(found.isEmpty());
        QQuickItem* button = found.first();
        QQuickWindow* in = row->window();
        dud::core::testing::bringIntoView(row);
        QTest::mouseMove(in, row->mapToScene(QPointF(row->width() / 3, row->height() / 2)).toPoint());
        ASSERT_TRUE(waitFor([&] {
            return button->isVisible() && button->isEnabled() && button->property("text").toString() == label;
        })) << label.toStdString() << " shows " << button->property("text").toString().toStdString();
        click(button);
    }

    // A remote client of the program's socket server; its error queue read to "No error".
    void connectRemote()
    {
        AutomationControl* automation = plugin->automationControl();
        automation->setSocketEnabled(false);
        ASSERT_TRUE(waitFor([&] { return automation->socketStatus() == AutomationControl::Disabled; }));
        automation->setSocketPort(0);
        automation->setSocketEnabled(true);
        ASSERT_TRUE(automation->isSocketEnabled());
        remote.connectToHost(QHostAddress::LocalHost, automation->listeningPort());
        ASSERT_TRUE(waitFor([&] { return remote.state() == QAbstractSocket::ConnectedState; }));
    }
    QStringList errorQueue() { return dud::core::testing::readErrorQueue(remote); }

    QTemporaryDir home;
    QTcpSocket remote;
};

// The amplifier unit "amp38pvh" on the bench's bus: listed with its model and serial number and
// connected (new devices connect on their own); with automatic connection off it is disconnected
// and connected again from its row; a connection the unit refuses (its external-power request
// stalled) is told in the notification center and as "Hardware error" in a remote client's queue,
// and leaves it available; unplugged, its row goes. No page of another kind of device opens for it.
TEST_F(UsbAccessoryViews, AmplifierUnitIsListedConnectedAndTellsItsFailures)
{
    startOnBench(R"([{"model": "amp38pvh", "serial": 12345}])");
    connectRemote();
    ASSERT_TRUE(errorQueue().isEmpty());
    const QString serial = QStringLiteral("00012345");
    openExternalDevices();
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitFor([&] { return (row = deviceRow("dud::core::LnaDeviceItem", serial)) != nullptr; }, 20000));
    ExternalDeviceItem* unit = deviceOf(row);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->deviceModel(), QStringLiteral("amp38pvh"));
    EXPECT_EQ(unit->deviceType(), QStringLiteral("Amplifier"));
    EXPECT_EQ(shown(row, "deviceTitle"), QStringLiteral("amp38pvh #00012345"));
    ASSERT_TRUE(waitFor([&] { return shown(row, "deviceStatus") == QStringLiteral("Connected"); }))
        << shown(row, "deviceStatus").toStdString();
    notifications::NotificationCenter* center = plugin->notificationCenter();
    EXPECT_TRUE(waitFor([&] { return center->contains(ExternalDeviceNotifier::notificationId(unit)); }))
        << "the connected notice";
    keepPicture(row->window(), QStringLiteral("usb-amplifier-listed"));

    // A tap on the row opens no page: the unit has none, and never a module's.
    QVariant opened;
    QMetaObject::invokeMethod(item(QStringLiteral("externalDevicesPage")), "openDevice", Q_RETURN_ARG(QVariant, opened),
                              Q_ARG(QVariant, QVariant::fromValue<QObject*>(unit)));
    EXPECT_EQ(opened.value<QObject*>(), nullptr);

    // Automatic connection off, then disconnected from the row.
    clickNamed(QStringLiteral("autoConnectSwitch"));
    ASSERT_TRUE(waitFor([&] { return !plugin->externalDevicesController()->connectDevicesOnAdded(); }));
    clickRowButton(row, QStringLiteral("Disconnect"));
    ASSERT_TRUE(waitFor([&] { return shown(row, "deviceStatus") == QStringLiteral("Available"); }))
        << shown(row, "deviceStatus").toStdString();
    EXPECT_TRUE(errorQueue().isEmpty());

    // The unit refuses its connection: the user is told, the unit stays available.
    const auto amplifier = simulated<dud::devices::simusb::SimLnaUnit>();
    ASSERT_NE(amplifier, nullptr);
    // The connection presets the unit (external power off), as the disconnection did last.
    const auto presetBefore = amplifier->externalPower().time;
    amplifier->stallRequest(0x1B);
    const QString fault = ExternalDeviceNotifier::notificationId(unit) + QStringLiteral(":error");
    clickRowButton(row, QStringLiteral("Connect"));
    ASSERT_TRUE(waitFor([&] { return center->contains(fault); }, 20000));
    const QString message = center->notificationData(fault).value(QStringLiteral("message")).toString();
    EXPECT_TRUE(message.contains(QStringLiteral("amp38pvh")) && message.contains(serial)) << message.toStdString();
    // The error names the unit, as the notice does.
    const QStringList errors = errorQueue();
    EXPECT_TRUE(std::ranges::any_of(errors, [&](const QString& line) {
        return line.startsWith(QStringLiteral("-240, \"Hardware error;")) && line.contains(serial);
    })) << errors.join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return shown(row, "deviceStatus") == QStringLiteral("Available"); }))
        << shown(row, "deviceStatus").toStdString();
    EXPECT_EQ(amplifier->externalPower().time, presetBefore) << "the refused preset set nothing";

    // Asked again, it connects: the unit is preset (external power off).
    clickRowButton(row, QStringLiteral("Connect"));
    ASSERT_TRUE(waitFor([&] { return shown(row, "deviceStatus") == QStringLiteral("Connected"); }, 20000))
        << shown(row, "deviceStatus").toStdString();
    EXPECT_GT(amplifier->externalPower().time, presetBefore);
    EXPECT_EQ(amplifier->externalPower().value, false);

    // Unplugged: its row goes.
    plugin->deviceManager()->simulatedUsbBus()->unplug(amplifier);
    EXPECT_TRUE(waitFor([&] { return deviceRow("dud::core::LnaDeviceItem", serial) == nullptr; }, 20000));
    EXPECT_TRUE(waitFor([&] { return item(QStringLiteral("noDevicesLabel")) != nullptr; }));
}

// The power sensor of the bench's bus at analyzer port 1: listed with its model and serial number,
// its page shows them and zeroes it; chosen for a power trace of the main window, the trace's points
// are its readings (asked of it point by point), the power the analyzer's own receiver reads there.
TEST_F(UsbAccessoryViews, UsbPowerSensorIsListedZeroedAndRead)
{
    startOnBench(R"([{"model": "power_sensor", "serial": 100007, "ports": [0]}])");
    const QString serial = QStringLiteral("100007");
    const auto device = simulated<dud::devices::simusb::SimPowerSensor>();
    ASSERT_NE(device, nullptr);
    // The bench's sensor keeps no log of its commands unless asked.
    device->setRecording(true);
    openExternalDevices();
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitFor([&] { return (row = deviceRow("dud::core::PowerSensorDeviceItem", serial)) != nullptr; }, 20000));
    auto* sensor = qobject_cast<PowerSensorDeviceItem*>(deviceOf(row));
    ASSERT_NE(sensor, nullptr);
    ASSERT_TRUE(waitFor([&] { return shown(row, "deviceStatus") == QStringLiteral("Connected"); }, 20000))
        << shown(row, "deviceStatus").toStdString();
    PowerSensorDeviceView* view = sensor->sensorDeviceView();
    const QString model = view->modelName();
    ASSERT_FALSE(model.isEmpty());
    EXPECT_TRUE(shown(row, "deviceTitle").contains(model)) << shown(row, "deviceTitle").toStdString();
    EXPECT_TRUE(shown(row, "deviceTitle").endsWith(QStringLiteral("#") + serial)) << shown(row, "deviceTitle").toStdString();

    // Its page: model and serial number, and the zeroing.
    QList<QQuickItem*> titles;
    collect(row, QStringLiteral("deviceTitle"), titles);
    ASSERT_FALSE(titles.isEmpty());
    click(titles.first());
    // The page has slid in (no page stack busy) and its button can be pressed.
    ASSERT_TRUE(waitFor([&] {
        QQuickItem* button = item(QStringLiteral("zeroingButton"));
        if (!button || !button->isEnabled())
            return false;
        for (QQuickItem* up = button; up; up = up->parentItem())
            if (up->property("busy").toBool())
                return false;
        return button->window()->contentItem()->contains(
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2)));
    }));
    EXPECT_EQ(text(QStringLiteral("modelValue")), sensor->deviceModel());
    EXPECT_EQ(text(QStringLiteral("serialValue")), serial);
    ASSERT_FALSE(device->engine().zeroed());
    clickNamed(QStringLiteral("zeroingButton"));
    QObject* zeroing = item(QStringLiteral("zeroingButton"))->window()->contentItem()->findChild<QObject*>(
        QStringLiteral("zeroingController"));
    ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("zeroingText")) == QStringLiteral("Completed"); }, 20000))
        << text(QStringLiteral("zeroingText")).toStdString() << " status "
        << (zeroing ? zeroing->property("status").toInt() : -1) << " vna "
        << (zeroing ? zeroing->property("vna").value<QObject*>() != nullptr : false);
    EXPECT_TRUE(device->engine().zeroed());
    keepPicture(item(QStringLiteral("zeroingButton"))->window(), QStringLiteral("usb-power-sensor-zeroed"));
    item(QStringLiteral("zeroingButton"))->window()->close();

    // A short sweep: each point of a sensor's trace is one reading.
    Channel* channel = plugin->channelController()->activeChannel();
    auto* stimulus = qobject_cast<BaseFrequencyStimulus*>(channel->stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    stimulus->requestSetPointCount(3);
    ASSERT_TRUE(waitFor([&] { return stimulus->pointCount() == 3; }));

    // A power trace at port 1, first with the analyzer's own reading.
    openMenu("traceMenuEntry", QStringLiteral("traceMenu"));
    clickNamed(QStringLiteral("measurementLabel"));
    ASSERT_TRUE(waitFor([&] { return shownWindow(QStringLiteral("measuringTypePopup")) != nullptr; }));
    clickNamed(QStringLiteral("powerRow"));
    clickNamed(QStringLiteral("portPairButton0_0"));
    ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("measureDisplayName")) == QStringLiteral("P1"); }));
    RatioMeasurement* measurement = channel->ratioMeasurement();
    const MeasureParameter power(constants::powerType(), {0, 0});
    // The mean of the port's power over the sweep once every point is a number.
    const auto meanPower = [&]() -> double {
        const auto data = measurement->data(power);
        if (!data.get() || data->size() != 3)
            return std::nan("");
        double sum = 0.0;
        for (const auto& point : *data)
            sum += point.real();
        return sum / 3.0;
    };
    double own = std::nan("");
    ASSERT_TRUE(waitFor([&] { return std::isfinite(own = meanPower()); }));

    // The sensor chosen in the popup's list: the trace reads it.
    QQuickItem* combo = nullptr;
    ASSERT_TRUE(waitFor([&] { return (combo = item(QStringLiteral("powerSensorComboBox"))) != nullptr; }));
    int index = -1;
    ASSERT_TRUE(waitFor([&] {
        const int count = combo->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QString entry;
            QMetaObject::invokeMethod(combo, "textAt", Q_RETURN_ARG(QString, entry), Q_ARG(int, i));
            if (entry == model)
                index = i;
        }
        return index >= 0;
    }));
    combo->setProperty("currentIndex", index);
    QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, index));
    PowerSensorSelector* selector = measurement->powerSensorSelector();
    ASSERT_TRUE(waitFor([&] { return selector->selectedSensor() && selector->selectedSensor()->serialNumber() == serial; }));
    device->engine().clearCommandLog();
    double read = std::nan("");
    ASSERT_TRUE(waitFor(
        [&] {
            bool fetched = false;
            for (const std::string& command : device->engine().commandLog())
                fetched = fetched || command.starts_with("FETC");
            read = meanPower();
            return fetched && std::isfinite(read) && std::abs(own - read) < 0.5;
        },
        30000))
        << "the analyzer reads " << own << " dBm, the trace " << read << " dBm";
}

// The default bench (its two sensors attached to no port) with the USB power sensor on analyzer port 1
// added, as a user sets it up: the source-power and the receiver calibration windows, opened from the
// calibration menu with no sensor chosen, show that they use the sensor on the port, read it and
// complete, on the demo analyzer and on an analyzer of the bus.
TEST_F(UsbAccessoryViews, CalibrationWindowsUseTheSensorOnThePort)
{
    struct Case
    {
        const char* analyzer;
        int serial;
    };
    for (const Case& c : {Case{"demo analyzer", 0}, Case{"USB analyzer", 1234}}) {
        SCOPED_TRACE(c.analyzer);
        QByteArray usb = R"([{"model": "power_sensor", "serial": 100001, "ports": [0], "pad_loss": 6})";
        if (c.serial > 0)
            usb += R"(, {"model": "hb6382", "serial": )" + QByteArray::number(c.serial) + "}";
        startWithBench(R"({"usb": )" + usb + "]}", c.serial);
        DeviceSelector* selector = plugin->deviceSelector();
        const auto interface = c.serial > 0 ? dud::devices::InterfaceType::Usb : dud::devices::InterfaceType::Demo;
        ASSERT_TRUE(waitFor(
            [&] {
                dud::devices::VnaBase* vna = selector->selectedVna();
                return selector->selectionFuture().isFinished() && vna && vna->interfaceType() == interface &&
                       vna->connectionState() == dud::devices::VnaBase::Connected;
            },
            60000));
        const auto device = simulated<dud::devices::simusb::SimPowerSensor>();
        ASSERT_NE(device, nullptr);
        device->setRecording(true);
        PowerSensorsCollection* sensors = plugin->powerSensorsCollection();
        PowerSensorDeviceView* usbSensor = nullptr;
        ASSERT_TRUE(waitFor(
            [&] {
                for (int row = 0; row < sensors->size(); ++row) {
                    PowerSensorDeviceView* view = (*sensors)[row];
                    if (view->serialNumber() == QStringLiteral("100001") &&
                        view->connectionState() == PowerSensorDeviceView::ConnectionState::Connected)
                        usbSensor = view;
                }
                return usbSensor != nullptr;
            },
            20000));
        int onNoPort = 0;
        for (int row = 0; row < sensors->size(); ++row)
            onNoPort += (*sensors)[row]->terminatedPort() < 0 ? 1 : 0;
        EXPECT_GE(onNoPort, 1) << "the bench's own sensors are there too";

        // A short sweep: each point is one reading of the sensor.
        Channel* channel = plugin->channelController()->activeChannel();
        auto* stimulus = qobject_cast<BaseFrequencyStimulus*>(channel->stimulusKeeper()->currentStimulus());
        ASSERT_NE(stimulus, nullptr);
        stimulus->requestSetPointCount(5);
        ASSERT_TRUE(waitFor([&] { return stimulus->pointCount() == 5; }));
        RatioMeasurement* measurement = channel->ratioMeasurement();
        const auto sensorRead = [&] {
            for (const std::string& command : device->engine().commandLog())
                if (command.starts_with("FETC"))
                    return true;
            return false;
        };

        // The source-power calibration from the calibration menu's "Source...".
        openMenu("calibrationMenuEntry", QStringLiteral("sourcePowerCalibrationButton"));
        clickNamed(QStringLiteral("sourcePowerCalibrationButton"));
        QQuickWindow* source = nullptr;
        ASSERT_TRUE(waitFor([&] { return (source = dud::core::testing::shownWindowWith("basicPowerCalibration")) != nullptr; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(source));
        BasicPowerCalibrationConfig* config = plugin->powerCalibrationKeeper()->configuration();
        EXPECT_EQ(config->powerSensor(), nullptr) << "no sensor chosen";
        ASSERT_TRUE(waitFor([&] { return config->usedPowerSensor() == usbSensor; }))
            << (config->usedPowerSensor() ? config->usedPowerSensor()->serialNumber().toStdString() : "none");
        ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("usedPowerSensor")).endsWith(QStringLiteral("#100001")); }))
            << text(QStringLiteral("usedPowerSensor")).toStdString();
        EXPECT_EQ(item(QStringLiteral("powerSensor"))->property("displayText").toString(), QStringLiteral("Automatic"));
        EXPECT_EQ(item(QStringLiteral("configurationError")), nullptr);
        device->engine().clearCommandLog();
        clickNamed(QStringLiteral("calibrate"));
        QQuickItem* apply = nullptr;
        ASSERT_TRUE(waitFor([&] { return (apply = item(QStringLiteral("apply"))) != nullptr; }, 60000));
        EXPECT_TRUE(sensorRead()) << "the calibration read the sensor on the port";
        keepPicture(source, QStringLiteral("source-power-calibration-usb-sensor"));
        click(apply);
        PowerCorrectionManager* powers = measurement->powerCorrectionManager();
        ASSERT_TRUE(waitFor([&] { return powers->powerCorrectors().size() == 1; }));
        EXPECT_TRUE(powers->powerCorrectors().front().enabled);
        EXPECT_EQ(powers->powerCorrectors().front().sensorInfo, QStringLiteral("100001"));
        EXPECT_EQ(config->powerSensor(), nullptr) << "the choice stays the user's";
        source->close();
        ASSERT_TRUE(waitFor([&] { return !source->isVisible(); }));

        // The receiver calibration from "Receiver...": the reference receiver of port 1.
        openMenu("calibrationMenuEntry", QStringLiteral("receiverCalibrationButton"));
        clickNamed(QStringLiteral("receiverCalibrationButton"));
        QQuickWindow* receiver = nullptr;
        ASSERT_TRUE(waitFor([&] { return (receiver = dud::core::testing::shownWindowWith("receiverPowerCalibration")) != nullptr; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(receiver));
        QObject* receiverCalibration = receiver->property("receiverPowerCalibration").value<QObject*>();
        ASSERT_NE(receiverCalibration, nullptr);
        QObject* receiverConfig = receiverCalibration->property("configuration").value<QObject*>();
        ASSERT_NE(receiverConfig, nullptr);
        EXPECT_EQ(receiverConfig->property("powerSensor").value<QObject*>(), nullptr) << "no sensor chosen";
        ASSERT_TRUE(waitFor([&] { return receiverConfig->property("usedPowerSensor").value<QObject*>() == usbSensor; }));
        ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("usedPowerSensor")).endsWith(QStringLiteral("#100001")); }))
            << text(QStringLiteral("usedPowerSensor")).toStdString();
        EXPECT_EQ(item(QStringLiteral("sensorCombo"))->property("displayText").toString(), QStringLiteral("Automatic"));
        device->engine().clearCommandLog();
        clickNamed(QStringLiteral("calibrate"));
        QQuickItem* measure = nullptr;
        ASSERT_TRUE(waitFor([&] { return (measure = item(QStringLiteral("measureStep"))) != nullptr; }));
        click(measure);
        ASSERT_TRUE(waitFor([&] { return (apply = item(QStringLiteral("apply"))) && apply->isEnabled(); }, 60000));
        EXPECT_TRUE(sensorRead()) << "the reference receiver was calibrated against the sensor on the port";
        keepPicture(receiver, QStringLiteral("receiver-calibration-usb-sensor"));
        click(apply);
        ReceiverCorrectionManager* receivers = measurement->receiverCorrectionManager();
        ASSERT_TRUE(waitFor([&] { return receivers->receiverCorrectorsCount() == 1; }));
        EXPECT_TRUE(receivers->receiverCorrectors().front().enabled);
        receiver->close();
        stop();
    }
}

} // namespace
