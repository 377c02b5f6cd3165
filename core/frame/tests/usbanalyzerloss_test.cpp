// A zuvi371 on the bench's simulated USB bus (the bench as it ships otherwise: its modules, sensors and
// noise), selected in the main window, whose host link's keep-alive goes unanswered while it is connected:
// the window's devices page and status bar stop showing it connected, a remote client reads it lost, no
// sweep is reported done after the loss, and a click on "Connect" connects it again once it answers.
#include "usbanalyzer_fixture.h"
#include "remote/socket_error_queue.h"

#include <dud/devices/simusb/faultplan.h>

#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace dud::core;
using dud::devices::VnaBase;
using dud::devices::simusb::FaultRule;

class UsbAnalyzerLoss : public dud::core::testing::UsbAnalyzerFixture
{
protected:
    void TearDown() override
    {
        remote.reset();
        UsbAnalyzerFixture::TearDown();
    }

    // The program started on the bench with the zuvi371 of serial 4321 on its bus, selected and sweeping
    // continuously; the settings window open at the analyzer's page; a remote client connected.
    void startOnTheUsbAnalyzer()
    {
        ASSERT_NO_FATAL_FAILURE(openOnTheUsbAnalyzer(QStringLiteral("zuvi371")));
        ASSERT_TRUE(waitFor([&] { return completed >= 2; }, 60000)) << "the analyzer does not sweep";

        ASSERT_NO_FATAL_FAILURE(openItsSettingsPage());
        EXPECT_EQ(findIn(settings, QStringLiteral("selectedTitle"))->property("text").toString(),
                  QStringLiteral("zuvi371, S/N 00004321"));

        quint16 port = 0;
        ASSERT_NO_FATAL_FAILURE(openTheServer(port));
        remote = std::make_unique<QTcpSocket>();
        remote->connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(waitFor([&] { return remote->state() == QAbstractSocket::ConnectedState; }));
        remote->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        EXPECT_EQ(ask("SYST:READ?"), QStringLiteral("1"));
        EXPECT_TRUE(dud::core::testing::readErrorQueue(*remote).isEmpty());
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
        ASSERT_TRUE(showsStatus(QStringLiteral("Available")));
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

    std::unique_ptr<QTcpSocket> remote;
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

    ASSERT_NO_FATAL_FAILURE(clickConnect(30000));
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
