// What the tests that start the built program share: a free port for its SCPI server, the draining
// of its output while they await its replies, and how they end it: as a system shutdown does, by
// SIGTERM. The program then saves its default state, tears down and exits with 0; under the
// sanitizers a leak or undefined behaviour on the way shows as another exit code with its report on
// the error output.
#pragma once

#include <QAbstractSocket>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <progress_deadline.h>
#include <wait_until.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace dud::core::test {

// A local port for a program's SCPI server, reserved for this test process (0 when none can be had).
// Test processes run side by side: a port that one of them found free and let go may be found free by
// another before the first program listens on it, and then both tests talk to the same program. A
// port is therefore taken only under a lock file that the process holds until it ends, in a folder
// that every test process of the machine shares; ports come from below the range the system gives
// outgoing connections, where no client's connection takes them meanwhile.
inline quint16 freePort()
{
    static const QString folder = QStringLiteral("/tmp/dud-test-ports-%1").arg(::getuid());
    int outgoingFrom = 32768;
    if (QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range")); range.open(QIODevice::ReadOnly))
        outgoingFrom = std::max(1024, QString::fromLatin1(range.readAll()).split(QRegularExpression(QStringLiteral("\\s+")),
                                                                                  Qt::SkipEmptyParts)
                                          .value(0)
                                          .toInt());
    const int first = 10000;
    const int count = outgoingFrom - first;
    if (count < 1000 || !QDir().mkpath(folder)) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return 0;
        return probe.serverPort();
    }
    const int start = static_cast<int>(QRandomGenerator::global()->bounded(count));
    for (int i = 0; i < count; ++i) {
        const auto port = static_cast<quint16>(first + (start + i) % count);
        const QByteArray lock = QFile::encodeName(QStringLiteral("%1/%2").arg(folder).arg(port));
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port; // the lock stays held (its descriptor open) until the process ends
        ::close(fd);
    }
    return 0;
}

// Connects the client to the program's server on the port as soon as it listens; false when the
// program ended first or never listened within 90 s (scaled for the build under test). Each
// refused attempt is tried again at the next turn of the event loop.
inline bool connectOnceListening(QTcpSocket& client, quint16 port, const QProcess& program)
{
    const bool connected = dud::test::waitUntil(
        [&] {
            if (program.state() != QProcess::Running)
                return true;
            if (client.state() == QAbstractSocket::UnconnectedState)
                client.connectToHost(QHostAddress::LocalHost, port);
            return client.state() == QAbstractSocket::ConnectedState;
        },
        90000);
    if (connected && client.state() == QAbstractSocket::ConnectedState)
        return true;
    client.abort();
    return false;
}

// The environment the program runs in under a test: offscreen, its home, data, configuration and runtime
// folders below the test's home (the runtime folder made, private), its SCPI server on the loopback address and,
// when one is named, the bench file.
inline QProcessEnvironment programEnvironment(const QTemporaryDir& home, const QString& benchFile = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    env.insert("DUD_SCPI_BIND_ADDRESS", "127.0.0.1");
    if (!benchFile.isEmpty())
        env.insert("DUD_SIM_CONFIG", benchFile);
    QDir().mkpath(home.filePath("run"));
    QFile::setPermissions(home.filePath("run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return env;
}

// What a program writes to its output pipe (its channels merged), taken while a test awaits its
// replies: a pipe that no one reads fills, and the program then stops in its next write and answers
// no client. The last MiB is kept for a failure's message.
class ProgramOutput
{
public:
    explicit ProgramOutput(QProcess& program) : m_program(program) {}
    ProgramOutput(const ProgramOutput&) = delete;
    ProgramOutput& operator=(const ProgramOutput&) = delete;

    // Takes what the pipe holds now, without waiting for more.
    void drain()
    {
        if (m_program.state() == QProcess::Running)
            m_program.waitForReadyRead(0);
        m_kept += m_program.readAll();
        constexpr qsizetype kept = qsizetype(1) << 20;
        if (m_kept.size() > kept)
            m_kept.remove(0, m_kept.size() - kept);
    }
    // What the program wrote and no one has taken yet.
    QByteArray take()
    {
        drain();
        return std::exchange(m_kept, QByteArray());
    }

private:
    QProcess& m_program;
    QByteArray m_kept;
};

// Sends a line to the program's server at once, as instrument clients do.
inline void sendLine(QTcpSocket& client, const std::string& line)
{
    client.write(QByteArray::fromStdString(line) + '\n');
    client.flush();
}

// The next reply line of the program (trimmed), awaited as long as the program works on it (see
// ProgressDeadline) with its output taken meanwhile: a full pipe would stop it in its next write.
// Nothing when no reply came by then or the connection closed first.
inline std::optional<std::string> awaitReply(QTcpSocket& client, const QProcess& program, ProgramOutput& output,
                                             int deadlineMs)
{
    QByteArray reply;
    dud::test::ProgressDeadline deadline(program.processId(), deadlineMs);
    while (!reply.endsWith('\n')) {
        output.drain();
        const qint64 left = deadline.nextWaitMs();
        if (left <= 0 || (client.bytesAvailable() == 0 && client.state() != QAbstractSocket::ConnectedState))
            return std::nullopt;
        if (client.bytesAvailable() == 0 && !client.waitForReadyRead(int(left)))
            continue;
        reply += client.readAll();
    }
    return reply.trimmed().toStdString();
}

// The queued errors as the error query replies them ("-200,\"Execution error;…\""), oldest first, read
// with the client's query; the queue is empty afterwards (twenty at the most).
template <typename Query>
std::vector<std::string> errorLines(Query&& query)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 20; ++i) {
        const std::string reply = query("SYST:ERR?");
        if (reply.rfind("0,", 0) == 0 || reply.rfind("+0,", 0) == 0)
            break;
        lines.push_back(reply);
    }
    return lines;
}

// Long enough for a slow machine and a sanitizer build, which also checks for leaks at exit.
inline constexpr int programEndMs = 90000;

// What a failure shows of the program's error output: its end, where the reports are.
inline std::string outputTail(const QString& output)
{
    return output.right(6000).toStdString();
}

// Sends SIGTERM and checks that the program ended in order; the error output not read before
// (all output, where the channels are merged) goes into the failure messages and is returned. A
// program that does not end is killed.
inline QString terminateInOrder(QProcess& program)
{
    program.terminate();
    const bool ended = program.waitForFinished(programEndMs);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    // A program started with merged channels has its error output in the one channel left.
    const QByteArray bytes = program.processChannelMode() == QProcess::MergedChannels
        ? program.readAll()
        : program.readAllStandardError();
    const QString output = QString::fromLocal8Bit(bytes);
    EXPECT_TRUE(ended) << "the program did not end on SIGTERM\n" << outputTail(output);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by its signal\n" << outputTail(output);
    EXPECT_EQ(program.exitCode(), 0) << outputTail(output);
    for (const char* report : {"ERROR: LeakSanitizer", "ERROR: AddressSanitizer", "runtime error:"})
        EXPECT_FALSE(output.contains(QLatin1String(report))) << outputTail(output);
    return output;
}

} // namespace dud::core::test
