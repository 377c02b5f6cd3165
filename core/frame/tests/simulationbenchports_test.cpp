// The simulation bench page of the settings window, used with the mouse: a demo calibration module
// attached on the ports a module of the simulated USB bus drives, and taken off again, leaves those
// ports showing the USB module's setting.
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
    ASSERT_TRUE(home.isValid());
    failOnProgramQmlWarnings = true;
    // The bench as it ships (its demo modules unattached), with a two-port module on the USB bus at ports 1 and 2.
    const QString error = openMainWindowOnBench(
        R"({"usb": [{"model": "acm4815", "serial": 2468, "ports": [0, 1]}]})", home.path(), QStringLiteral("hb6382"));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    QQuickWindow* settings = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSimulationBench(settings));
    const auto text = [&](const char* name, const char* property = "text") {
        QQuickItem* found = findIn(settings, QLatin1String(name));
        return found ? found->property(property).toString() : QString();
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
    EXPECT_EQ(text("termination0", "currentText"), QStringLiteral("load"));
    EXPECT_EQ(text("termination1", "currentText"), QStringLiteral("load"));
    settings->close();
}

} // namespace
