// Runs the built program with the core plug-in offscreen: the SCPI server answers on a free
// port, and bad arguments end the program with their message instead of a crash.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#ifdef ZADUDO_PROGRAM

namespace {

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

class CoreProgram : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    void start(const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        env.insert("DUD_SCPI_BIND_ADDRESS", "127.0.0.1");
        QDir().mkpath(home.filePath("run"));
        QFile::setPermissions(home.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ZADUDO_PROGRAM), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished();
            }
        }
    }

    QString query(QTcpSocket& socket, const QByteArray& line)
    {
        socket.write(line + '\n');
        socket.flush();
        QByteArray reply;
        while (!reply.endsWith('\n')) {
            if (!socket.waitForReadyRead(10000))
                break;
            reply += socket.readAll();
        }
        return QString::fromUtf8(reply).trimmed();
    }

    QTemporaryDir home;
    QProcess process;
};

} // namespace

TEST_F(CoreProgram, AnswersIdentificationAndErrorQueries)
{
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    start({"--model-name", "hb6382", "--simulate", "--socket-server", "on", "--socket-port", QString::number(port)});

    QTcpSocket socket;
    bool connected = false;
    for (int attempt = 0; attempt < 300 && !connected; ++attempt) {
        ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
        socket.connectToHost(QHostAddress::LocalHost, port);
        connected = socket.waitForConnected(200);
        if (!connected) {
            socket.abort();
            QThread::msleep(100);
        }
    }
    ASSERT_TRUE(connected) << "the server never listened";

    const QString identity = query(socket, "*IDN?");
    EXPECT_TRUE(identity.startsWith("Velmorrow Instruments, hb6382, ")) << identity.toStdString();
    EXPECT_TRUE(identity.contains(", 2.1.1/")) << identity.toStdString();
    EXPECT_EQ(query(socket, "SYSTem:ERRor?"), QStringLiteral("0, \"No error\""));
    // An unknown header queues an error that the error query then reads back.
    socket.write("NOSUCH:COMMand\n");
    EXPECT_TRUE(query(socket, "SYST:ERR?").startsWith("-113"));

    // Another client sends garbage (binary noise, an unterminated block and string, then leaves);
    // the first client is still served.
    {
        QTcpSocket rogue;
        rogue.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(rogue.waitForConnected(5000));
        QByteArray noise(4096, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) & 0xff);
        rogue.write(noise);
        rogue.write("\n*IDN? \"open string\n:SYST:ERR #9123\n");
        rogue.flush();
        rogue.waitForBytesWritten(2000);
        rogue.abort();
    }
    EXPECT_TRUE(query(socket, "*IDN?").startsWith("Velmorrow Instruments, hb6382, "));
    EXPECT_EQ(process.state(), QProcess::Running);

    // The analyzer's channel takes the system correction switch.
    socket.write("SYSTem:CORRection ON\n");
    EXPECT_EQ(query(socket, "SYSTem:CORRection?"), QStringLiteral("1"));
    socket.write("SYST:CORR OFF\n");
    EXPECT_EQ(query(socket, "SYST:CORR?"), QStringLiteral("0"));
    EXPECT_EQ(query(socket, "SYSTem:ERRor?"), QStringLiteral("0, \"No error\""));
}

TEST_F(CoreProgram, ABusySocketPortFromTheCommandLineReportsTheListenFailure)
{
    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress::Any, 0));
    start({"--socket-server", "on", "--socket-port", QString::number(busy.serverPort())});
    const QString expected = QStringLiteral("Failed to start the automation server on port %1.").arg(busy.serverPort());
    QString output;
    for (int i = 0; i < 300 && !output.contains(expected) && process.state() == QProcess::Running; ++i) {
        process.waitForReadyRead(100);
        output += QString::fromLocal8Bit(process.readAllStandardError() + process.readAllStandardOutput());
    }
    EXPECT_TRUE(output.contains(expected)) << output.toStdString();
    EXPECT_EQ(process.state(), QProcess::Running) << "a busy port is reported, not fatal";
}

TEST_F(CoreProgram, BadArgumentsEndWithTheirMessage)
{
    struct Case
    {
        QStringList arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"--socket-port", "70000"}, "Invalid socket port value"},
        {{"--socket-server", "ON"}, "Invalid socket server value."},
        {{"--state", "later"}, "Invalid save session value."},
        {{"--simulate"}, "Simulation can be set only with model name."},
        {{"--serial-number", "12", "--simulate"}, "Serial number can be set only with model name."},
        {{"--model-name", "hb6382", "--serial-number", "12", "--simulate"},
         "Simulation cannot be used with serial number."},
        {{"--model-name", "nonsense"}, "Invalid model name."},
        {{"--model-name", "hb6382", "--serial-number", "x1"}, "Invalid serial number format."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        start(c.arguments);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(process.exitCode(), 0);
        const QString output = QString::fromLocal8Bit(process.readAllStandardError() + process.readAllStandardOutput());
        EXPECT_TRUE(output.contains(QLatin1String(c.message))) << output.toStdString();
    }
}

#endif
