// The simulation bench page of the settings window, used with the mouse: a demo calibration module
// attached on the ports a module of the simulated USB bus drives, and taken off again, leaves those
// ports showing the USB module's setting; a port's own setting chosen in its list at such a port stays
// under the USB module, which the port's status names.
#include "mainwindow_fixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using MainWindow = dud::core::testing::MainWindowFixture;

TEST_F(MainWindow, SimulationBenchDemoModuleTakenOffLeavesTheUsbModulesSetting)
{
    QTemporaryDir home;
    QQuickWindow* settings = nullptr;
    // The bench as it ships (its demo modules unattached), with a two-port module on the USB bus at ports 1 and 2.
    ASSERT_NO_FATAL_FAILURE(openSimulationBenchOn(R"({"usb": [{"model": "acm4815", "serial": 2468, "ports": [0, 1]}]})",
                                                  home, settings));
    const auto text = [&](const char* name, const char* property = "text") {
        return textIn(settings, QLatin1String(name), property);
    };
    const auto showsAtBothPorts = [&](const QString& kind) {
        return waitFor([&] { return text("connected0") == kind && text("connected1") == kind; });
    };
    ASSERT_TRUE(waitFor([&] { return text("usbModuleCabling0") == QStringLiteral("Port 1, Port 2"); }));
    ASSERT_TRUE(showsAtBothPorts(QStringLiteral("load")));
    // The first demo module proposes ports 1 and 2: attached there, then taken off.
    const auto clickButton = [&](const char* name) {
        QQuickItem* button = findIn(settings, QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        dud::core::testing::bringIntoView(button);
        ASSERT_TRUE(waitFor([&] { return button->isVisible() && button->isEnabled(); })) << name;
        click(button);
    };
    ASSERT_EQ(text("module0Port0", "currentText"), QStringLiteral("Port 1"));
    ASSERT_EQ(text("module0Port1", "currentText"), QStringLiteral("Port 2"));
    ASSERT_NO_FATAL_FAILURE(clickButton("attachModule0"));
    ASSERT_TRUE(showsAtBothPorts(QStringLiteral("module")));
    ASSERT_NO_FATAL_FAILURE(clickButton("detachModule0"));
    EXPECT_TRUE(showsAtBothPorts(QStringLiteral("load"))) << text("connected0").toStdString();
    // The lists show the ports' own setting, the device under test, which lies under the USB module.
    EXPECT_EQ(text("termination0", "currentText"), QStringLiteral("dut"));
    EXPECT_EQ(text("termination1", "currentText"), QStringLiteral("dut"));
    EXPECT_EQ(text("drivenBy0"), QStringLiteral("from acm4815 00002468"));
    settings->close();
}

// A choice in the list of a port the USB module is cabled to becomes the port's own setting: the list
// shows it, while the port goes on seeing the module's load, as its status says with the module's name;
// the port the module is not cabled to sees its choice at once. Each kind of the list, and a thru to the
// module's port, which the module cuts.
TEST_F(MainWindow, SimulationBenchChoiceAtAUsbModulesPortStaysUnderTheModule)
{
    QTemporaryDir home;
    QQuickWindow* settings = nullptr;
    // The bench as it ships, with a two-port module on the USB bus whose first port is cabled to port 1.
    ASSERT_NO_FATAL_FAILURE(openSimulationBenchOn(
        R"({"usb": [{"model": "acm4815", "serial": 2468, "ports": [0, -1]}]})", home, settings));
    const auto text = [&](const QString& name, const char* property = "text") {
        return textIn(settings, name, property);
    };
    // What the page shows of a port: its list, what it sees, and the accessory named beside that (empty
    // when that text is hidden).
    struct Shown
    {
        QString list;
        QString sees;
        QString from;
        bool operator==(const Shown&) const = default;
    };
    const auto shown = [&](int port) {
        QQuickItem* from = findIn(settings, QStringLiteral("drivenBy%1").arg(port));
        return Shown{text(QStringLiteral("termination%1").arg(port), "currentText"),
                     text(QStringLiteral("connected%1").arg(port)),
                     from && from->isVisible() ? from->property("text").toString() : QString()};
    };
    const auto describe = [](const Shown& s) { return (s.list + " | " + s.sees + " | " + s.from).toStdString(); };
    const QString module = QStringLiteral("from acm4815 00002468");
    ASSERT_TRUE(waitFor([&] { return text("usbModuleCabling0") == QStringLiteral("Port 1, Not connected"); }));
    ASSERT_TRUE(waitFor([&] { return shown(0) == Shown{"dut", "load", module}; })) << describe(shown(0));
    ASSERT_TRUE(waitFor([&] { return shown(1) == Shown{"dut", "dut", ""}; })) << describe(shown(1));
    struct Case
    {
        int port;
        QString kind;
        Shown first, second; // ports 1 and 2 then
    };
    const Case cases[] = {
        {0, "open", {"open", "load", module}, {"dut", "dut", ""}},
        {0, "short", {"short", "load", module}, {"dut", "dut", ""}},
        {1, "nothing", {"short", "load", module}, {"nothing", "nothing", ""}},
        // A thru cable to port 1, which the module's cable holds: port 2 sees the device under test.
        {0, "thru", {"thru", "load", module}, {"thru", "dut", ""}},
        {1, "load", {"dut", "load", module}, {"load", "load", ""}},
        {0, "nothing", {"nothing", "load", module}, {"load", "load", ""}},
        {0, "dut", {"dut", "load", module}, {"load", "load", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((QStringLiteral("port %1 ").arg(c.port + 1) + c.kind).toStdString());
        ASSERT_NO_FATAL_FAILURE(chooseOnBenchPage(settings, c.port, c.kind));
        EXPECT_TRUE(waitFor([&] { return shown(0) == c.first; })) << describe(shown(0));
        EXPECT_TRUE(waitFor([&] { return shown(1) == c.second; })) << describe(shown(1));
    }
    settings->close();
}

} // namespace

// The power sensor and the amplifier unit of the simulated USB bus are listed on the page as the bench file
// cables them: the sensor by its serial number with its port and pad, which sees the sensor and names it; a
// choice in that port's list becomes the port's own setting under the sensor, which stays on its port.
TEST_F(MainWindow, SimulationBenchListsTheUsbSensorAndAmplifier)
{
    QTemporaryDir home;
    QQuickWindow* settings = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSimulationBenchOn(
        R"({"usb": [{"model": "power_sensor", "serial": 100001, "ports": [1], "pad_loss": 6},
                    {"model": "amp38pvh", "serial": 12345}]})",
        home, settings));
    const auto text = [&](const QString& name, const char* property = "text") {
        return textIn(settings, name, property);
    };
    const auto shown = [&](int port) {
        QQuickItem* from = findIn(settings, QStringLiteral("drivenBy%1").arg(port));
        return QStringList{text(QStringLiteral("termination%1").arg(port), "currentText"),
                           text(QStringLiteral("connected%1").arg(port)),
                           from && from->isVisible() ? from->property("text").toString() : QString()};
    };
    ASSERT_TRUE(waitFor([&] { return text("usbSensor0") == QStringLiteral("100001 (USB)"); }))
        << text("usbSensor0").toStdString();
    EXPECT_EQ(text("usbSensorCabling0"), QStringLiteral("Port 2, pad 6 dB"));
    EXPECT_EQ(text("usbAmplifier0"), QStringLiteral("amp38pvh 00012345 (USB)"));
    EXPECT_EQ(findIn(settings, QStringLiteral("usbSensor1")), nullptr);
    EXPECT_EQ(findIn(settings, QStringLiteral("usbAmplifier1")), nullptr);
    const QStringList underTheSensor{"dut", "sensor", "from 100001"};
    EXPECT_EQ(shown(1), underTheSensor);
    EXPECT_EQ(shown(0), (QStringList{"dut", "dut", ""}));
    for (const QString& kind : {QStringLiteral("open"), QStringLiteral("load"), QStringLiteral("dut")}) {
        SCOPED_TRACE(kind.toStdString());
        ASSERT_NO_FATAL_FAILURE(chooseOnBenchPage(settings, 1, kind));
        const QStringList expected{kind, "sensor", "from 100001"};
        EXPECT_TRUE(waitFor([&] { return shown(1) == expected; })) << shown(1).join(" | ").toStdString();
        EXPECT_EQ(text("usbSensorCabling0"), QStringLiteral("Port 2, pad 6 dB"));
    }
    settings->close();
}
