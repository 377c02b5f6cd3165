// The automation control: port, switch, status and the listen failure's origin.
#include <dud/core/frame/automationcontrol.h>

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <wait_until.h>

using dud::core::AutomationControl;

using dud::test::waitUntil;

// Drives the automation control with real sockets and checks its port, switch, status and signals.
// Switching on takes effect within the call, so its outcome is checked at once, while switching
// off finishes later and the tests wait for the Disabled status or for the future from closeAll.
// Port and switch also travel through a settings file, where a recall can start the server by
// itself.
TEST(AutomationControl, StartsDisabledOnTheDefaultPort)
{
    AutomationControl control;
    EXPECT_EQ(control.socketPort(), 5025);
    EXPECT_FALSE(control.isSocketEnabled());
    EXPECT_EQ(control.socketStatus(), AutomationControl::Disabled);
}

TEST(AutomationControl, PortChangesOnlyWhileOffAndResetsToDefault)
{
    AutomationControl control;
    QSignalSpy portChanged(&control, &AutomationControl::socketPortChanged);
    // Port 0 leaves the choice of a free port to the system. It differs from the default 5025, so
    // this first call is announced and the repeat is not.
    control.setSocketPort(0);
    EXPECT_EQ(portChanged.count(), 1);
    control.setSocketPort(0);
    EXPECT_EQ(portChanged.count(), 1) << "an unchanged port is not announced";

    control.setSocketEnabled(true);
    ASSERT_TRUE(control.isSocketEnabled());
    EXPECT_EQ(control.socketStatus(), AutomationControl::Enabled);
    control.setSocketPort(1234);
    EXPECT_EQ(control.socketPort(), 0) << "ignored while listening";

    control.setSocketEnabled(false);
    // Closing does not end within the call, so the port is reset only after the status reads
    // Disabled.
    waitUntil([&] { return control.socketStatus() == AutomationControl::Disabled; });
    EXPECT_EQ(control.socketStatus(), AutomationControl::Disabled);
    control.useDefaultSocketPort();
    EXPECT_EQ(control.socketPort(), 5025);
}

TEST(AutomationControl, ABusyPortReportsItsOrigin)
{
    QTcpServer busy;
    // Takes a port chosen by the system on all interfaces, so the control is sure to find it
    // occupied.
    ASSERT_TRUE(busy.listen(QHostAddress::Any, 0));
    AutomationControl control;
    control.setSocketPort(busy.serverPort());
    QSignalSpy failed(&control, &AutomationControl::listenFailed);

    // Has to come before the enable it describes, as the mark is used up by that one attempt.
    control.markNextEnableFromStartup();
    control.setSocketEnabled(true);
    // Read without waiting, so the failure must be signalled before setSocketEnabled returns.
    ASSERT_EQ(failed.count(), 1);
    // The signal carries the message as argument 0, which must name the port, and the origin as
    // argument 1.
    EXPECT_EQ(failed.at(0).at(1).value<AutomationControl::ListenFailOrigin>(), AutomationControl::Startup);
    EXPECT_TRUE(failed.at(0).at(0).toString().contains(QString::number(busy.serverPort())));
    EXPECT_FALSE(control.isSocketEnabled());

    control.setSocketEnabled(true);
    ASSERT_EQ(failed.count(), 2);
    EXPECT_EQ(failed.at(1).at(1).value<AutomationControl::ListenFailOrigin>(), AutomationControl::User)
        << "the start-up mark holds for one enable only";
    EXPECT_FALSE(control.isPortAvailable(busy.serverPort()));
}

TEST(AutomationControl, SavesAndRecallsPortAndSwitch)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    {
        AutomationControl control;
        control.setSocketPort(6000);
        control.save(settings);
    }
    EXPECT_EQ(settings.value("socket_port").toInt(), 6000);
    EXPECT_FALSE(settings.value("socket_enabled").toBool());

    settings.setValue("socket_port", "not a port");
    AutomationControl recalled;
    // Moves the port off its default first. Without this, 5025 after the recall could simply be
    // the untouched starting value.
    recalled.setSocketPort(7000);
    // The file still holds the switch as off from the save above, so this recall does not start a
    // server.
    recalled.recall(settings);
    EXPECT_EQ(recalled.socketPort(), 5025) << "an unreadable port reads as the default";
}

TEST(AutomationControl, CloseAllStopsTheServer)
{
    AutomationControl control;
    control.setSocketPort(0);
    control.setSocketEnabled(true);
    ASSERT_TRUE(control.isSocketEnabled());
    QFuture<void> closed = control.closeAll();
    waitUntil([&] { return closed.isFinished(); });
    EXPECT_TRUE(closed.isFinished());
    EXPECT_FALSE(control.isSocketEnabled());
}

TEST(AutomationControl, StatusPassesThroughWaitingForCloseAndTheListeningPortIsTaken)
{
    AutomationControl control;
    control.setSocketPort(0);
    control.setSocketEnabled(true);
    ASSERT_TRUE(control.isSocketEnabled());
    // The configured port is 0 here, so the number really in use has to come from listeningPort.
    EXPECT_FALSE(control.isPortAvailable(control.listeningPort())) << "this server holds its port";

    // The spies are attached after the server has started, so they count only the changes made by
    // closing.
    QSignalSpy status(&control, &AutomationControl::socketStatusChanged);
    QSignalSpy enabled(&control, &AutomationControl::isSocketEnabledChanged);
    QList<AutomationControl::ConnectionStatus> seen;
    QObject::connect(&control, &AutomationControl::socketStatusChanged,
                     [&] { seen << control.socketStatus(); });
    control.setSocketEnabled(false);
    // Follows the disable directly, with no wait between them, so it arrives before the close has
    // completed. It must neither restart the server nor be remembered for later.
    control.setSocketEnabled(true);
    waitUntil([&] { return control.socketStatus() == AutomationControl::Disabled; });
    EXPECT_EQ(control.socketStatus(), AutomationControl::Disabled) << "an enable while closing is ignored";
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), AutomationControl::Disabled);
    // Equal counts mean that the switch and the status are announced the same number of times
    // during the close.
    EXPECT_EQ(enabled.count(), status.count());
}

TEST(AutomationControl, ARecalledSwitchOnABusyPortFailsWithTheStartupOrigin)
{
    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress::Any, 0));
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    settings.setValue("socket_port", busy.serverPort());
    settings.setValue("socket_enabled", true);

    AutomationControl control;
    QSignalSpy failed(&control, &AutomationControl::listenFailed);
    // No start-up mark is set in this test, so the recall itself must give the failure the Startup
    // origin.
    control.recall(settings);
    EXPECT_EQ(control.socketPort(), busy.serverPort());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(1).value<AutomationControl::ListenFailOrigin>(), AutomationControl::Startup);
    EXPECT_FALSE(control.isSocketEnabled());

    // A free port recalled as on starts the server, and a save writes both back.
    busy.close();
    // The failed attempt left the settings object as it was, with the switch on, so the same state
    // can be recalled again once the port is free.
    control.recall(settings);
    EXPECT_TRUE(control.isSocketEnabled());
    // A separate file, so the values read back can only come from save and not from the setValue
    // calls above.
    QSettings saved(dir.filePath("saved.ini"), QSettings::IniFormat);
    control.save(saved);
    EXPECT_EQ(saved.value("socket_port").toInt(), control.socketPort());
    EXPECT_TRUE(saved.value("socket_enabled").toBool());
}

TEST(AutomationControl, TheCommandLinePortHoldsAgainstARecalledState)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 wanted = probe.serverPort();
    // The probe only finds a free port number. It has to let go of it before the control can
    // listen there.
    probe.close();
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    // The stored port must be valid but different from the wanted one. A wanted 5025 stores 5026,
    // while 65535 steps down to 65534 because 65536 is not a port.
    settings.setValue("socket_port", wanted == 65535 ? 65534 : wanted + 1);
    settings.setValue("socket_enabled", true);

    AutomationControl control;
    // Set before the recall, so the stored port meets a command-line port that is already in
    // place. The stored switch still applies and starts the server on the wanted port.
    control.setCommandLinePort(wanted);
    control.recall(settings);
    EXPECT_EQ(control.socketPort(), wanted);
    EXPECT_TRUE(control.isSocketEnabled());
    EXPECT_EQ(control.listeningPort(), wanted);
    // Waits for the close to finish while the control still exists, since it is destroyed at the
    // end of the test.
    QFuture<void> closed = control.closeAll();
    waitUntil([&] { return closed.isFinished(); });
}
