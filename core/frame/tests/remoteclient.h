// A remote-control client of the main window's SCPI server over TCP: each line sent at once, the
// answer read back.
#pragma once

#include <dud/core/frame/automationcontrol.h>

#include <QHostAddress>
#include <QString>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace dud::core::testing {

struct RemoteClient
{
    // False when the server does not open or the client cannot connect to it.
    bool connectTo(AutomationControl* automation)
    {
        automation->setSocketEnabled(false);
        if (!QTest::qWaitFor([&] { return automation->socketStatus() == AutomationControl::Disabled; }, 30000))
            return false;
        automation->setSocketPort(0);
        automation->setSocketEnabled(true);
        return join(automation);
    }
    // Another client of the server that connectTo opened: false when it cannot connect to it.
    bool join(AutomationControl* automation)
    {
        socket.connectToHost(QHostAddress::LocalHost, automation->listeningPort());
        if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 30000))
            return false;
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }
    // The answer to the line, or a text saying that none came within the limit.
    QString ask(const QString& line, int answerLimitMs = 30000)
    {
        socket.write(line.toUtf8() + '\n');
        socket.flush();
        if (!QTest::qWaitFor([&] { return socket.canReadLine(); }, answerLimitMs))
            return QStringLiteral("<no answer to %1>").arg(line);
        return QString::fromUtf8(socket.readLine()).trimmed();
    }
    // Each line sent at once, then "*OPC?" (its answer awaited within the limit) and the error queue read:
    // a success when the lines were done with the queue empty, else a failure that says what came after
    // which line.
    ::testing::AssertionResult sendAll(const std::vector<QString>& lines, int doneLimitMs = 30000)
    {
        for (const QString& line : lines) {
            socket.write(line.toUtf8() + '\n');
            socket.flush();
        }
        const QString done = ask(QStringLiteral("*OPC?"), doneLimitMs);
        const QString error = ask(QStringLiteral("SYST:ERR?"));
        if (done == QLatin1String("1") && error == QLatin1String("0, \"No error\""))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << done.toStdString() << "; " << error.toStdString() << " after "
                                             << (lines.empty() ? std::string() : lines.back().toStdString());
    }

    QTcpSocket socket;
};

} // namespace dud::core::testing
