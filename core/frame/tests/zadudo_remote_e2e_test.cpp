// The built program on the simulated two-port analyzer, driven over its SCPI socket as a test
// program drives it: a full two-port calibration, source-power calibrations with the bench's sensors and
// its USB power sensor on the demo analyzer and on a USB one, a manual SOLT on a USB analyzer, a
// source-power calibration without a sensor at the port, time domain on and off under markers and limit lines, numbers the settings refuse,
// bus-triggered sweeps and trigger source changes that must never leave a client waiting, fewer
// channels, simulated analyzers that cannot exist, and a trace's tests and marker math that come
// back with a stored state and with the default state saved at exit, states stored while a recall or
// preset runs. Every reply is awaited with a deadline.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <dud/core/channelset/sweepbudget.h>

#include <gtest/gtest.h>

#include <JlCompress.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include "programend.h"

#include <folder_snapshot.h>
#include <progress_deadline.h>
#include <small_disk.h>
#include <state_archive.h>
#include <test_env.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef ZADUDO_PROGRAM

namespace {

// How long the program may leave a reply owed without doing any work before the reply counts as
// never coming: a guard against a client left waiting. While the program works (the largest sweeps
// the memory total allows take their time to be set up on a machine busy with other work) the wait
// goes on, up to a generous limit (see ProgressDeadline).
constexpr int replyDeadlineMs = 60000;

// The tests and marker math trace 1 is given before its state is kept: limit lines with the limit
// test on, a ripple band, a peak test, statistics and bandwidth search.
const char* const traceTestsAndMarkerMath[] = {
    "SENS:SWE:POIN 21;:SENS:FREQ:STAR 1e8;STOP 3e9",
    "CALC1:PAR1:DEF S21;:TRIG:SOUR BUS;:INIT:CONT ON",
    "CALC1:LIM:DATA 2,1,1e8,3e9,40,40,2,1e8,2e9,-90,-80",
    "CALC1:LIM ON;:CALC1:LIM:DISP ON",
    "CALC1:RLIM:DATA 1,1,2e8,2e9,12.5;:CALC1:RLIM ON",
    "CALC1:PLIM:DATA 1,1,5e8,2e8,-3,-10,2e8,8e8;:CALC1:PLIM ON",
    "CALC1:MST ON;:CALC1:MST:DOM ON",
    "CALC1:MARK1 ON;:CALC1:MARK1:X 1e9;:CALC1:MARK:BWID ON;:CALC1:MARK1:BWID:THR -6",
};
// What must answer the same once the state came back.
const char* const traceTestsAndMarkerMathQueries[] = {
    "CALC1:LIM?",  "CALC1:LIM:DATA?",  "CALC1:LIM:DISP?", "CALC1:RLIM?",         "CALC1:RLIM:DATA?",
    "CALC1:PLIM?", "CALC1:PLIM:DATA?", "CALC1:MST?",      "CALC1:MST:DOM?",      "CALC1:MARK1:X?",
    "CALC1:MARK:BWID?", "CALC1:MARK1:BWID:THR?",
};

// A file's bytes; "(none)" when it cannot be read.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

class RemoteProgram : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "The program said:\n" << takeProgramOutput().toStdString() << '\n';
        if (process.state() != QProcess::NotRunning)
            dud::core::test::terminateInOrder(process);
        if (!outputFile.isEmpty()) {
            // What the program wrote into its output file, looked at as terminateInOrder looks at
            // the pipe's.
            const QString output = QString::fromLocal8Bit(contentsOf(outputFile));
            for (const char* report :
                 {"ERROR: LeakSanitizer", "ERROR: AddressSanitizer", "runtime error:", "fatal signal"})
                EXPECT_FALSE(output.contains(QLatin1String(report))) << dud::core::test::outputTail(output);
            if (HasFailure())
                std::cerr << "The program said:\n" << dud::core::test::outputTail(output) << '\n';
        }
    }

    // Starts the program on the simulated two-port analyzer (on the bench document given: by
    // default the fast, noise-free simulation) and connects `socket` once the analyzer is ready
    // and preset.
    void startProgram(const QByteArray& benchDocument = R"({"noise": false, "speed": 0})", bool preset = true,
                      const QStringList& analyzer = {"--model-name", "hb6382", "--simulate"})
    {
        ASSERT_NO_FATAL_FAILURE(launchProgram(benchDocument, analyzer));
        dud::test::waitUntil([&] { return process.state() != QProcess::Running || query("SYST:READ?") == "1"; }, 60000);
        ASSERT_EQ(query("SYST:READ?"), "1");
        if (preset)
            send("*RST");
        ASSERT_EQ(query("*OPC?"), "1");
        ASSERT_EQ(errors(), std::vector<int>{});
    }

    // Starts the program and connects `socket` as soon as its server listens, whatever its analyzer does.
    void launchProgram(const QByteArray& benchDocument, const QStringList& analyzer)
    {
        const QString bench = home.filePath("bench.json");
        {
            QFile file(bench);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(benchDocument);
        }
        port = dud::core::test::freePort();
        ASSERT_NE(port, 0);
        QProcessEnvironment environment = dud::core::test::programEnvironment(home, bench);
        if (!temporaryFolder.isEmpty())
            environment.insert("TMPDIR", temporaryFolder);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        // A file takes whatever the program writes at once: a pipe that the test reads only
        // while it waits for the process would fill and stop the program in its write.
        if (!outputFile.isEmpty())
            process.setStandardOutputFile(outputFile);
        // No analyzer named: the demo "hb6382".
        QStringList arguments = analyzer.isEmpty() ? QStringList{"--model-name", "hb6382", "--simulate"} : analyzer;
        arguments << "--socket-server" << "on" << "--socket-port" << QString::number(port);
        process.start(QStringLiteral(ZADUDO_PROGRAM), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
        ASSERT_TRUE(connectTo(socket))
            << "exit " << process.exitCode() << ": " << takeProgramOutput().toStdString();
    }

    // Ends the program and forgets what it kept in its home, so that the next start begins afresh.
    void endProgram()
    {
        const QString output = dud::core::test::terminateInOrder(process);
        EXPECT_FALSE(output.contains("still running")) << dud::core::test::outputTail(output);
        socket.abort();
        ASSERT_TRUE(QDir(home.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(home.path()));
    }

    // Sends the source-power collection of a port until the program has found and connected the bench's
    // sensors (it answers 240 until then); the errors of the last attempt.
    std::vector<int> collectOnceTheSensorsAreFound(const std::string& port)
    {
        return sendOnceTheSensorsAreFound("SOUR:POW:PORT" + port + ":CORR:COLL");
    }
    // The same for any command that reads the sensors, such as the zeroing.
    std::vector<int> sendOnceTheSensorsAreFound(const std::string& command)
    {
        std::vector<int> result;
        dud::test::waitUntil([&] {
            send(command);
            result = errors();
            return result != std::vector<int>{240};
        });
        return result;
    }

    // The same until the collection reads the sensor on the port, however it then ends: the error lines of the
    // last attempt. Until that sensor is connected the answer is 240: bare while no sensor is connected, and
    // with the reason that the sensor read no power of the port while only a bench sensor on no port is (the
    // collection takes it then, and names it). A case that wants that 240 cannot use this.
    std::vector<std::string> collectOnceTheSensorIsFound(const std::string& port)
    {
        return errorLinesOnceSettled("SOUR:POW:PORT" + port + ":CORR:COLL",
                                     [](const std::vector<std::string>& lines) {
                                         return !(lines.size() == 1 && lines.front().rfind("240,", 0) == 0);
                                     });
    }
    // Sends `command` until the error lines it leaves are `settled` (the program finds and connects the
    // bench's modules and sensors in its own time; within `limitMs`): the error lines of the last attempt.
    std::vector<std::string>
    errorLinesOnceSettled(const std::string& command,
                          const std::function<bool(const std::vector<std::string>&)>& settled,
                          int limitMs = 30000)
    {
        std::vector<std::string> result;
        dud::test::waitUntil(
            [&] {
                send(command);
                result = errorLines();
                return settled(result);
            },
            limitMs);
        return result;
    }
    // The error lines are one refusal: a line that starts with `code` and holds each of `parts`.
    static void expectOneRefusal(const std::vector<std::string>& lines, const std::string& code,
                                 const std::vector<std::string>& parts)
    {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines.front().rfind(code, 0), 0u) << lines.front();
        for (const std::string& part : parts)
            EXPECT_NE(lines.front().find(part), std::string::npos) << part << " in " << lines.front();
    }

    bool connectTo(QTcpSocket& client)
    {
        if (!dud::core::test::connectOnceListening(client, port, process))
            return false;
        // As instrument clients do: each line goes out at once, never held back to join the next.
        client.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }

    static void sendOn(QTcpSocket& client, const std::string& line) { dud::core::test::sendLine(client, line); }
    void send(const std::string& line) { sendOn(socket, line); }

    // Channels side by side, each of its own points, start, diagrams and traces.
    struct ChannelSetUp
    {
        int diagrams;
        int traces;
        int points;
        std::string start;
    };
    void setUpChannels(const std::vector<ChannelSetUp>& rows)
    {
        send("DISP:SPL " + std::to_string(rows.size()));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            send("SENS" + n + ":SWE:POIN " + std::to_string(rows[i].points));
            send("SENS" + n + ":FREQ:STAR " + rows[i].start);
            send("DISP:WIND" + n + ":SPL " + std::to_string(rows[i].diagrams));
            send("CALC" + n + ":PAR:COUN " + std::to_string(rows[i].traces));
        }
    }

    // Channels side by side, each with one S21 trace swept slowly (601 points at 100 Hz, about 10 ms a
    // point), so that what a sweep has measured tells where it stopped.
    void slowS21Channels(int channels)
    {
        send("DISP:SPL " + std::to_string(channels));
        for (int channel = 1; channel <= channels; ++channel) {
            const std::string n = std::to_string(channel);
            send("CALC" + n + ":PAR1:DEF S21;:SENS" + n + ":SWE:POIN 601;:SENS" + n + ":BAND 100");
        }
    }

    // Takes what the program wrote to its output pipe so far (see ProgramOutput).
    void drainProgramOutput() { programOutput.drain(); }
    // What the program wrote and no one has taken yet.
    QByteArray takeProgramOutput() { return programOutput.take(); }

    // The reply to a query, or nothing when none came while the program worked on it (see
    // replyDeadlineMs) or, with `fixedMs`, within that many milliseconds.
    std::optional<std::string> replyOn(QTcpSocket& client, const std::string& line,
                                       std::optional<int> fixedMs = std::nullopt)
    {
        sendOn(client, line);
        return readReplyOn(client, fixedMs);
    }
    // The next reply line, as replyOn waits for it, for a query sent before.
    std::optional<std::string> readReplyOn(QTcpSocket& client, std::optional<int> fixedMs = std::nullopt)
    {
        QByteArray reply;
        dud::test::ProgressDeadline deadline(process.processId(), replyDeadlineMs);
        QElapsedTimer clock;
        clock.start();
        while (!reply.endsWith('\n')) {
            drainProgramOutput();
            const qint64 left = fixedMs ? *fixedMs - clock.elapsed() : deadline.nextWaitMs();
            if (left <= 0)
                return std::nullopt;
            // A program that closed the connection (or ended) owes no reply any more.
            if (client.bytesAvailable() == 0 && client.state() != QAbstractSocket::ConnectedState)
                return std::nullopt;
            if (client.bytesAvailable() == 0 && !client.waitForReadyRead(int(left)))
                continue;
            reply += client.readAll();
        }
        return reply.trimmed().toStdString();
    }
    // The payload of a definite-length block reply ("#", the digit count, the byte count, the
    // bytes, the line end), or nothing when it did not come whole within the deadline.
    std::optional<QByteArray> blockQuery(const std::string& line)
    {
        sendOn(socket, line);
        QByteArray reply;
        dud::test::ProgressDeadline deadline(process.processId(), replyDeadlineMs);
        qint64 whole = -1;
        while (whole < 0 || reply.size() < whole) {
            drainProgramOutput();
            if (whole < 0 && reply.size() >= 2 && reply[0] == '#') {
                const int digits = reply[1] - '0';
                if (reply.size() >= 2 + digits)
                    whole = 2 + digits + reply.mid(2, digits).toLongLong() + 1;
            }
            if (whole >= 0 && reply.size() >= whole)
                break;
            const int left = deadline.nextWaitMs();
            if (left <= 0)
                return std::nullopt;
            if (socket.bytesAvailable() == 0 && socket.state() != QAbstractSocket::ConnectedState)
                return std::nullopt;
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(left))
                continue;
            reply += socket.readAll();
        }
        if (reply.size() != whole || !reply.endsWith('\n'))
            return std::nullopt;
        return reply.left(whole - 1);
    }

    std::string query(const std::string& line)
    {
        return replyOn(socket, line).value_or("(no reply within the deadline)");
    }

    // The queued error codes, oldest first; the queue is empty afterwards.
    std::vector<int> errorsOn(QTcpSocket& client)
    {
        std::vector<int> codes;
        for (int i = 0; i < 20; ++i) {
            const std::optional<std::string> reply = replyOn(client, "SYST:ERR?");
            if (!reply) {
                codes.push_back(999999); // the error query itself went unanswered
                break;
            }
            const int code = std::stoi(*reply);
            if (code == 0)
                break;
            codes.push_back(code);
        }
        return codes;
    }
    std::vector<int> errors() { return errorsOn(socket); }
    // The queued errors as the error query replies them ("-200, \"Execution error;no printer\""),
    // oldest first; the queue is empty afterwards.
    std::vector<std::string> errorLines()
    {
        return dud::core::test::errorLines([this](const std::string& line) { return query(line); });
    }
    // What a client reads of the power corrections: the correctors, each port's correction switch and data,
    // with the error a query answers for a port that has none (the completion query after it answers either
    // way).
    std::string powerCorrectionState()
    {
        std::string state;
        for (const char* line : {"SOUR:POW:CORR:CAT:COUN?", "SOUR:POW:PORT1:CORR?", "SOUR:POW:PORT2:CORR?",
                                 "SOUR:POW:PORT1:CORR:DATA?", "SOUR:POW:PORT2:CORR:DATA?"}) {
            state += std::string(line) + " " + query(std::string(line) + ";*OPC?") + "\n";
            for (const std::string& error : errorLines())
                state += "  " + error + "\n";
        }
        return state;
    }
    // The program on the README's bench with its noise on, port 1 cabled to a load when `loadAtPort1`, and
    // the first calibration kit chosen.
    void startWithFirstKit(bool loadAtPort1)
    {
        ASSERT_NO_FATAL_FAILURE(
            startProgram(loadAtPort1 ? R"({"speed": 0, "ports": {"0": "load"}})" : R"({"speed": 0})"));
        const std::vector<double> kits = realsOf(query("SENS:CORR:COLL:CKIT:CAT?"));
        ASSERT_FALSE(kits.empty());
        send("SENS:CORR:COLL:CKIT " + std::to_string(int(kits.front())));
    }
    // SAVE of channel 1's calibration whose standards measured alike: refused with the reason, nothing
    // applied.
    void expectSaveRefusedAsAlike()
    {
        send("SENS1:CORR:COLL:SAVE");
        EXPECT_EQ(errorLines(),
                  std::vector<std::string>{"200, \"Required object not available;the standards "
                                           "measured alike; connect each standard before measuring it\""});
        EXPECT_EQ(query("SENS:CORR:TYPE1?"), "NONE");
        EXPECT_EQ(errors(), std::vector<int>{});
    }

    // The real numbers of a reply.
    static std::vector<double> realsOf(const std::string& reply)
    {
        std::vector<double> values;
        for (const QByteArray& part : QByteArray::fromStdString(reply).split(','))
            if (!part.trimmed().isEmpty())
                values.push_back(part.trimmed().toDouble());
        return values;
    }
    double real(const std::string& line)
    {
        const std::vector<double> values = realsOf(query(line));
        return values.empty() ? -1e300 : values.front();
    }
    // What the S21 trace of each of the first `channels` channels holds now (empty while it is refused,
    // not measured yet).
    std::vector<std::vector<double>> correctedS21Of(int channels)
    {
        std::vector<std::vector<double>> data;
        for (int c = 1; c <= channels; ++c) {
            data.push_back(realsOf(query("SENS" + std::to_string(c) + ":DATA:CORR? S21")));
            if (!errors().empty())
                data.back().clear();
        }
        return data;
    }
    // How many complex points two traces' data hold alike.
    static std::size_t pointsAlike(const std::vector<double>& a, const std::vector<double>& b)
    {
        std::size_t alike = 0;
        for (std::size_t i = 0; i + 1 < std::min(a.size(), b.size()); i += 2)
            alike += a[i] == b[i] && a[i + 1] == b[i + 1];
        return alike;
    }

    // Eight traces of 10,001 points on S21, all but the first smoothed, swept on the bus trigger.
    void sweepManyTracesOfManyPoints();

    // The program on a one-port demo analyzer that sweeps up to mostDemoPoints points.
    static constexpr qint64 mostDemoPoints = 500001;
    void startOnTheDemoOfMostPoints()
    {
        ASSERT_NO_FATAL_FAILURE(startProgram());
        send("SYST:CONN:DEMO 1," + std::to_string(mostDemoPoints) + ",1e6,6e9,-30,5,OFF");
        ASSERT_EQ(query("*OPC?"), "1");
    }
    // Every read of trace 1's data refused as not measured yet, for the reason that ends in `why`.
    void expectTraceDataRefused(const std::string& why);
    // Every read of trace 1's data answers a measured sweep of `points` points (shown in log magnitude,
    // or in phase).
    void expectTraceData(int points, bool phase);
    // The changes of a sweep type, each on every held trigger, leave trace 1 measured or unmeasured.
    void sweepKindChangesUnmeasure(const std::string& kind);
    // The first read after each of `starts` starts of the program on `analyzer`.
    void firstReadsAfterStarts(const QByteArray& bench, const QStringList& analyzer, int starts);

    // A full two-port calibration of channel 1 with the first kit, applied.
    void calibrateFullTwoPort()
    {
        const std::vector<double> kits = realsOf(query("SENS:CORR:COLL:CKIT:CAT?"));
        ASSERT_FALSE(kits.empty());
        send("SENS:CORR:COLL:CKIT " + std::to_string(int(kits.front())));
        send("SENS:CORR:COLL:METH:SOLT2 1,2");
        for (const char* standard : {"OPEN", "SHOR", "LOAD"})
            for (const char* port : {"1", "2"})
                send(std::string("SENS:CORR:COLL:") + standard + " " + port);
        send("SENS:CORR:COLL:THRU 1,2");
        send("SENS:CORR:COLL:SAVE");
        ASSERT_EQ(errors(), std::vector<int>{});
        ASSERT_EQ(query("SENS1:CORR:TYPE1?"), "SOLT2,1,2");
    }

    // The program on the four-port analyzer of the README's largest set-up with as many traces as
    // the budget lets it have at 500,001 points (`traces`), swept once at 201 points on the bus
    // trigger; `started`: its address space then.
    void startTheLargestSetUpsAnalyzer(qint64& traces, qint64& started);

    // Gives trace 1 its tests and marker math, sweeps once and keeps the answers to the queries.
    void setTraceTestsAndMarkerMath()
    {
        for (const char* line : traceTestsAndMarkerMath)
            send(line);
        send("TRIG:SING");
        ASSERT_EQ(query("*OPC?"), "1");
        ASSERT_EQ(errors(), std::vector<int>{});
        stored.clear();
        for (const char* line : traceTestsAndMarkerMathQueries)
            stored.push_back(query(line));
        ASSERT_EQ(errors(), std::vector<int>{});
        for (const std::size_t on : {0u, 3u, 5u, 7u, 10u})
            EXPECT_EQ(stored[on], "1") << traceTestsAndMarkerMathQueries[on];
        EXPECT_EQ(realsOf(stored[1]).size(), 11u) << stored[1];
    }

    // Every query answers as it did when the settings were given.
    void expectTheStoredAnswers()
    {
        for (std::size_t i = 0; i < std::size(traceTestsAndMarkerMathQueries); ++i) {
            SCOPED_TRACE(traceTestsAndMarkerMathQueries[i]);
            EXPECT_EQ(query(traceTestsAndMarkerMathQueries[i]), stored[i]);
        }
        EXPECT_EQ(errors(), std::vector<int>{});
    }

    // The state file of the default state below the program's data folder; empty when there is none.
    QString defaultStateFile() const
    {
        QDirIterator files(home.filePath("data"), {"state.ini"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            if (QFileInfo(file).dir().dirName() == QLatin1String("default state"))
                return file;
        }
        return {};
    }

    QTemporaryDir home;
    // Where the program's output goes, when it goes to a file (its standard output and error
    // together); empty: into the pipe that `process` reads.
    QString outputFile;
    // The program's temporary folder, when it is given one of the test's own; empty: the system's.
    QString temporaryFolder;
    // Kills the program part-way through the save (the command, naming the file) of a file of that
    // extension, starts it again and saves again beside it.
    void expectWhatAKilledSaveLeftGoes(const std::string& save, const QString& extension);
    QProcess process;
    dud::core::test::ProgramOutput programOutput{process};
    quint16 port = 0;
    QTcpSocket socket;
    // The answers kept by setTraceTestsAndMarkerMath.
    std::vector<std::string> stored;
};

void RemoteProgram::sweepManyTracesOfManyPoints()
{
    send("SENS1:SWE:POIN 10001;:SENS1:FREQ:STAR 1e8;STOP 3e9");
    send("CALC1:PAR:COUN 8");
    for (int trace = 1; trace <= 8; ++trace) {
        const std::string n = std::to_string(trace);
        send("CALC1:PAR" + n + ":DEF S21");
        if (trace > 1)
            send("CALC1:TRAC" + n + ":SMO ON;:CALC1:TRAC" + n + ":SMO:APER 5");
    }
    send("TRIG:SOUR BUS;:INIT:CONT ON");
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
}

// Trace 1 and seven more traces of 10,001 points on S21, the seven smoothed, on the noisy
// simulation (every sweep's data differ): the traces compute after the measurement, and the
// reads after "*OPC?" give the sweep that just ended, never the one before. Trace 1's format
// changes while each sweep runs: what it shows is wholly in the new format.
TEST_F(RemoteProgram, ReadsAfterTheSweepEndsGiveThatSweep)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"noise": true, "speed": 0})"));
    ASSERT_NO_FATAL_FAILURE(sweepManyTracesOfManyPoints());
    constexpr double pi = 3.14159265358979323846;
    std::vector<double> previous;
    for (int sweep = 0; sweep < 10; ++sweep) {
        SCOPED_TRACE("sweep " + std::to_string(sweep));
        const bool phase = sweep % 2 == 1;
        send(std::string("TRIG:SING;:CALC1:TRAC1:FORM ") + (phase ? "PHAS" : "MLOG"));
        ASSERT_EQ(query("*OPC?"), "1");
        const std::vector<double> measured = realsOf(query("SENS1:DATA:CORR? S21"));
        const std::vector<double> source = realsOf(query("CALC1:TRAC1:DATA:SDAT?"));
        const std::vector<double> shown = realsOf(query("CALC1:TRAC1:DATA:FDAT?"));
        ASSERT_EQ(errors(), std::vector<int>{});
        ASSERT_EQ(measured.size(), 20002u);
        ASSERT_EQ(source.size(), measured.size());
        ASSERT_EQ(shown.size(), measured.size());
        // The simulation's noise makes every sweep new: a read of the sweep before would differ.
        ASSERT_NE(measured, previous);
        previous = measured;
        int wrong = 0;
        int firstWrong = -1;
        for (std::size_t i = 0; i < measured.size(); i += 2) {
            const std::complex<double> value(measured[i], measured[i + 1]);
            const bool sourceRight = std::abs(source[i] - value.real()) <= 1e-9 * (1 + std::abs(value.real())) &&
                                     std::abs(source[i + 1] - value.imag()) <= 1e-9 * (1 + std::abs(value.imag()));
            bool shownRight = false;
            if (phase) {
                const double degrees = std::arg(value) * 180 / pi;
                shownRight = std::abs(std::remainder(shown[i] - degrees, 360.0)) <= 1e-6;
            } else {
                shownRight = std::abs(shown[i] - 20 * std::log10(std::abs(value))) <= 1e-6;
            }
            if (!sourceRight || !shownRight) {
                ++wrong;
                if (firstWrong < 0)
                    firstWrong = int(i / 2);
            }
        }
        EXPECT_EQ(wrong, 0) << "points unlike the sweep's data, the first at " << firstWrong << ": measured "
                            << measured[2 * firstWrong] << "," << measured[2 * firstWrong + 1] << " source "
                            << source[2 * firstWrong] << "," << source[2 * firstWrong + 1] << " shown "
                            << shown[2 * firstWrong];
    }
}

// The program ends at the signal while its traces compute sweep after sweep: in order, with
// nothing left running.
TEST_F(RemoteProgram, TerminationWhileTracesComputeEndsInOrder)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"noise": true, "speed": 0})"));
    ASSERT_NO_FATAL_FAILURE(sweepManyTracesOfManyPoints());
    send("TRIG:SOUR INT");
    // Sweeping on: the traces are busy with one sweep or the next at the signal.
    ASSERT_EQ(query("TRIG:SOUR?"), "INT");
    // Traces 2 to 8 came after the last sweep: their data is there once a sweep has measured them.
    dud::test::waitUntil(
        [&] { return !query("CALC1:TRAC8:DATA:FDAT?;:SYST:ERR?").starts_with("-230,"); }, 60000);
    const std::vector<double> first = realsOf(query("CALC1:TRAC8:DATA:FDAT?"));
    dud::test::waitUntil([&] { return realsOf(query("CALC1:TRAC8:DATA:FDAT?")) != first; });
    ASSERT_NE(realsOf(query("CALC1:TRAC8:DATA:FDAT?")), first) << "the traces show no new sweep";
    const QString output = dud::core::test::terminateInOrder(process);
    EXPECT_FALSE(output.contains("still running")) << dud::core::test::outputTail(output);
}

// What a completed setting changes of a trace's grid, as the queries that read a trace see it.
struct GridSetting
{
    const char* name;
    // Sent once before the rounds.
    std::vector<std::string> setUp;
    // The command of a round, and the grid it sets: point count, first and last abscissa value.
    std::string (*command)(int round);
    int (*points)(int round);
    double (*first)(int round);
    double (*last)(int round);
    // Where marker 1 is put once the set-up is done: the rounds' grids clamp it into their span.
    // Not a number: it stays where the set-up left it (a CW sweep's span is not set here).
    double markerAt;
};

const GridSetting gridSettings[] = {
    {"start",
     {},
     [](int round) { return std::string(round % 2 ? "SENS1:FREQ:STAR 1.2e9" : "SENS1:FREQ:STAR 1.1e9"); },
     [](int) { return 11; },
     [](int round) { return round % 2 ? 1.2e9 : 1.1e9; },
     [](int) { return 2e9; },
     1e9},
    {"stop",
     {},
     [](int round) { return std::string(round % 2 ? "SENS1:FREQ:STOP 1.8e9" : "SENS1:FREQ:STOP 1.9e9"); },
     [](int) { return 11; },
     [](int) { return 1e9; },
     [](int round) { return round % 2 ? 1.8e9 : 1.9e9; },
     2e9},
    {"points",
     {},
     [](int round) { return std::string(round % 2 ? "SENS1:SWE:POIN 2" : "SENS1:SWE:POIN 201"); },
     [](int round) { return round % 2 ? 2 : 201; },
     [](int) { return 1e9; },
     [](int) { return 2e9; },
     1.55e9},
    // Points of a logarithmic sweep crowd at its start: its second point tells it from a linear one.
    {"sweep type",
     {"SENS1:FREQ:STAR 1e8;STOP 1e9"},
     [](int round) { return std::string(round % 2 ? "SENS1:SWE:TYPE LOG" : "SENS1:SWE:TYPE LIN"); },
     [](int) { return 11; },
     [](int) { return 1e8; },
     [](int) { return 1e9; },
     5e8},
    {"segment table",
     {"SENS1:SWE:TYPE SEGM"},
     [](int round) {
         return std::string(round % 2 ? "SENS1:SEGM:DATA 5,0,0,0,0,0,2,1e9,1.5e9,6,2e9,3e9,5"
                                      : "SENS1:SEGM:DATA 5,0,0,0,0,0,1,1.1e9,1.9e9,7");
     },
     [](int round) { return round % 2 ? 11 : 7; },
     [](int round) { return round % 2 ? 1e9 : 1.1e9; },
     [](int round) { return round % 2 ? 3e9 : 1.9e9; },
     1.05e9},
    {"CW points",
     {"SENS1:SWE:TYPE CW"},
     [](int round) { return std::string(round % 2 ? "SENS1:SWE:POIN 5" : "SENS1:SWE:POIN 9"); },
     [](int round) { return round % 2 ? 5 : 9; },
     nullptr,
     nullptr,
     std::nan("")},
    {"power sweep",
     {"SENS1:SWE:TYPE POW;:SENS1:SWE:POIN 11;:SOUR1:POW:STOP 0"},
     [](int round) { return std::string(round % 2 ? "SOUR1:POW:STAR -20" : "SOUR1:POW:STAR -15"); },
     [](int) { return 11; },
     [](int round) { return round % 2 ? -20.0 : -15.0; },
     [](int) { return 0.0; },
     -18.0},
};

bool nearly(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::max(std::abs(a), std::abs(b)));
}

// With the analyzer on hold and a client that sends each line at once, every query that reads a
// trace answers, right after "*OPC?" confirmed a setting that changes the trace's grid, from that
// grid: the abscissa, the formatted and source data, a second trace just added, the limit
// report, the formatted data the trace takes, round after round of each setting.
TEST_F(RemoteProgram, QueriesAfterACompletedSettingReadTheGridItSet)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    for (const GridSetting& setting : gridSettings) {
        SCOPED_TRACE(setting.name);
        send("CALC1:PAR:COUN 1;:SENS1:SWE:TYPE LIN;:SENS1:SWE:POIN 11");
        send("SENS1:FREQ:STAR 1e9;STOP 2e9");
        // One sweep; then the analyzer holds.
        send("TRIG:SOUR BUS;:INIT1:CONT ON;:TRIG:SING");
        ASSERT_EQ(query("*OPC?"), "1");
        send("INIT1:CONT OFF");
        for (const std::string& line : setting.setUp)
            send(line);
        // Statistics over the whole trace, and marker 1 where the rounds move it.
        send("CALC1:MST ON;:CALC1:MST:DOM OFF;:CALC1:MARK1 ON");
        if (!std::isnan(setting.markerAt))
            send("CALC1:MARK1:X " + std::to_string(setting.markerAt));
        ASSERT_EQ(query("*OPC?"), "1");
        ASSERT_EQ(errors(), std::vector<int>{});
        double marker = real("CALC1:MARK1:X?");
        int stale = 0;
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            send(setting.command(round));
            ASSERT_EQ(query("*OPC?"), "1");
            const int n = setting.points(round);
            const std::vector<double> x = realsOf(query("CALC1:DATA:XAX?"));
            // No sweep has measured the new grid: its data are refused, never read as its placeholders.
            const auto refused = [this](const std::string& read) {
                return query(read + ";:SYST:ERR?").rfind("-230, \"Data corrupt or stale;", 0) == 0;
            };
            const bool unmeasured =
                refused("CALC1:DATA:FDAT?") && refused("CALC1:DATA:SDAT?") && refused("CALC1:LIM:REP:ALL?");
            // The memory kept in the round before went with its grid.
            const std::string oldMemory = query("CALC1:DATA:FMEM?;:SYST:ERR?");
            std::string zeros;
            for (int i = 0; i < n; ++i)
                zeros += i ? ",0,0" : "0,0";
            send("CALC1:DATA:FDAT " + zeros);
            std::vector<int> codes = errors();
            // Data given to the trace are its data: read on the new grid.
            const std::size_t formatted = realsOf(query("CALC1:DATA:FDAT?")).size();
            const std::size_t source = realsOf(query("CALC1:DATA:SDAT?")).size();
            const std::vector<double> report = realsOf(query("CALC1:LIM:REP:ALL?"));
            bool right = codes.empty() && unmeasured && x.size() == std::size_t(n) && formatted == 2u * n &&
                         source == 2u * n && report.size() == 4u * n && oldMemory.rfind("-290,", 0) == 0;
            // Data of the round's own on the new grid: real, positive, unlike from point to point.
            std::string ramp;
            for (int i = 0; i < n; ++i)
                ramp += (i ? "," : "") + std::to_string(0.05 + 0.9 * (i + 1) / (n + 1) * (round % 2 ? 1.0 : 0.5)) + ",0";
            send("CALC1:DATA:SDAT " + ramp);
            ASSERT_EQ(query("*OPC?"), "1");
            const std::vector<double> shown = realsOf(query("CALC1:DATA:FDAT?"));
            const std::vector<double> figures = realsOf(query("CALC1:MST:DATA?"));
            const double markerX = real("CALC1:MARK1:X?");
            const std::vector<double> markerY = realsOf(query("CALC1:MARK1:Y?"));
            send("CALC1:MATH:MEM");
            ASSERT_EQ(query("*OPC?"), "1");
            const std::vector<double> memory = realsOf(query("CALC1:DATA:FMEM?"));
            for (const int code : errors())
                codes.push_back(code);
            right = right && codes.empty() && shown.size() == 2u * n && memory.size() == 2u * n &&
                    figures.size() == 3u && markerY.size() == 2u;
            std::string wrongResult;
            if (right) {
                // The memory holds what the trace shows.
                for (int i = 0; i < 2 * n; ++i)
                    if (std::abs(memory[i] - shown[i]) > 1e-6)
                        wrongResult = "memory point " + std::to_string(i / 2) + " " + std::to_string(memory[i]) +
                                      " where the trace shows " + std::to_string(shown[i]);
                // Mean, standard deviation of the sample and peak-to-peak of the shown values.
                double sum = 0;
                double low = shown[0];
                double high = shown[0];
                for (int i = 0; i < n; ++i) {
                    sum += shown[2 * i];
                    low = std::min(low, shown[2 * i]);
                    high = std::max(high, shown[2 * i]);
                }
                const double mean = sum / n;
                double squares = 0;
                for (int i = 0; i < n; ++i)
                    squares += (shown[2 * i] - mean) * (shown[2 * i] - mean);
                const double deviation = std::sqrt(squares / (n - 1));
                if (std::abs(figures[0] - mean) > 1e-6 || std::abs(figures[1] - deviation) > 1e-6 ||
                    std::abs(figures[2] - (high - low)) > 1e-6)
                    wrongResult = "statistics " + ::testing::PrintToString(figures) + " where the trace gives " +
                                  std::to_string(mean) + ", " + std::to_string(deviation) + ", " +
                                  std::to_string(high - low);
                // The marker keeps its place, clamped into the new span; it reads the trace there.
                marker = std::clamp(marker, x.front(), x.back());
                const auto above = std::lower_bound(x.begin(), x.end(), markerX * (1 - 1e-12));
                const std::size_t b = std::min<std::size_t>(above - x.begin(), x.size() - 1);
                const std::size_t a = nearly(x[b], markerX) || b == 0 ? b : b - 1;
                const double lowY = std::min(shown[2 * a], shown[2 * b]) - 1e-6;
                const double highY = std::max(shown[2 * a], shown[2 * b]) + 1e-6;
                if (!nearly(markerX, marker) || markerY[0] < lowY || markerY[0] > highY)
                    wrongResult = "marker at " + std::to_string(markerX) + " reading " + std::to_string(markerY[0]) +
                                  " where it belongs at " + std::to_string(marker) + " reading between " +
                                  std::to_string(lowY) + " and " + std::to_string(highY);
                right = wrongResult.empty();
            }
            if (right && setting.first) {
                right = nearly(x.front(), setting.first(round)) && nearly(x.back(), setting.last(round)) &&
                        nearly(report.front(), x.front()) && nearly(report[4 * (n - 1)], x.back());
            }
            if (right && std::string(setting.name) == "sweep type") {
                // Linear: 90 MHz apart; logarithmic: a factor of 10^0.1 apart.
                const double second = round % 2 ? 1e8 * std::pow(10.0, 0.1) : 1.9e8;
                right = nearly(x[1], second);
            }
            if (!right) {
                ++stale;
                ADD_FAILURE() << setting.command(round) << ": " << x.size() << " abscissa values from "
                              << (x.empty() ? 0.0 : x.front()) << " to " << (x.empty() ? 0.0 : x.back())
                              << ", " << formatted << " formatted, " << source << " source numbers, "
                              << report.size() << " report values, " << shown.size() << " shown and "
                              << memory.size() << " memory numbers, " << figures.size() << " statistics, "
                              << markerY.size() << " marker values, the old memory read " << oldMemory
                              << (unmeasured ? "" : ", the unmeasured grid's data were not refused")
                              << ", errors " << ::testing::PrintToString(codes) << "; set were " << n
                              << " points; " << wrongResult;
            }
        }
        EXPECT_EQ(stale, 0);
    }

    // Binary blocks of the grid just set, once swept: 201 points give 402 source values of 4 bytes in
    // REAL32, and 201 abscissa values; 2 points give 2 abscissa values of 8 bytes in REAL.
    send("SENS1:SWE:TYPE LIN;:SENS1:FREQ:STAR 1e9;STOP 2e9;:SENS1:SWE:POIN 11;:INIT1:CONT ON");
    ASSERT_EQ(query("*OPC?"), "1");
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        send("FORM:DATA REAL32;:SENS1:SWE:POIN 201");
        ASSERT_EQ(query("*OPC?"), "1");
        send("TRIG:SING");
        ASSERT_EQ(query("*OPC?"), "1");
        EXPECT_EQ(blockQuery("CALC1:DATA:SDAT?").value_or("(none)").left(10), "#800001608");
        EXPECT_EQ(blockQuery("CALC1:DATA:XAX?").value_or("(none)").left(10), "#800000804");
        send("FORM:DATA REAL;:SENS1:SWE:POIN 2");
        ASSERT_EQ(query("*OPC?"), "1");
        EXPECT_EQ(blockQuery("CALC1:DATA:XAX?").value_or("(none)").size(), 10 + 16);
        send("FORM:DATA ASC");
        EXPECT_EQ(errors(), std::vector<int>{});
    }

    // A trace added by a completed command answers with the channel's grid at once; no sweep has
    // measured it yet, so its data are refused as not measured, never read as placeholders.
    send("SENS1:SWE:TYPE LIN;:SENS1:FREQ:STAR 1e9;STOP 2e9;:SENS1:SWE:POIN 11");
    ASSERT_EQ(query("*OPC?"), "1");
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        send("CALC1:PAR:COUN 2");
        ASSERT_EQ(query("*OPC?"), "1");
        EXPECT_EQ(realsOf(query("CALC1:TRAC2:DATA:XAX?")).size(), 11u);
        EXPECT_EQ(query("CALC1:TRAC2:DATA:FDAT?;:SYST:ERR?").rfind("-230, \"Data corrupt or stale;", 0), 0u);
        send("CALC1:PAR:COUN 1");
        ASSERT_EQ(query("*OPC?"), "1");
        EXPECT_EQ(errors(), std::vector<int>{});
    }
}

// "METH:SOLT2 1,2", the six reflection standards and one thru give a full two-port corrector,
// whichever way the client names the thru's ports. The test connects no standard: the simulated
// analyzer presents the kit's own while each is measured.
TEST_F(RemoteProgram, FullTwoPortCalibrationTakesTheThruEitherWay)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})"));
    const std::vector<double> kits = realsOf(query("SENS:CORR:COLL:CKIT:CAT?"));
    ASSERT_FALSE(kits.empty());
    send("SENS:CORR:COLL:CKIT " + std::to_string(int(kits.front())));
    send("SENS:SWE:POIN 51");
    send("CALC:PAR1:DEF S21");
    for (const char* thru : {"1,2", "2,1"}) {
        SCOPED_TRACE(std::string("THRU ") + thru);
        send("SENS:CORR:COLL:METH:SOLT2 1,2");
        for (const char* standard : {"OPEN", "SHOR", "LOAD"})
            for (const char* port : {"1", "2"})
                send(std::string("SENS:CORR:COLL:") + standard + " " + port);
        send(std::string("SENS:CORR:COLL:THRU ") + thru);
        send("SENS:CORR:COLL:SAVE");
        EXPECT_EQ(errors(), std::vector<int>{});
        EXPECT_EQ(query("SENS:CORR:TYPE1?"), "SOLT2,1,2");
        EXPECT_EQ(query("SENS:CORR:COLL:METH:TYPE?"), "NONE");
        send("SENS:CORR:CLE");
        EXPECT_EQ(query("SENS:CORR:TYPE1?"), "NONE");
        EXPECT_EQ(errors(), std::vector<int>{});
    }
}

// The analyzers the bench's tests compare: the demo analyzer, and the same model on the bench's simulated
// USB bus driven through the instrument SDK.
struct BenchAnalyzer
{
    const char* name;
    QStringList arguments; // empty: the demo analyzer
    const char* usbEntry;  // the analyzer's entry in the bench's "usb" list, with its comma
};
const BenchAnalyzer benchAnalyzers[] = {
    {"demo hb6382", {}, ""},
    {"USB hb6382", {"--model-name", "hb6382", "--serial-number", "1234"}, R"({"model": "hb6382", "serial": 1234}, )"},
};

// The default bench (two sensors of its own, attached to no port) and the USB power sensor behind its
// 6 dB pad at port 1, as the README shows it: the remote zeroing and source-power calibration of port 1
// take the sensor on the port, whatever the bench has beside it, on the demo analyzer and on a USB one alike; with
// the pad in the loss table the correction is the source's own error (about 1 dB), the same on both.
TEST_F(RemoteProgram, SourcePowerCalibrationTakesTheSensorOnThePort)
{
    std::vector<std::vector<double>> corrections;
    for (const BenchAnalyzer& analyzer : benchAnalyzers) {
        SCOPED_TRACE(analyzer.name);
        const QByteArray bench =
            QStringLiteral(R"({"noise": false, "speed": 0, "usb": [%1{"model": "power_sensor", "serial": 100001,)"
                           R"( "ports": [0], "pad_loss": 6}]})")
                .arg(analyzer.usbEntry)
                .toUtf8();
        ASSERT_NO_FATAL_FAILURE(startProgram(bench, true, analyzer.arguments));
        send("SENS:SWE:POIN 21;:SENS:FREQ:STAR 1e8;STOP 3e9;:SOUR:POW -10");
        send("SOUR:POW:PORT:CORR:COLL:TABL:LOSS:DATA 2,1e8,6,3e9,6;:SOUR:POW:PORT:CORR:COLL:TABL:LOSS ON");
        ASSERT_EQ(errors(), std::vector<int>{});
        ASSERT_EQ(collectOnceTheSensorsAreFound("1"), std::vector<int>{});
        EXPECT_EQ(query("SOUR:POW:CORR:CAT:COUN?"), "1");
        // The zeroing takes the sensor on a port too, and the next collection the sensor it zeroed.
        send("SYST:COMM:PSEN:ZERO");
        ASSERT_EQ(errors(), std::vector<int>{});
        send("SOUR:POW:PORT1:CORR:COLL");
        ASSERT_EQ(errors(), std::vector<int>{});
        EXPECT_EQ(query("SOUR:POW:CORR:CAT:COUN?"), "2");
        const std::vector<double> values = realsOf(query("SOUR:POW:PORT1:CORR:DATA?"));
        ASSERT_EQ(values.size(), 21u);
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_LT(std::abs(values[i]), 2.0) << "point " << i;
        EXPECT_EQ(errors(), std::vector<int>{});
        corrections.push_back(values);
        ASSERT_NO_FATAL_FAILURE(endProgram());
    }
    ASSERT_EQ(corrections.size(), 2u);
    for (std::size_t i = 0; i < corrections[0].size(); ++i)
        EXPECT_NEAR(corrections[1][i], corrections[0][i], 0.05) << "point " << i;
}

// A collection of a port whose sensor does not see it is refused, changes none of the power corrections and
// says why, on the demo analyzer and on a USB one, the bench's noise on. A sensor the bench cables to the
// other port, the bench's own or the USB one, is refused before it is read, with the error of a refused
// setting (-221) and the whole text naming the port it is on, while the port it is on is calibrated with it.
// The USB sensor on the port behind a pad that lets nothing through reads its own zero offset there, a
// correction of some 50 dB that no source can follow (-222), told as the sensor not reading the port.
TEST_F(RemoteProgram, SourcePowerCalibrationOfAPortTheSensorDoesNotSeeIsRefused)
{
    const auto elsewhere = [](const char* sensor, int at, int measured) {
        const std::string port = std::to_string(measured);
        return "-221, \"Settings conflict;The power sensor " + std::string(sensor) + " is connected to port " +
               std::to_string(at) + ", not to port " + port + " that is measured: it reads nothing of port " +
               port + ". Connect it to port " + port +
               ", or choose the sensor connected there, then calibrate again.\"";
    };
    struct Case
    {
        const char* name;
        const char* sensors;   // the bench's own
        const char* usbSensor; // the USB sensor's entry
        const char* accepted;  // the port calibrated with the sensor; empty: none
        const char* refused;   // the port refused
        std::string whole;     // the whole error line; empty: it starts with `error` and holds `reasons`
        const char* error;
        std::vector<std::string> reasons;
    };
    const Case cases[] = {
        {"the bench's sensor on port 1",
         R"([{"port": 0}])",
         "",
         "1",
         "2",
         elsewhere("PS-SIM-1 #00000101", 1, 2),
         "",
         {}},
        {"the bench's sensor on port 2",
         R"([{"port": 1}])",
         "",
         "2",
         "1",
         elsewhere("PS-SIM-1 #00000101", 2, 1),
         "",
         {}},
        {"the USB sensor on port 1",
         "[]",
         R"({"model": "power_sensor", "serial": 100001, "ports": [0]})",
         "1",
         "2",
         elsewhere("NRP-SIM Power Sensor #100001", 1, 2),
         "",
         {}},
        {"the USB sensor on port 1 behind a 100 dB pad",
         "[]",
         R"({"model": "power_sensor", "serial": 100001, "ports": [0], "pad_loss": 100})",
         "",
         "1",
         "",
         "-222,",
         {"The power sensor read", "dBm from port 1", "no more than its own zero offset",
          "Check that the sensor is connected to port 1, and zero it."}},
    };
    for (const BenchAnalyzer& analyzer : benchAnalyzers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(analyzer.name) + ", " + c.name);
            const QString usb = QString::fromLatin1(analyzer.usbEntry) + QString::fromLatin1(c.usbSensor);
            QByteArray bench = QStringLiteral(R"({"speed": 0, "sensors": %1, "usb": [%2]})")
                                   .arg(QString::fromLatin1(c.sensors), usb)
                                   .toUtf8();
            bench.replace(", ]", "]");
            ASSERT_NO_FATAL_FAILURE(startProgram(bench, true, analyzer.arguments));
            send("SENS:SWE:POIN 21;:SOUR:POW -10");
            const std::string collectRefused = std::string("SOUR:POW:PORT") + c.refused + ":CORR:COLL";
            if (*c.accepted) {
                ASSERT_EQ(collectOnceTheSensorsAreFound(c.accepted), std::vector<int>{})
                    << "the port with the sensor";
                ASSERT_EQ(query("SOUR:POW:CORR:CAT:COUN?"), "1");
            } else {
                // The program finds the sensor in its own time; it is refused from then on.
                ASSERT_EQ(collectOnceTheSensorIsFound(c.refused).size(), 1u);
            }
            const std::string before = powerCorrectionState();
            send(collectRefused);
            const std::vector<std::string> refused = errorLines();
            ASSERT_EQ(refused.size(), 1u);
            if (!c.whole.empty()) {
                EXPECT_EQ(refused.front(), c.whole);
            } else {
                EXPECT_EQ(refused.front().rfind(c.error, 0), 0u) << refused.front();
                for (const std::string& reason : c.reasons)
                    EXPECT_NE(refused.front().find(reason), std::string::npos)
                        << reason << " in " << refused.front();
            }
            EXPECT_EQ(powerCorrectionState(), before) << "the refusal changed the power corrections";
            EXPECT_EQ(query("SOUR:POW:CORR:CAT:COUN?"), *c.accepted ? "1" : "0");
            EXPECT_EQ(errors(), std::vector<int>{});
            ASSERT_NO_FATAL_FAILURE(endProgram());
        }
    }
}

// A source-power calibration of port 1 on one emulated analyzer of every family that sources: the USB power
// sensor behind its 6 dB pad at port 1 reads what the analyzer puts out there, so the calibration completes.
// The emulations put out the set power (to their tables' accuracy), so every family's correction is the same:
// what the bench's path to the port and the sensor's match take off (about 0.3 dB), equal on all of them within
// 0.03 dB at every point; none is near the sensor's floor or beyond the source's range.
TEST_F(RemoteProgram, SourcePowerCalibrationOnEveryEmulatedFamily)
{
    const char* const models[] = {"hb9382", "lof3146_4", "vi4817", "qa2857", "zek625"};
    std::vector<std::vector<double>> corrections;
    unsigned serial = 2001;
    for (const char* model : models) {
        SCOPED_TRACE(model);
        const QByteArray bench =
            QStringLiteral(R"({"noise": false, "speed": 0, "usb": [{"model": "%1", "serial": %2}, )"
                           R"({"model": "power_sensor", "serial": 100001, "ports": [0], "pad_loss": 6}]})")
                .arg(QString::fromLatin1(model))
                .arg(serial)
                .toUtf8();
        ASSERT_NO_FATAL_FAILURE(startProgram(
            bench, true, {"--model-name", QString::fromLatin1(model), "--serial-number", QString::number(serial)}));
        ++serial;
        send("SENS:SWE:POIN 21;:SENS:FREQ:STAR 1e8;STOP 1e9;:SOUR:POW -10");
        send("SOUR:POW:PORT:CORR:COLL:TABL:LOSS:DATA 2,1e8,6,1e9,6;:SOUR:POW:PORT:CORR:COLL:TABL:LOSS ON");
        ASSERT_EQ(errors(), std::vector<int>{});
        ASSERT_EQ(collectOnceTheSensorsAreFound("1"), std::vector<int>{});
        EXPECT_EQ(query("SOUR:POW:CORR:CAT:COUN?"), "1");
        const std::vector<double> values = realsOf(query("SOUR:POW:PORT1:CORR:DATA?"));
        ASSERT_EQ(values.size(), 21u);
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_LT(std::abs(values[i]), 0.5) << "point " << i;
        EXPECT_EQ(errors(), std::vector<int>{});
        corrections.push_back(values);
        ASSERT_NO_FATAL_FAILURE(endProgram());
    }
    for (std::size_t m = 1; m < corrections.size(); ++m)
        for (std::size_t i = 0; i < corrections[m].size(); ++i)
            EXPECT_NEAR(corrections[m][i], corrections[0][i], 0.03) << models[m] << ", point " << i;
}

// A manual SOLT on a USB analyzer: the bench presents the kit's standards to it as to the demo analyzer,
// so the calibration is saved and corrects the device under test as it does on the demo analyzer.
TEST_F(RemoteProgram, ManualSoltOnAUsbAnalyzerCorrectsAsOnTheDemoAnalyzer)
{
    std::vector<std::vector<double>> corrected;
    for (const BenchAnalyzer& analyzer : benchAnalyzers) {
        SCOPED_TRACE(analyzer.name);
        const QByteArray bench =
            QStringLiteral(R"({"noise": false, "speed": 0, "usb": [%1]})").arg(analyzer.usbEntry).toUtf8();
        QByteArray trimmed = bench;
        trimmed.replace(", ]", "]");
        ASSERT_NO_FATAL_FAILURE(startProgram(trimmed, true, analyzer.arguments));
        send("SENS:SWE:POIN 51;:SENS:FREQ:STAR 1e8;STOP 3e9");
        send("CALC:PAR1:DEF S21;:TRIG:SOUR BUS;:INIT:CONT ON");
        ASSERT_NO_FATAL_FAILURE(calibrateFullTwoPort());
        send("TRIG:SING");
        ASSERT_EQ(query("*OPC?"), "1");
        std::vector<double> values;
        for (const char* parameter : {"S11", "S21", "S12", "S22"}) {
            const std::vector<double> data = realsOf(query(std::string("SENS1:DATA:CORR? ") + parameter));
            ASSERT_EQ(data.size(), 102u) << parameter;
            values.insert(values.end(), data.begin(), data.end());
        }
        EXPECT_EQ(errors(), std::vector<int>{});
        corrected.push_back(values);
        ASSERT_NO_FATAL_FAILURE(endProgram());
    }
    ASSERT_EQ(corrected.size(), 2u);
    int differing = 0;
    for (std::size_t i = 0; i < corrected[0].size(); i += 2) {
        const std::complex<double> demo(corrected[0][i], corrected[0][i + 1]);
        const std::complex<double> usb(corrected[1][i], corrected[1][i + 1]);
        if (std::abs(usb - demo) > 2e-3 * std::max(1.0, std::abs(demo)))
            ++differing;
    }
    EXPECT_EQ(differing, 0) << "of " << corrected[0].size() / 2 << " corrected values";
}

// A source-power calibration of a port without a sensor, the bench's two sensors kept (one on port 1, the
// other on no port), takes the sensor on no port, which reads no power there: it fails with 240 and leaves no
// corrector; the port with the sensor is calibrated.
TEST_F(RemoteProgram, SourcePowerCalibrationWithoutASensorAtThePortFails)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0, "sensors": [{"port": 0}, {}]})"));
    send("SENS:SWE:POIN 21");
    // The program finds and connects the bench's sensors in its own time: until the one on no port is
    // connected, the collection of port 2 finds none, or only the one on port 1 (refused for its port).
    const std::vector<std::string> refused =
        errorLinesOnceSettled("SOUR:POW:PORT2:CORR:COLL", [](const std::vector<std::string>& lines) {
            return lines.size() != 1 || lines.front().find("read no power") != std::string::npos;
        });
    ASSERT_NO_FATAL_FAILURE(
        expectOneRefusal(refused, "240,", {"The power sensor read no power from port 2"}));
    EXPECT_EQ(query("SOUR:POW:CORR:CAT:COUN?"), "0") << "no corrector from a port that saw no power";

    const std::vector<int> first = collectOnceTheSensorsAreFound("1");
    ASSERT_EQ(first, std::vector<int>{}) << "the port with the sensor";
    ASSERT_EQ(query("SOUR:POW:CORR:CAT:COUN?"), "1");

    send("SOUR:POW:PORT2:CORR:COLL");
    EXPECT_EQ(errors(), std::vector<int>{240});
    EXPECT_EQ(query("SOUR:POW:CORR:CAT:COUN?"), "1") << "no corrector from a port that saw no power";
    EXPECT_EQ(errors(), std::vector<int>{});
}

// Time domain on, its range changed, and off again: the markers and limit lines of the frequency
// domain stay where they were.
TEST_F(RemoteProgram, TimeDomainOnAndOffKeepsMarkersAndLimitLines)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const auto sweepOnce = [this] {
        send("TRIG:SING");
        return query("*OPC?");
    };
    send("SENS:FREQ:STAR 1e6;STOP 6e9");
    send("SENS:SWE:POIN 201");
    send("CALC:PAR1:DEF S21");
    send("TRIG:SOUR BUS");
    send("INIT:CONT ON");
    ASSERT_EQ(sweepOnce(), "1");
    send("CALC:LIM:DATA 1,1,1e9,3e9,-10,-10");
    send("CALC:LIM ON");
    send("CALC:MARK1 ON");
    send("CALC:MARK1:X 2e9");
    send("CALC:MARK2 ON");
    send("CALC:MARK2:X 4.5e9");
    ASSERT_EQ(sweepOnce(), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    const std::string limits = query("CALC:LIM:DATA?");
    const std::string marker1 = query("CALC:MARK1:X?");
    const std::string marker2 = query("CALC:MARK2:X?");
    ASSERT_EQ(realsOf(limits).size(), 6u) << limits;
    EXPECT_DOUBLE_EQ(realsOf(limits)[2], 1e9);
    EXPECT_DOUBLE_EQ(realsOf(marker1).at(0), 2e9);

    const char* steps[] = {"CALC:TRAN:TIME:STAT ON", "CALC:TRAN:TIME:STAR 0", "CALC:TRAN:TIME:STOP 5e-9",
                           "CALC:TRAN:TIME:STAT OFF"};
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        send(step);
        ASSERT_EQ(sweepOnce(), "1");
        ASSERT_EQ(errors(), std::vector<int>{});
    }
    EXPECT_EQ(query("CALC:LIM:DATA?"), limits);
    EXPECT_EQ(query("CALC:MARK1:X?"), marker1);
    EXPECT_EQ(query("CALC:MARK2:X?"), marker2);
}

// Every numeric setting refuses a non-number, an infinity and a unit of another quantity, and
// keeps its value.
TEST_F(RemoteProgram, NumericSettingsRefuseNonNumbersAndForeignUnits)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    send("CALC:MARK1 ON");
    ASSERT_EQ(errors(), std::vector<int>{});
    struct Case
    {
        const char* setting; // without "?"; the query is the setting with "?"
        const char* value;
        int error;
    };
    const Case cases[] = {
        {"SOUR:POW", "NAN", -222},
        {"SOUR:POW", "INF", -222},
        {"SOUR:POW", "-5 HZ", -131},
        {"SOUR:POW", "-5 S", -131},
        {"SOUR:POW:PORT2", "NINF", -222},
        {"SOUR:POW:SLOP", "INF", -222},
        {"SENS:BWID", "NAN", -222},
        {"SENS:BWID", "1 KS", -131},
        {"SENS:FREQ:STAR", "2e6 DBM", -131},
        {"SENS:FREQ:STAR", "3e6 S", -131},
        {"SENS:FREQ:STAR", "NINF", -222},
        {"SENS:FREQ:STOP", "INF", -222},
        {"SENS:FREQ:CENT", "NAN", -222},
        {"SENS:FREQ:SPAN", "NAN", -222},
        {"SENS:FREQ:SPAN", "1 DB", -131},
        {"SENS:SWE:POIN", "NAN", -222},
        {"SENS:SWE:POIN:TIME", "NAN", -222},
        {"SENS:SWE:POIN:TIME", "1 HZ", -131},
        {"SENS:AVER:COUN", "INF", -222},
        {"SENS:CORR:EXT:PORT1:TIME", "NAN", -222},
        {"SENS:CORR:EXT:PORT1:TIME", "1 DBM", -131},
        {"SENS:CORR:IMP", "NAN", -222},
        {"SENS:CORR:TRAN:TIME:LOSS", "NAN", -222},
        {"CALC:TRAN:TIME:STAR", "NAN", -222},
        {"CALC:TRAN:TIME:STOP", "2 GHZ", -131},
        {"CALC:MARK1:X", "NAN", -222},
        {"CALC:SMO:APER", "INF", -222},
        {"DISP:WIND:TRAC:Y:PDIV", "INF", -222},
        {"DISP:WIND:TRAC:Y:RLEV", "NAN", -222},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.value);
        const std::string before = query(std::string(c.setting) + "?");
        ASSERT_EQ(errors(), std::vector<int>{}) << "the query answers: " << before;
        send(std::string(c.setting) + " " + c.value);
        EXPECT_EQ(errors(), std::vector<int>{c.error});
        EXPECT_EQ(query(std::string(c.setting) + "?"), before);
    }
    // The same settings still take numbers in their own units.
    send("SOUR:POW -5 DBM;:SENS:FREQ:STAR 2 MHZ;:SENS:BWID 1 KHZ;:SENS:SWE:POIN:TIME 1 MS");
    EXPECT_EQ(errors(), std::vector<int>{});
    EXPECT_EQ(real("SOUR:POW?"), -5.0);
    EXPECT_EQ(real("SENS:FREQ:STAR?"), 2e6);
    EXPECT_EQ(real("SENS:BWID?"), 1e3);
}

// A bus-triggered single sweep with every channel held, and trigger source changes: each
// command is answered within the deadline, and the connection answers afterwards.
TEST_F(RemoteProgram, TriggerCommandsNeverLeaveTheClientWaiting)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    send("SENS:SWE:POIN 51");
    struct Step
    {
        const char* commands; // sent before the query
        const char* query;
        const char* reply;
    };
    const Step steps[] = {
        {"INIT:CONT:ALL OFF; TRIG:SOUR BUS; TRIG:SING", "*OPC?", "1"},
        {"INIT:CONT:ALL OFF", "*OPC?", "1"},
        {"TRIG:SOUR BUS;:TRIG:SING", "*OPC?", "1"},
        {"TRIG:SOUR EXT", "TRIG:SOUR?", "EXT"},
        {"TRIG:SOUR BUS", "TRIG:SOUR?", "BUS"},
        {"INIT:CONT ON;:TRIG:SING", "*OPC?", "1"},
        {"TRIG:SOUR EXT", "TRIG:SOUR?", "EXT"},
        {"TRIG:SOUR BUS", "TRIG:SOUR?", "BUS"},
        {"TRIG:SOUR INT", "TRIG:SOUR?", "INT"},
        {"TRIG:SOUR BUS;:TRIG:SING", "*OPC?", "1"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.commands) + "; " + step.query);
        send(step.commands);
        const std::optional<std::string> reply = replyOn(socket, step.query);
        ASSERT_TRUE(reply.has_value()) << "no reply while the program worked on it";
        EXPECT_EQ(*reply, step.reply);
        EXPECT_EQ(errors(), std::vector<int>{});
    }
    EXPECT_TRUE(query("*IDN?").starts_with("Velmorrow Instruments, hb6382, "));
    EXPECT_EQ(query("SYST:READ?"), "1");
}

// Queries of the configuration read what the program holds, never wait for the sweep: on the bench as it ships
// (noise on, the simulated instrument at its own speed) a sweep of many points at the narrowest IF bandwidth
// takes minutes, and while it runs each query answers what it answered before the sweep started; the sweep is
// still the one running once they all have (the channel waits for the bus trigger after it). A header the
// program does not define ("SENS:SWE:TIME?" is none of its queries) gets no reply line: its -113 is in the
// error queue, read at once as well.
TEST_F(RemoteProgram, ConfigurationQueriesAnswerWhileASlowSweepRuns)
{
    ASSERT_NO_FATAL_FAILURE(startProgram("{}"));
    const double narrowest = real("SYST:CAP:IFBW:MIN?");
    ASSERT_GT(narrowest, 0);
    // The source first: the change waits for the running sweep of the preset, which the new grid would slow.
    send("TRIG:SOUR BUS;:INIT:CONT ON");
    ASSERT_EQ(query("*OPC?"), "1");
    send("SENS:SWE:POIN 5001;:SENS:BWID " + std::to_string(narrowest));
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(query("TRIG:STAT?"), "WAIT");
    struct Case
    {
        const char* query;
        const char* reply; // what it must answer; null: what it answered before the sweep
    };
    const Case cases[] = {
        {"SENS:SWE:POIN?", "5001"},     {"SENS1:SWE:TYPE?", "LIN"},    {"TRIG:SOUR?", "BUS"},
        {"INIT:CONT?", "1"},            {"SYST:READ?", "1"},           {"SENS:BWID?", nullptr},
        {"SENS:FREQ:STAR?", nullptr},   {"SENS:FREQ:STOP?", nullptr},  {"SENS:SWE:POIN:TIME?", nullptr},
        {"SOUR:POW?", nullptr},         {"CALC1:PAR:COUN?", nullptr},  {"SYST:CORR?", nullptr},
        {"SERV:PORT:COUN?", nullptr},   {"SYST:CAP:IFBW:MIN?", nullptr}, {"*IDN?", nullptr},
    };
    std::vector<std::string> before;
    for (const Case& c : cases)
        before.push_back(query(c.query));
    ASSERT_EQ(errors(), std::vector<int>{});

    send("TRIG:SING");
    ASSERT_TRUE(dud::test::waitUntil([&] { return query("TRIG:STAT?") == "MEAS"; }, 60000));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].query);
        const std::optional<std::string> reply = replyOn(socket, cases[k].query);
        ASSERT_TRUE(reply.has_value()) << "no reply while the sweep ran";
        EXPECT_EQ(*reply, cases[k].reply ? std::string(cases[k].reply) : before[k]);
    }
    send("SENS:SWE:TIME?");
    EXPECT_EQ(query("SYST:ERR?"), "-113, \"Undefined header\"");
    EXPECT_EQ(query("SYST:ERR?"), "0, \"No error\"");
    EXPECT_EQ(query("TRIG:STAT?"), "MEAS") << "the sweep ended before the queries were answered";
}

// A trigger sent while the USB analyzer's connection is still being made (the program started on it: its connect
// takes the binder's five seconds and more) is refused with -240 saying so, and the program's output says the
// same; once SYST:READ? answers 1 the trigger sweeps. On the README's bench with the analyzer on its USB bus.
TEST_F(RemoteProgram, TriggerWhileTheUsbAnalyzerConnectsIsRefusedSayingSo)
{
    ASSERT_NO_FATAL_FAILURE(launchProgram(R"({"usb": [{"model": "hb6382", "serial": 1234}]})",
                                          {"--model-name", "hb6382", "--serial-number", "1234"}));
    // The connection asked in the message of the trigger, right before it: a connection made between two
    // messages (on a loaded machine the program may be busy with its start until the connect is done) cannot
    // come between them.
    ASSERT_EQ(query("TRIG:SOUR BUS;:SYST:READ?;:TRIG:SING"), "0")
        << "connected before the binder's first pause could end";
    const std::vector<std::string> refused = errorLines();
    ASSERT_EQ(refused.size(), 1u);
    const std::string text = "the analyzer hb6382 00001234 is not connected: its connection is still being made";
    EXPECT_EQ(refused.front(), "-240, \"Hardware error;" + text + "\"");
    QString output;
    EXPECT_TRUE(dud::test::waitUntil([&] {
        output += QString::fromLocal8Bit(takeProgramOutput());
        return output.contains(QString::fromStdString(text));
    })) << output.toStdString();

    ASSERT_TRUE(dud::test::waitUntil([&] { return query("SYST:READ?") == "1"; }, 60000));
    send("TRIG:SING");
    EXPECT_EQ(query("*OPC?"), "1");
    EXPECT_EQ(errors(), std::vector<int>{});
}

// A factory correction is in force only on an analyzer that is connected and loaded it: while a USB analyzer
// still connects, whole or with its factory memory damaged, the system correction's queries answer 0 though
// the switch is on (asked in one message with the readiness, which then still answers 0); once it is
// connected they answer 1 where its corrections were loaded, and 0 where the damaged memory left them out.
TEST_F(RemoteProgram, SystemCorrectionIsInForceOnlyOnceTheAnalyzerIsConnectedWithIt)
{
    struct Case
    {
        const char* memory;
        const char* connected; // SYST:CORR? and SENS:SYST:CORR:STAT? once connected
    };
    const Case cases[] = {{"intact", "1;1"}, {"damaged", "0;0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memory);
        ASSERT_NO_FATAL_FAILURE(launchProgram(
            QByteArray(R"({"usb": [{"model": "hb6382", "serial": 1234, "memory": ")") + c.memory + R"("}]})",
            {"--model-name", "hb6382", "--serial-number", "1234"}));
        const std::string connecting = query("SYST:READ?;:SYST:CORR?;:SENS:SYST:CORR:STAT?");
        ASSERT_EQ(connecting.substr(0, 2), "0;") << "connected before the binder's first pause could end";
        EXPECT_EQ(connecting, "0;0;0");
        ASSERT_TRUE(dud::test::waitUntil([&] { return query("SYST:READ?") == "1"; }, 60000));
        EXPECT_EQ(query("SYST:CORR?;:SENS:SYST:CORR:STAT?"), c.connected);
        EXPECT_EQ(query("SENS1:SYST:CORR:STAT?"), std::string(c.connected).substr(0, 1));
        ASSERT_NO_FATAL_FAILURE(endProgram());
    }
}

// ABOR stops the running sweep at once, whatever the trigger source was before the internal one, on the
// bench as it ships (noise on, the instruments at their own speed), on the demo analyzer and on the same
// model on the bench's USB bus. Each sweep here lasts many minutes (many points at the narrowest IF
// bandwidth) and starts the moment the source becomes the internal one, so the abort meets it early:
// "ABOR;:TRIG:SOUR BUS" is answered within a deadline far shorter than the sweep only when the sweep
// stopped, and the trigger state then no longer says it measures. A single sweep aborted the same way
// answers "*OPC?" once it has stopped.
TEST_F(RemoteProgram, AbortStopsTheRunningSweepWhateverTheSourceWasBefore)
{
    // Generous for an abort on a loaded machine, and a small part of one sweep.
    constexpr int abortDeadlineMs = 120000;
    for (const BenchAnalyzer& analyzer : benchAnalyzers) {
        SCOPED_TRACE(analyzer.name);
        QByteArray bench = QStringLiteral(R"({"usb": [%1]})").arg(analyzer.usbEntry).toUtf8();
        bench.replace(", ]", "]");
        ASSERT_NO_FATAL_FAILURE(startProgram(*analyzer.usbEntry ? bench : QByteArray("{}"), true, analyzer.arguments));
        const double narrowest = real("SYST:CAP:IFBW:MIN?");
        ASSERT_GT(narrowest, 0);
        send("SENS:SWE:POIN 5001;:SENS:BWID " + std::to_string(narrowest));
        ASSERT_EQ(query("*OPC?"), "1");
        ASSERT_EQ(errors(), std::vector<int>{});
        // Aborts the sweep that runs now: "*OPC?" answers long before that sweep could have ended, and
        // the trigger state then waits for a bus trigger.
        const auto abortAnswers = [&](const std::string& abort) {
            ASSERT_TRUE(dud::test::waitUntil([&] { return query("TRIG:STAT?") == "MEAS"; }, 60000));
            send(abort);
            const std::optional<std::string> reply = replyOn(socket, "*OPC?", abortDeadlineMs);
            ASSERT_TRUE(reply.has_value()) << "the sweep went on after " << abort;
            EXPECT_EQ(*reply, "1");
            EXPECT_EQ(query("TRIG:STAT?"), "WAIT");
            EXPECT_EQ(errors(), std::vector<int>{});
        };
        send("TRIG:SOUR BUS;:INIT:CONT ON");
        ASSERT_EQ(query("*OPC?"), "1");
        for (const char* before : {"BUS", "EXT", "INT"}) {
            SCOPED_TRACE(before);
            send(std::string("TRIG:SOUR ") + before);
            ASSERT_EQ(query("*OPC?"), "1");
            ASSERT_EQ(query("TRIG:SOUR?"), before);
            if (std::string(before) != "INT") {
                send("TRIG:SOUR INT");
            } else {
                // The plain case: the sweep the internal source starts again by itself after an abort.
                ASSERT_TRUE(dud::test::waitUntil([&] { return query("TRIG:STAT?") == "MEAS"; }, 60000));
                send("ABOR");
            }
            ASSERT_NO_FATAL_FAILURE(abortAnswers("ABOR;:TRIG:SOUR BUS"));
            EXPECT_EQ(query("TRIG:SOUR?"), "BUS");
        }
        send("TRIG:SING");
        ASSERT_NO_FATAL_FAILURE(abortAnswers("ABOR"));
        ASSERT_NO_FATAL_FAILURE(endProgram());
    }
}

// ABOR ends the sweep that runs for good, whatever trigger form started it: a single sweep from hold
// (INIT) under the internal and the bus source, in a point and in a segment sweep, a bus trigger of a
// continuous channel, two channels armed together, and under the external source a single sweep that
// waits for its edge. On the bench as it ships (noise on: every point measured anew differs), each
// sweep slow (601 points at 100 Hz): once "ABOR;*OPC?" has answered, the trigger state no longer says
// it measures, the aborted sweep has not run to its end, and no point of any channel's data changes
// while a running sweep would have measured many of them (the state asked again after that still says
// so); the next sweep of the same form is measured whole, at every point.
TEST_F(RemoteProgram, AbortEndsTheSweepOfEveryTriggerFormForGood)
{
    struct Case
    {
        const char* name;
        const char* setup;   // after the slow channel set-up
        int channels;        // channel 2 beside channel 1, armed with it
        const char* sweep;   // starts a sweep
        const char* aborted; // the trigger state once the sweep is aborted
        bool edge;           // the sweep waits for an external edge, which never comes
    };
    const Case cases[] = {
        {"single from hold, internal", "INIT:CONT OFF", 1, "INIT", "HOLD", false},
        {"single from hold, internal, segment sweep",
         "INIT:CONT OFF;:SENS1:SWE:TYPE SEGM;:SENS1:SEGM:DATA 5,0,0,0,0,0,2,1e9,1.5e9,300,2e9,3e9,301", 1, "INIT",
         "HOLD", false},
        {"single from hold, bus", "INIT:CONT OFF;:TRIG:SOUR BUS", 1, "INIT;:TRIG:SING", "HOLD", false},
        {"continuous, bus", "TRIG:SOUR BUS;:INIT:CONT ON", 1, "TRIG:SING", "WAIT", false},
        {"two channels single from hold, internal", "INIT:CONT:ALL OFF", 2, "INIT1;:INIT2", "HOLD", false},
        {"single from hold, external", "INIT:CONT OFF;:TRIG:SOUR EXT", 1, "INIT", "HOLD", true},
    };
    // A sweep of every channel, each alone, measured whole.
    const auto sweepWhole = [&](const Case& c) {
        for (int channel = 1; channel <= c.channels; ++channel) {
            std::string start = c.sweep;
            if (c.channels > 1)
                start = "INIT" + std::to_string(channel);
            ASSERT_EQ(query(start + ";:TRIG:WAIT ENDM;*OPC?"), "1");
        }
        EXPECT_EQ(query("TRIG:STAT?"), c.aborted);
        EXPECT_EQ(errors(), std::vector<int>{});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startProgram("{}"));
        slowS21Channels(c.channels);
        send(c.setup);
        ASSERT_EQ(query("*OPC?"), "1");
        ASSERT_EQ(errors(), std::vector<int>{});
        std::vector<std::vector<double>> before(c.channels);
        if (!c.edge) {
            ASSERT_NO_FATAL_FAILURE(sweepWhole(c));
            before = correctedS21Of(c.channels);
            for (const std::vector<double>& data : before)
                ASSERT_EQ(data.size(), 2u * 601);
        }

        send(c.sweep);
        ASSERT_TRUE(dud::test::waitUntil([&] { return query("TRIG:STAT?") == "MEAS"; }, 60000));
        ASSERT_EQ(query("ABOR;*OPC?"), "1");
        EXPECT_EQ(query("TRIG:STAT?"), c.aborted);
        EXPECT_EQ(errors(), std::vector<int>{});
        const std::vector<std::vector<double>> stopped = correctedS21Of(c.channels);
        if (!c.edge) {
            // The aborted sweep did not reach every point of every channel.
            std::size_t kept = 0;
            for (int channel = 0; channel < c.channels; ++channel)
                kept += pointsAlike(stopped[channel], before[channel]);
            EXPECT_GT(kept, 0u) << "the sweep ended before the abort met it";
        }
        // A running sweep measures a point in about 10 ms: within two seconds many would have changed.
        EXPECT_FALSE(dud::test::waitUntil([&] { return correctedS21Of(c.channels) != stopped; }, 2000))
            << "points were measured after the abort";
        EXPECT_EQ(query("TRIG:STAT?"), c.aborted);

        if (c.edge) {
            // Armed again, the sweep waits for its edge once more.
            send(c.sweep);
            ASSERT_TRUE(dud::test::waitUntil([&] { return query("TRIG:STAT?") == "MEAS"; }, 60000));
            EXPECT_EQ(errors(), std::vector<int>{});
        } else {
            ASSERT_NO_FATAL_FAILURE(sweepWhole(c));
            const std::vector<std::vector<double>> next = correctedS21Of(c.channels);
            for (int channel = 0; channel < c.channels; ++channel) {
                ASSERT_EQ(next[channel].size(), 2u * 601);
                EXPECT_EQ(pointsAlike(next[channel], stopped[channel]), 0u)
                    << "channel " << channel + 1 << " was not measured whole";
            }
        }
        ASSERT_NO_FATAL_FAILURE(endProgram());
    }
}

// "*OPC?" after INIT answers once the single sweep INIT armed has ended, so that what is read next is that
// sweep: in a point and in a segment sweep under the internal source, under the bus source with the
// trigger after INIT, two channels armed together, and under the external source (no edge comes on the
// bench) once ABOR has ended the wait. On the bench as it ships (noise on: every point measured anew
// differs), each sweep slow (601 points at 100 Hz): once "INIT...;*OPC?" has answered, every point of
// every armed channel's data differs from the sweep before and the trigger state says HOLD. A sweep the
// analyzer refuses (the bench's source gap) answers with the refusal in the error queue, and INIT while
// the USB analyzer still connects is refused (-240) with the channel held: neither waits, nor does INIT of
// a channel that the active channel's trigger scope leaves out.
TEST_F(RemoteProgram, OperationCompleteAfterInitAnswersOnceItsSweepHasEnded)
{
    struct Case
    {
        const char* name;
        const char* bench;
        const char* setup;  // after the slow channel set-up
        int channels;       // channel 2 beside channel 1, armed with it
        const char* sweep;  // arms (and triggers) the sweep
        bool edge;          // the sweep waits for an external edge, which never comes: ABOR ends it
        bool refused;       // the analyzer refuses the sweep
    };
    const Case cases[] = {
        {"internal", "{}", "INIT:CONT OFF", 1, "INIT", false, false},
        {"internal, segment sweep", "{}",
         "INIT:CONT OFF;:SENS1:SWE:TYPE SEGM;:SENS1:SEGM:DATA 5,0,0,0,0,0,2,1e9,1.5e9,300,2e9,3e9,301", 1, "INIT",
         false, false},
        {"bus", "{}", "INIT:CONT OFF;:TRIG:SOUR BUS", 1, "INIT;:TRIG:SING", false, false},
        {"two channels, internal", "{}", "INIT:CONT:ALL OFF", 2, "INIT1;:INIT2", false, false},
        {"external, aborted", "{}", "INIT:CONT OFF;:TRIG:SOUR EXT", 1, "INIT", true, false},
        // A gap narrow enough that no point of the preset sweep falls into it; the first point of the set-up does.
        {"refused", R"({"source_gap": [2.5000001e9, 2.5000002e9]})",
         "INIT:CONT OFF;:SENS1:FREQ:STAR 2.50000015e9;:SENS1:FREQ:STOP 3e9", 1, "INIT", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startProgram(c.bench));
        slowS21Channels(c.channels);
        send(c.setup);
        ASSERT_EQ(query("*OPC?"), "1");
        ASSERT_EQ(errors(), std::vector<int>{});
        if (c.refused) {
            ASSERT_EQ(query("INIT;*OPC?"), "1");
            const std::vector<std::string> refused = errorLines();
            ASSERT_EQ(refused.size(), 1u);
            EXPECT_EQ(refused.front(), "-221, \"Settings conflict;Channel 1: the analyzer refused the sweep: its source "
                                       "finds no setting for the frequency 2500000150 Hz (point 1). The channel sweeps "
                                       "again once its settings fit.\"");
            // The channel stays armed: it sweeps once its settings fit.
            EXPECT_EQ(query("TRIG:STAT?"), "WAIT");
            ASSERT_NO_FATAL_FAILURE(endProgram());
            continue;
        }
        if (c.edge) {
            // The sweep waits for its edge; "*OPC?" with it until the abort.
            send(c.sweep + std::string(";*OPC?"));
            QTcpSocket other;
            ASSERT_TRUE(connectTo(other));
            ASSERT_TRUE(dud::test::waitUntil([&] { return replyOn(other, "TRIG:STAT?") == "MEAS"; }, 60000));
            socket.waitForReadyRead(0);
            EXPECT_EQ(socket.bytesAvailable(), 0) << "\"*OPC?\" answered while the sweep waited for its edge";
            send("ABOR");
            EXPECT_EQ(readReplyOn(socket), "1");
            EXPECT_EQ(query("TRIG:STAT?"), "HOLD");
            EXPECT_EQ(errors(), std::vector<int>{});
            ASSERT_NO_FATAL_FAILURE(endProgram());
            continue;
        }
        // The sweep before, measured whole.
        for (int channel = 1; channel <= c.channels; ++channel) {
            const std::string start = c.channels > 1 ? "INIT" + std::to_string(channel) : std::string(c.sweep);
            ASSERT_EQ(query(start + ";:TRIG:WAIT ENDM;*OPC?"), "1");
        }
        ASSERT_EQ(query("TRIG:STAT?"), "HOLD");
        const std::vector<std::vector<double>> before = correctedS21Of(c.channels);
        for (const std::vector<double>& data : before)
            ASSERT_EQ(data.size(), 2u * 601);

        ASSERT_EQ(query(c.sweep + std::string(";*OPC?")), "1");
        const std::vector<std::vector<double>> after = correctedS21Of(c.channels);
        EXPECT_EQ(query("TRIG:STAT?"), "HOLD");
        EXPECT_EQ(errors(), std::vector<int>{});
        for (int channel = 0; channel < c.channels; ++channel) {
            ASSERT_EQ(after[channel].size(), 2u * 601);
            EXPECT_EQ(pointsAlike(after[channel], before[channel]), 0u)
                << "channel " << channel + 1 << " read before its sweep had ended";
        }
        ASSERT_NO_FATAL_FAILURE(endProgram());
    }

    // Under the active channel's scope a channel that is not the active one waits to be made so: "*OPC?"
    // after INIT of it does not wait for that sweep.
    ASSERT_NO_FATAL_FAILURE(startProgram("{}"));
    send("DISP:SPL 2;:INIT:CONT:ALL OFF;:TRIG:SCOP ACT;:DISP:WIND1:ACT");
    ASSERT_EQ(query("*OPC?"), "1");
    EXPECT_EQ(query("INIT2;*OPC?"), "1");
    EXPECT_EQ(query("TRIG:STAT?"), "WAIT");
    EXPECT_EQ(errors(), std::vector<int>{});
    ASSERT_NO_FATAL_FAILURE(endProgram());

    // Not connected yet: INIT is refused saying so and arms nothing, "*OPC?" answers at once.
    ASSERT_NO_FATAL_FAILURE(launchProgram(R"({"usb": [{"model": "hb6382", "serial": 1234}]})",
                                          {"--model-name", "hb6382", "--serial-number", "1234"}));
    ASSERT_EQ(query("INIT:CONT OFF;:SYST:READ?;:INIT;*OPC?"), "0;1")
        << "connected before the binder's first pause could end";
    const std::vector<std::string> refused = errorLines();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused.front(), "-240, \"Hardware error;the analyzer hb6382 00001234 is not connected: its connection "
                               "is still being made\"");
    EXPECT_EQ(query("TRIG:STAT?"), "HOLD");
    ASSERT_TRUE(dud::test::waitUntil([&] { return query("SYST:READ?") == "1"; }, 60000));
    EXPECT_EQ(query("INIT;*OPC?"), "1");
    EXPECT_EQ(query("TRIG:STAT?"), "HOLD");
    EXPECT_EQ(errors(), std::vector<int>{});
}

// With the external trigger source on the bench as it ships, where no edge comes, the sweep waits for its
// edge for ever; changes of a channel's trigger mode and of the trigger scope are answered all the same,
// on the demo analyzer and on the same model on the bench's USB bus: the waiting sweep ends, the change
// applies, and the external source arms the next sweep, which waits again. An abort and a change to the
// bus source end that wait as well, and on the demo analyzer the bus source then sweeps on its trigger.
TEST_F(RemoteProgram, ChangesWhileTheExternalTriggerWaitsAreAnswered)
{
    // Far longer than a change takes on a loaded machine; a change that waits for the edge never ends.
    constexpr int changeDeadlineMs = 60000;
    for (const BenchAnalyzer& analyzer : benchAnalyzers) {
        SCOPED_TRACE(analyzer.name);
        QByteArray bench = QStringLiteral(R"({"usb": [%1]})").arg(analyzer.usbEntry).toUtf8();
        bench.replace(", ]", "]");
        ASSERT_NO_FATAL_FAILURE(startProgram(*analyzer.usbEntry ? bench : QByteArray("{}"), true, analyzer.arguments));
        send("SENS:SWE:POIN 11;:INIT:CONT ON;:TRIG:SOUR EXT");
        ASSERT_EQ(query("TRIG:SOUR?"), "EXT");
        ASSERT_EQ(errors(), std::vector<int>{});
        ASSERT_TRUE(dud::test::waitUntil([&] { return query("TRIG:STAT?") == "MEAS"; }, 60000));
        struct Change
        {
            const char* command;
            const char* query;
            const char* reply;
            const char* state; // armed again, the next sweep waits for its edge; held, none does
        };
        const Change changes[] = {
            {"INIT:CONT ON", "INIT:CONT?", "1", "MEAS"},     {"TRIG:SCOP ACT", "TRIG:SCOP?", "ACT", "MEAS"},
            {"TRIG:SCOP ALL", "TRIG:SCOP?", "ALL", "MEAS"},  {"INIT:CONT:ALL ON", "INIT:CONT?", "1", "MEAS"},
            {"INIT:CONT OFF", "INIT:CONT?", "0", "HOLD"},    {"INIT:CONT ON", "INIT:CONT?", "1", "MEAS"},
        };
        for (const Change& change : changes) {
            SCOPED_TRACE(change.command);
            send(change.command);
            const std::optional<std::string> reply = replyOn(socket, change.query, changeDeadlineMs);
            ASSERT_TRUE(reply.has_value()) << "the change waited for the external trigger";
            EXPECT_EQ(*reply, change.reply);
            EXPECT_EQ(errors(), std::vector<int>{});
            EXPECT_EQ(query("TRIG:SOUR?"), "EXT");
            EXPECT_TRUE(dud::test::waitUntil([&] { return query("TRIG:STAT?") == change.state; }, 60000));
        }
        send("ABOR;:TRIG:SOUR BUS");
        const std::optional<std::string> aborted = replyOn(socket, "*OPC?", changeDeadlineMs);
        ASSERT_TRUE(aborted.has_value()) << "the abort waited for the external trigger";
        EXPECT_EQ(*aborted, "1");
        EXPECT_EQ(query("TRIG:STAT?"), "WAIT");
        EXPECT_EQ(errors(), std::vector<int>{});
        send("TRIG:SING");
        const std::optional<std::string> swept = replyOn(socket, "*OPC?", changeDeadlineMs);
        ASSERT_TRUE(swept.has_value()) << "the bus sweep after the external source waited for an edge";
        EXPECT_EQ(*swept, "1");
        EXPECT_EQ(errors(), std::vector<int>{});
        ASSERT_NO_FATAL_FAILURE(endProgram());
    }
}

// Fewer channels leave one of them active: the display and export commands that work on the
// active channel work.
TEST_F(RemoteProgram, FewerChannelsLeaveAnActiveChannel)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    send("DISP:SPL 3");
    ASSERT_EQ(query("DISP:SPL?"), "3");
    send("DISP:WIND3:ACT");
    send("DISP:SPL 1");
    ASSERT_EQ(query("DISP:SPL?"), "1");
    EXPECT_EQ(query("DISP:WIND:ACT?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    send("SENS:SWE:POIN 11;:TRIG:SOUR BUS;:INIT:CONT ON;:TRIG:SING");
    ASSERT_EQ(query("*OPC?"), "1");
    send("DISP:MAX ON");
    EXPECT_EQ(errors(), std::vector<int>{});
    EXPECT_EQ(query("DISP:MAX?"), "1");
    const QString touchstone = home.filePath("dut");
    const QString formatted = home.filePath("dut.csv");
    send("MMEM:STOR:SNP:TYPE:S2P 1,2");
    send("MMEM:STOR:SNP '" + touchstone.toStdString() + "'");
    send("MMEM:STOR:FDAT '" + formatted.toStdString() + "'");
    EXPECT_EQ(errors(), std::vector<int>{});
    EXPECT_TRUE(QFile::exists(touchstone + ".s2p"));
    EXPECT_TRUE(QFile::exists(formatted));
}

// SYST:CONN:DEMO refuses analyzers that cannot exist and keeps the one selected.
TEST_F(RemoteProgram, ImpossibleDemoAnalyzersAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const std::string identity = query("*IDN?");
    const std::string limits = query("SERV:PORT:COUN?;:SERV:SWE:FREQ:MIN?;MAX?;:SERV:SWE:POW:MIN?;MAX?");
    const char* refused[] = {
        "SYST:CONN:DEMO 0,201,1e6,3e9,-30,5,OFF",  "SYST:CONN:DEMO -2,201,1e6,3e9,-30,5,OFF",
        "SYST:CONN:DEMO 99,201,1e6,3e9,-30,5,OFF", "SYST:CONN:DEMO 2,1,1e6,3e9,-30,5,OFF",
        "SYST:CONN:DEMO 2,201,3e9,1e6,-30,5,OFF",  "SYST:CONN:DEMO 2,201,1e9,1e9,-30,5,OFF",
        "SYST:CONN:DEMO 2,201,-1e9,1e9,-30,5,OFF", "SYST:CONN:DEMO 2,201,1e6,3e9,5,-30,OFF",
        "SYST:CONN:DEMO 2,201,1e6,3e9,-10,-10,OFF", "SYST:CONN:DEMO:POWP 0,201,1e6,3e9,OFF",
        "SYST:CONN:DEMO:POWP 2,201,3e9,3e9,OFF",
    };
    for (const char* command : refused) {
        SCOPED_TRACE(command);
        send(command);
        EXPECT_EQ(errors(), std::vector<int>{-222});
        EXPECT_EQ(query("*IDN?"), identity);
        EXPECT_EQ(query("SERV:PORT:COUN?;:SERV:SWE:FREQ:MIN?;MAX?;:SERV:SWE:POW:MIN?;MAX?"), limits);
        EXPECT_EQ(query("SYST:READ?"), "1");
    }
    // A possible one is taken.
    send("SYST:CONN:DEMO 2,10001,1e6,6e9,-30,5,OFF");
    EXPECT_EQ(errors(), std::vector<int>{});
    EXPECT_EQ(query("SERV:PORT:COUN?;:SERV:SWE:POIN?"), "2;10001");
}


// Points and traces that each stay within their bounds are refused (-222) when the channels' sweeps
// would then take more than the program's total, and nothing changes; fewer are taken. The counts
// just past the total are refused without being allocated; the counts taken stay small.
TEST_F(RemoteProgram, SweepsPastTheMemoryTotalAreRefused)
{
    using dud::core::ChannelLoad;
    namespace budget = dud::core::sweep_budget;
    ASSERT_NO_FATAL_FAILURE(startProgram());
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A four-port analyzer at its default points takes 64 traces; the points that take its channel one
    // past the total do not.
    send("SYST:CONN:DEMO 4,500001,1e6,6e9,-30,5,OFF");
    ASSERT_EQ(query("*OPC?"), "1");
    send("TRIG:SOUR BUS;:CALC:PAR:COUN 64");
    ASSERT_EQ(errors(), std::vector<int>{});
    const ChannelLoad full{4, 0, 64, 1, 0};
    const qint64 perPoint = budget::bytes(ChannelLoad{4, 1, 64, 0, 0});
    const qint64 points = (budget::maxBytes - budget::bytes(full)) / perPoint + 1;
    ASSERT_LT(points, 500001);
    ASSERT_GT(budget::bytes(ChannelLoad{4, points, 64, 1, 0}), budget::maxBytes);
    send("SENS:SWE:POIN " + std::to_string(points));
    EXPECT_EQ(errors(), std::vector<int>{-222});
    EXPECT_EQ(query("SENS:SWE:POIN?;:CALC:PAR:COUN?"), "201;64");
    send("CALC:PAR:COUN 2;:SENS:SWE:POIN 1001");
    EXPECT_EQ(errors(), std::vector<int>{});
    EXPECT_EQ(query("SENS:SWE:POIN?;:CALC:PAR:COUN?"), "1001;2");

    // A one-port analyzer at 500,001 points: the traces that take its channel one past the total.
    send("SYST:CONN:DEMO 1,500001,1e6,6e9,-30,5,OFF");
    ASSERT_EQ(query("*OPC?"), "1");
    send("TRIG:SOUR BUS;:SENS:SWE:POIN 500001");
    ASSERT_EQ(errors(), std::vector<int>{});
    const qint64 traces =
        (budget::maxBytes - budget::bytes(ChannelLoad{1, 500001, 0, 1, 0})) / budget::bytes(ChannelLoad{0, 500001, 1, 0, 0}) + 1;
    ASSERT_LT(traces, 64);
    ASSERT_GT(budget::bytes(ChannelLoad{1, 500001, traces, 1, 0}), budget::maxBytes);
    send("CALC:PAR:COUN " + std::to_string(traces));
    EXPECT_EQ(errors(), std::vector<int>{-222});
    EXPECT_EQ(query("CALC:PAR:COUN?;:SENS:SWE:POIN?"), "1;500001");
    // Channels at their default points fit beside it.
    send("DISP:SPL 4");
    EXPECT_EQ(errors(), std::vector<int>{});
    EXPECT_EQ(query("DISP:SPL?"), "4");
}

// Clients that grow different channels at the same moment (each sends its line at once; points are
// taken once the channel's queue runs), each within the budget on its own and all together far past
// it: every change is weighed with those admitted before it and not made yet, so exactly as
// many channels take the points as fit, the other clients are refused (-222) with their channels
// unchanged, and the sweeps taken together never pass the budget. The same with trace counts, and
// with points and traces mixed.
TEST_F(RemoteProgram, ClientsGrowingChannelsAtOnceStayWithinTheBudget)
{
    using dud::core::ChannelLoad;
    namespace budget = dud::core::sweep_budget;
    // The bench as it ships; nothing is swept (the set-ups are weighed, not measured).
    ASSERT_NO_FATAL_FAILURE(startProgram("{}"));
    constexpr int channels = 8;
    constexpr qint64 most = 500001;
    send("SYST:CONN:DEMO 2," + std::to_string(most) + ",1e6,6e9,-30,5,OFF");
    ASSERT_EQ(query("*OPC?"), "1");
    send("TRIG:SOUR BUS;:TRIG:SCOP ALL;:DISP:SPL " + std::to_string(channels));
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    const qint64 few = std::stoll(query("SENS1:SWE:POIN?"));
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int c = 0; c < channels; ++c) {
        clients.push_back(std::make_unique<QTcpSocket>());
        ASSERT_TRUE(connectTo(*clients.back()));
    }

    struct Round
    {
        const char* what;
        qint64 base; // the points every channel starts the round with
        // The line of the client of channel c (counted from 1) and what it asks for.
        std::function<std::string(int)> line;
        std::function<void(ChannelLoad&, int)> grow;
    };
    const qint64 manyTraces = 48;
    const Round rounds[] = {
        {"points", few, [](int c) { return "SENS" + std::to_string(c) + ":SWE:POIN " + std::to_string(most); },
         [](ChannelLoad& load, int) { load.points = most; }},
        {"traces at many points", 100001,
         [&](int c) { return "CALC" + std::to_string(c) + ":PAR:COUN " + std::to_string(manyTraces); },
         [&](ChannelLoad& load, int) { load.traces = manyTraces; }},
        {"points and traces mixed", 100001,
         [&](int c) {
             return c % 2 ? "SENS" + std::to_string(c) + ":SWE:POIN " + std::to_string(most)
                          : "CALC" + std::to_string(c) + ":PAR:COUN " + std::to_string(manyTraces);
         },
         [&](ChannelLoad& load, int c) {
             if (c % 2)
                 load.points = most;
             else
                 load.traces = manyTraces;
         }},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.what);
        // Every channel back to one trace at the round's points.
        const qint64 base = round.base;
        for (int c = 1; c <= channels; ++c)
            send("CALC" + std::to_string(c) + ":PAR:COUN 1;:SENS" + std::to_string(c) + ":SWE:POIN " +
                 std::to_string(base));
        ASSERT_EQ(query("*OPC?"), "1");
        ASSERT_EQ(errors(), std::vector<int>{});
        std::vector<ChannelLoad> before(channels, ChannelLoad{2, base, 1, 1, 0});
        ASSERT_TRUE(budget::fits(before));
        for (int c = 1; c <= channels; ++c) {
            std::vector<ChannelLoad> alone = before;
            round.grow(alone[static_cast<std::size_t>(c - 1)], c);
            ASSERT_TRUE(budget::fits(alone)) << "channel " << c << " alone";
        }
        for (int c = 1; c <= channels; ++c)
            sendOn(*clients[static_cast<std::size_t>(c - 1)], round.line(c));
        ASSERT_EQ(query("*OPC?"), "1");
        std::vector<ChannelLoad> taken = before;
        int admitted = 0;
        for (int c = 1; c <= channels; ++c) {
            QTcpSocket& client = *clients[static_cast<std::size_t>(c - 1)];
            ASSERT_EQ(replyOn(client, "*OPC?").value_or("(none)"), "1");
            const std::vector<int> codes = errorsOn(client);
            const std::string n = std::to_string(c);
            std::string reply = query("SENS" + n + ":SWE:POIN?;:CALC" + n + ":PAR:COUN?");
            std::replace(reply.begin(), reply.end(), ';', ',');
            const std::vector<double> now = realsOf(reply);
            ASSERT_EQ(now.size(), 2u);
            ChannelLoad& load = taken[static_cast<std::size_t>(c - 1)];
            ChannelLoad asked = load;
            round.grow(asked, c);
            if (codes.empty()) {
                ++admitted;
                EXPECT_EQ(now[0], asked.points) << "channel " << c;
                EXPECT_EQ(now[1], asked.traces) << "channel " << c;
                load = asked;
            } else {
                EXPECT_EQ(codes, std::vector<int>{-222}) << "channel " << c;
                EXPECT_EQ(now[0], load.points) << "channel " << c;
                EXPECT_EQ(now[1], load.traces) << "channel " << c;
            }
        }
        EXPECT_TRUE(budget::fits(taken)) << budget::bytes(taken) << " bytes taken";
        // As many as fit: one more of those refused would not.
        EXPECT_GE(admitted, 1);
        for (int c = 1; c <= channels; ++c) {
            std::vector<ChannelLoad> more = taken;
            ChannelLoad& load = more[static_cast<std::size_t>(c - 1)];
            ChannelLoad asked = load;
            round.grow(asked, c);
            if (asked.points == load.points && asked.traces == load.traces)
                continue;
            load = asked;
            EXPECT_FALSE(budget::fits(more)) << "channel " << c << " was refused but fits";
        }
        EXPECT_LT(admitted, channels);
    }
    ASSERT_EQ(process.state(), QProcess::Running);
}

// The commands that give a channel's sweep more points or traces another way weigh the sweeps of
// all channels as the others do: a sweep type whose own points are too many (each type keeps its
// points: channels parked as power sweeps and switched back one by one), a segment table, diagrams
// (each brings a trace). Each is refused (-222) with nothing changed; the same within the budget is
// taken.
TEST_F(RemoteProgram, SweepTypesSegmentsAndDiagramsWeighEveryChannel)
{
    using dud::core::ChannelLoad;
    namespace budget = dud::core::sweep_budget;
    ASSERT_NO_FATAL_FAILURE(startOnTheDemoOfMostPoints());
    constexpr qint64 most = mostDemoPoints;
    send("TRIG:SOUR BUS");
    ASSERT_EQ(errors(), std::vector<int>{});
    const qint64 few = std::stoll(query("SENS:SWE:POIN?"));
    // The channels at the most points that fit beside one at the default points; one more does not.
    const ChannelLoad big{1, most, 1, 1, 0};
    const ChannelLoad small{1, few, 1, 1, 0};
    const auto fit = [&](qint64 bigOnes) {
        std::vector<ChannelLoad> loads(static_cast<std::size_t>(bigOnes), big);
        loads.push_back(small);
        return budget::fits(loads);
    };
    qint64 fitting = 0;
    while (fit(fitting + 1))
        ++fitting;
    ASSERT_GE(fitting, 1);
    const int channels = static_cast<int>(fitting) + 1;
    ASSERT_LE(channels, 32);
    send("DISP:SPL " + std::to_string(channels));
    ASSERT_EQ(errors(), std::vector<int>{});
    // Each channel in turn takes the most points and parks them in its linear sweep as a power sweep.
    for (int c = 1; c <= channels; ++c) {
        send("SENS" + std::to_string(c) + ":SWE:POIN " + std::to_string(most));
        send("SENS" + std::to_string(c) + ":SWE:TYPE POW");
        ASSERT_EQ(query("*OPC?"), "1");
        ASSERT_EQ(errors(), std::vector<int>{}) << "channel " << c;
    }
    for (int c = 1; c < channels; ++c) {
        send("SENS" + std::to_string(c) + ":SWE:TYPE LIN");
        EXPECT_EQ(errors(), std::vector<int>{}) << "channel " << c;
    }
    const std::string last = "SENS" + std::to_string(channels);
    send(last + ":SWE:TYPE LIN");
    EXPECT_EQ(errors(), std::vector<int>{-222});
    EXPECT_EQ(query(last + ":SWE:TYPE?;:" + last + ":SWE:POIN?"), "POW;" + std::to_string(few));

    // A segment table of the most points on the last channel: refused; a small one taken.
    send(last + ":SWE:TYPE SEGM");
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    const std::string table = query(last + ":SEGM:DATA?");
    send(last + ":SEGM:DATA 5,0,0,0,0,0,1,1e6,6e9," + std::to_string(most));
    EXPECT_EQ(errors(), std::vector<int>{-222});
    EXPECT_EQ(query(last + ":SEGM:DATA?"), table);
    send(last + ":SEGM:DATA 5,0,0,0,0,0,1,1e6,6e9,1001");
    ASSERT_EQ(query("*OPC?"), "1");
    EXPECT_EQ(errors(), std::vector<int>{});
    EXPECT_NE(query(last + ":SEGM:DATA?"), table);

    // Diagrams on the first channel, each with a trace of its most points.
    std::vector<ChannelLoad> loads(static_cast<std::size_t>(fitting), big);
    loads.push_back(ChannelLoad{1, 1001, 1, 1, 0});
    int added = 0;
    while (budget::fits(loads)) {
        ++added;
        loads.front().diagrams += 1;
        loads.front().traces += 1;
    }
    ASSERT_LT(added, 64);
    send("DISP:WIND1:SPL " + std::to_string(1 + added));
    EXPECT_EQ(errors(), std::vector<int>{-222});
    EXPECT_EQ(query("DISP:WIND1:SPL?;:CALC1:PAR:COUN?"), "1;1");
    send("DISP:WIND1:SPL " + std::to_string(added));
    ASSERT_EQ(query("*OPC?"), "1");
    EXPECT_EQ(errors(), std::vector<int>{});
    EXPECT_EQ(query("DISP:WIND1:SPL?"), std::to_string(added));
}

// Clients that each send their own channel (four traces, a segment sweep) a table of the most points
// at the same moment: each table is either in force once the client's "*OPC?" answers, or refused to
// that client (-222) with the reason and the channel's table left as it was. One channel more than
// the budget takes at the most points: at least one is refused, and what is taken fits.
TEST_F(RemoteProgram, SegmentTablesSentAtOnceAreTakenOrRefusedToTheirClient)
{
    using dud::core::ChannelLoad;
    namespace budget = dud::core::sweep_budget;
    ASSERT_NO_FATAL_FAILURE(startOnTheDemoOfMostPoints());
    constexpr qint64 most = mostDemoPoints;
    ASSERT_EQ(errors(), std::vector<int>{});
    const auto loads = [&](int channels, int big) {
        std::vector<ChannelLoad> all;
        for (int c = 0; c < channels; ++c)
            all.push_back(ChannelLoad{1, c < big ? most : 2, 4, 1, 0});
        return all;
    };
    int channels = 2;
    while (budget::fits(loads(channels, channels)))
        ++channels;
    ASSERT_LE(channels, 16);
    ASSERT_TRUE(budget::fits(loads(channels, channels - 1)));
    send("DISP:SPL " + std::to_string(channels));
    for (int c = 1; c <= channels; ++c) {
        send("CALC" + std::to_string(c) + ":PAR:COUN 4");
        send("SENS" + std::to_string(c) + ":SWE:TYPE SEGM");
    }
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    std::vector<std::string> before;
    for (int c = 1; c <= channels; ++c)
        before.push_back(query("SENS" + std::to_string(c) + ":SEGM:DATA?"));

    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int c = 1; c <= channels; ++c) {
        clients.push_back(std::make_unique<QTcpSocket>());
        ASSERT_TRUE(connectTo(*clients.back()));
    }
    const std::string table = "5,0,0,0,0,0,1,1e6,6e9," + std::to_string(most);
    for (int c = 1; c <= channels; ++c)
        sendOn(*clients[c - 1], "SENS" + std::to_string(c) + ":SEGM:DATA " + table);
    int taken = 0;
    int refused = 0;
    for (int c = 1; c <= channels; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        QTcpSocket& client = *clients[c - 1];
        ASSERT_EQ(replyOn(client, "*OPC?").value_or("(none)"), "1");
        std::vector<std::string> told;
        for (int i = 0; i < 4; ++i) {
            const std::string line = replyOn(client, "SYST:ERR?").value_or("(none)");
            if (line.rfind("0,", 0) == 0)
                break;
            told.push_back(line);
        }
        const std::string now = query("SENS" + std::to_string(c) + ":SEGM:DATA?");
        if (told.empty()) {
            ++taken;
            const std::vector<double> values = realsOf(now);
            ASSERT_EQ(values.size(), 10u) << now;
            EXPECT_EQ(values[9], double(most)) << "taken without an error, but not in force";
        } else {
            ++refused;
            ASSERT_EQ(told.size(), 1u) << told.front();
            EXPECT_EQ(told.front().rfind("-222, \"Data out of range;the ", 0), 0u) << told.front();
            EXPECT_NE(told.front().find("MiB they may take"), std::string::npos) << told.front();
            EXPECT_EQ(now, before[static_cast<std::size_t>(c - 1)]);
        }
    }
    EXPECT_GE(taken, 1);
    EXPECT_GE(refused, 1);
    EXPECT_TRUE(budget::fits(loads(channels, taken)));
    EXPECT_EQ(errors(), std::vector<int>{});
}

// A plain client connected to the program's server on the loopback interface; -1 if it cannot be.
int connectPlainClient(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// What a plain client has received so far, without waiting.
std::string receivedBy(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// A plain client's answer to `*IDN?`: its first line, waited for.
std::string identityAskedBy(int fd)
{
    if (::send(fd, "*IDN?\n", 6, MSG_NOSIGNAL) != 6)
        return "(not sent)";
    std::string reply;
    EXPECT_TRUE(dud::test::waitUntil(
        [&] {
            reply += receivedBy(fd);
            return reply.find('\n') != std::string::npos;
        },
        replyDeadlineMs));
    return reply;
}

// Many small clients that each only connect: every one counts the input storage the program gives
// it, so that together they stay within the bound of the clients' input. The clients beyond it are
// told why as they connect and closed; the clients served keep being answered, and one leaving makes
// room for another.
TEST_F(RemoteProgram, ClientsBeyondTheInputBoundAreRefusedSayingWhy)
{
    constexpr int clients = 1100;
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlim_t wanted = clients + 256;
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < wanted)
        GTEST_SKIP() << "the system lets a process open only " << files.rlim_max << " files";
    const rlimit original = files;
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
        files.rlim_cur = wanted; // the program started below has as many
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const std::string identity = query("*IDN?");
    std::vector<int> fds;
    // A few at a time, so that none waits in the listening socket's queue.
    while (fds.size() < static_cast<std::size_t>(clients)) {
        for (int i = 0; i < 20; ++i) {
            fds.push_back(connectPlainClient(port));
            ASSERT_GE(fds.back(), 0) << fds.size();
        }
        ASSERT_EQ(query("*IDN?"), identity);
    }
    std::vector<int> served;
    int refused = 0;
    for (int fd : fds) {
        const std::string told = receivedBy(fd);
        if (told.empty()) {
            served.push_back(fd);
            continue;
        }
        ++refused;
        EXPECT_EQ(told.rfind("-225, \"Out of memory;the server takes no more clients: the ", 0), 0u) << told;
        EXPECT_NE(told.find("MiB it keeps for the input of its clients\"\n"), std::string::npos) << told;
        ::close(fd);
    }
    EXPECT_GE(refused, 1);
    EXPECT_GE(served.size(), 1000u);
    // The clients served are answered: the first and the last of them ask.
    for (const int fd : {served.front(), served.back()})
        EXPECT_EQ(identityAskedBy(fd), identity + "\n");
    // One leaving makes room for a new one.
    ::close(served.back());
    served.pop_back();
    ASSERT_EQ(query("*IDN?"), identity);
    const int next = connectPlainClient(port);
    ASSERT_GE(next, 0);
    EXPECT_EQ(identityAskedBy(next), identity + "\n");
    ::close(next);
    for (int fd : served)
        ::close(fd);
    setrlimit(RLIMIT_NOFILE, &original);
}

// While one client makes a large change, a second client asking `*IDN?` again as soon as each answer
// came is answered, correctly, before the first client's `*OPC?` after the change (an answer counts
// only when the first client had no reply at that moment); the `*OPC?` then answers with every
// result of the change in place. The changes: 64 traces of 100,001 points added, 64 diagrams built
// (a new trace each), and back to one diagram from 64 reached as a user reaches them (28 traces split
// into 64 and back three times, then into 64: 280 traces).
TEST_F(RemoteProgram, AnotherClientIsAnsweredWhileOneMakesALargeChange)
{
    struct Change
    {
        std::vector<std::string> setUp;
        std::string change;
        // Each query with the answer due once the change is complete.
        std::vector<std::pair<std::string, std::string>> results;
    };
    const std::vector<std::string> splitByAUser{
        "CALC1:PAR:COUN 1", "DISP:WIND1:SPL 1", "CALC1:PAR:COUN 28", "DISP:WIND1:SPL 64",
        "DISP:WIND1:SPL 1", "DISP:WIND1:SPL 64", "DISP:WIND1:SPL 1", "DISP:WIND1:SPL 64",
        "DISP:WIND1:SPL 1", "DISP:WIND1:SPL 64"};
    const std::vector<Change> changes{
        {{"INIT1:CONT OFF", "SENS1:SWE:POIN 100001"},
         "CALC1:PAR:COUN 64",
         {{"CALC1:PAR:COUN?", "64"}, {"SENS1:SWE:POIN?", "100001"}, {"CALC1:PAR64:SEL;:CALC1:PAR:SEL?", "64"},
          {"DISP:WIND1:SPL?", "1"}}},
        {{"CALC1:PAR:COUN 1", "SENS1:SWE:POIN 201"},
         "DISP:WIND1:SPL 64",
         {{"DISP:WIND1:SPL?", "64"}, {"CALC1:PAR:COUN?", "64"}, {"SENS1:SWE:POIN?", "201"}}},
        {splitByAUser, "DISP:WIND1:SPL 1", {{"DISP:WIND1:SPL?", "1"}, {"CALC1:PAR:COUN?", "280"}}},
    };
    ASSERT_NO_FATAL_FAILURE(startProgram("{}"));
    const std::string identity = query("*IDN?");
    ASSERT_TRUE(identity.starts_with("Velmorrow Instruments, hb6382, ")) << identity;
    QTcpSocket asking;
    ASSERT_TRUE(connectTo(asking));
    ASSERT_EQ(replyOn(asking, "*IDN?"), identity);

    for (const Change& change : changes) {
        SCOPED_TRACE(change.change);
        for (const std::string& line : change.setUp)
            send(line);
        ASSERT_EQ(query("*OPC?"), "1");
        ASSERT_EQ(errors(), std::vector<int>{});

        send(change.change + ";*OPC?");
        sendOn(asking, "*IDN?");
        bool asked = true; // a question of the second client awaits its answer
        int answeredMeanwhile = 0;
        dud::test::ProgressDeadline deadline(process.processId(), replyDeadlineMs);
        // The first client's reply, once it came, ends the change.
        const auto changed = [&] { return socket.bytesAvailable() > 0 || socket.waitForReadyRead(0); };
        while (!changed()) {
            ASSERT_FALSE(deadline.passed()) << "no reply to the change's *OPC?";
            drainProgramOutput();
            if (!asking.canReadLine() && !asking.waitForReadyRead(deadline.nextWaitMs()))
                continue;
            if (!asking.canReadLine())
                continue;
            const bool before = !changed();
            EXPECT_EQ(QString::fromUtf8(asking.readLine()).trimmed().toStdString(), identity);
            asked = false;
            if (!before)
                break;
            ++answeredMeanwhile;
            sendOn(asking, "*IDN?");
            asked = true;
        }
        EXPECT_GE(answeredMeanwhile, 1) << "the second client was answered only once the change was complete";
        EXPECT_EQ(readReplyOn(socket), "1");
        // The question still on its way is answered too.
        if (asked) {
            EXPECT_EQ(readReplyOn(asking), identity);
        }
        for (const auto& [line, due] : change.results)
            EXPECT_EQ(query(line), due) << line;
        EXPECT_EQ(errors(), std::vector<int>{});
        EXPECT_EQ(errorsOn(asking), std::vector<int>{});
    }
}

// The program's address space (its mappings, not what it has touched), in bytes.
qint64 addressSpaceOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').front().toLongLong() * 1024;
    return 0;
}

// Caps the program's address space at `bytes` while it runs, as a system short of memory would.
bool capAddressSpace(qint64 pid, qint64 bytes)
{
    // The soft limit only: it may be raised again without privileges.
    const rlimit cap{static_cast<rlim_t>(bytes), RLIM_INFINITY};
    return prlimit(static_cast<pid_t>(pid), RLIMIT_AS, &cap, nullptr) == 0;
}

void RemoteProgram::startTheLargestSetUpsAnalyzer(qint64& traces, qint64& started)
{
    using dud::core::ChannelLoad;
    namespace budget = dud::core::sweep_budget;
    // The bench as it ships (noise on), the simulated instrument as fast as it goes.
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})"));
    send("SYST:CONN:DEMO 4,500001,1e6,6e9,-30,5,OFF");
    ASSERT_EQ(query("*OPC?"), "1");
    // The most traces that fit at those points: the README's three at least.
    traces = 0;
    while (budget::fits(std::vector<ChannelLoad>{{4, 500001, traces + 1, 1, 0}}))
        ++traces;
    ASSERT_GE(traces, 3);
    send("TRIG:SOUR BUS;:TRIG:SCOP ALL;:SENS:SWE:POIN 201;:CALC:PAR:COUN " + std::to_string(traces));
    send("TRIG:SING");
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    started = addressSpaceOf(process.processId());
    ASSERT_GT(started, 0);
}

// The program under an address-space cap: under one too small for the largest set-up the README
// names (a four-port analyzer at 500,001 points with as many traces as the budget lets it have) the
// sweep that runs out of memory drops its work with "Out of memory" (-225) and the program goes on:
// it answers every client and sweeps a smaller set-up. Under a cap somewhat above the sweep budget
// (what the program maps once started, and the budget with a margin besides) the largest set-up
// sweeps, and one trace more is refused before anything is allocated.
TEST_F(RemoteProgram, RunningOutOfMemoryDropsTheWorkNotTheProgram)
{
    using dud::core::ChannelLoad;
    namespace budget = dud::core::sweep_budget;
    outputFile = home.filePath("output.txt");
    qint64 traces = 0;
    qint64 started = 0;
    ASSERT_NO_FATAL_FAILURE(startTheLargestSetUpsAnalyzer(traces, started));
    const qint64 pid = process.processId();

    // Less room than the largest set-up needs: its sweep runs out of memory, the program does not.
    ASSERT_TRUE(capAddressSpace(pid, started + (qint64(64) << 20)));
    send("SENS:SWE:POIN 500001");
    send("TRIG:SING");
    EXPECT_EQ(query("*OPC?"), "1");
    const std::vector<int> codes = errors();
    EXPECT_NE(std::find(codes.begin(), codes.end(), -225), codes.end()) << ::testing::PrintToString(codes);
    ASSERT_EQ(process.state(), QProcess::Running);
    QTcpSocket other;
    ASSERT_TRUE(connectTo(other));
    EXPECT_EQ(replyOn(other, "SYST:READ?").value_or(""), "1");
    send("SENS:SWE:POIN 201");
    send("TRIG:SING");
    EXPECT_EQ(query("*OPC?"), "1");
    EXPECT_EQ(query("SENS:SWE:POIN?"), "201");
    errors();

    // Somewhat above the budget: the largest set-up sweeps, one trace more is refused.
    ASSERT_TRUE(capAddressSpace(pid, started + budget::maxBytes + (qint64(512) << 20)));
    send("SENS:SWE:POIN 500001");
    send("TRIG:SING");
    ASSERT_EQ(query("*OPC?"), "1");
    EXPECT_EQ(errors(), std::vector<int>{});
    send("CALC:PAR:COUN " + std::to_string(traces + 1));
    EXPECT_EQ(errors(), std::vector<int>{-222});
    EXPECT_EQ(query("CALC:PAR:COUN?;:SENS:SWE:POIN?"), std::to_string(traces) + ";500001");
    ASSERT_EQ(process.state(), QProcess::Running);
}

// Limits the size of every file the program writes from now on, as a disk that fills up part-way
// does; RLIM_INFINITY lifts it.
bool limitFileSize(qint64 pid, rlim_t bytes)
{
    const rlimit limit{bytes, RLIM_INFINITY};
    return prlimit(static_cast<pid_t>(pid), RLIMIT_FSIZE, &limit, nullptr) == 0;
}

// The files below a folder by size, largest first, each with its path inside the folder.
std::vector<std::pair<qint64, QString>> filesBySize(const QString& folder)
{
    std::vector<std::pair<qint64, QString>> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files.emplace_back(it.fileInfo().size(), QDir(folder).relativeFilePath(it.filePath()));
    }
    std::sort(files.begin(), files.end(), std::greater<>());
    return files;
}

// A Touchstone file of a two-port fixture with noisy values at the points given, from 1 MHz up.
void writeNoisyFixture(const QString& path, int points)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray text = "# Hz S RI R 50\n";
    quint32 seed = 12345;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24) * 0.2 - 0.1;
    };
    for (int point = 0; point < points; ++point) {
        text += QByteArray::number(1e6 + point * 5e5, 'f', 0);
        for (int value = 0; value < 8; ++value)
            text += ' ' + QByteArray::number((value == 2 || value == 4 ? 0.9 : 0.0) + noise(), 'g', 12);
        text += '\n';
    }
    ASSERT_EQ(file.write(text), text.size());
}

// Under a cap on the address space that leaves less room than the window and the remote clients
// keep for themselves, every door that makes the set-up larger (points, traces, a memory trace,
// diagrams, channels, an analyzer with more ports, markers, a fixture file) drops its change with
// "Out of memory" (-225) and nothing else, before anything changes; the window tells it, and every
// client is still served. With the cap lifted each change is made.
TEST_F(RemoteProgram, AGrowthWhoseMemoryIsNotThereIsDroppedAtEveryDoor)
{
    outputFile = home.filePath("output.txt");
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})"));
    const QString fixture = home.filePath("fixture.s2p");
    ASSERT_NO_FATAL_FAILURE(writeNoisyFixture(fixture, 1001));
    send("TRIG:SOUR BUS;:TRIG:SING");
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    struct Door
    {
        std::string change;
        std::string state; // the query whose answer the change alters
        std::string made;  // its answer once made
    };
    const std::vector<Door> doors = {
        {"SENS:SWE:POIN 1601", "SENS:SWE:POIN?", "1601"},
        {"CALC:PAR:COUN 3", "CALC:PAR:COUN?", "3"},
        {"CALC:PAR1:SEL;:CALC:MATH:MEM", "DISP:WIND1:TRAC1:MEM?", "1"},
        {"DISP:WIND1:SPL 2", "DISP:WIND1:SPL?", "2"},
        {"DISP:SPL 2", "DISP:SPL?", "2"},
        {"SYST:CONN:DEMO 4,1601,1e6,6e9,-30,5,OFF", "SERV:PORT:COUN?", "4"},
        {"CALC1:PAR1:SEL;:CALC1:MARK:COUN 4", "CALC1:MARK:COUN?", "4"},
        {"CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL '" + fixture.toStdString() + "'", "", ""},
    };
    std::vector<std::string> before;
    for (const Door& door : doors)
        before.push_back(door.state.empty() ? "" : query(door.state));
    ASSERT_EQ(errors(), std::vector<int>{});

    const qint64 pid = process.processId();
    ASSERT_TRUE(capAddressSpace(pid, addressSpaceOf(pid) + (qint64(16) << 20)));
    for (std::size_t i = 0; i < doors.size(); ++i) {
        SCOPED_TRACE(doors[i].change);
        send(doors[i].change);
        ASSERT_EQ(query("*OPC?"), "1");
        const std::vector<int> codes = errors();
        EXPECT_FALSE(codes.empty());
        for (const int code : codes)
            EXPECT_EQ(code, -225);
        if (!doors[i].state.empty()) {
            EXPECT_EQ(query(doors[i].state), before[i]);
        }
        QTcpSocket fresh;
        ASSERT_TRUE(connectTo(fresh));
        EXPECT_EQ(replyOn(fresh, "SYST:READ?").value_or("(none)"), "1");
    }

    ASSERT_TRUE(capAddressSpace(pid, std::numeric_limits<qint64>::max()));
    for (const Door& door : doors) {
        SCOPED_TRACE(door.change);
        if (door.change.find("MATH:MEM") != std::string::npos) {
            // A memory keeps a measured sweep: the points changed, so the trace is swept first.
            send("INIT1:CONT ON;:TRIG:SING");
            ASSERT_EQ(query("*OPC?"), "1");
            send("INIT1:CONT OFF");
        }
        send(door.change);
        ASSERT_EQ(query("*OPC?"), "1");
        EXPECT_EQ(errors(), std::vector<int>{});
        if (!door.state.empty()) {
            EXPECT_EQ(query(door.state), door.made);
        }
    }
    ASSERT_EQ(process.state(), QProcess::Running);
}

// A state is saved whole or not at all: with the file size limited below one part of the state (a
// calibration's corrector, a fixture, the state file holding a long segment table) and above every
// other file, MMEM:STOR:STAT ends with -250 "The disk is full" and the state file there before stays
// byte for byte; with room again the same state is saved, and its recall brings the part back.
TEST_F(RemoteProgram, AStateIsSavedWithEveryPartOrNotAtAll)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})"));
    const qint64 pid = process.processId();
    const QString kept = home.filePath("kept.sta");
    send("TRIG:SOUR BUS;:SENS:SWE:POIN 2001;:CALC:PAR1:DEF S21");
    send("MMEM:STOR:STAT '" + kept.toStdString() + "'");
    ASSERT_EQ(errors(), std::vector<int>{});
    const QByteArray keptBytes = contentsOf(kept);

    // Saves with room, unpacks the archive and limits the file size between the largest file of
    // the state (which must be the part's) and the next one; then the save over the kept file fails.
    const auto expectThePartRefusesTheSave = [&](const char* part, const QString& partFile) {
        SCOPED_TRACE(part);
        const QString probe = home.filePath("probe.sta");
        send("MMEM:STOR:STAT '" + probe.toStdString() + "'");
        ASSERT_EQ(errors(), std::vector<int>{});
        QTemporaryDir unpacked;
        ASSERT_FALSE(JlCompress::extractDir(probe, unpacked.path()).isEmpty());
        ASSERT_TRUE(QFile::remove(probe));
        const auto files = filesBySize(unpacked.path());
        ASSERT_GE(files.size(), 2u);
        EXPECT_TRUE(files[0].second.contains(partFile)) << files[0].second.toStdString();
        ASSERT_GT(files[0].first, files[1].first + 1024) << files[1].second.toStdString();
        ASSERT_TRUE(limitFileSize(pid, rlim_t((files[0].first + files[1].first) / 2)));
        send("MMEM:STOR:STAT '" + kept.toStdString() + "'");
        EXPECT_EQ(errorLines(), std::vector<std::string>{"-250, \"Mass storage error;The disk is full\""});
        ASSERT_TRUE(limitFileSize(pid, RLIM_INFINITY));
        EXPECT_EQ(contentsOf(kept), keptBytes);
        EXPECT_EQ(QDir(home.path()).entryList({"kept*", ".kept*", "probe*"}, QDir::AllEntries | QDir::Hidden),
                  QStringList{"kept.sta"});
    };

    // A full two-port calibration at 2001 points: its corrector is the largest part.
    ASSERT_NO_FATAL_FAILURE(calibrateFullTwoPort());
    ASSERT_NO_FATAL_FAILURE(expectThePartRefusesTheSave("corrector", "correctors/"));
    const QString corrected = home.filePath("corrected.sta");
    send("MMEM:STOR:STAT '" + corrected.toStdString() + "'");
    ASSERT_EQ(errors(), std::vector<int>{});
    send("SENS:CORR:CLE");
    ASSERT_EQ(query("SENS1:CORR:TYPE1?"), "NONE");

    // A de-embedding fixture of 10,000 points.
    const QString fixture = home.filePath("fixture.s2p");
    ASSERT_NO_FATAL_FAILURE(writeNoisyFixture(fixture, 10000));
    send("CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL '" + fixture.toStdString() + "'");
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    ASSERT_NO_FATAL_FAILURE(expectThePartRefusesTheSave("fixture", "channel0/"));

    // A segment table of 50,000 rows: the state file is the largest.
    std::string table = "SENS1:SEGM:DATA 5,0,0,0,0,0,50000";
    for (int row = 0; row < 50000; ++row)
        table += "," + std::to_string(int64_t(1e7) + row * int64_t(1e5)) + "," +
                 std::to_string(int64_t(1e7) + row * int64_t(1e5) + 50000) + ",2";
    send("SENS1:SWE:TYPE SEGM");
    send(table);
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    ASSERT_NO_FATAL_FAILURE(expectThePartRefusesTheSave("segment table", "state.ini"));

    // The state saved with room brings its calibration back.
    send("MMEM:LOAD:STAT '" + corrected.toStdString() + "'");
    ASSERT_EQ(query("*OPC?"), "1");
    EXPECT_EQ(errors(), std::vector<int>{});
    EXPECT_EQ(query("SENS1:CORR:TYPE1?"), "SOLT2,1,2");
}

// A disk with no room for one more file is full however many bytes it has left: with every file
// entry of a small file system taken, a state saved over one there or beside it answers -250 "The
// disk is full" (not that the file could not be created) and the file there stays byte for byte;
// with an entry free again the save is made. The file system is mounted for the test, which needs
// the privilege to mount.
TEST_F(RemoteProgram, AStateSavedOnADiskWithNoFileEntryLeftIsToldTheDiskIsFull)
{
    const QString disk = home.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    const dud::test::SmallDisk small(disk, "64m", 64);
    if (!small.isMounted())
        GTEST_SKIP() << "a file system cannot be mounted here";
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})"));
    const QString kept = disk + "/kept.sta";
    send("TRIG:SOUR BUS;:SENS:SWE:POIN 2001;:CALC:PAR1:DEF S21");
    send("MMEM:STOR:STAT '" + kept.toStdString() + "'");
    ASSERT_EQ(errors(), std::vector<int>{});
    const QByteArray keptBytes = contentsOf(kept);
    ASSERT_FALSE(keptBytes.isEmpty());
    // Every entry taken by empty files: the bytes are nearly all left.
    QStringList taken = small.takeEveryEntry();
    ASSERT_FALSE(taken.isEmpty());
    ASSERT_LT(taken.size(), 1000);
    send("CALC:PAR1:DEF S11");
    for (const QString& target : {kept, disk + "/other.sta"}) {
        SCOPED_TRACE(target.toStdString());
        send("MMEM:STOR:STAT '" + target.toStdString() + "'");
        EXPECT_EQ(errorLines(), std::vector<std::string>{"-250, \"Mass storage error;The disk is full\""});
        EXPECT_EQ(contentsOf(kept), keptBytes);
        EXPECT_FALSE(QFileInfo::exists(disk + "/other.sta"));
    }
    // Room for the new file beside the old one, and the state is saved.
    ASSERT_TRUE(QFile::remove(taken.takeLast()));
    ASSERT_TRUE(QFile::remove(taken.takeLast()));
    send("MMEM:STOR:STAT '" + kept.toStdString() + "'");
    EXPECT_EQ(errors(), std::vector<int>{});
    EXPECT_NE(contentsOf(kept), keptBytes);
}

// A fixture network is weighed with the sweeps of every channel when it is loaded: on a four-port
// analyzer whose sweeps at 500,001 points leave less room than a fixture takes, the fixture is
// refused (-222, with the reason) and nothing changes; with a trace fewer it is taken, and then it
// counts: the trace that fitted before it no longer does. A state whose channels and fixture
// files together pass the budget is refused when recalled (-250), and the set-up stays as it was;
// the state saved with the fixture comes back, its fixture counted as the loaded one was.
TEST_F(RemoteProgram, FixtureNetworksAreWeighedWithTheSweeps)
{
    using dud::core::ChannelLoad;
    namespace budget = dud::core::sweep_budget;
    // The bench as it ships; nothing is swept (the set-ups are weighed, not measured).
    ASSERT_NO_FATAL_FAILURE(startProgram("{}"));
    constexpr qint64 points = 500001;
    send("SYST:CONN:DEMO 4," + std::to_string(points) + ",1e6,6e9,-30,5,OFF");
    ASSERT_EQ(query("*OPC?"), "1");
    qint64 traces = 0;
    while (budget::fits(std::vector<ChannelLoad>{{4, points, traces + 1, 1, 0}}))
        ++traces;
    ASSERT_GE(traces, 2);
    send("TRIG:SOUR BUS;:SENS:SWE:POIN " + std::to_string(points) + ";:CALC:PAR:COUN " +
         std::to_string(traces));
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    const QString full = home.filePath("full.sta");
    send("MMEM:STOR:STAT '" + full.toStdString() + "'");
    ASSERT_EQ(errors(), std::vector<int>{});

    // The fewest points that pass the room the sweeps leave.
    const qint64 room = budget::maxBytes - budget::bytes(ChannelLoad{4, points, traces, 1, 0});
    const qint64 fixturePoints = room / (4 * budget::bytesPerFixtureValue) + 1;
    ASSERT_GT(budget::bytes(ChannelLoad{4, points, traces, 1, 0, 4 * fixturePoints}), budget::maxBytes);
    ASSERT_LT(fixturePoints, 1000000) << "a small file is enough";
    const QString fixture = home.filePath("fixture.s2p");
    ASSERT_NO_FATAL_FAILURE(writeNoisyFixture(fixture, int(fixturePoints)));
    const std::string load = "CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL '" + fixture.toStdString() + "'";
    send(load);
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_NO_FATAL_FAILURE(
        expectOneRefusal(errorLines(), "-222,", {"fixture", std::to_string(fixturePoints) + " points"}));
    // Nothing changed: the trace that fits beside the sweeps alone is still taken back and forth.
    send("CALC:PAR:COUN " + std::to_string(traces - 1) + ";:CALC:PAR:COUN " + std::to_string(traces));
    EXPECT_EQ(errors(), std::vector<int>{});
    // It is weighed before it is read: the same file with a value that cannot be read at its end is
    // refused for its size, not for that value, which the reading would have found.
    {
        const QString unread = home.filePath("unread.s2p");
        ASSERT_NO_FATAL_FAILURE(writeNoisyFixture(unread, int(fixturePoints)));
        QByteArray text = contentsOf(unread);
        text.truncate(text.lastIndexOf(' ') + 1);
        text += "unreadable\n";
        QFile file(unread);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text), text.size());
        file.close();
        send("CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL '" + unread.toStdString() + "'");
        ASSERT_EQ(query("*OPC?"), "1");
        ASSERT_NO_FATAL_FAILURE(
            expectOneRefusal(errorLines(), "-222,", {std::to_string(fixturePoints) + " points"}));
    }

    // A trace fewer leaves room for the fixture, which then counts.
    send("CALC:PAR:COUN " + std::to_string(traces - 1));
    send(load);
    ASSERT_EQ(query("*OPC?"), "1");
    EXPECT_EQ(errors(), std::vector<int>{});
    send("CALC:PAR:COUN " + std::to_string(traces));
    EXPECT_EQ(errors(), std::vector<int>{-222});
    EXPECT_EQ(query("CALC:PAR:COUN?"), std::to_string(traces - 1));
    const QString withFixture = home.filePath("with fixture.sta");
    send("MMEM:STOR:STAT '" + withFixture.toStdString() + "'");
    ASSERT_EQ(errors(), std::vector<int>{});

    // The state of every trace with the fixture file of the other beside it.
    QTemporaryDir unpacked;
    ASSERT_FALSE(JlCompress::extractDir(full, unpacked.path()).isEmpty());
    QTemporaryDir other;
    ASSERT_FALSE(JlCompress::extractDir(withFixture, other.path()).isEmpty());
    const QString fixtureFile = "channel0/deembedding/0";
    ASSERT_TRUE(QFileInfo(other.filePath(fixtureFile)).isFile());
    ASSERT_FALSE(QFileInfo::exists(unpacked.filePath(fixtureFile)));
    ASSERT_TRUE(QFile::copy(other.filePath(fixtureFile), unpacked.filePath(fixtureFile)));
    const QString past = home.filePath("past.sta");
    ASSERT_TRUE(JlCompress::compressDir(past, unpacked.path(), true));
    send("MMEM:LOAD:STAT '" + past.toStdString() + "'");
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_NO_FATAL_FAILURE(expectOneRefusal(errorLines(), "-250,", {"fixtures"}));
    EXPECT_EQ(query("CALC:PAR:COUN?"), std::to_string(traces - 1));

    // The state saved with the fixture comes back with it.
    send("MMEM:LOAD:STAT '" + withFixture.toStdString() + "'");
    ASSERT_EQ(query("*OPC?"), "1");
    EXPECT_EQ(errors(), std::vector<int>{});
    EXPECT_EQ(query("CALC:PAR:COUN?"), std::to_string(traces - 1));
    // The recalled fixture counts as the loaded one did.
    send("CALC:PAR:COUN " + std::to_string(traces));
    EXPECT_EQ(errors(), std::vector<int>{-222});
}

// Writes a two-port fixture (Touchstone) of `points` points from 1 MHz in steps of 4 kHz. Noisy, each
// value a number of six decimals (stored as doubles in a state, they pack to about three quarters of
// their bytes); else a perfect through line (its values pack to next to nothing).
void writeLongFixture(const QString& path, qint64 points, bool noisy)
{
    QByteArray text = "# Hz S RI R 50\n";
    text.reserve(text.size() + points * (noisy ? 84 : 28));
    quint64 seed = 88172645463325252ull;
    for (qint64 point = 0; point < points; ++point) {
        text += QByteArray::number(1000000 + point * 4000);
        if (noisy) {
            for (int value = 0; value < 8; ++value) {
                seed ^= seed << 13;
                seed ^= seed >> 7;
                seed ^= seed << 17;
                text += " 0." + QByteArray::number(100000 + seed % 900000);
            }
        } else {
            text += " 0 0 1 0 1 0 0 0";
        }
        text += '\n';
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
}

// A state past the bounds of a state archive is not saved, and the reply says which bound and by how much:
// on the bench as it ships, a user's de-embedding and matching-circuit fixtures, each well inside the
// sweeps' budget, make a state that packs to more than the 64 MiB of a state file, and then one that holds
// more than the 256 MiB a state may unpack to. MMEM:STOR:STAT answers -200 with the reason, the state
// file there before stays as it was, nothing is left beside it, and the program goes on: with small
// fixtures the same save is made and recalled.
TEST_F(RemoteProgram, AStatePastTheArchiveBoundsIsNotSavedSayingWhich)
{
    constexpr qint64 MiB = qint64(1) << 20;
    // A two-port fixture is kept in the state as a version, its ports and points, then for each point
    // the frequency and four complex values.
    const auto storedBytes = [](qint64 points) { return 12 + points * (8 + 4 * 16); };
    ASSERT_NO_FATAL_FAILURE(startProgram("{}"));
    const QString kept = home.filePath("kept.sta");
    send("MMEM:STOR:STAT '" + kept.toStdString() + "'");
    ASSERT_EQ(errors(), std::vector<int>{});
    const QByteArray keptBytes = contentsOf(kept);
    ASSERT_FALSE(keptBytes.isEmpty());
    const auto load = [&](const std::string& command, const QString& fixture) {
        send(command + " '" + fixture.toStdString() + "'");
        ASSERT_EQ(query("*OPC?"), "1");
        ASSERT_EQ(errorLines(), std::vector<std::string>{}) << command;
    };
    // The save over the kept file is refused with a reply matching `reply`: the number it names.
    const auto refusedSave = [&](const QString& reply) -> qint64 {
        send("MMEM:STOR:STAT '" + kept.toStdString() + "'");
        const std::vector<std::string> lines = errorLines();
        EXPECT_EQ(lines.size(), 1u);
        if (lines.size() != 1)
            return -1;
        const QRegularExpressionMatch match =
            QRegularExpression("^" + reply + "$").match(QString::fromStdString(lines.front()));
        EXPECT_TRUE(match.hasMatch()) << lines.front();
        EXPECT_EQ(contentsOf(kept), keptBytes);
        EXPECT_EQ(QDir(home.path()).entryList({"kept*", ".kept*"}, QDir::AllEntries | QDir::Hidden),
                  QStringList{"kept.sta"});
        return match.hasMatch() ? match.captured(1).toLongLong() : -1;
    };

    // A noisy fixture of 1.5 million points at port 1: the state unpacks to about 100 MiB, which pack to
    // more than 64 MiB.
    constexpr qint64 noisyPoints = 1500000;
    const QString noisy = home.filePath("noisy.s2p");
    ASSERT_NO_FATAL_FAILURE(writeLongFixture(noisy, noisyPoints, true));
    ASSERT_NO_FATAL_FAILURE(load("CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL", noisy));
    ASSERT_TRUE(QFile::remove(noisy));
    ASSERT_LT(storedBytes(noisyPoints) + MiB, 256 * MiB);
    const qint64 packed =
        refusedSave(R"(-200, "Execution error;the state holds (\d+) MiB packed, more than the )"
                    R"(64 MiB of a state file")");
    // Rounded up: past the bound, the size named is past it too.
    EXPECT_GT(packed, 64);
    EXPECT_LE(packed, storedBytes(noisyPoints) / MiB);

    // Through lines of a million points at port 2 and in both ports' matching circuits: the state holds
    // more than 256 MiB.
    constexpr qint64 throughPoints = 1000000;
    const QString through = home.filePath("through.s2p");
    ASSERT_NO_FATAL_FAILURE(writeLongFixture(through, throughPoints, false));
    for (const char* command : {"CALC1:FSIM:SEND:DEEM:PORT2:USER:FIL", "CALC1:FSIM:SEND:PMC:PORT1:USER:FIL",
                                "CALC1:FSIM:SEND:PMC:PORT2:USER:FIL"})
        ASSERT_NO_FATAL_FAILURE(load(command, through));
    ASSERT_TRUE(QFile::remove(through));
    const qint64 fixtures = storedBytes(noisyPoints) + 3 * storedBytes(throughPoints);
    ASSERT_GT(fixtures, 256 * MiB);
    const qint64 unpacked =
        refusedSave(R"(-200, "Execution error;the state holds (\d+) MiB, more than the 256 )"
                    R"(MiB a state may hold")");
    // The rest of the state (its settings and folders) takes far less than a MiB; the size is rounded up.
    EXPECT_GE(unpacked * MiB, fixtures);
    EXPECT_LT((unpacked - 1) * MiB, fixtures + MiB);

    // Small fixtures in their place: the state is saved and comes back.
    const QString small = home.filePath("small.s2p");
    ASSERT_NO_FATAL_FAILURE(writeLongFixture(small, 1001, true));
    for (const char* command : {"CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL", "CALC1:FSIM:SEND:DEEM:PORT2:USER:FIL",
                                "CALC1:FSIM:SEND:PMC:PORT1:USER:FIL", "CALC1:FSIM:SEND:PMC:PORT2:USER:FIL"})
        ASSERT_NO_FATAL_FAILURE(load(command, small));
    send("MMEM:STOR:STAT '" + kept.toStdString() + "'");
    EXPECT_EQ(errorLines(), std::vector<std::string>{});
    EXPECT_NE(contentsOf(kept), keptBytes);
    EXPECT_LT(QFileInfo(kept).size(), 4 * storedBytes(1001) + MiB);
    send("MMEM:LOAD:STAT '" + kept.toStdString() + "'");
    EXPECT_EQ(query("*OPC?"), "1");
    EXPECT_EQ(errorLines(), std::vector<std::string>{});
    EXPECT_EQ(query("SYST:READ?"), "1");

    // State files past a bound, as another program could make them, are refused when recalled, each naming
    // its bound (-250), and the set-up stays: a file larger than a state file (sparse, so it costs no disk),
    // an archive of more files than a state holds, and one that unpacks to more than a state holds.
    const QString large = home.filePath("large.sta");
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(64 * MiB + 1));
    }
    const auto writeArchive = [](const QString& path, int files, qint64 bytes) {
        QuaZip zip(path);
        ASSERT_TRUE(zip.open(QuaZip::mdCreate));
        const auto add = [&zip](const QString& name, const QByteArray& data) {
            QuaZipFile file(&zip);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
            ASSERT_EQ(file.write(data), data.size());
            file.close();
        };
        ASSERT_NO_FATAL_FAILURE(add("state.ini", "[Core]\n"));
        for (int i = 1; i < files; ++i)
            ASSERT_NO_FATAL_FAILURE(add(QStringLiteral("f%1").arg(i), "x"));
        const QByteArray zeros(16 * MiB, '\0');
        for (qint64 written = 0; written < bytes; written += zeros.size())
            ASSERT_NO_FATAL_FAILURE(add(QStringLiteral("zeros%1").arg(written), zeros));
        zip.close();
        ASSERT_EQ(zip.getZipError(), 0);
    };
    const QString many = home.filePath("many.sta");
    ASSERT_NO_FATAL_FAILURE(writeArchive(many, 16385, 0));
    const QString unpacking = home.filePath("unpacking.sta");
    ASSERT_NO_FATAL_FAILURE(writeArchive(unpacking, 1, 256 * MiB + 1));
    const std::string setUp = "CALC1:PAR:COUN?;:SENS1:SWE:POIN?;:SENS1:FREQ:STAR?;:SENS1:FREQ:STOP?";
    const std::string before = query(setUp);
    struct Recall
    {
        QString file;
        std::string reason;
    };
    for (const Recall& recall : {
             Recall{large, "The state file 'large.sta' is 65 MiB, more than the 64 MiB of a state file."},
             Recall{
                 many,
                 "The state file 'many.sta' holds more than the 16384 files and folders a state may hold."},
             Recall{unpacking,
                    "The state file 'unpacking.sta' unpacks to more than the 256 MiB a state may hold."},
         }) {
        SCOPED_TRACE(recall.file.toStdString());
        send("MMEM:LOAD:STAT '" + recall.file.toStdString() + "'");
        EXPECT_EQ(query("*OPC?"), "1");
        EXPECT_EQ(errorLines(),
                  std::vector<std::string>{"-250, \"Mass storage error;" + recall.reason + "\""});
        EXPECT_EQ(query(setUp), before);
    }
}

// The identity of a file on the disk: its inode and modification time.
std::pair<qint64, qint64> identityOf(const QString& path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {-1, -1};
    return {qint64(status.st_ino), qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

// The default state written at each exit carries the fixture files of the one before over as they
// are while their networks did not change (the same file on the disk: not a byte written), and
// the next start reads them; the state's other settings are saved anew, a state saved meanwhile
// changes nothing of it, and a network loaded anew is written anew.
TEST_F(RemoteProgram, UnchangedFixturesAreNotWrittenAgainAtExit)
{
    ASSERT_NO_FATAL_FAILURE(startProgram("{}"));
    const QString first = home.filePath("first.s2p");
    const QString second = home.filePath("second.s2p");
    ASSERT_NO_FATAL_FAILURE(writeNoisyFixture(first, 20000));
    ASSERT_NO_FATAL_FAILURE(writeNoisyFixture(second, 30000));
    send("TRIG:SOUR BUS;:CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL '" + first.toStdString() + "'");
    send("CALC1:FSIM:SEND:PMC:PORT2:USER:FIL '" + second.toStdString() + "'");
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    socket.abort();
    dud::core::test::terminateInOrder(process);
    const QString stateFile = defaultStateFile();
    ASSERT_FALSE(stateFile.isEmpty()) << "no default state was written at exit";
    const QDir folder = QFileInfo(stateFile).absoluteDir();
    const QString deembedding = folder.filePath("channel0/deembedding/0");
    const QString embedding = folder.filePath("channel0/embedding/1");
    const QByteArray deembeddingBytes = contentsOf(deembedding);
    const QByteArray embeddingBytes = contentsOf(embedding);
    ASSERT_EQ(deembeddingBytes.size(), 12 + 72 * 20000);
    ASSERT_EQ(embeddingBytes.size(), 12 + 72 * 30000);
    const auto deembeddingFile = identityOf(deembedding);
    const auto embeddingFile = identityOf(embedding);

    // A start from the default state that sends a line and exits.
    const auto startSendAndExit = [&](const std::string& line) {
        ASSERT_NO_FATAL_FAILURE(startProgram("{}", false));
        send(line);
        ASSERT_EQ(query("*OPC?"), "1");
        ASSERT_EQ(errors(), std::vector<int>{});
        socket.abort();
        dud::core::test::terminateInOrder(process);
    };
    // Two starts that change other settings (and save a state): the files stay the same ones.
    for (const int points : {301, 401}) {
        SCOPED_TRACE(points);
        ASSERT_NO_FATAL_FAILURE(startSendAndExit("SENS:SWE:POIN " + std::to_string(points) +
                                                 ";:MMEM:STOR:STAT '" +
                                                 home.filePath("saved.sta").toStdString() + "'"));
        EXPECT_EQ(identityOf(deembedding), deembeddingFile);
        EXPECT_EQ(identityOf(embedding), embeddingFile);
        EXPECT_EQ(contentsOf(deembedding), deembeddingBytes);
        EXPECT_EQ(contentsOf(embedding), embeddingBytes);
        EXPECT_NE(contentsOf(stateFile).indexOf("points_count=" + QByteArray::number(points)), -1);
    }

    // A network loaded anew is written; the other port's stays the same file.
    ASSERT_NO_FATAL_FAILURE(
        startSendAndExit("CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL '" + second.toStdString() + "'"));
    EXPECT_NE(identityOf(deembedding), deembeddingFile);
    EXPECT_EQ(contentsOf(deembedding), embeddingBytes);
    EXPECT_EQ(identityOf(embedding), embeddingFile);
    EXPECT_EQ(contentsOf(embedding), embeddingBytes);
}

// A client that connects while the program starts is answered from the state the start recalled,
// never from the set-up before it: the first query after each of a few starts returns the segment
// table of the default state, row for row.
TEST_F(RemoteProgram, TheFirstAnswersOfAStartHoldTheRecalledState)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})"));
    std::string command = "SENS1:SEGM:DATA 5,0,0,0,0,0,2000";
    for (int row = 0; row < 2000; ++row)
        command +=
            "," + std::to_string(1000000 + row * 20000) + "," + std::to_string(1010000 + row * 20000) + ",1";
    send("SENS1:SWE:TYPE SEGM");
    send(command);
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    const std::string table = query("SENS1:SEGM:DATA?");
    ASSERT_NE(table.find("+2.0000000000E+03"), std::string::npos) << table.substr(0, 200);

    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        socket.abort();
        dud::core::test::terminateInOrder(process);
        port = dud::core::test::freePort();
        ASSERT_NE(port, 0);
        process.start(QStringLiteral(ZADUDO_PROGRAM),
                      {"--model-name", "hb6382", "--simulate", "--socket-server", "on", "--socket-port",
                       QString::number(port)});
        ASSERT_TRUE(process.waitForStarted(10000));
        ASSERT_TRUE(connectTo(socket))
            << "exit " << process.exitCode() << ": " << takeProgramOutput().toStdString();
        EXPECT_EQ(query("SENS1:SEGM:DATA?"), table);
        EXPECT_EQ(query("SENS1:SWE:TYPE?"), "SEGM");
    }
}
// The default state the program writes at exit is written whole or not at all: an exit whose
// corrector cannot be written (the file size limited below it) keeps the default state of the exit
// before, which the next start brings back with its calibration and its traces as they were.
TEST_F(RemoteProgram, TheDefaultStateIsKeptWhenAPartCannotBeWrittenAtExit)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})"));
    send("TRIG:SOUR BUS;:SENS:SWE:POIN 2001;:CALC:PAR1:DEF S21");
    ASSERT_NO_FATAL_FAILURE(calibrateFullTwoPort());
    socket.abort();
    dud::core::test::terminateInOrder(process);
    const QString stateFile = defaultStateFile();
    ASSERT_FALSE(stateFile.isEmpty()) << "no default state was written at exit";
    const auto files = filesBySize(QFileInfo(stateFile).absolutePath());
    ASSERT_GE(files.size(), 2u);
    ASSERT_GT(files[0].first, files[1].first + 1024) << files[1].second.toStdString();
    const QByteArray savedState = contentsOf(stateFile);

    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})", false));
    EXPECT_EQ(query("SENS1:CORR:TYPE1?"), "SOLT2,1,2");
    send("CALC:PAR1:DEF S11");
    ASSERT_EQ(errors(), std::vector<int>{});
    ASSERT_TRUE(limitFileSize(process.processId(), rlim_t((files[0].first + files[1].first) / 2)));
    socket.abort();
    const QString output = dud::core::test::terminateInOrder(process);
    EXPECT_TRUE(output.contains("Failed to save the default state")) << dud::core::test::outputTail(output);
    EXPECT_EQ(contentsOf(stateFile), savedState);

    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})", false));
    EXPECT_EQ(query("SENS1:CORR:TYPE1?"), "SOLT2,1,2");
    EXPECT_EQ(query("CALC:PAR1:DEF?"), "S21");
}

// The program under address-space caps from what it maps once started up to beyond the largest
// set-up the README names (a four-port analyzer at 500,001 points with as many traces as the budget
// lets it have), one program a cap: the sweep, the traces (added and memorized at those points) and
// the window (a second diagram with its trace) each either work or drop their work with "Out of
// memory" (-225), never anything else; every client, the one connected before and a new one, is
// answered after each, and a small set-up sweeps again afterwards. So does a sweep of the largest
// points admitted while the memory was there and swept once it has gone.
class MemoryCaps : public RemoteProgram, public ::testing::WithParamInterface<qint64>
{
protected:
    void SetUp() override
    {
        RemoteProgram::SetUp();
        outputFile = home.filePath("output.txt");
    }

    // Runs a step of work and its sweep; the errors it queued are -225 at most (a sweep failing for
    // long may fill the client's queue of 16, whose last entry then tells it overflowed).
    void expectDoneOrDropped(const std::string& step)
    {
        SCOPED_TRACE(step);
        send(step);
        send("TRIG:SING");
        ASSERT_EQ(query("*OPC?"), "1");
        std::vector<int> codes = errors();
        if (codes.size() == 16 && codes.back() == -350)
            codes.pop_back();
        for (const int code : codes)
            EXPECT_TRUE(code == -225 || code == -222) << code;
        ASSERT_EQ(process.state(), QProcess::Running);
        EXPECT_NE(query("*IDN?").find(','), std::string::npos);
        QTcpSocket fresh;
        ASSERT_TRUE(connectTo(fresh));
        EXPECT_EQ(replyOn(fresh, "SYST:READ?").value_or("(none)"), "1");
    }

    // A small set-up (`change` makes it) sweeps again, under the same cap: the sweep of the change
    // may still find the memory of what went before it short, the next one not.
    void expectTheSmallSetUpSweeps(const std::string& change)
    {
        send(change);
        send("TRIG:SING");
        EXPECT_EQ(query("*OPC?"), "1");
        errors();
        send("TRIG:SING");
        EXPECT_EQ(query("*OPC?"), "1");
        EXPECT_EQ(errors(), std::vector<int>{});
        EXPECT_EQ(query("SENS:SWE:POIN?"), "201");
    }
};

TEST_P(MemoryCaps, EveryClientIsServedAtEveryCap)
{
    using dud::core::ChannelLoad;
    namespace budget = dud::core::sweep_budget;
    qint64 traces = 0;
    qint64 started = 0;
    ASSERT_NO_FATAL_FAILURE(startTheLargestSetUpsAnalyzer(traces, started));
    const qint64 pid = process.processId();
    QTcpSocket before;
    ASSERT_TRUE(connectTo(before));

    ASSERT_TRUE(capAddressSpace(pid, started + GetParam()));
    // The sweep's path; then the traces' (made anew and one memorized) and the window's (a diagram
    // more with its trace) at those points, in one sweep.
    ASSERT_NO_FATAL_FAILURE(expectDoneOrDropped("SENS:SWE:POIN 500001"));
    ASSERT_NO_FATAL_FAILURE(expectDoneOrDropped("CALC:PAR:COUN 1;:CALC:PAR:COUN " + std::to_string(traces - 2) +
                                                ";:CALC:PAR1:SEL;:CALC:MATH:MEM;:DISP:WIND1:SPL 2"));
    EXPECT_EQ(replyOn(before, "SYST:READ?").value_or("(none)"), "1");

    ASSERT_NO_FATAL_FAILURE(expectTheSmallSetUpSweeps("DISP:WIND1:SPL 1;:SENS:SWE:POIN 201"));

    // The sweep's own path: the largest points admitted while the memory was there (the program
    // uncapped), swept once it has gone (the cap back), then the small set-up again.
    ASSERT_TRUE(capAddressSpace(pid, std::numeric_limits<qint64>::max()));
    send("SENS:SWE:POIN 500001");
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    ASSERT_TRUE(capAddressSpace(pid, started + GetParam()));
    ASSERT_NO_FATAL_FAILURE(expectDoneOrDropped("TRIG:SOUR BUS"));
    EXPECT_EQ(replyOn(before, "SYST:READ?").value_or("(none)"), "1");
    ASSERT_NO_FATAL_FAILURE(expectTheSmallSetUpSweeps("SENS:SWE:POIN 201"));

    // The end in order wants the room of an uncapped program (it writes the default state).
    ASSERT_TRUE(capAddressSpace(pid, std::numeric_limits<qint64>::max()));
}

// From what the started program maps (no room at all but its emergency reserve, which the window's
// drawing, unchecked, then takes) to more than the largest set-up needs.
INSTANTIATE_TEST_SUITE_P(AboveTheStart, MemoryCaps,
                         ::testing::Values(qint64(0), qint64(64) << 20, qint64(256) << 20, qint64(768) << 20,
                                           qint64(1536) << 20,
                                           dud::core::sweep_budget::maxBytes + (qint64(512) << 20)),
                         [](const ::testing::TestParamInfo<qint64>& info) {
                             return "Plus" + std::to_string(info.param >> 20) + "MiB";
                         });

// A trace's tests and marker math are part of its state: stored with MMEM:STOR:STAT they come
// back in a fresh program after the first one ended in order.
TEST_F(RemoteProgram, TraceTestsAndMarkerMathComeBackWithTheState)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(setTraceTestsAndMarkerMath());

    const std::string stateFile = home.filePath("bench state").toStdString();
    send("MMEM:STOR:STAT '" + stateFile + "'");
    ASSERT_EQ(errors(), std::vector<int>{});
    socket.abort();
    dud::core::test::terminateInOrder(process);
    // A fresh program: without the first one's settings and default state (which would bring back
    // the first one's server port), with the stored state file only.
    ASSERT_TRUE(QDir(home.filePath("data")).removeRecursively());
    ASSERT_TRUE(QDir(home.filePath("config")).removeRecursively());

    ASSERT_NO_FATAL_FAILURE(startProgram());
    EXPECT_EQ(query("CALC1:LIM?"), "0") << "preset";
    send("MMEM:LOAD:STAT '" + stateFile + "'");
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    expectTheStoredAnswers();
}

// A state of four channels, each of its own diagrams, traces, points and start, stored and recalled
// after a preset: the recall makes its channels one after another, the window's events handled
// between them, and *OPC? sent right after it answers only once the recalled set-up is whole, so that
// every query after it reads the recalled values (none of the preset's, none of another channel's).
TEST_F(RemoteProgram, OpcAfterARecallOfFourChannelsAnswersOnceTheStateIsWhole)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const std::vector<ChannelSetUp> rows{{16, 20, 101, "200000000"}, {4, 6, 51, "300000000"}, {9, 9, 401, "400000000"},
                                {2, 3, 11, "500000000"}};
    setUpChannels(rows);
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    // What each channel answers as set, the starts as the analyzer takes them.
    std::vector<std::string> starts;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        ASSERT_EQ(query("DISP:WIND" + n + ":SPL?"), std::to_string(rows[i].diagrams));
        ASSERT_EQ(query("CALC" + n + ":PAR:COUN?"), std::to_string(rows[i].traces));
        starts.push_back(query("SENS" + n + ":FREQ:STAR?"));
    }
    const std::string stateFile = home.filePath("four channels.sta").toStdString();
    send("MMEM:STOR:STAT '" + stateFile + "'");
    ASSERT_EQ(errors(), std::vector<int>{});

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        send("*RST");
        ASSERT_EQ(query("*OPC?"), "1");
        ASSERT_EQ(query("DISP:SPL?"), "1") << "preset";
        send("MMEM:LOAD:STAT '" + stateFile + "'");
        ASSERT_EQ(query("*OPC?"), "1");
        EXPECT_EQ(query("DISP:SPL?"), std::to_string(rows.size()));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const std::string n = std::to_string(i + 1);
            EXPECT_EQ(query("DISP:WIND" + n + ":SPL?"), std::to_string(rows[i].diagrams));
            EXPECT_EQ(query("CALC" + n + ":PAR:COUN?"), std::to_string(rows[i].traces));
            EXPECT_EQ(query("SENS" + n + ":SWE:POIN?"), std::to_string(rows[i].points));
            EXPECT_EQ(query("SENS" + n + ":FREQ:STAR?"), starts[i]);
        }
        ASSERT_EQ(errors(), std::vector<int>{});
    }
}

// A state stored while a recall of four channels or a preset still runs (asked by the client that
// recalled it, right after the recall, or by another client while the recall makes its channels) is
// never dropped: the save waits for the recall or preset to end and writes the state it left, and
// "*OPC?" after the save answers once the file is on the disk. The file holds the recalled state (the
// preset's), key for key and file for file, and no client finds an error; a file that cannot be made
// is told to the client that asked.
TEST_F(RemoteProgram, AStateStoredWhileARecallRunsHoldsTheRecalledState)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"noise": true})"));
    const std::vector<ChannelSetUp> rows{{16, 20, 401, "200000000"}, {4, 6, 201, "300000000"}, {9, 9, 801, "400000000"},
                                {2, 3, 11, "500000000"}};
    setUpChannels(rows);
    ASSERT_EQ(query("*OPC?"), "1");
    const QString four = home.filePath(QStringLiteral("four channels.sta"));
    send("MMEM:STOR:STAT '" + four.toStdString() + "'");
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    // The states a recall and a preset leave, stored with nothing running.
    send("*RST");
    ASSERT_EQ(query("*OPC?"), "1");
    send("MMEM:LOAD:STAT '" + four.toStdString() + "'");
    ASSERT_EQ(query("*OPC?"), "1");
    const QString recalled = home.filePath(QStringLiteral("recalled.sta"));
    send("MMEM:STOR:STAT '" + recalled.toStdString() + "'");
    ASSERT_EQ(query("*OPC?"), "1");
    const std::map<std::string, std::string> recalledState = dud::test::stateArchiveEntries(recalled);
    ASSERT_FALSE(recalledState.empty());
    send("*RST");
    ASSERT_EQ(query("*OPC?"), "1");
    const QString preset = home.filePath(QStringLiteral("preset.sta"));
    send("MMEM:STOR:STAT '" + preset.toStdString() + "'");
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    const std::map<std::string, std::string> presetState = dud::test::stateArchiveEntries(preset);
    ASSERT_FALSE(presetState.empty());
    ASSERT_NE(dud::test::stateArchiveDifferences(recalledState, presetState), "");

    QTcpSocket other;
    ASSERT_TRUE(connectTo(other));
    struct Case
    {
        const char* what;
        bool recall;       // a recall of the four channels, else a preset (from four channels)
        bool otherClient;  // the save from another client, once the channels show, else right after
    };
    const Case cases[] = {{"a recall, the same client", true, false},
                          {"a recall, another client", true, true},
                          {"a preset, the same client", false, false},
                          {"a preset, another client", false, true}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What the recall or preset starts from.
        send(c.recall ? "*RST" : "MMEM:LOAD:STAT '" + four.toStdString() + "'");
        ASSERT_EQ(query("*OPC?"), "1");
        ASSERT_EQ(query("DISP:SPL?"), c.recall ? "1" : std::to_string(rows.size()));
        const std::string shows = c.recall ? std::to_string(rows.size()) : "1";
        const QString stored = home.filePath(QStringLiteral("stored %1.sta").arg(++round));
        const std::string store = "MMEM:STOR:STAT '" + stored.toStdString() + "'";
        send(c.recall ? "MMEM:LOAD:STAT '" + four.toStdString() + "'" : "*RST");
        QTcpSocket& saving = c.otherClient ? other : socket;
        if (c.otherClient) {
            // The other client asks once it sees the new channels, while their settings are still taken.
            ASSERT_TRUE(dud::test::waitUntil([&] { return replyOn(other, "DISP:SPL?") == shows; }, 60000));
        }
        sendOn(saving, store);
        EXPECT_EQ(replyOn(saving, "*OPC?"), "1");
        // Once "*OPC?" answered, the file is there, whole.
        EXPECT_TRUE(QFileInfo(stored).isFile());
        EXPECT_EQ(dud::test::stateArchiveDifferences(c.recall ? recalledState : presetState,
                                                     dud::test::stateArchiveEntries(stored)),
                  "");
        EXPECT_EQ(errorsOn(other), std::vector<int>{});
        EXPECT_EQ(errors(), std::vector<int>{});
        EXPECT_EQ(query("DISP:SPL?"), shows);
    }

    // A save that waited and then could not make its file tells the client that asked why, as one
    // asked with nothing running does.
    send("*RST");
    ASSERT_EQ(query("*OPC?"), "1");
    send("MMEM:LOAD:STAT '" + four.toStdString() + "'");
    ASSERT_TRUE(dud::test::waitUntil([&] { return replyOn(other, "DISP:SPL?") == std::to_string(rows.size()); },
                                     60000));
    sendOn(other, "MMEM:STOR:STAT '/proc/state.sta'");
    EXPECT_EQ(replyOn(other, "*OPC?"), "1");
    EXPECT_EQ(replyOn(other, "SYST:ERR?"), "-250, \"Mass storage error;The file could not be created\"");
    EXPECT_EQ(errorsOn(other), std::vector<int>{});
    EXPECT_EQ(query("*OPC?"), "1");
    EXPECT_EQ(errors(), std::vector<int>{});
}

// Traces added by count right after a recall compute their first results apart from the window's
// thread: the recalled trace keeps its tests and marker math exactly as recalled, whether the traces
// join it in the recall's message or later (the queries address the active trace, which the last
// one added becomes: the recalled one is selected again first), and each new trace, once swept,
// gives what the recalled trace gives measuring the same parameter in the same format.
TEST_F(RemoteProgram, TracesAddedByCountLeaveTheRecalledTracesTestsAsRecalled)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(setTraceTestsAndMarkerMath());
    const std::string stateFile = home.filePath("tests.sta").toStdString();
    send("MMEM:STOR:STAT '" + stateFile + "'");
    ASSERT_EQ(errors(), std::vector<int>{});
    send("*RST");
    ASSERT_EQ(query("CALC1:LIM?"), "0") << "preset";

    send("MMEM:LOAD:STAT '" + stateFile + "'");
    send("CALC1:PAR:COUN 8");
    ASSERT_EQ(query("CALC1:PAR:COUN?"), "8");
    ASSERT_EQ(query("CALC1:PAR:SEL?"), "8");
    EXPECT_EQ(query("CALC1:LIM?"), "0") << "a new trace has no tests";
    send("CALC1:PAR1:SEL");
    ASSERT_EQ(errors(), std::vector<int>{});
    expectTheStoredAnswers();

    // Swept once (a trace's data is read only once a sweep has measured it as it is), each trace gives
    // what every other one measuring the same parameter in the same format gives, the recalled one
    // included.
    send("TRIG:SING");
    ASSERT_EQ(query("*OPC?"), "1");
    std::map<std::string, std::pair<int, std::string>> byMeasurement;
    int likeTheRecalled = 0;
    for (int trace = 1; trace <= 8; ++trace) {
        SCOPED_TRACE(trace);
        const std::string number = std::to_string(trace);
        const std::string data = query("CALC1:TRAC" + number + ":DATA:FDAT?");
        EXPECT_EQ(realsOf(data).size(), 42u) << data;
        const std::string measurement =
            query("CALC1:PAR" + number + ":DEF?") + " " + query("CALC1:TRAC" + number + ":FORM?");
        const auto [seen, first] = byMeasurement.try_emplace(measurement, trace, data);
        if (!first) {
            EXPECT_EQ(data, seen->second.second) << measurement << " as trace " << seen->second.first;
            likeTheRecalled += seen->second.first == 1 ? 1 : 0;
        }
    }
    EXPECT_EQ(byMeasurement.size(), 4u) << "S11, S21, S12 and S22";
    EXPECT_GE(likeTheRecalled, 1) << "a new trace measures what the recalled one does";
    ASSERT_EQ(errors(), std::vector<int>{});

    // The recall and the addition in one message.
    send("MMEM:LOAD:STAT '" + stateFile + "';:CALC1:PAR:COUN 5;:CALC1:PAR1:SEL");
    ASSERT_EQ(query("CALC1:PAR:COUN?"), "5");
    expectTheStoredAnswers();
}

// They come back as well with the default state the program writes when it ends in order, while
// the start-up type is Recent (as a new installation has it): a fresh program on the same home,
// started without a preset, answers as the first one did; so does one started after a kill cut
// the default state's swap off between its renames.
TEST_F(RemoteProgram, TraceTestsAndMarkerMathComeBackWithTheDefaultStateSavedAtExit)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(setTraceTestsAndMarkerMath());
    socket.abort();
    dud::core::test::terminateInOrder(process);

    const QString defaultState = defaultStateFile();
    ASSERT_FALSE(defaultState.isEmpty()) << "no default state was written at exit";
    {
        // The port powers and slopes are kept as lists of numbers.
        qRegisterMetaType<QList<double>>();
        QSettings saved(defaultState, QSettings::IniFormat);
        EXPECT_EQ(saved.value("Core/application_state/startup_type").toString(), "1") << "Recent";
        saved.beginGroup("Core");
        EXPECT_TRUE(saved.childGroups().contains("channel")) << "the default state of Recent holds the channels";
    }

    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"noise": false, "speed": 0})", false));
    expectTheStoredAnswers();

    // A kill between the two renames of the default state's swap leaves the previous state set
    // aside and the new one (here half written) beside it: the next start puts the previous one back.
    socket.abort();
    dud::core::test::terminateInOrder(process);
    const QString saved = defaultStateFile();
    ASSERT_FALSE(saved.isEmpty()) << "no default state was written at the second exit";
    const QDir data = QFileInfo(QFileInfo(saved).absolutePath()).dir();
    ASSERT_TRUE(QDir().rename(data.filePath("default state"), data.filePath(".default state.old")));
    ASSERT_TRUE(data.mkpath(".default state.new"));
    {
        QFile half(data.filePath(".default state.new/state.ini"));
        ASSERT_TRUE(half.open(QIODevice::WriteOnly));
        half.write("[Core]\napp_version=");
    }
    // On the bench as it ships: what comes back does not depend on the bench.
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})", false));
    expectTheStoredAnswers();
}

// Ended by a system shutdown while a long remote command runs (a two-port calibration with the
// module over slow sweeps), the program cancels the command, waits for its end and exits in order
// with 0; no command is left running behind it.
TEST_F(RemoteProgram, TerminationDuringALongCommandEndsTheCommandFirst)
{
    ASSERT_NO_FATAL_FAILURE(
        startProgram(R"({"noise": false, "speed": 1, "modules": [{"model": "acm4815", "ports": [0, 1]}]})"));
    // The program connects the module in its own time; until then the identity query answers
    // nothing and queues an error.
    std::string info;
    dud::test::waitUntil([&] {
        info = query("SENS1:CORR:COLL:ECAL:INF?;:SYST:ERR?");
        return info.rfind("acm", 0) == 0;
    });
    ASSERT_EQ(info.rfind("acm", 0), 0u) << info;
    ASSERT_EQ(errors(), std::vector<int>{});
    send("TRIG:SOUR BUS");
    send("SENS1:FREQ:STAR 1 GHz;STOP 9 GHz");
    send("SENS1:SWE:POIN 801;:SENS1:BWID 100");
    ASSERT_EQ(errors(), std::vector<int>{});

    // Each sweep of the calibration takes seconds: the command is still running at the signal.
    send("SENS1:CORR:COLL:ECAL:SOLT2 1,2");
    // The client's next query waits for the calibration: no answer yet.
    ASSERT_EQ(replyOn(socket, "*IDN?", 1000), std::nullopt) << "the calibration has ended already";
    const QString output = dud::core::test::terminateInOrder(process);
    EXPECT_FALSE(output.contains("still running")) << dud::core::test::outputTail(output);
}

// The four-port tav8623 measures S11, S22, S31, S32, S41 and S42 only. A trace defined as another
// S-parameter is refused with an error that names what the analyzer measures, and keeps what it
// measured: it never shows another parameter in its place. A parameter it measures is taken. A
// module calibration that needs a parameter it does not measure is refused with the reason.
TEST_F(RemoteProgram, ParametersTheAnalyzerCannotMeasureAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"noise": false, "speed": 0, "usb": [{"model": "tav8623", "serial": 8623}],
                                            "modules": [{"model": "acm4815", "ports": [0, 1]}]})",
                                         true, {"--model-name", "tav8623", "--serial-number", "8623"}));
    ASSERT_NE(query("*IDN?").find("8623"), std::string::npos);
    send("SENS:SWE:POIN 11;:CALC1:PAR:COUN 4");
    for (const char* measured : {"S11", "S22", "S31", "S32", "S41", "S42"}) {
        SCOPED_TRACE(measured);
        send(std::string("CALC1:PAR2:DEF ") + measured);
        EXPECT_EQ(errorLines(), std::vector<std::string>{});
        EXPECT_EQ(query("CALC1:PAR2:DEF?"), measured);
    }
    send("CALC1:PAR2:DEF S42;:TRIG:SOUR BUS;:INIT:CONT ON;:TRIG:SING");
    ASSERT_EQ(query("*OPC?"), "1");
    const std::vector<double> before = realsOf(query("CALC1:TRAC2:DATA:SDAT?"));
    EXPECT_EQ(before.size(), 22u);
    for (const char* refused :
         {"S12", "S13", "S14", "S21", "S23", "S24", "S33", "S34", "S43", "S44"}) {
        SCOPED_TRACE(refused);
        send(std::string("CALC1:PAR2:DEF ") + refused);
        EXPECT_EQ(errorLines(),
                  std::vector<std::string>{std::string("208, \"Invalid measurement parameter;") + refused +
                                           " is not measured by this analyzer (it measures S11, S22, S31, "
                                           "S32, S41, S42)\""});
        EXPECT_EQ(query("CALC1:PAR2:DEF?"), "S42");
    }
    EXPECT_EQ(realsOf(query("CALC1:TRAC2:DATA:SDAT?")), before);
    EXPECT_EQ(errors(), std::vector<int>{});

    // A module calibration of ports 1 and 2 needs S21 and S12: refused, and the error says so.
    send("SENS1:CORR:COLL:ECAL:SOLT2 1,2");
    EXPECT_EQ(errorLines(), std::vector<std::string>{"200, \"Required object not available;this analyzer does not "
                                                     "measure S21, S12, which the calibration of these ports "
                                                     "needs\""});
}

// Errors that say what went wrong: a hard copy without a printer, a standard measured with no
// kit selected, a calibration saved before its standards were all measured, one whose standards
// measured alike, and the power correction of a port that has none.
TEST_F(RemoteProgram, ErrorTextsSayWhatWentWrong)
{
    // Port 1 sees a load whatever standard is asked for: its standards all measure alike.
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"noise": false, "speed": 0, "ports": {"0": "load"}})"));
    send("SENS:SWE:POIN 11");
    ASSERT_EQ(query("SENS:CORR:COLL:CKIT?"), "0");
    struct Case
    {
        std::vector<std::string> commands;
        std::string error;
    };
    const std::string nothingCollected =
        "240, \"Required device not available;no standard is collected for the calibration of channel 1 (none "
        "was measured since the start, the last SAVE, or a kit, analyzer or sweep change): choose a method "
        "(SENS1:CORR:COLL:METH) and measure its standards before SAVE\"";
    const std::vector<Case> cases = {
        // Before anything is collected: what is missing, never that the analyzer gave nothing.
        {{"SENS1:CORR:COLL:SAVE"}, nothingCollected},
        {{"HCOP"}, "-200, \"Execution error;no printer\""},
        {{"SENS1:CORR:COLL:METH:SOLT1 2", "SENS1:CORR:COLL:OPEN 2"},
         "200, \"Required object not available;no calibration kit selected (SENS:CORR:COLL:CKIT chooses one)\""},
        {{"SOUR1:POW:PORT1:CORR?"}, "221, \"Port not available;port 1 has no power correction\""},
        {{"SOUR1:POW:PORT1:CORR:DATA?"}, "221, \"Port not available;port 1 has no power correction switched on\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands.front());
        for (const std::string& command : c.commands)
            send(command);
        EXPECT_EQ(errorLines(), std::vector<std::string>{c.error});
    }

    const std::vector<double> kits = realsOf(query("SENS:CORR:COLL:CKIT:CAT?"));
    ASSERT_FALSE(kits.empty());
    send("SENS:CORR:COLL:CKIT " + std::to_string(int(kits.front())));
    // Port 2 with its open and short only: the load is missing.
    send("SENS1:CORR:COLL:METH:SOLT1 2;:SENS1:CORR:COLL:OPEN 2;:SENS1:CORR:COLL:SHOR 2;:SENS1:CORR:COLL:SAVE");
    EXPECT_EQ(errorLines(), std::vector<std::string>{"200, \"Required object not available;a standard the "
                                                     "method needs was not measured\""});
    // Port 1: open, short and load all measured the bench's load.
    send("SENS1:CORR:COLL:METH:SOLT1 1");
    for (const char* standard : {"OPEN", "SHOR", "LOAD"})
        send(std::string("SENS1:CORR:COLL:") + standard + " 1");
    expectSaveRefusedAsAlike();
    // A new sweep grid drops the standards measured, the method stays; another kit drops the collection
    // whole; a standard measured without a method has no method to save.
    send("SENS1:SWE:POIN 21;:SENS1:CORR:COLL:SAVE");
    EXPECT_EQ(errorLines(), std::vector<std::string>{"200, \"Required object not available;a standard the "
                                                     "method needs was not measured\""});
    ASSERT_GE(kits.size(), 2u);
    send("SENS:CORR:COLL:CKIT " + std::to_string(int(kits[1])) + ";:SENS:CORR:COLL:CKIT " +
         std::to_string(int(kits.front())) + ";:SENS1:CORR:COLL:SAVE");
    EXPECT_EQ(errorLines(), std::vector<std::string>{nothingCollected});
    send("SENS1:CORR:COLL:OPEN 2;:SENS1:CORR:COLL:SAVE");
    EXPECT_EQ(errorLines(), std::vector<std::string>{"200, \"Required object not available;no calibration "
                                                     "method is chosen for channel 1: SENS1:CORR:COLL:METH "
                                                     "chooses one and its ports\""});
    EXPECT_EQ(query("SENS:CORR:TYPE1?"), "NONE");
}

// The README's bench with its noise on and a load on port 1, swept at two points: open, short and load
// of port 1 all read that load, and two points leave no noise to judge them by. SAVE refuses them as
// alike, with the reason, and no correction is applied; on the bench that connects each standard as
// asked, the same two-point calibration is kept.
TEST_F(RemoteProgram, StandardsAlikeAreRefusedAtTwoPointsWithNoise)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0, "ports": {"0": "load"}})"));
    const std::vector<double> kits = realsOf(query("SENS:CORR:COLL:CKIT:CAT?"));
    ASSERT_FALSE(kits.empty());
    send("SENS:CORR:COLL:CKIT " + std::to_string(int(kits.front())) + ";:SENS1:SWE:POIN 2");
    ASSERT_EQ(query("SENS1:SWE:POIN?"), "2");
    send("SENS1:CORR:COLL:METH:SOLT1 1");
    for (const char* standard : {"OPEN", "SHOR", "LOAD"})
        send(std::string("SENS1:CORR:COLL:") + standard + " 1");
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    expectSaveRefusedAsAlike();

    ASSERT_NO_FATAL_FAILURE(endProgram());
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})"));
    send("SENS:CORR:COLL:CKIT " + std::to_string(int(kits.front())) + ";:SENS1:SWE:POIN 2");
    send("SENS1:CORR:COLL:METH:SOLT1 1");
    for (const char* standard : {"OPEN", "SHOR", "LOAD"})
        send(std::string("SENS1:CORR:COLL:") + standard + " 1");
    send("SENS1:CORR:COLL:SAVE");
    ASSERT_EQ(query("*OPC?"), "1");
    EXPECT_EQ(errorLines(), std::vector<std::string>{});
    EXPECT_EQ(query("SENS:CORR:TYPE1?"), "SOLT1,1");
}

// Normalizations of two standards over the README's bench with its noise on, swept at 2, 5 and 11 points: a
// response open or short calibration of port 1 with its load, whose standards all read the bench's load at
// port 1, differs by its noise only; SAVE refuses it as alike, with the reason, and no correction is
// applied (the tracking it would take is the noise). On the bench that connects each standard as asked,
// the same calibrations are kept.
TEST_F(RemoteProgram, NormalizationStandardsAlikeAreRefused)
{
    struct Method
    {
        const char* choose;
        const char* standard;
        const char* type;
    };
    const Method methods[] = {{"SENS1:CORR:COLL:METH:RESP:OPEN 1", "OPEN", "RESPO,1"},
                              {"SENS1:CORR:COLL:METH:RESP:SHOR 1", "SHOR", "RESPS,1"}};
    for (const bool alike : {true, false}) {
        SCOPED_TRACE(alike ? "a load at port 1" : "the standards connected");
        ASSERT_NO_FATAL_FAILURE(startWithFirstKit(alike));
        for (const int points : {2, 5, 11})
            for (const Method& method : methods) {
                SCOPED_TRACE(std::string(method.choose) + ", " + std::to_string(points) + " points");
                send("SENS1:SWE:POIN " + std::to_string(points));
                send(method.choose);
                send(std::string("SENS1:CORR:COLL:") + method.standard + " 1");
                send("SENS1:CORR:COLL:LOAD 1");
                ASSERT_EQ(query("*OPC?"), "1");
                ASSERT_EQ(errors(), std::vector<int>{});
                if (alike) {
                    expectSaveRefusedAsAlike();
                    continue;
                }
                send("SENS1:CORR:COLL:SAVE");
                ASSERT_EQ(query("*OPC?"), "1");
                EXPECT_EQ(errorLines(), std::vector<std::string>{});
                EXPECT_EQ(query("SENS:CORR:TYPE1?"), method.type);
            }
        ASSERT_NO_FATAL_FAILURE(endProgram());
    }
}

// Standards behind a loss on the README's bench with its noise on: on the simulated analyzer with options,
// port 1's test receiver attenuated by 30 dB reads a reflection tracking of about 0.026 (-32 dB), so open,
// short and load differ by less than 0.05. Swept over 1 to 1.3 GHz (a band the sweep follows the port's curve
// over) at 4, 5 and 11 points, where their noise is estimated from the sweep, a full one-port calibration and
// the open and the short normalizations with their load stand apart from that noise: SAVE applies each, and
// the one-port calibration corrects the device under test to what the same calibration without the attenuator
// gives. At 2 and 3 points there is no noise to judge by and readings closer than 0.05 are refused as alike.
// With a load at port 1 the same standards all read that load behind the attenuator: refused as alike, with
// the reason, at every point count, and nothing applied.
TEST_F(RemoteProgram, StandardsBehindLossAreToldApartByTheirNoise)
{
    struct Method
    {
        const char* choose;
        std::vector<const char*> standards;
        const char* type;
    };
    const Method methods[] = {{"SENS1:CORR:COLL:METH:SOLT1 1", {"OPEN", "SHOR", "LOAD"}, "SOLT1,1"},
                              {"SENS1:CORR:COLL:METH:RESP:OPEN 1", {"OPEN", "LOAD"}, "RESPO,1"},
                              {"SENS1:CORR:COLL:METH:RESP:SHOR 1", {"SHOR", "LOAD"}, "RESPS,1"}};
    const auto collect = [&](const Method& method, int points) {
        send("SENS1:SWE:POIN " + std::to_string(points));
        send(method.choose);
        for (const char* standard : method.standards)
            send(std::string("SENS1:CORR:COLL:") + standard + " 1");
        ASSERT_EQ(query("*OPC?"), "1");
        ASSERT_EQ(errors(), std::vector<int>{});
    };
    // Port 1's reflection, corrected, over a sweep the bus triggers; then the sweeps run on their own again.
    const auto correctedReflection = [&] {
        send("CALC1:PAR1:DEF S11;:TRIG:SOUR BUS;:INIT:CONT ON;:TRIG:SING");
        EXPECT_EQ(query("*OPC?"), "1");
        const std::vector<double> reflection = realsOf(query("CALC1:TRAC1:DATA:SDAT?"));
        send("TRIG:SOUR INT");
        return reflection;
    };
    for (const bool alike : {false, true}) {
        SCOPED_TRACE(alike ? "a load at port 1" : "the standards connected");
        ASSERT_NO_FATAL_FAILURE(startWithFirstKit(alike));
        // The simulated analyzer with options, whose test receivers have step attenuators.
        send("SYST:CONN:DEMO 2,201,1e6,6e9,-30,5,ON");
        ASSERT_EQ(query("*OPC?"), "1");
        send("SENS1:FREQ:STAR 1e9;STOP 1.3e9");
        ASSERT_EQ(errors(), std::vector<int>{});
        std::vector<double> unattenuated;
        if (!alike) {
            ASSERT_NO_FATAL_FAILURE(collect(methods[0], 11));
            send("SENS1:CORR:COLL:SAVE");
            ASSERT_EQ(query("*OPC?"), "1");
            ASSERT_EQ(errorLines(), std::vector<std::string>{});
            unattenuated = correctedReflection();
            ASSERT_EQ(unattenuated.size(), 22u);
        }
        send("SENS1:PORT1:ATT TEST,30");
        ASSERT_EQ(query("SENS1:PORT1:ATT? TEST"), "+3.0000000000E+01");
        for (const int points : {2, 3, 4, 5, 11})
            for (const Method& method : methods) {
                SCOPED_TRACE(std::string(method.choose) + ", " + std::to_string(points) + " points");
                ASSERT_NO_FATAL_FAILURE(collect(method, points));
                if (alike || points < 4) {
                    const std::string before = query("SENS:CORR:TYPE1?");
                    send("SENS1:CORR:COLL:SAVE");
                    EXPECT_EQ(errorLines(),
                              std::vector<std::string>{
                                  "200, \"Required object not available;the standards "
                                  "measured alike; connect each standard before measuring it\""});
                    EXPECT_EQ(query("SENS:CORR:TYPE1?"), before);
                    continue;
                }
                send("SENS1:CORR:COLL:SAVE");
                ASSERT_EQ(query("*OPC?"), "1");
                EXPECT_EQ(errorLines(), std::vector<std::string>{});
                EXPECT_EQ(query("SENS:CORR:TYPE1?"), method.type);
                if (points != 11 || method.standards.size() != 3)
                    continue;
                // Behind the attenuator the device reads as it does without it, within the noise that the
                // tracking of 0.026 leaves.
                const std::vector<double> attenuated = correctedReflection();
                ASSERT_EQ(attenuated.size(), unattenuated.size());
                for (std::size_t i = 0; i < attenuated.size(); i += 2)
                    EXPECT_LT(std::abs(std::complex<double>(attenuated[i] - unattenuated[i],
                                                            attenuated[i + 1] - unattenuated[i + 1])),
                              0.02)
                        << "point " << i / 2;
            }
        if (alike) {
            EXPECT_EQ(query("SENS:CORR:TYPE1?"), "NONE");
        }
        ASSERT_NO_FATAL_FAILURE(endProgram());
    }
}

// Files that cannot be taken or written are refused saying what is wrong, and nothing changes: a fixture file
// that is missing, a folder, no Touchstone, a one-port network or one with values that are no numbers, and
// no file named (-200, the reason after the code's text); a Touchstone export before its type names its ports
// (-200, what to set first); a state or an export stored where no file can be made, in /proc or /sys or
// beneath a file (-250, the file could not be created, never a full disk).
TEST_F(RemoteProgram, FilesThatCannotBeUsedOrWrittenAreRefusedSayingWhy)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})"));
    // The exports have a measured sweep to write: only where they write it fails.
    send("TRIG:SOUR BUS;:INIT:CONT ON;:TRIG:SING");
    ASSERT_EQ(query("*OPC?"), "1");
    const auto write = [this](const char* name, const QByteArray& bytes) {
        QFile file(home.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return home.filePath(name).toStdString();
    };
    const std::string folder = home.filePath("folder.s2p").toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    const std::string absent = home.filePath("absent.s2p").toStdString();
    const std::string garbage = write("garbage.s2p", QByteArray(300, '\x01'));
    const std::string onePort = write("one.s1p", "# Hz S RI R 50\n1e8 0.5 0\n2e8 0.5 0\n");
    const std::string notNumbers = write("words.s2p", "# Hz S RI R 50\n1e8 a b c d e f g h\n");
    const std::string blocker = write("file", "");
    const auto notTaken = [](const std::string& path, const std::string& why) {
        return "-200, \"Execution error;the fixture file " + path + " was not taken: " + why + "\"";
    };
    const std::string notCreated = "-250, \"Mass storage error;The file could not be created\"";
    struct Case
    {
        std::string command;
        std::string error; // the error line, or its start when `prefix`
        bool prefix = false;
    };
    const std::string fixture = "CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL '";
    const Case cases[] = {
        {fixture + absent + "'", notTaken(absent, "the file cannot be opened")},
        {fixture + folder + "'", notTaken(folder, "the name is not that of a regular file")},
        // The reader's own words for what it met follow.
        {fixture + garbage + "'", notTaken(garbage, "").substr(0, notTaken(garbage, "").size() - 1), true},
        {fixture + onePort + "'", notTaken(onePort, "the fixture must be a two-port network, the file has 1 ports")},
        {fixture + notNumbers + "'", notTaken(notNumbers, "a data value is not a number")},
        {fixture + "'", "-200, \"Execution error;no fixture file is named\""},
        {"MMEM:STOR:SNP '" + home.filePath("dut").toStdString() + "'",
         "-200, \"Execution error;no port is chosen for the Touchstone file: MMEM:STOR:SNP:TYPE:S1P, S2P, S3P, "
         "S4P or SNP chooses the type and its ports first\""},
        {"MMEM:STOR:STAT '/proc/state.sta'", notCreated},
        {"MMEM:STOR:STAT '/sys/state.sta'", notCreated},
        {"MMEM:STOR:STAT '" + blocker + "/state.sta'", notCreated},
        {"MMEM:STOR:SNP:TYPE:S2P 1,2;:MMEM:STOR:SNP '/proc/dut.s2p'", notCreated},
        {"MMEM:STOR:SNP:TYPE:S2P 1,2;:MMEM:STOR:SNP '" + blocker + "/dut.s2p'", notCreated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        send(c.command);
        ASSERT_EQ(query("*OPC?"), "1");
        const std::vector<std::string> lines = errorLines();
        ASSERT_EQ(lines.size(), 1u);
        if (c.prefix) {
            EXPECT_TRUE(lines.front().starts_with(c.error)) << lines.front();
            EXPECT_GT(lines.front().size(), c.error.size() + 2) << "no reason given";
        } else {
            EXPECT_EQ(lines.front(), c.error);
        }
    }
    EXPECT_FALSE(QFileInfo::exists("/proc/state.sta"));
    EXPECT_FALSE(QFileInfo::exists(home.filePath("dut.s2p")));
}

// Refusals that say why after the code's message: a marker that is off, a parameter the two-port
// analyzer does not measure, a simulated analyzer past its bounds, and a set-up past the sweeps' memory
// budget (how much it would take against the most they may). Nothing changes.
TEST_F(RemoteProgram, RefusalsSayWhy)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})"));
    struct Case
    {
        const char* command;
        std::string error; // the error line, or its start when `prefix`
        bool prefix = false;
    };
    const Case cases[] = {
        {"CALC1:MARK1 OFF;:CALC1:MARK1:X 1e9",
         "203, \"Marker number out of range;marker 1 is off (no marker is on); CALC:MARK1 ON turns it on\""},
        {"CALC1:MARK1 ON;:CALC1:MARK3:X 1e9",
         "203, \"Marker number out of range;marker 3 is off (marker 1 is on); CALC:MARK3 ON turns it on\""},
        {"CALC1:PAR1:DEF S33", "208, \"Invalid measurement parameter;S33 is not measured by this analyzer "
                               "(it measures S11, S12, S21, "
                               "S22)\""},
        {"SYST:CONN:DEMO 16,500001,1e6,6e9,-30,5,OFF",
         "-222, \"Data out of range;16 ports squared times 500001 points pass those of 4 ports at 500001 "
         "points: "
         "16 ports sweep at most 31250 points\""},
        {"SYST:CONN:DEMO 2,201,3e9,1e6,-30,5,OFF",
         "-222, \"Data out of range;the frequency range is empty or inverted\""},
    };
    const std::string identity = query("*IDN?");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        send(c.command);
        const std::vector<std::string> lines = errorLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines.front(), c.error);
    }
    EXPECT_EQ(query("*IDN?"), identity);
    EXPECT_EQ(query("CALC1:PAR1:DEF?"), "S11");

    // A one-port analyzer at 500,001 points: 64 traces would take the sweeps far past their budget.
    send("SYST:CONN:DEMO 1,500001,1e6,6e9,-30,5,OFF");
    ASSERT_EQ(query("*OPC?"), "1");
    send("TRIG:SOUR BUS;:SENS:SWE:POIN 500001");
    ASSERT_EQ(errors(), std::vector<int>{});
    send("CALC:PAR:COUN 64");
    const std::vector<std::string> lines = errorLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines.front().starts_with("-222, \"Data out of range;the sweeps of all channels would take "))
        << lines.front();
    EXPECT_NE(
        lines.front().find(" MiB together, more than the 2048 MiB they may take; fewer channels, traces or "
                           "points need less\""),
        std::string::npos)
        << lines.front();
    EXPECT_EQ(query("CALC:PAR:COUN?"), "1");
}

// Every door past the sweeps' memory budget says what the set-up would take and the most it may: on a
// one-port analyzer whose channel's traces and points leave less room than a point takes, one more
// trace, a memory trace, a diagram (it brings a trace), a marker, a channel, a point, a fixture and an
// analyzer with more ports are each refused (-222) with the MiB the sweeps would take together against
// the 2048 they may take, and nothing changes.
TEST_F(RemoteProgram, EveryDoorPastTheSweepBudgetSaysWhatItWouldTake)
{
    using dud::core::ChannelLoad;
    namespace budget = dud::core::sweep_budget;
    // The bench as it ships; nothing is swept (the set-ups are weighed, not measured).
    ASSERT_NO_FATAL_FAILURE(startProgram("{}"));
    constexpr qint64 maxPoints = 500001;
    send("SYST:CONN:DEMO 1," + std::to_string(maxPoints) + ",1e6,6e9,-30,5,OFF");
    ASSERT_EQ(query("*OPC?"), "1");
    // One trace more than fit at the most points, at the most points that then fit.
    qint64 traces = 1;
    while (budget::fits(std::vector<ChannelLoad>{{1, maxPoints, traces, 1, 0}}))
        ++traces;
    const qint64 points = (budget::maxBytes - budget::bytes(ChannelLoad{1, 0, traces, 1, 0})) /
                          budget::bytes(ChannelLoad{1, 1, traces, 0, 0});
    const ChannelLoad full{1, points, traces, 1, 0};
    ASSERT_TRUE(budget::fits(std::vector<ChannelLoad>{full}));
    ASSERT_FALSE(budget::fits(std::vector<ChannelLoad>{{1, points + 1, traces, 1, 0}}));
    ASSERT_LE(traces, 64);
    send("TRIG:SOUR BUS;:SENS:SWE:POIN " + std::to_string(points) + ";:CALC:PAR:COUN " +
         std::to_string(traces));
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    // The fewest fixture points past the room the sweeps leave.
    const qint64 fixturePoints =
        (budget::maxBytes - budget::bytes(full)) / (4 * budget::bytesPerFixtureValue) + 1;
    const QString fixture = home.filePath("fixture.s2p");
    ASSERT_NO_FATAL_FAILURE(writeNoisyFixture(fixture, int(fixturePoints)));

    const auto mib = [](const std::vector<ChannelLoad>& loads) {
        return std::to_string((budget::bytes(loads) + (1 << 20) - 1) >> 20);
    };
    const auto sweeps = [&](const std::vector<ChannelLoad>& loads) {
        EXPECT_FALSE(budget::fits(loads));
        return "-222, \"Data out of range;the sweeps of all channels would take " + mib(loads) +
               " MiB together, more than the 2048 MiB they may take; fewer channels, traces or points need "
               "less\"";
    };
    struct Case
    {
        std::string command;
        std::string error;
    };
    const Case cases[] = {
        {"CALC1:PAR:COUN " + std::to_string(traces + 1), sweeps({{1, points, traces + 1, 1, 0}})},
        {"CALC1:PAR1:SEL;:CALC1:MATH:MEM",
         "-222, \"Data out of range;one more memory trace would take the sweeps of all channels to " +
             mib({{1, points, traces + 1, 1, 0}}) +
             " MiB together, more than the 2048 MiB they may take; fewer traces or points need less\""},
        {"DISP:WIND1:SPL 2", sweeps({{1, points, traces + 1, 2, 0}})},
        {"CALC1:MARK1 ON", sweeps({{1, points, traces, 1, 1}})},
        {"DISP:SPL 2", sweeps({full, {1, 201, 1, 1, 0}})},
        {"SENS1:SWE:POIN " + std::to_string(points + 1), sweeps({{1, points + 1, traces, 1, 0}})},
        {"SYST:CONN:DEMO 2," + std::to_string(maxPoints) + ",1e6,6e9,-30,5,OFF",
         sweeps({{2, points, traces, 1, 0}})},
        {"CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL '" + fixture.toStdString() + "'",
         "-222, \"Data out of range;the fixture file " + fixture.toStdString() + " was not taken: its " +
             std::to_string(fixturePoints) +
             " points would take the sweeps and fixtures of all channels to " +
             mib({{1, points, traces, 1, 0, 4 * fixturePoints}}) +
             " MiB together, more than the 2048 MiB they may take\""},
    };
    const std::string setUp = "*IDN?;:DISP:SPL?;:CALC1:PAR:COUN?;:DISP:WIND1:SPL?;:SENS1:SWE:POIN?;:DISP:"
                              "WIND1:TRAC1:MEM?;:CALC1:MARK1?";
    const std::string before = query(setUp);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        send(c.command);
        ASSERT_EQ(query("*OPC?"), "1");
        EXPECT_EQ(errorLines(), std::vector<std::string>{c.error});
        EXPECT_EQ(query(setUp), before);
    }
}

// A trace that no sweep has measured since it was set up holds no data: its reads are refused (-230, saying
// it is not measured yet), never answered with placeholder zeros; once a sweep has measured it (TRIG:SING
// confirmed by *OPC?) every read gives that sweep. A trace added afterwards waits for its own sweep.
TEST_F(RemoteProgram, TraceReadsBeforeTheFirstSweepAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})"));
    send("SENS:SWE:POIN 21;:TRIG:SOUR BUS;:INIT:CONT ON");
    ASSERT_EQ(query("*OPC?"), "1");
    const auto refused = [this](const std::string& read) {
        SCOPED_TRACE(read);
        const std::string reply = query(read + ";:SYST:ERR?");
        EXPECT_TRUE(reply.starts_with("-230, \"Data corrupt or stale;")) << reply;
        EXPECT_NE(reply.find("is not measured yet"), std::string::npos) << reply;
        EXPECT_EQ(errors(), std::vector<int>{});
    };
    // The preset made the trace anew: nothing swept it since.
    for (const char* read :
         {"CALC1:DATA:SDAT?", "CALC1:DATA:FDAT?", "CALC1:TRAC1:DATA:SDAT?", "CALC1:ALLT:DATA:FDAT?"})
        refused(read);
    send("TRIG:SING");
    ASSERT_EQ(query("*OPC?"), "1");
    for (const char* read :
         {"CALC1:DATA:SDAT?", "CALC1:DATA:FDAT?", "CALC1:TRAC1:DATA:SDAT?", "CALC1:ALLT:DATA:FDAT?"}) {
        SCOPED_TRACE(read);
        const std::vector<double> values = realsOf(query(read));
        EXPECT_EQ(values.size(), 42u);
        EXPECT_TRUE(std::ranges::any_of(values, [](double v) { return v != 0; }));
        EXPECT_EQ(errors(), std::vector<int>{});
    }
    send("CALC1:PAR:COUN 2;:CALC1:PAR2:DEF S21");
    ASSERT_EQ(query("*OPC?"), "1");
    refused("CALC1:TRAC2:DATA:SDAT?");
    EXPECT_EQ(realsOf(query("CALC1:TRAC1:DATA:SDAT?")).size(), 42u) << "trace 1 keeps its sweep";
    send("TRIG:SING");
    ASSERT_EQ(query("*OPC?"), "1");
    EXPECT_EQ(realsOf(query("CALC1:TRAC2:DATA:SDAT?")).size(), 42u);
    EXPECT_EQ(errors(), std::vector<int>{});
    // A program that changes what a trace measures and sweeps it at once: the completion query answers
    // once the sweep the trigger started has measured the trace as it is now, in separate messages and
    // in one.
    for (const char* parameter : {"S12", "S22", "S11", "S21"}) {
        SCOPED_TRACE(parameter);
        ASSERT_EQ(query(std::string("CALC1:PAR2:DEF ") + parameter + ";:TRIG:SING;*OPC?"), "1");
        EXPECT_EQ(realsOf(query("CALC1:TRAC2:DATA:SDAT?")).size(), 42u);
        EXPECT_EQ(errors(), std::vector<int>{});
    }
    for (const char* parameter : {"S22", "S12", "S21"}) {
        SCOPED_TRACE(parameter);
        send(std::string("CALC1:PAR2:DEF ") + parameter);
        ASSERT_EQ(query("TRIG:SING;*OPC?"), "1");
        EXPECT_EQ(realsOf(query("CALC1:ALLT:DATA:SDAT?")).size(), 84u);
        EXPECT_EQ(errors(), std::vector<int>{});
    }
}

// The reads of a trace's data: the trace's own (formatted, source, all traces of the channel), its
// markers', its tests' and its statistics', and the storing of its memory.
const char* const traceDataReads[] = {
    "CALC1:DATA:FDAT?",   "CALC1:DATA:SDAT?", "CALC1:TRAC1:DATA:FDAT?", "CALC1:ALLT:DATA:SDAT?",
    "CALC1:MARK1:Y?",     "CALC1:MARK:DATA?", "CALC1:MARK1:BWID:DATA?", "CALC1:LIM:FAIL?",
    "CALC1:LIM:REP:ALL?", "CALC1:MST:DATA?",  "CALC1:MATH:MEM",
};

// A change of a channel's settings, and whether it leaves the trace unmeasured (its sweep points
// changed, or what it measures) or keeps the last sweep's data (a change of how the next sweep
// measures, or of how the data are shown); `points`: the channel's points after it, 0 for those of the
// sweep type it selects.
struct DataChange
{
    std::string command;
    bool unmeasures;
    int points;
};

// A sweep type with the set-up its cases start from (`points` points) and its changes.
struct SweepKindChanges
{
    std::string setUp;
    int points;
    std::vector<DataChange> changes;
};

// How a held channel is swept once: the set-up of the trigger and the command that sweeps, after
// which "*OPC?" answers once the sweep has ended.
struct HeldTrigger
{
    const char* name;
    const char* setUp;
    const char* sweep;
};

const HeldTrigger heldTriggers[] = {
    {"internal source, channel held", "TRIG:SOUR INT;:INIT1:CONT OFF", "INIT1;:TRIG:WAIT HOLD"},
    {"bus source, channel continuous", "TRIG:SOUR BUS;:INIT1:CONT ON", "TRIG:SING"},
    {"bus source, single sweep armed", "TRIG:SOUR BUS;:INIT1:CONT OFF", "INIT1;:TRIG:SING"},
};

// Trace 1 on S21 in log magnitude with a marker, its bandwidth search, the limit test and statistics.
const char* const traceDataSetUp = "CALC1:PAR:COUN 1;:CALC1:PAR1:DEF S21;:CALC1:FORM MLOG;:CALC1:MARK1 ON;"
                                   ":CALC1:MARK:BWID ON;:CALC1:LIM ON;:CALC1:MST ON";

// The changes of a sweep type: `wide` and `narrow` are IF bandwidths the analyzer offers, the set-up's
// and another.
SweepKindChanges sweepKindChanges(const std::string& kind, const std::string& wide, const std::string& narrow)
{
    const DataChange bandwidth{"SENS1:BWID " + narrow, kind == "CW", 0};
    SweepKindChanges changes;
    if (kind == "linear")
        changes = {"SENS1:SWE:TYPE LIN;:SENS1:SWE:POIN 21;:SENS1:FREQ:STAR 1e9;STOP 2e9;:SOUR1:POW -10",
                   21,
                   {{"SENS1:SWE:POIN 31", true, 31},
                    {"SENS1:FREQ:STAR 1.2e9", true, 21},
                    {"SENS1:FREQ:STOP 1.8e9", true, 21},
                    {"SENS1:FREQ:CENT 1.4e9", true, 21},
                    {"SENS1:FREQ:SPAN 4e8", true, 21},
                    {"SENS1:SWE:TYPE LOG", true, 21},
                    bandwidth,
                    {"SOUR1:POW -15", false, 21}}};
    else if (kind == "logarithmic")
        changes = {"SENS1:SWE:TYPE LOG;:SENS1:SWE:POIN 21;:SENS1:FREQ:STAR 1e8;STOP 2e9;:SOUR1:POW -10",
                   21,
                   {{"SENS1:SWE:POIN 11", true, 11},
                    {"SENS1:FREQ:STAR 2e8", true, 21},
                    {"SENS1:SWE:TYPE LIN", true, 21},
                    bandwidth}};
    else if (kind == "segment")
        changes = {"SENS1:SWE:TYPE LIN;:SENS1:SWE:POIN 21;:SENS1:SWE:TYPE SEGM;:SENS1:SEGM:DATA "
                   "5,0,0,0,0,0,1,1e9,2e9,21",
                   21,
                   {{"SENS1:SEGM:DATA 5,0,0,0,0,0,2,1e9,1.5e9,6,2e9,3e9,5", true, 11},
                    {"SENS1:SEGM:DATA 5,0,0,0,0,0,1,1.1e9,1.9e9,21", true, 21},
                    {"SENS1:SWE:TYPE LIN", true, 21}}};
    else if (kind == "power")
        changes = {"SENS1:SWE:TYPE POW;:SENS1:SWE:POIN 11;:SENS1:FREQ 1e9;:SOUR1:POW:STAR -20;STOP 0",
                   11,
                   {{"SOUR1:POW:STAR -15", true, 11},
                    {"SENS1:SWE:POIN 15", true, 15},
                    {"SENS1:FREQ 1.2e9", false, 11},
                    bandwidth}};
    else
        changes = {"SENS1:SWE:TYPE CW;:SENS1:SWE:POIN 11;:SENS1:FREQ 1e9;:SOUR1:POW -10",
                   11,
                   {{"SENS1:SWE:POIN 15", true, 15},
                    bandwidth,
                    {"SENS1:FREQ 1.2e9", false, 11},
                    {"SOUR1:POW -15", false, 11}}};
    changes.setUp += ";:SENS1:BWID " + wide;
    // What the trace measures and how it is shown, on every sweep type.
    changes.changes.push_back({"CALC1:PAR1:DEF S11", true, 0});
    changes.changes.push_back({"CALC1:FORM PHAS", false, 0});
    for (DataChange& change : changes.changes)
        if (change.points == 0)
            change.points = changes.points;
    return changes;
}

// A sweep of trace 1's data as the reads answer it: the log magnitude or the phase in degrees of each
// source value, as the format shows it.
bool formattedFromSource(const std::vector<double>& formatted, const std::vector<double>& source, bool phase)
{
    if (formatted.size() != source.size())
        return false;
    for (std::size_t i = 0; i + 1 < source.size(); i += 2) {
        const std::complex<double> value(source[i], source[i + 1]);
        const double expected =
            phase ? std::arg(value) * 180 / std::numbers::pi : 20 * std::log10(std::abs(value));
        const double tolerance = phase ? 1e-3 : 1e-6;
        if (phase && std::abs(std::remainder(formatted[i] - expected, 360.0)) > tolerance)
            return false;
        if (!phase && std::abs(formatted[i] - expected) > tolerance)
            return false;
    }
    return true;
}

void RemoteProgram::expectTraceDataRefused(const std::string& why)
{
    for (const char* read : traceDataReads) {
        SCOPED_TRACE(read);
        const std::string reply = query(std::string(read) + ";:SYST:ERR?");
        EXPECT_TRUE(reply.starts_with("-230, \"Data corrupt or stale;")) << reply;
        EXPECT_NE(reply.find("is not measured yet: no whole sweep has measured it " + why), std::string::npos)
            << reply;
        EXPECT_EQ(errors(), std::vector<int>{});
    }
}

void RemoteProgram::expectTraceData(int points, bool phase)
{
    const std::vector<double> x = realsOf(query("CALC1:DATA:XAX?"));
    EXPECT_EQ(x.size(), std::size_t(points));
    const std::vector<double> formatted = realsOf(query("CALC1:DATA:FDAT?"));
    const std::vector<double> source = realsOf(query("CALC1:DATA:SDAT?"));
    EXPECT_EQ(formatted.size(), 2u * x.size());
    EXPECT_EQ(source.size(), 2u * x.size());
    EXPECT_TRUE(formattedFromSource(formatted, source, phase));
    // Placeholders are zeros: -300 dB in log magnitude.
    for (std::size_t i = 0; i + 1 < source.size(); i += 2)
        EXPECT_NE(std::complex<double>(source[i], source[i + 1]), std::complex<double>())
            << "point " << i / 2;
    EXPECT_EQ(realsOf(query("CALC1:TRAC1:DATA:FDAT?")), formatted);
    EXPECT_EQ(realsOf(query("CALC1:ALLT:DATA:SDAT?")), source);
    EXPECT_EQ(realsOf(query("CALC1:MARK1:Y?")).size(), 2u);
    EXPECT_EQ(realsOf(query("CALC1:MARK:DATA?")).size(), 4u);
    EXPECT_EQ(realsOf(query("CALC1:MARK1:BWID:DATA?")).size(), 4u);
    const std::string failed = query("CALC1:LIM:FAIL?");
    EXPECT_TRUE(failed == "0" || failed == "1") << failed;
    EXPECT_EQ(realsOf(query("CALC1:LIM:REP:ALL?")).size(), 4u * x.size());
    EXPECT_EQ(realsOf(query("CALC1:MST:DATA?")).size(), 3u);
    send("CALC1:MATH:MEM");
    EXPECT_EQ(errors(), std::vector<int>{});
}

// On each held trigger: the kind's set-up swept once, then each change. A change of the points or of
// what the trace measures leaves the trace unmeasured: every read of its data is refused with the
// reason, never answered with the placeholders the trace holds; a change of how the next sweep measures
// or of the format keeps the last sweep's data. After the next sweep every read gives that sweep, on the
// new points.
void RemoteProgram::sweepKindChangesUnmeasure(const std::string& kind)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})"));
    const std::vector<double> bandwidths = realsOf(query("SYST:CAP:IFBW:LIST?"));
    ASSERT_GE(bandwidths.size(), 2u);
    const auto text = [](double value) { return QString::number(value, 'g', 17).toStdString(); };
    const SweepKindChanges changes =
        sweepKindChanges(kind, text(bandwidths.back()), text(bandwidths[bandwidths.size() - 2]));
    for (const HeldTrigger& trigger : heldTriggers) {
        SCOPED_TRACE(trigger.name);
        for (const DataChange& change : changes.changes) {
            SCOPED_TRACE(change.command);
            send(std::string(trigger.setUp) + ";:" + changes.setUp + ";:" + traceDataSetUp);
            ASSERT_EQ(query("*OPC?"), "1");
            ASSERT_EQ(errors(), std::vector<int>{});
            send(trigger.sweep);
            ASSERT_EQ(query("*OPC?"), "1");
            ASSERT_EQ(errors(), std::vector<int>{});
            ASSERT_NO_FATAL_FAILURE(expectTraceData(changes.points, false));
            const bool phase = change.command == "CALC1:FORM PHAS";
            send(change.command);
            ASSERT_EQ(query("*OPC?"), "1");
            ASSERT_EQ(errors(), std::vector<int>{});
            if (change.unmeasures) {
                // The grid is the new one at once; its data are not there yet.
                EXPECT_EQ(realsOf(query("CALC1:DATA:XAX?")).size(), std::size_t(change.points));
                ASSERT_NO_FATAL_FAILURE(
                    expectTraceDataRefused(change.command.starts_with("CALC1:PAR1:DEF")
                                               ? "since the trace was set up"
                                               : "since the channel's sweep points changed"));
            } else {
                ASSERT_NO_FATAL_FAILURE(expectTraceData(changes.points, phase));
            }
            send(trigger.sweep);
            ASSERT_EQ(query("*OPC?"), "1");
            ASSERT_EQ(errors(), std::vector<int>{});
            ASSERT_NO_FATAL_FAILURE(expectTraceData(change.points, phase));
        }
    }
}

TEST_F(RemoteProgram, ChangesOfALinearSweepLeaveNoPlaceholdersRead)
{
    sweepKindChangesUnmeasure("linear");
}

TEST_F(RemoteProgram, ChangesOfALogarithmicSweepLeaveNoPlaceholdersRead)
{
    sweepKindChangesUnmeasure("logarithmic");
}

TEST_F(RemoteProgram, ChangesOfASegmentSweepLeaveNoPlaceholdersRead)
{
    sweepKindChangesUnmeasure("segment");
}

TEST_F(RemoteProgram, ChangesOfAPowerSweepLeaveNoPlaceholdersRead)
{
    sweepKindChangesUnmeasure("power");
}

TEST_F(RemoteProgram, ChangesOfACwSweepLeaveNoPlaceholdersRead)
{
    sweepKindChangesUnmeasure("CW");
}

// Started afresh (no preset), the program's first read once SYST:READ? answers 1, in the same message, finds
// the trace either not measured yet (-230, saying so) or measured: never the placeholders it holds before its
// first whole sweep. The channel's points may change as the analyzer connects (they follow its range), and
// the first sweep may still be computed as the read comes. Start after start, on the bench as it ships.
void RemoteProgram::firstReadsAfterStarts(const QByteArray& bench, const QStringList& analyzer, int starts)
{
    for (int start = 0; start < starts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        // Formatted data and source data in turn; placeholders are zeros, -300 dB in log magnitude.
        const std::string read = start % 2 ? "CALC1:DATA:SDAT?" : "CALC1:DATA:FDAT?";
        ASSERT_NO_FATAL_FAILURE(launchProgram(bench, analyzer));
        std::string reply;
        dud::test::waitUntil(
            [&] {
                reply = query("SYST:READ?;:" + read + ";:SYST:ERR?");
                return process.state() != QProcess::Running || reply.starts_with("1;");
            },
            60000);
        ASSERT_TRUE(reply.starts_with("1;")) << reply;
        const std::string answer = reply.substr(2);
        if (answer.starts_with("-230,")) {
            EXPECT_TRUE(answer.starts_with("-230, \"Data corrupt or stale;")) << answer;
            EXPECT_NE(answer.find("is not measured yet: "), std::string::npos) << answer;
        } else {
            const std::size_t error = answer.rfind(';');
            ASSERT_NE(error, std::string::npos) << answer;
            EXPECT_EQ(answer.substr(error + 1), "0, \"No error\"");
            const std::vector<double> values = realsOf(answer.substr(0, error));
            EXPECT_FALSE(values.empty());
            const bool logMagnitude = read == "CALC1:DATA:FDAT?" && query("CALC1:FORM?") == "MLOG";
            for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
                if (logMagnitude) {
                    EXPECT_GT(values[i], -299.0) << "point " << i / 2;
                } else if (read == "CALC1:DATA:SDAT?") {
                    EXPECT_NE(std::complex<double>(values[i], values[i + 1]), std::complex<double>())
                        << "point " << i / 2;
                }
            }
        }
        EXPECT_EQ(errors(), std::vector<int>{});
        ASSERT_NO_FATAL_FAILURE(endProgram());
    }
}

TEST_F(RemoteProgram, FirstReadsOnTheDemoAnalyzerGiveDataOrTheRefusal)
{
    firstReadsAfterStarts("{}", {"--model-name", "lof3146_8", "--simulate"}, 8);
}

TEST_F(RemoteProgram, FirstReadsOnTheUsbAnalyzerGiveDataOrTheRefusal)
{
    firstReadsAfterStarts(R"({"usb": [{"model": "qa2857", "serial": 2857}]})",
                          {"--model-name", "qa2857", "--serial-number", "2857"}, 3);
}

// A trace redefined, or added, while the single sweep TRIG:SING started runs (the change comes in the
// message that finds the trigger measuring): the sweep is dropped and made again, and "*OPC?" answers once a
// whole sweep has measured every trace as it is now. On the bench as it ships, each sweep taking seconds.
TEST_F(RemoteProgram, ATraceChangedWhileTheSingleSweepRunsIsSweptAgain)
{
    ASSERT_NO_FATAL_FAILURE(startProgram("{}"));
    // About 30 ms a point: the change meets the sweep early.
    std::vector<double> bandwidths = realsOf(query("SYST:CAP:IFBW:LIST?"));
    std::sort(bandwidths.begin(), bandwidths.end());
    ASSERT_FALSE(bandwidths.empty());
    const auto slow = std::find_if(bandwidths.rbegin(), bandwidths.rend(), [](double b) { return b <= 50; });
    const double bandwidth = slow == bandwidths.rend() ? bandwidths.front() : *slow;
    send("TRIG:SOUR BUS;:INIT1:CONT ON;:SENS1:SWE:POIN 101;:SENS1:BWID " +
         QString::number(bandwidth, 'g', 17).toStdString());
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    struct Change
    {
        const char* setUp; // before the sweep
        const char* change;
        int traces;
    };
    const Change changes[] = {
        {"CALC1:PAR:COUN 2;:CALC1:PAR1:DEF S21;:CALC1:PAR2:DEF S11", "CALC1:PAR2:DEF S12", 2},
        {"CALC1:PAR:COUN 2;:CALC1:PAR1:DEF S21;:CALC1:PAR2:DEF S11", "CALC1:PAR2:DEF S21", 2},
        {"CALC1:PAR:COUN 1;:CALC1:PAR1:DEF S21", "CALC1:PAR:COUN 2;:CALC1:PAR2:DEF S22", 2},
        {"CALC1:PAR:COUN 2;:CALC1:PAR1:DEF S21;:CALC1:PAR2:DEF S11", "CALC1:PAR:COUN 1", 1},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.change);
        std::string state;
        // Until the change has met the sweep (a sweep that ended before it came is no case).
        for (int attempt = 0; attempt < 5 && state != "MEAS"; ++attempt) {
            send(c.setUp);
            ASSERT_EQ(query("*OPC?"), "1");
            send("TRIG:SING");
            ASSERT_TRUE(dud::test::waitUntil([&] { return query("TRIG:STAT?") == "MEAS"; }, 60000));
            state = query(std::string("TRIG:STAT?;:") + c.change);
            ASSERT_EQ(query("*OPC?"), "1");
            ASSERT_EQ(errors(), std::vector<int>{});
        }
        ASSERT_EQ(state, "MEAS");
        for (int trace = 1; trace <= c.traces; ++trace) {
            SCOPED_TRACE(trace);
            const std::vector<double> values =
                realsOf(query("CALC1:TRAC" + std::to_string(trace) + ":DATA:SDAT?"));
            EXPECT_EQ(values.size(), 202u);
            EXPECT_EQ(errors(), std::vector<int>{});
        }
        EXPECT_EQ(query("TRIG:STAT?"), "WAIT");
    }
}

// ABOR ends the running sweep at once, also when the same client's command before it waits for that sweep:
// a trigger command queued behind the sweep (a change of a channel's mode, of the scope, the source it has, a
// mode the channel has already) or "*OPC?" after the TRIG:SING that started it, each line sent at once. The
// command before then completes, "*OPC?" answering 1, within a deadline far shorter than the sweep (many
// points at the narrowest IF bandwidth, minutes). On the bench as it ships, on the demo and on a USB
// analyzer.
TEST_F(RemoteProgram, AbortActsAtOnceBehindTheClientsWaitingCommand)
{
    // Generous for an abort on a loaded machine, and a small part of one sweep.
    constexpr int abortDeadlineMs = 120000;
    struct Case
    {
        const char* waiting;
        const char* reply; // the waiting command's own, if any
        const char* state; // the trigger state once both have completed
    };
    const Case cases[] = {
        {"INIT1:CONT OFF", nullptr, "HOLD"},
        {"INIT1:CONT ON", nullptr, "WAIT"},
        {"TRIG:SCOP ACT", nullptr, "WAIT"},
        {"TRIG:SOUR BUS", nullptr, "WAIT"},
        {"*OPC?", "1", "WAIT"},
    };
    for (const BenchAnalyzer& analyzer : benchAnalyzers) {
        SCOPED_TRACE(analyzer.name);
        QByteArray bench = QStringLiteral(R"({"usb": [%1]})").arg(analyzer.usbEntry).toUtf8();
        bench.replace(", ]", "]");
        ASSERT_NO_FATAL_FAILURE(
            startProgram(*analyzer.usbEntry ? bench : QByteArray("{}"), true, analyzer.arguments));
        const double narrowest = real("SYST:CAP:IFBW:MIN?");
        ASSERT_GT(narrowest, 0);
        send("TRIG:SOUR BUS;:INIT:CONT ON");
        ASSERT_EQ(query("*OPC?"), "1");
        send("SENS:SWE:POIN 5001;:SENS:BWID " + std::to_string(narrowest));
        ASSERT_EQ(query("*OPC?"), "1");
        ASSERT_EQ(errors(), std::vector<int>{});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.waiting);
            send("INIT1:CONT ON;:TRIG:SCOP ALL");
            ASSERT_EQ(query("*OPC?"), "1");
            send("TRIG:SING");
            ASSERT_TRUE(dud::test::waitUntil([&] { return query("TRIG:STAT?") == "MEAS"; }, 60000));
            send(c.waiting);
            send("ABOR");
            if (c.reply) {
                const std::optional<std::string> own = readReplyOn(socket, abortDeadlineMs);
                ASSERT_TRUE(own.has_value()) << "the sweep went on behind " << c.waiting;
                EXPECT_EQ(*own, c.reply);
            }
            const std::optional<std::string> reply = replyOn(socket, "*OPC?", abortDeadlineMs);
            ASSERT_TRUE(reply.has_value()) << "the sweep went on behind " << c.waiting;
            EXPECT_EQ(*reply, "1");
            EXPECT_EQ(query("TRIG:STAT?"), c.state);
            EXPECT_EQ(errors(), std::vector<int>{});
        }
        ASSERT_NO_FATAL_FAILURE(endProgram());
    }
}

// The bench as the README gives it, noise on, with a calibration module on the simulated USB bus
// cabled to both ports of the USB analyzer: a manual full two-port calibration there measures the
// module at every standard. The readings differ by their noise only: SAVE refuses with the reason,
// and no correction is applied.
TEST_F(RemoteProgram, StandardsThatMeasuredAlikeAreRefusedWithNoise)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0, "sensors": [{"port": 0, "pad_loss": 6}],
                                            "modules": [{"model": "acm4815", "ports": [1, 0]}],
                                            "usb": [{"model": "hb6382", "serial": 1234},
                                                    {"model": "acm4815", "serial": 2468, "ports": [0, 1]}]})",
                                         true, {"--model-name", "hb6382", "--serial-number", "1234"}));
    ASSERT_NE(query("*IDN?").find("1234"), std::string::npos);
    const std::vector<double> kits = realsOf(query("SENS:CORR:COLL:CKIT:CAT?"));
    ASSERT_FALSE(kits.empty());
    send("SENS:CORR:COLL:CKIT " + std::to_string(int(kits.front())) + ";:SENS:SWE:POIN 51");
    send("SENS1:CORR:COLL:METH:SOLT2 1,2");
    for (const char* standard : {"OPEN", "SHOR", "LOAD"})
        for (const char* port : {"1", "2"})
            send(std::string("SENS1:CORR:COLL:") + standard + " " + port);
    send("SENS1:CORR:COLL:THRU 1,2");
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});
    expectSaveRefusedAsAlike();
}

// The README's bench as it ships (its own two modules and two sensors, cabled to no port, noise on) with a
// two-port module on the simulated USB bus cabled to ports 1 and 2: the module a calibration of those ports
// uses is that one, however the modules came in, on the demo analyzer and on a USB one. The module's thru
// is what the calibrated ports then show (a thru of 0.9 behind 120 ps, ends matched to 0.02), and the
// channel's factory correction is on after the calibration as it was before. Without that module none is
// cabled to the ports: the calibration is refused and says so.
TEST_F(RemoteProgram, ModuleCalibrationUsesTheModuleCabledToThePorts)
{
    for (const BenchAnalyzer& analyzer : benchAnalyzers) {
        SCOPED_TRACE(analyzer.name);
        const QByteArray bench =
            QStringLiteral(
                R"({"speed": 0, "usb": [%1{"model": "acm4815", "serial": 2468, "ports": [0, 1]}]})")
                .arg(analyzer.usbEntry)
                .toUtf8();
        ASSERT_NO_FATAL_FAILURE(startProgram(bench, true, analyzer.arguments));
        // The bench's own modules are connected at once, the USB one in its own time.
        std::string info;
        dud::test::waitUntil(
            [&] {
                info = query("SENS1:CORR:COLL:ECAL:INF?;:SYST:ERR?");
                return info.rfind("acm4815,2468,", 0) == 0;
            },
            60000);
        ASSERT_EQ(info.rfind("acm4815,2468,", 0), 0u) << info;
        ASSERT_EQ(errors(), std::vector<int>{});
        send("CALC1:PAR1:DEF S21;:TRIG:SOUR BUS;:INIT:CONT ON");
        ASSERT_EQ(query("SENS1:SYST:CORR:STAT?"), "1");

        send("SENS1:CORR:COLL:ECAL:SOLT2 1,2");
        EXPECT_EQ(errorLines(), std::vector<std::string>{});
        EXPECT_EQ(query("SENS1:SYST:CORR:STAT?"), "1") << "the factory correction is on as before";
        send("TRIG:SING");
        ASSERT_EQ(query("*OPC?"), "1");
        const std::vector<double> frequencies = realsOf(query("SENS1:FREQ:DATA?"));
        ASSERT_FALSE(frequencies.empty());
        for (const char* parameter : {"S11", "S21", "S12", "S22"}) {
            SCOPED_TRACE(parameter);
            const std::vector<double> data = realsOf(query(std::string("SENS1:DATA:CORR? ") + parameter));
            ASSERT_EQ(data.size(), 2 * frequencies.size());
            const bool transmission = parameter[1] != parameter[2];
            int off = 0;
            for (std::size_t i = 0; i < frequencies.size(); ++i) {
                const std::complex<double> value(data[2 * i], data[2 * i + 1]);
                const std::complex<double> expected =
                    transmission ? std::polar(0.9, -2.0 * std::numbers::pi * frequencies[i] * 120e-12) : 0.0;
                // The bench's noise on the readings; a module on no port leaves nothing near the thru.
                if (std::abs(value - expected) > (transmission ? 0.05 : 0.06))
                    ++off;
            }
            EXPECT_EQ(off, 0) << "of " << frequencies.size() << " points";
        }
        EXPECT_EQ(errors(), std::vector<int>{});
        ASSERT_NO_FATAL_FAILURE(endProgram());
    }

    // The README's bench alone: its modules are cabled to no port.
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})"));
    const std::vector<std::string> refused =
        errorLinesOnceSettled("SENS1:CORR:COLL:ECAL:SOLT2 1,2", [](const std::vector<std::string>& lines) {
            return lines.size() == 1 && lines.front().find("cabled") != std::string::npos;
        });
    ASSERT_NO_FATAL_FAILURE(
        expectOneRefusal(refused, "240,", {"No connected ACM is cabled to the VNA ports 1, 2"}));
    EXPECT_EQ(query("SENS1:CORR:TYPE1?"), "NONE");
    EXPECT_EQ(query("SENS1:SYST:CORR:STAT?"), "1");
    EXPECT_EQ(errors(), std::vector<int>{});
}

// A source-power collection is kept only when the port, measured again with it in force, meets its target
// within the calibration's tolerance (1 dB), on the demo analyzer and emulated families at levels and bands
// near the ends of what they put out, the USB sensor behind its pad on port 1, the bench's noise on. Each case
// has its one outcome. Where the emulated source puts out what it is asked for, the collection completes and a
// second one finds the port on target (its corrector, which carries the first's, differs from it by the
// tolerance at most). Where it cannot, the collection is refused, adds no corrector and says why: a pad the
// loss table leaves out needs more than the source puts out at the top of its range (the sensor read the port
// right: the text names the source's range (-60 to 15 dBm on the hb6382, -50 to 10 dBm on the hb9382) and the
// pad, never a sensor that did not read); a sensor that
// answers garbage or nothing gives no reading (the text names the sensor).
TEST_F(RemoteProgram, SourcePowerCollectionIsKeptOnlyWhenThePortMeetsItsTarget)
{
    struct Case
    {
        const char* name;
        QStringList arguments; // empty: the demo analyzer
        const char* usbEntry;
        const char* sensor; // the USB sensor's further keys
        const char* settings;
        const char* loss;     // the loss table's settings
        const char* refusal;  // empty: kept; else the start of the refusal's error line
        QStringList reasons;  // what the refusal says
    };
    const char* const padInTheTable =
        "SOUR:POW:PORT:CORR:COLL:TABL:LOSS:DATA 2,1e7,6,3e9,6;:SOUR:POW:PORT:CORR:COLL:TABL:LOSS ON";
    const char* const noTable = "SOUR:POW:PORT:CORR:COLL:TABL:LOSS OFF";
    const Case cases[] = {
        {"demo hb6382 at -10 dBm",
         {},
         "",
         "",
         "SENS:SWE:POIN 21;:SENS:FREQ:STAR 1e8;STOP 3e9;:SOUR:POW -10",
         padInTheTable,
         "",
         {}},
        {"tav8623 at +5 dBm",
         {"--model-name", "tav8623", "--serial-number", "8623"},
         R"({"model": "tav8623", "serial": 8623}, )",
         "",
         "SENS:SWE:POIN 21;:SENS:FREQ:STAR 1e8;STOP 1e9;:SOUR:POW 5",
         padInTheTable,
         "",
         {}},
        {"zuvi371 at +20 dBm",
         {"--model-name", "zuvi371", "--serial-number", "371"},
         R"({"model": "zuvi371", "serial": 371}, )",
         "",
         "SENS:SWE:POIN 21;:SENS:FREQ:STAR 1e8;STOP 1e9;:SOUR:POW 20",
         padInTheTable,
         "",
         {}},
        {"olp7364 at 10 to 90 MHz",
         {"--model-name", "olp7364", "--serial-number", "7364"},
         R"({"model": "olp7364", "serial": 7364}, )",
         "",
         "SENS:SWE:POIN 21;:SENS:FREQ:STAR 1e7;STOP 9e7",
         padInTheTable,
         "",
         {}},
        {"demo hb6382 at +12 dBm behind a pad the loss table leaves out",
         {},
         "",
         "",
         "SENS:SWE:POIN 21;:SENS:FREQ:STAR 1e8;STOP 3e9;:SOUR:POW 12",
         noTable,
         "-222,",
         {"The source of port 1 cannot bring it to 12.00 dBm", "the power sensor read",
          "outside its range of -60 to 15 dBm", "loss table does not hold"}},
        {"hb9382 at +8 dBm behind a pad the loss table leaves out",
         {"--model-name", "hb9382", "--serial-number", "9382"},
         R"({"model": "hb9382", "serial": 9382}, )",
         "",
         "SENS:SWE:POIN 21;:SENS:FREQ:STAR 1e8;STOP 3e9;:SOUR:POW 8",
         noTable,
         "-222,",
         {"The source of port 1 cannot bring it to 8.00 dBm", "the power sensor read",
          "outside its range of -50 to 10 dBm", "loss table does not hold"}},
        {"a sensor that answers garbage",
         {},
         "",
         R"(, "answers": "garbage")",
         "SENS:SWE:POIN 3;:SENS:FREQ:STAR 1e8;STOP 3e9;:SOUR:POW -10",
         padInTheTable,
         "-240,",
         {"The power sensor gave no reading of port 1", "Check the sensor", "(sensor read: ", " 100001)"}},
        {"a sensor that answers nothing",
         {},
         "",
         R"(, "answers": "nothing")",
         "SENS:SWE:POIN 3;:SENS:FREQ:STAR 1e8;STOP 3e9;:SOUR:POW -10",
         padInTheTable,
         "-240,",
         {"The power sensor gave no reading of port 1", "Check the sensor", "(sensor read: ", " 100001)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bench =
            QStringLiteral(
                R"({"speed": 0, "usb": [%1{"model": "power_sensor", "serial": 100001, "ports": [0],)"
                R"( "pad_loss": 6%2}]})")
                .arg(QString::fromLatin1(c.usbEntry), QString::fromLatin1(c.sensor))
                .toUtf8();
        ASSERT_NO_FATAL_FAILURE(startProgram(bench, true, c.arguments));
        send(c.settings);
        send(c.loss);
        ASSERT_EQ(errors(), std::vector<int>{});
        std::vector<std::string> first = collectOnceTheSensorIsFound("1");
        if (*c.refusal) {
            std::string all;
            for (const std::string& line : first)
                all += line + "\n";
            // A sensor's failed reading is a hardware error the device layer reports as well, on its own,
            // naming the sensor.
            std::erase_if(first, [](const std::string& line) {
                return line.starts_with("-240, \"Hardware error;") && line.find("Power Sensor") != std::string::npos &&
                       line.find("reading failed") != std::string::npos;
            });
            ASSERT_EQ(first.size(), 1u) << all;
            EXPECT_EQ(first.front().rfind(c.refusal, 0), 0u) << first.front();
            for (const QString& reason : c.reasons)
                EXPECT_NE(first.front().find(reason.toStdString()), std::string::npos)
                    << reason.toStdString() << " in " << first.front();
            EXPECT_EQ(first.front().find("did not read the port"), std::string::npos) << first.front();
            EXPECT_EQ(query("SOUR:POW:CORR:CAT:COUN?"), "0") << "nothing applied";
        } else {
            ASSERT_EQ(first, std::vector<std::string>{});
            ASSERT_EQ(query("SOUR:POW:CORR:CAT:COUN?"), "1");
            const std::vector<double> kept = realsOf(query("SOUR:POW:PORT1:CORR:DATA?"));
            send("SOUR:POW:PORT1:CORR:COLL");
            ASSERT_EQ(errors(), std::vector<int>{}) << "the port on target is calibrated again";
            const std::vector<double> again = realsOf(query("SOUR:POW:PORT1:CORR:DATA?"));
            ASSERT_EQ(again.size(), kept.size());
            ASSERT_FALSE(kept.empty());
            for (std::size_t i = 0; i < kept.size(); ++i)
                EXPECT_LE(std::abs(again[i] - kept[i]), 1.0)
                    << "point " << i << ": the first left the port off";
        }
        EXPECT_EQ(errors(), std::vector<int>{});
        ASSERT_NO_FATAL_FAILURE(endProgram());
    }
}

// While no sensor on the port is connected, a collection takes one of the bench's sensors cabled to no port (as a
// sensor on the port, once connected, is taken before it): that sensor reads no power of the port, and the refusal
// (240, nothing applied) names the sensor it read, so that it is never taken for the one on the port.
TEST_F(RemoteProgram, SourcePowerCollectionNamesTheSensorThatReadNoPower)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})", true));
    send("SENS:SWE:POIN 3;:SENS:FREQ:STAR 1e8;STOP 3e9;:SOUR:POW -10");
    ASSERT_EQ(errors(), std::vector<int>{});
    const std::vector<std::string> refused =
        errorLinesOnceSettled("SOUR:POW:PORT1:CORR:COLL", [](const std::vector<std::string>& lines) {
            // A bare 240: no sensor connected yet.
            return !(lines.size() == 1 && lines.front().rfind("240,", 0) == 0 &&
                     lines.front().find(';') == std::string::npos);
        });
    ASSERT_NO_FATAL_FAILURE(expectOneRefusal(
        refused, "240,", {"The power sensor read no power from port 1", "(sensor read: ", " 00000101)\""}));
    EXPECT_EQ(query("SOUR:POW:CORR:CAT:COUN?"), "0") << "nothing applied";
    EXPECT_EQ(errors(), std::vector<int>{});
}

// A source-power calibration over a power sweep (1 GHz, 11 points from -20 to 0 dBm, the sensor zeroed, its
// pad in the loss table) reads the sensor at the sweep's frequency and gives at each level the correction that
// a frequency sweep through 1 GHz at that level gives there, within the calibration's tolerance: on the demo
// analyzer with the bench's own sensor, and on a USB analyzer with the USB sensor. The corrector follows the
// level; with it in force the port reads the set level at every point, so that a second collection over the
// power sweep is kept and differs from the first by the tolerance at most.
TEST_F(RemoteProgram, SourcePowerCalibrationOverAPowerSweepGivesTheFrequencySweepsCorrection)
{
    struct Setup
    {
        const char* name;
        QStringList arguments; // empty: the demo analyzer
        const char* bench;
    };
    const Setup setups[] = {
        {"demo hb6382 with the bench's sensor", {}, R"({"speed": 0, "sensors": [{"port": 0, "pad_loss": 6}]})"},
        {"USB hb9382 with the USB sensor",
         {"--model-name", "hb9382", "--serial-number", "9382"},
         R"({"speed": 0, "usb": [{"model": "hb9382", "serial": 9382}, )"
         R"({"model": "power_sensor", "serial": 100001, "ports": [0], "pad_loss": 6}]})"},
    };
    const double levels[] = {-20.0, -10.0, 0.0};
    constexpr double toleranceDb = 1.0; // the calibration's
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.name);
        ASSERT_NO_FATAL_FAILURE(startProgram(setup.bench, true, setup.arguments));
        send("SOUR:POW:PORT:CORR:COLL:TABL:LOSS:DATA 2,1e8,6,3e9,6;:SOUR:POW:PORT:CORR:COLL:TABL:LOSS ON");
        ASSERT_EQ(errors(), std::vector<int>{});
        ASSERT_EQ(sendOnceTheSensorsAreFound("SYST:COMM:PSEN:ZERO"), std::vector<int>{});

        // A frequency sweep whose middle point is 1 GHz, at each level.
        send("SENS:SWE:POIN 3;:SENS:FREQ:STAR 5e8;STOP 1.5e9");
        std::vector<double> atOneGigahertz;
        for (const double level : levels) {
            SCOPED_TRACE(level);
            send("SOUR:POW " + std::to_string(level));
            send("SOUR:POW:PORT1:CORR:COLL");
            ASSERT_EQ(errorLines(), std::vector<std::string>{});
            const std::vector<double> values = realsOf(query("SOUR:POW:PORT1:CORR:DATA?"));
            ASSERT_EQ(values.size(), 3u);
            atOneGigahertz.push_back(values[1]);
        }

        send("SENS:SWE:TYPE POW;:SENS:SWE:POIN 11;:SENS:FREQ 1e9;:SOUR:POW:STAR -20;STOP 0");
        ASSERT_EQ(errors(), std::vector<int>{});
        const std::string corrections = query("SOUR:POW:CORR:CAT:COUN?");
        send("SOUR:POW:PORT1:CORR:COLL");
        ASSERT_EQ(errorLines(), std::vector<std::string>{});
        EXPECT_EQ(query("SOUR:POW:CORR:CAT:COUN?"), std::to_string(std::stoi(corrections) + 1));
        const std::vector<double> kept = realsOf(query("SOUR:POW:PORT1:CORR:DATA?"));
        ASSERT_EQ(kept.size(), 11u);
        for (std::size_t i = 0; i < std::size(levels); ++i)
            EXPECT_NEAR(kept[5 * i], atOneGigahertz[i], toleranceDb) << "at " << levels[i] << " dBm";
        // Measured with it in force, the port is on target: the next collection is kept, and close.
        send("SOUR:POW:PORT1:CORR:COLL");
        ASSERT_EQ(errorLines(), std::vector<std::string>{});
        const std::vector<double> again = realsOf(query("SOUR:POW:PORT1:CORR:DATA?"));
        ASSERT_EQ(again.size(), kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i)
            EXPECT_NEAR(again[i], kept[i], toleranceDb) << "point " << i;
        EXPECT_EQ(errors(), std::vector<int>{});
        ASSERT_NO_FATAL_FAILURE(endProgram());
    }
}

// A refused collection names its real cause, the sensor zeroed: a loss table that holds more loss than the pad
// between the port and the sensor asks the source for less than its bottom (never told as the sensor reading
// its own offset: it is zeroed, and reads the port), one that holds less asks it for more than its top; nothing
// is applied. With the table right the same levels are kept.
TEST_F(RemoteProgram, SourcePowerCollectionRefusedBeyondTheSourceNamesTheLossTable)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0, "sensors": [{"port": 0, "pad_loss": 6}]})", true));
    ASSERT_EQ(sendOnceTheSensorsAreFound("SYST:COMM:PSEN:ZERO"), std::vector<int>{});
    struct Case
    {
        double lossDb; // the loss table's, the pad being 6 dB
        double level;
        const char* refusal; // empty: kept
        std::vector<std::string> reasons;
    };
    const Case cases[] = {
        {12, -58, "-222,",
         {"The source of port 1 cannot bring it to -58.00 dBm", "the power sensor read -6",
          "outside its range of -60 to 15 dBm", "a loss in the loss table that is not between the port and the sensor"}},
        {20, -50, "-222,",
         {"The source of port 1 cannot bring it to -50.00 dBm", "the power sensor read -5",
          "outside its range of -60 to 15 dBm", "a loss in the loss table that is not between the port and the sensor"}},
        {0, 14, "-222,",
         {"The source of port 1 cannot bring it to 14.00 dBm", "the power sensor read ",
          "outside its range of -60 to 15 dBm", "loss table does not hold lowers the reading"}},
        {6, -58, "", {}},
        // The path besides the pad takes about 1 dB more at 100 MHz: 13 dBm is within reach.
        {6, 13, "", {}},
    };
    int kept = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lossDb) + " dB in the table at " + std::to_string(c.level) + " dBm");
        send(std::string("SOUR:POW:PORT:CORR:COLL:TABL:LOSS:DATA 2,1e8,") + std::to_string(c.lossDb) + ",9e9," +
             std::to_string(c.lossDb) + ";:SOUR:POW:PORT:CORR:COLL:TABL:LOSS ON");
        send("SENS:SWE:POIN 3;:SENS:FREQ:STAR 1e8;STOP 3e9;:SOUR:POW " + std::to_string(c.level));
        ASSERT_EQ(errors(), std::vector<int>{});
        send("SOUR:POW:PORT1:CORR:COLL");
        const std::vector<std::string> lines = errorLines();
        if (*c.refusal) {
            ASSERT_NO_FATAL_FAILURE(expectOneRefusal(lines, c.refusal, c.reasons));
            for (const char* untrue : {"zero offset", "did not read the port", "zero it"})
                EXPECT_EQ(lines.front().find(untrue), std::string::npos) << untrue << " in " << lines.front();
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{});
            ++kept;
        }
        EXPECT_EQ(query("SOUR:POW:CORR:CAT:COUN?"), std::to_string(kept)) << "a refusal applies nothing";
    }
}

// A refusal with a correction already in force states the true numbers. Calibrated at -10 dBm behind the
// sensor's 6 dB pad with no loss table, the port's correction is the loss of the path (the pad and the cables).
// At the source's top level that correction moves the source only as far as its top: the collection is refused
// with the loss as the correction (never the loss twice), the level it would ask for (the top and the loss), and
// what the sensor read at the top (the top less the loss, never the level itself behind the pad); nothing is
// applied. On the demo analyzer with the bench's sensor and on a USB analyzer with the USB sensor.
TEST_F(RemoteProgram, SourcePowerRefusalWithACorrectionInForceStatesTheTrueNumbers)
{
    struct Setup
    {
        const char* name;
        QStringList arguments; // empty: the demo analyzer
        const char* bench;
        double topDbm; // the source's
    };
    const Setup setups[] = {
        {"demo hb6382 with the bench's sensor", {}, R"({"speed": 0, "sensors": [{"port": 0, "pad_loss": 6}]})", 15},
        {"USB hb9382 with the USB sensor",
         {"--model-name", "hb9382", "--serial-number", "9382"},
         R"({"speed": 0, "usb": [{"model": "hb9382", "serial": 9382}, )"
         R"({"model": "power_sensor", "serial": 100001, "ports": [0], "pad_loss": 6}]})",
         10},
    };
    // The sensor's noise and the few hundredths by which the path's loss moves with the level: far below the
    // loss counted twice (about 7 dB) that the refusal must not state.
    constexpr double budgetDb = 0.3;
    const double megahertz[] = {100, 1550, 3000};
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.name);
        ASSERT_NO_FATAL_FAILURE(startProgram(setup.bench, true, setup.arguments));
        ASSERT_EQ(sendOnceTheSensorsAreFound("SYST:COMM:PSEN:ZERO"), std::vector<int>{});
        send("SENS:SWE:POIN 3;:SENS:FREQ:STAR 1e8;STOP 3e9;:SOUR:POW -10");
        send("SOUR:POW:PORT1:CORR:COLL");
        ASSERT_EQ(errorLines(), std::vector<std::string>{});
        const std::vector<double> loss = realsOf(query("SOUR:POW:PORT1:CORR:DATA?"));
        ASSERT_EQ(loss.size(), 3u);
        for (const double value : loss)
            ASSERT_GT(value, 6.0 - budgetDb) << "the pad and the cables";

        send("SOUR:POW " + std::to_string(setup.topDbm));
        send("SOUR:POW:PORT1:CORR:COLL");
        const std::vector<std::string> lines = errorLines();
        ASSERT_EQ(lines.size(), 1u);
        const QString line = QString::fromStdString(lines.front());
        EXPECT_TRUE(line.startsWith("-222,")) << lines.front();
        const QRegularExpressionMatch match =
            QRegularExpression(R"(at ([0-9.]+) MHz: the power sensor read (-?[0-9.]+) dBm there, and the )"
                               R"(correction of (-?[0-9.]+) dB would ask the source for (-?[0-9.]+) dBm)")
                .match(line);
        ASSERT_TRUE(match.hasMatch()) << lines.front();
        const auto point = std::ranges::find(megahertz, match.captured(1).toDouble()) - std::begin(megahertz);
        ASSERT_LT(point, 3) << lines.front();
        const double read = match.captured(2).toDouble();
        const double correction = match.captured(3).toDouble();
        const double asked = match.captured(4).toDouble();
        EXPECT_NEAR(correction, loss[point], budgetDb) << lines.front();
        EXPECT_NEAR(asked, setup.topDbm + correction, 0.011) << lines.front();
        EXPECT_NEAR(read, setup.topDbm - loss[point], budgetDb) << lines.front();
        EXPECT_EQ(query("SOUR:POW:CORR:CAT:COUN?"), "1") << "nothing applied";
        EXPECT_EQ(realsOf(query("SOUR:POW:PORT1:CORR:DATA?")), loss);
        EXPECT_EQ(errors(), std::vector<int>{});
        ASSERT_NO_FATAL_FAILURE(endProgram());
    }
}

// A kit added whose file cannot be written (the program's files can take no byte) answers -250 saying why
// and is not added: the catalogue and the selection stay as they were. With room the same addition is made
// and selected, and it comes back with the next start.
TEST_F(RemoteProgram, AKitAdditionThatCannotBeWrittenAddsNothing)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})"));
    const std::string catalogue = query("SENS:CORR:COLL:CKIT:CAT?");
    const std::string selected = query("SENS:CORR:COLL:CKIT?");
    ASSERT_EQ(std::ranges::count(realsOf(catalogue), 43.0), 0) << catalogue;
    ASSERT_TRUE(limitFileSize(process.processId(), 0));
    send("SENS:CORR:COLL:CKIT:ADD 43");
    EXPECT_EQ(errorLines(), std::vector<std::string>{"-250, \"Mass storage error;The disk is full\""});
    EXPECT_EQ(query("SENS:CORR:COLL:CKIT:CAT?"), catalogue);
    EXPECT_EQ(query("SENS:CORR:COLL:CKIT?"), selected);
    ASSERT_TRUE(limitFileSize(process.processId(), RLIM_INFINITY));
    send("SENS:CORR:COLL:CKIT:ADD 43");
    EXPECT_EQ(errorLines(), std::vector<std::string>{});
    EXPECT_EQ(query("SENS:CORR:COLL:CKIT?"), "43");
    const std::string added = query("SENS:CORR:COLL:CKIT:CAT?");
    EXPECT_EQ(std::ranges::count(realsOf(added), 43.0), 1) << added;

    socket.abort();
    dud::core::test::terminateInOrder(process);
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})", false));
    EXPECT_EQ(query("SENS:CORR:COLL:CKIT:CAT?"), added);
}

// A sensor that is not zeroed reads its own offset besides the port: at -60 dBm on the vi4817 (-66 dBm at the
// sensor behind its pad) that offset outweighs the tolerance, and the collection is refused with the reason,
// adding no corrector. Zeroed, the same collection is taken, with the small correction of a higher level.
TEST_F(RemoteProgram, SourcePowerCollectionWithAnUnzeroedSensorAtALowLevelIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(
        startProgram(R"({"speed": 0, "usb": [{"model": "vi4817", "serial": 4817}, )"
                     R"({"model": "power_sensor", "serial": 100001, "ports": [0], "pad_loss": 6}]})",
                     true, {"--model-name", "vi4817", "--serial-number", "4817"}));
    send("SENS:SWE:POIN 21;:SENS:FREQ:STAR 1e8;STOP 1e9;:SOUR:POW -60");
    send("SOUR:POW:PORT:CORR:COLL:TABL:LOSS:DATA 2,1e8,6,1e9,6;:SOUR:POW:PORT:CORR:COLL:TABL:LOSS ON");
    ASSERT_EQ(errors(), std::vector<int>{});
    const std::vector<std::string> refused =
        errorLinesOnceSettled("SOUR:POW:PORT1:CORR:COLL", [](const std::vector<std::string>& lines) {
            return lines.empty() || lines.front().rfind("240,", 0) != 0;
        });
    ASSERT_NO_FATAL_FAILURE(expectOneRefusal(refused, "-221,", {"is not zeroed"}));
    EXPECT_EQ(query("SOUR:POW:CORR:CAT:COUN?"), "0");

    send("SYST:COMM:PSEN:ZERO");
    ASSERT_EQ(errors(), std::vector<int>{});
    // The vi4817 reaches -60 dBm: the collection is kept, its correction small at every point.
    send("SOUR:POW:PORT1:CORR:COLL");
    ASSERT_EQ(errorLines(), std::vector<std::string>{});
    ASSERT_EQ(query("SOUR:POW:CORR:CAT:COUN?"), "1");
    const std::vector<double> values = realsOf(query("SOUR:POW:PORT1:CORR:DATA?"));
    ASSERT_EQ(values.size(), 21u);
    for (const double value : values)
        EXPECT_LT(std::abs(value), 2.0);
}

// The device under test of the Touchstone export's tests: a two-port of the same S-parameters at every
// frequency the demo analyzer sweeps, S11, S21, S12, S22.
const std::complex<double> exportedDevice[2][2] = {{{0.2, 0.05}, {0.0, 0.5}}, {{0.0, 0.5}, {-0.1, 0.3}}};

// Writes that device into the program's home as "dut.s2p", for the bench's "dut_file".
void writeExportedDevice(const QString& folder)
{
    QFile file(QDir(folder).filePath("dut.s2p"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray text = "# Hz S RI R 50\n";
    for (const double frequency : {1e4, 1e9, 3e9, 6e9, 1e10}) {
        text += QByteArray::number(frequency, 'e', 6);
        // Touchstone 2-port order: S11, S21, S12, S22.
        for (const auto& [row, col] : {std::pair(0, 0), std::pair(1, 0), std::pair(0, 1), std::pair(1, 1)})
            text += ' ' + QByteArray::number(exportedDevice[row][col].real()) + ' ' +
                    QByteArray::number(exportedDevice[row][col].imag());
        text += '\n';
    }
    ASSERT_EQ(file.write(text), text.size());
}

// The rows of numbers of a Touchstone file's text (comments and the option line left out).
std::vector<std::vector<double>> touchstoneRows(const QByteArray& text)
{
    std::vector<std::vector<double>> rows;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('!') || trimmed.startsWith('#'))
            continue;
        std::vector<double> row;
        for (const QByteArray& part : trimmed.simplified().split(' '))
            row.push_back(part.toDouble());
        rows.push_back(std::move(row));
    }
    return rows;
}

// A two-port file holds the device, in real and imaginary parts, at the swept frequencies (when given; else
// at some). The demo analyzer's
// factory correction leaves its error boxes within a few thousandths of the device, and the bench's noise adds
// less than a thousandth at the default bandwidth: 0.02 holds both with room, while the placeholders (zeros)
// are 0.2 and more away from every parameter.
void expectTheDevice(const QString& path, const std::vector<double>& frequencies = {})
{
    const std::vector<std::vector<double>> rows = touchstoneRows(contentsOf(path));
    if (frequencies.empty())
        ASSERT_FALSE(rows.empty()) << path.toStdString();
    else
        ASSERT_EQ(rows.size(), frequencies.size()) << path.toStdString();
    constexpr double budget = 0.02;
    for (std::size_t point = 0; point < rows.size(); ++point) {
        SCOPED_TRACE("point " + std::to_string(point));
        const std::vector<double>& row = rows[point];
        ASSERT_EQ(row.size(), 9u);
        if (!frequencies.empty()) {
            EXPECT_NEAR(row[0], frequencies[point], 1e-9 * frequencies[point]);
        }
        int column = 1;
        for (const auto& [r, c] : {std::pair(0, 0), std::pair(1, 0), std::pair(0, 1), std::pair(1, 1)}) {
            const std::complex<double> value(row[column], row[column + 1]);
            EXPECT_LT(std::abs(value - exportedDevice[r][c]), budget) << "S" << r + 1 << c + 1;
            column += 2;
        }
    }
}

// A change of the sweep on a held channel and whether it leaves the measured values unmeasured (the points
// changed) or keeps the last sweep's (a change of how the next sweep measures or of the display).
struct ExportChange
{
    const char* command;
    bool unmeasures;
};

// On each held trigger the Touchstone export writes the device as the last sweep measured it; after a change
// of the points (their number, the start, the sweep type) and before the next sweep it is refused (-230,
// saying which parameter and why), writing nothing and leaving the file there as it was; once swept, it holds
// the device on the new points. A change of the power or of the format keeps the last sweep's values.
TEST_F(RemoteProgram, TouchstoneExportRefusesValuesNoSweepMeasured)
{
    ASSERT_NO_FATAL_FAILURE(writeExportedDevice(home.path()));
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0, "dut_file": "dut.s2p"})"));
    const ExportChange changes[] = {
        {"SENS1:SWE:POIN 101", true}, {"SENS1:FREQ:STAR 2e9", true}, {"SENS1:SWE:TYPE LOG", true},
        {"SOUR1:POW -15", false},     {"CALC1:FORM PHAS", false},
    };
    const QString file = home.filePath("dut-export.s2p");
    const QString other = home.filePath("other.s2p");
    const auto store = [this](const QString& path) {
        send("MMEM:STOR:SNP '" + path.toStdString() + "'");
        return errorLines();
    };
    const auto frequencies = [this] { return realsOf(query("CALC1:DATA:XAX?")); };
    for (const HeldTrigger& trigger : heldTriggers) {
        SCOPED_TRACE(trigger.name);
        for (const ExportChange& change : changes) {
            SCOPED_TRACE(change.command);
            send(std::string(trigger.setUp) +
                 ";:SENS1:SWE:TYPE LIN;:SENS1:SWE:POIN 21;:SENS1:FREQ:STAR 1e9;STOP 5e9;:SOUR1:POW -10;"
                 ":CALC1:FORM MLOG;:MMEM:STOR:SNP:TYPE:S2P 1,2");
            ASSERT_EQ(query("*OPC?"), "1");
            ASSERT_EQ(errors(), std::vector<int>{});
            send(trigger.sweep);
            ASSERT_EQ(query("*OPC?"), "1");
            ASSERT_EQ(store(file), std::vector<std::string>{});
            ASSERT_NO_FATAL_FAILURE(expectTheDevice(file, frequencies()));
            const QByteArray before = contentsOf(file);

            send(change.command);
            ASSERT_EQ(query("*OPC?"), "1");
            ASSERT_EQ(errors(), std::vector<int>{});
            if (change.unmeasures) {
                const std::string refused =
                    "-230, \"Data corrupt or stale;S11 of the Touchstone file is not measured yet: no whole sweep "
                    "has measured it since the channel's sweep points changed (INIT or TRIG:SING measures it)\"";
                EXPECT_EQ(store(file), std::vector<std::string>{refused});
                EXPECT_EQ(contentsOf(file), before) << "the file there is left as it was";
                QFile::remove(other);
                EXPECT_EQ(store(other), std::vector<std::string>{refused});
                EXPECT_FALSE(QFile::exists(other)) << "nothing is written";
            } else {
                ASSERT_EQ(store(file), std::vector<std::string>{});
                EXPECT_EQ(touchstoneRows(contentsOf(file)), touchstoneRows(before)) << "the last sweep's values";
                ASSERT_NO_FATAL_FAILURE(expectTheDevice(file, frequencies()));
            }
            send(trigger.sweep);
            ASSERT_EQ(query("*OPC?"), "1");
            ASSERT_EQ(store(file), std::vector<std::string>{});
            const std::vector<double> swept = frequencies();
            EXPECT_EQ(swept.size(), std::string(change.command) == "SENS1:SWE:POIN 101" ? 101u : 21u);
            ASSERT_NO_FATAL_FAILURE(expectTheDevice(file, swept));
        }
    }
}

// Started afresh (no preset), the program's first Touchstone export once SYST:READ? answers 1, in the same
// message, is either refused as not measured yet (-230, nothing written) or holds the device: never the
// placeholders the channel holds before its first whole sweep. Start after start, on the bench as it ships.
TEST_F(RemoteProgram, FirstTouchstoneExportAfterTheStartHoldsNoPlaceholders)
{
    ASSERT_NO_FATAL_FAILURE(writeExportedDevice(home.path()));
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        ASSERT_NO_FATAL_FAILURE(launchProgram(R"({"speed": 0, "dut_file": "dut.s2p"})", {}));
        std::string reply;
        int attempt = 0;
        QString path;
        dud::test::waitUntil(
            [&] {
                path = home.filePath(QStringLiteral("first-%1-%2.s2p").arg(start).arg(attempt++));
                reply = query("SYST:READ?;:MMEM:STOR:SNP:TYPE:S2P 1,2;:MMEM:STOR:SNP '" + path.toStdString() +
                              "';:SYST:ERR?");
                return process.state() != QProcess::Running || reply.starts_with("1;");
            },
            60000);
        ASSERT_TRUE(reply.starts_with("1;")) << reply;
        const std::string answer = reply.substr(2);
        if (answer.starts_with("-230,")) {
            EXPECT_NE(answer.find("of the Touchstone file is not measured yet: "), std::string::npos) << answer;
            EXPECT_FALSE(QFile::exists(path));
        } else {
            EXPECT_EQ(answer, "0, \"No error\"");
            ASSERT_NO_FATAL_FAILURE(expectTheDevice(path, realsOf(query("CALC1:DATA:XAX?"))));
        }
        // Nothing an attempt before wrote holds placeholders either.
        for (int earlier = 0; earlier + 1 < attempt; ++earlier) {
            const QString written = home.filePath(QStringLiteral("first-%1-%2.s2p").arg(start).arg(earlier));
            if (QFile::exists(written)) {
                ASSERT_NO_FATAL_FAILURE(expectTheDevice(written));
            }
        }
        EXPECT_EQ(errors(), std::vector<int>{});
        // The next start begins afresh; the device stays on the bench.
        const QByteArray device = contentsOf(home.filePath("dut.s2p"));
        ASSERT_NO_FATAL_FAILURE(endProgram());
        QFile rewritten(home.filePath("dut.s2p"));
        ASSERT_TRUE(rewritten.open(QIODevice::WriteOnly));
        rewritten.write(device);
    }
}

// A kit deletion whose library cannot be written without the kit (the program's files can take no byte)
// answers -250 saying why and that the kit stays: the catalogue, the selection and the kit are as they were,
// and so are its files. With room the same deletion is made, the selection goes back to none, and the kit
// stays gone at the next start.
TEST_F(RemoteProgram, AKitDeletionThatCannotBeWrittenKeepsTheKit)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})"));
    send("SENS:CORR:COLL:CKIT:ADD 43;:SENS:CORR:COLL:CKIT:LAB 'Kept'");
    ASSERT_EQ(errorLines(), std::vector<std::string>{});
    ASSERT_EQ(query("SENS:CORR:COLL:CKIT?"), "43");
    const std::string catalogue = query("SENS:CORR:COLL:CKIT:CAT?");
    ASSERT_EQ(std::ranges::count(realsOf(catalogue), 43.0), 1) << catalogue;
    // The library's folder once the label is written.
    QString kits;
    ASSERT_TRUE(dud::test::waitUntil([&] {
        QDirIterator folders(home.filePath("data"), {"calibration_kits"}, QDir::Dirs, QDirIterator::Subdirectories);
        kits = folders.hasNext() ? folders.next() : QString();
        if (kits.isEmpty())
            return false;
        QDirIterator files(kits, QDir::Files);
        while (files.hasNext())
            if (contentsOf(files.next()).contains(QByteArray("K\0e\0p\0t", 7)))
                return true;
        return false;
    }));
    const auto before = dud::test::folderSnapshot(kits);

    ASSERT_TRUE(limitFileSize(process.processId(), 0));
    send("SENS:CORR:COLL:CKIT:DEL 43");
    EXPECT_EQ(errorLines(), std::vector<std::string>{"-250, \"Mass storage error;The disk is full; the calibration "
                                                     "kit was not deleted\""});
    EXPECT_EQ(query("SENS:CORR:COLL:CKIT:CAT?"), catalogue);
    EXPECT_EQ(query("SENS:CORR:COLL:CKIT?"), "43");
    EXPECT_EQ(query("SENS:CORR:COLL:CKIT:LAB?"), "\"Kept\"");
    EXPECT_EQ(errors(), std::vector<int>{});
    EXPECT_EQ(dud::test::folderSnapshot(kits), before);

    ASSERT_TRUE(limitFileSize(process.processId(), RLIM_INFINITY));
    send("SENS:CORR:COLL:CKIT:DEL 43");
    EXPECT_EQ(errorLines(), std::vector<std::string>{});
    EXPECT_EQ(query("SENS:CORR:COLL:CKIT?"), "0");
    const std::string deleted = query("SENS:CORR:COLL:CKIT:CAT?");
    EXPECT_EQ(std::ranges::count(realsOf(deleted), 43.0), 0) << deleted;

    socket.abort();
    dud::core::test::terminateInOrder(process);
    ASSERT_NO_FATAL_FAILURE(startProgram(R"({"speed": 0})", false));
    EXPECT_EQ(query("SENS:CORR:COLL:CKIT:CAT?"), deleted);
}


// A save killed (SIGKILL) part-way leaves what it had made: the file's temporary file beside the
// target, and for a state its parts in a folder of the program's own in its temporary folder. The
// next start removes the folder, the next save into the target's folder the temporary file; the
// user's own files there, ".part" ones among them, stay.
void RemoteProgram::expectWhatAKilledSaveLeftGoes(const std::string& save, const QString& extension)
{
    temporaryFolder = home.filePath("tmp");
    ASSERT_TRUE(QDir().mkpath(temporaryFolder));
    const QString out = home.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    const QString target = QDir(out).filePath("big." + extension);
    const QStringList own{"x.part", ".big." + extension + ".part", "big." + extension + ".zadudo.part",
                          ".big." + extension + ".new"};
    for (const QString& name : own) {
        QFile file(QDir(out).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
    }
    // The folders of the temporary folder that hold a state's parts, whatever their names.
    const auto workFolders = [&] {
        QStringList found;
        for (const QString& name : QDir(temporaryFolder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
            if (QFileInfo(QDir(temporaryFolder).filePath(name + "/state.ini")).size() > 0)
                found << name;
        return found;
    };
    const auto partials = [&] {
        QStringList found;
        for (const QString& name : QDir(out).entryList({".big.*"}, QDir::Files | QDir::Hidden))
            if (!own.contains(name))
                found << name;
        return found;
    };
    ASSERT_NO_FATAL_FAILURE(startProgram());
    // Four traces of 500,001 points with their memory traces: each save takes long enough to be
    // killed part-way.
    send("SENS:SWE:POIN 500001;:CALC1:PAR:COUN 4;:TRIG:SOUR BUS;:INIT:CONT ON;:TRIG:SING");
    ASSERT_EQ(query("*OPC?"), "1");
    for (int trace = 1; trace <= 4; ++trace)
        send("CALC1:PAR" + std::to_string(trace) + ":SEL;:CALC1:MATH:MEM");
    send("MMEM:STOR:SNP:TYPE:S2P 1,2");
    ASSERT_EQ(query("*OPC?"), "1");
    ASSERT_EQ(errors(), std::vector<int>{});

    send(save + " '" + target.toStdString() + "'");
    // Killed once the save has written something.
    const bool caught = dud::test::waitUntil(
        [&] {
            for (const QString& name : partials())
                if (QFileInfo(QDir(out).filePath(name)).size() > 0)
                    return true;
            return !workFolders().isEmpty() || QFileInfo::exists(target);
        },
        60000);
    process.kill();
    ASSERT_TRUE(process.waitForFinished(10000));
    socket.abort();
    ASSERT_TRUE(caught);
    ASSERT_FALSE(QFileInfo::exists(target)) << "the save ended before the kill";
    const QStringList leftFolders = workFolders();
    const QStringList leftFiles = partials();
    EXPECT_GE(leftFolders.size() + leftFiles.size(), 1)
        << leftFolders.join(' ').toStdString() << " " << leftFiles.join(' ').toStdString();
    for (const QString& name : leftFiles)
        EXPECT_TRUE(name.startsWith(".big." + extension + ".") && name.endsWith(".zadudo.part")) << name.toStdString();

    // The next start: the folder has gone.
    ASSERT_NO_FATAL_FAILURE(startProgram());
    EXPECT_EQ(workFolders(), QStringList{});
    // The next save there: the temporary file has gone, the user's files stay.
    const QString small = QDir(out).filePath("small." + extension);
    send("TRIG:SOUR BUS;:INIT:CONT ON;:TRIG:SING");
    ASSERT_EQ(query("*OPC?"), "1");
    send("MMEM:STOR:SNP:TYPE:S2P 1,2");
    send(save + " '" + small.toStdString() + "'");
    ASSERT_EQ(errors(), std::vector<int>{});
    EXPECT_TRUE(QFileInfo(small).size() > 0);
    EXPECT_EQ(partials(), QStringList{});
    EXPECT_EQ(workFolders(), QStringList{});
    for (const QString& name : own)
        EXPECT_EQ(contentsOf(QDir(out).filePath(name)), name.toUtf8()) << name.toStdString();
    QStringList expected = own;
    expected << "small." + extension;
    expected.sort();
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), expected);
}

TEST_F(RemoteProgram, WhatAKilledCsvExportLeftGoesAtTheNextSaveThere)
{
    expectWhatAKilledSaveLeftGoes("MMEM:STOR:FDAT", "csv");
}

TEST_F(RemoteProgram, WhatAKilledTouchstoneExportLeftGoesAtTheNextSaveThere)
{
    expectWhatAKilledSaveLeftGoes("MMEM:STOR:SNP", "s2p");
}

TEST_F(RemoteProgram, WhatAKilledStateSaveLeftGoesAtTheNextStartAndSave)
{
    expectWhatAKilledSaveLeftGoes("MMEM:STOR:STAT", "sta");
}

} // namespace

#endif
