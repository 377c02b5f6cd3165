// A remote client's error queue, read from the program's socket server as a client reads it.
#pragma once

#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>

namespace dud::core::testing {

// Asks "SYST:ERR?" until the queue answers no error; the errors read, oldest first. The limit is only
// reached when an answer never comes.
inline QStringList readErrorQueue(QTcpSocket& remote, int answerLimitMs = 30000)
{
    QStringList errors;
    for (int guard = 0; guard < 50; ++guard) {
        remote.write("SYST:ERR?\n");
        if (!QTest::qWaitFor([&] { return remote.canReadLine(); }, answerLimitMs))
            break;
        const QString line = QString::fromUtf8(remote.readLine()).trimmed();
        if (line.startsWith(QLatin1String("0,")) || line.startsWith(QLatin1String("+0,")))
            break;
        errors << line;
    }
    return errors;
}

} // namespace dud::core::testing
