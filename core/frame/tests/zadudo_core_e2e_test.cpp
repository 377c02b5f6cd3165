// Runs the built program with the core plug-in offscreen: the SCPI server answers on a free
// port, bad arguments end the program with their message instead of a crash, and an analyzer on
// the bench's simulated USB bus measures like the direct demo analyzer.
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <usb_bus.h>

#include "programend.h"

#include <test_env.h>

#include <algorithm>
#include <complex>
#include <csignal>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef ZADUDO_PROGRAM

namespace {

using dud::core::test::freePort;

class CoreProgram : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    // Writes the bench file of the fixture's home anew, holding `json`; `path` is where it is.
    void writeBench(const QByteArray& json, QString& path)
    {
        path = home.filePath("bench.json");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(json);
    }

    // Starts the program (into `target`, the fixture's process unless given), on the bench file
    // when one is named.
    void start(const QStringList& arguments, const QString& benchFile = {}, QProcess* target = nullptr)
    {
        QProcess& process = target ? *target : this->process;
        process.setProcessEnvironment(dud::core::test::programEnvironment(home, benchFile));
        process.start(QStringLiteral(ZADUDO_PROGRAM), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // A program still running ends as on a system shutdown, and must end in order.
    void TearDown() override
    {
        for (QProcess* running : {&process, &second}) {
            if (running->state() != QProcess::NotRunning)
                dud::core::test::terminateInOrder(*running);
        }
    }

    // Connects to the program's SCPI server once it listens.
    static bool connectTo(QTcpSocket& socket, quint16 port, const QProcess& program)
    {
        return dud::core::test::connectOnceListening(socket, port, program);
    }

    // Starts the program with `arguments` (on the bench file when one is named) and its SCPI server on
    // a free port, `serverPort`, and connects `socket` to it once it listens.
    void startServing(QTcpSocket& socket, const QStringList& arguments, const QString& benchFile = {})
    {
        serverPort = freePort();
        ASSERT_NE(serverPort, 0);
        ASSERT_NO_FATAL_FAILURE(start(
            arguments + QStringList{"--socket-server", "on", "--socket-port", QString::number(serverPort)},
            benchFile));
        ASSERT_TRUE(connectTo(socket, serverPort, process))
            << "the server never listened: " << process.readAllStandardError().toStdString();
    }

    // Whether the program says its analyzer is ready, asked until it does (60 s at most, scaled for
    // the build under test) or the program ends.
    bool becomesReady(QTcpSocket& socket, const QProcess& program)
    {
        return dud::test::waitUntil(
                   [&] {
                       return program.state() != QProcess::Running ||
                              query(socket, "SYST:READ?") == QLatin1String("1");
                   },
                   60000) &&
               program.state() == QProcess::Running;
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

    // Waits until the analyzer is connected (the SDK connects it in its own time, with the binder's
    // waits), then measures the S-parameters with one bus-triggered sweep of 21 points, with the
    // system correction on or off; the source data of each (empty when the analyzer gave none).
    std::vector<std::vector<double>> measure(QTcpSocket& socket, const QProcess& program,
                                             const QStringList& parameters, bool correction = false)
    {
        std::vector<std::vector<double>> data;
        if (!becomesReady(socket, program))
            return data;
        socket.write("*RST\n");
        if (query(socket, "*OPC?") != QLatin1String("1"))
            return data;
        socket.write("SENS1:SWE:POIN 21\n");
        socket.write("TRIG:SOUR BUS\n");
        socket.write("INIT:CONT ON\n");
        socket.write(correction ? "SYST:CORR ON\n" : "SYST:CORR OFF\n");
        socket.write(QStringLiteral("CALC1:PAR:COUN %1\n").arg(parameters.size()).toLatin1());
        for (int k = 0; k < parameters.size(); ++k)
            socket.write(QStringLiteral("CALC1:PAR%1:DEF %2\n").arg(k + 1).arg(parameters[k]).toLatin1());
        socket.write("TRIG:SING\n");
        if (query(socket, "*OPC?") != QLatin1String("1"))
            return data;
        for (int k = 1; k <= parameters.size(); ++k) {
            std::vector<double> values;
            for (const QString& value :
                 query(socket, QStringLiteral("CALC1:TRAC%1:DATA:SDAT?").arg(k).toLatin1())
                     .split(',', Qt::SkipEmptyParts))
                values.push_back(value.toDouble());
            data.push_back(values);
        }
        return data;
    }

    // The largest distance of `got` from `expected` over the complex points of the parameters both analyzers'
    // factory corrections correct; infinite where the shapes differ. Where the USB analyzer's factory correction
    // is one port at a time (`onePortFactory`), its reflections are compared where the demo analyzer's
    // transmissions stay below 0.1 (a one-port correction leaves the other ports' load match in the reflection
    // of a device that lets the wave through) and its transmissions, which it leaves raw, not at all.
    static double worstCorrectedDistance(const std::vector<std::vector<double>>& expected,
                                         const std::vector<std::vector<double>>& got, const QStringList& parameters,
                                         bool onePortFactory)
    {
        if (got.size() != expected.size() || expected.size() != std::size_t(parameters.size()))
            return std::numeric_limits<double>::infinity();
        const auto reflection = [&](std::size_t k) { return parameters[int(k)][1] == parameters[int(k)][2]; };
        double worst = 0.0;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            if (got[k].size() != expected[k].size() || expected[k].empty())
                return std::numeric_limits<double>::infinity();
            if (onePortFactory && !reflection(k))
                continue;
            for (std::size_t i = 0; i + 1 < expected[k].size(); i += 2) {
                bool isolated = true;
                for (std::size_t t = 0; t < expected.size(); ++t)
                    isolated = isolated && (reflection(t) || std::abs(std::complex<double>(
                                                                 expected[t][i], expected[t][i + 1])) < 0.1);
                if (onePortFactory && !isolated)
                    continue;
                const std::complex<double> e(expected[k][i], expected[k][i + 1]);
                const std::complex<double> g(got[k][i], got[k][i + 1]);
                worst = std::max(worst, std::abs(g - e));
            }
        }
        return worst;
    }

    // The entries of the client's error queue, oldest first, until it answers "No error".
    QStringList errorQueue(QTcpSocket& socket)
    {
        QStringList entries;
        for (int k = 0; k < 20; ++k) {
            const QString entry = query(socket, "SYSTem:ERRor?");
            if (entry == QLatin1String("0, \"No error\"") || entry.isEmpty())
                break;
            entries.push_back(entry);
        }
        return entries;
    }

    // Everything the program wrote to its outputs until `text` appears or 10 s have passed.
    static QString outputUntil(QProcess& program, const QString& text)
    {
        QString output;
        const QDeadlineTimer deadline(dud::test::scaledWait(10000));
        while (!output.contains(text) && !deadline.hasExpired()) {
            program.waitForReadyRead(100);
            output += QString::fromLocal8Bit(program.readAllStandardError() + program.readAllStandardOutput());
        }
        return output;
    }

    QTemporaryDir home;
    QProcess process;
    QProcess second;
    // The port of the SCPI server startServing started the program with.
    quint16 serverPort = 0;
};

// The voluntary context switches of one thread, from its /proc/<pid>/task/<tid>/status; 0 when the
// thread has gone.
long long threadWakeUps(const std::string& statusPath)
{
    std::ifstream in(statusPath);
    std::string line;
    const std::string key = "voluntary_ctxt_switches:";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stoll(line.substr(key.size()));
    }
    return 0;
}

// The processor time the process has used so far (user and system), in milliseconds, from
// /proc/<pid>/stat; with `threads`, each thread's name, time and wake-ups on a line of its own.
double processCpuMs(qint64 pid, std::string* threads = nullptr)
{
    const auto ticksOf = [](const std::string& path, std::string* name) {
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The name is in parentheses and may hold blanks; the fields after it are numbered from 3.
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos)
            return -1.0;
        if (name)
            *name = text.substr(text.find('(') + 1, close - text.find('(') - 1);
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int index = 3; fields >> field; ++index) {
            if (index == 14)
                utime = std::stod(field);
            if (index == 15) {
                stime = std::stod(field);
                break;
            }
        }
        return utime + stime;
    };
    const double msPerTick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    if (threads) {
        threads->clear();
        const QString taskDir = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString& tid : QDir(taskDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            std::string name;
            const double ticks = ticksOf((taskDir + '/' + tid + "/stat").toStdString(), &name);
            const long long wakeUps = threadWakeUps((taskDir + '/' + tid + "/status").toStdString());
            if (ticks > 0 || wakeUps > 0)
                *threads += "  " + name + " (" + tid.toStdString() +
                            "): " + std::to_string(ticks * msPerTick) + " ms, " + std::to_string(wakeUps) +
                            " wake-ups\n";
        }
    }
    return ticksOf("/proc/" + std::to_string(pid) + "/stat", nullptr) * msPerTick;
}

// How often each of the process's threads has woken from a wait so far, by thread id: its voluntary
// context switches, each the end of a wait for a timer, a socket, a lock or another thread.
std::map<QString, long long> threadWakeUpCounts(qint64 pid)
{
    std::map<QString, long long> counts;
    const QString taskDir = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(taskDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        counts[tid] = threadWakeUps((taskDir + '/' + tid + "/status").toStdString());
    return counts;
}

// The most wake-ups of one thread between two counts (a thread started since counts from 0).
long long busiestThreadWakeUps(const std::map<QString, long long>& before,
                               const std::map<QString, long long>& after)
{
    long long most = 0;
    for (const auto& [tid, count] : after) {
        const auto earlier = before.find(tid);
        most = std::max(most, count - (earlier == before.end() ? 0 : earlier->second));
    }
    return most;
}

} // namespace

// The program idles once its channels hold: with the server on and no client, and with one client
// connected and silent, nothing may wake it but an event: no timer ticking without a change, no
// animation running unseen, no socket or thread watched on the processor. Once what the preset set
// going has ended, no thread of it wakes 150 times in 5 s (an animation's frames or a watched socket
// wake one many times more; the simulated instruments' once-a-second ticks and what they change wake
// none more than a few times a second), and the process uses under 150 ms of processor time in 5 s
// (times the wait factor of an instrumented build): three hundredths of one processor, which a busy
// loop exceeds thirty times over, while the idle program's few milliseconds a second stay below it
// once the preset's work has ended, also on a machine whose other work slows the same ticks (they
// took up to 60 ms there against 20 ms on a quiet one). Wake-ups are counted per thread because their sum is not steady:
// two threads handing work over wake each other the more often the more the machine interrupts them.
TEST_F(CoreProgram, HoldingProgramIdlesWithAndWithoutAClient)
{
    {
        QTcpSocket setup;
        ASSERT_NO_FATAL_FAILURE(startServing(setup, {"--model-name", "hb6382", "--simulate"}));
        becomesReady(setup, process);
        ASSERT_EQ(query(setup, "SYST:READ?"), QStringLiteral("1"));
        setup.write("*RST\n");
        ASSERT_EQ(query(setup, "*OPC?"), QStringLiteral("1"));
        ASSERT_EQ(query(setup, "INIT:CONT?"), QStringLiteral("0")) << "preset holds the channels";
        setup.disconnectFromHost();
    }
    // What the last sweep and the preset set going has ended once a second passes in which no thread
    // wakes more than a few times; a program that never gets there never idles.
    const auto settle = [&] {
        const QDeadlineTimer settling(dud::test::scaledWait(60000));
        long long busiest = 0;
        do {
            const auto before = threadWakeUpCounts(process.processId());
            // The wake-ups are counted over a second of the program's own time: the wait is the
            // measurement.
            QThread::msleep(1000);
            busiest = busiestThreadWakeUps(before, threadWakeUpCounts(process.processId()));
        } while (busiest > 15 && !settling.hasExpired());
        ASSERT_LE(busiest, 15) << "a thread still wakes " << busiest << " times a second after a minute";
    };
    ASSERT_NO_FATAL_FAILURE(settle());

    struct Case
    {
        const char* name;
        bool client;
    };
    for (const Case& c : {Case{"no client", false}, Case{"one silent client", true}}) {
        SCOPED_TRACE(c.name);
        QTcpSocket silent;
        if (c.client) {
            ASSERT_TRUE(connectTo(silent, serverPort, process));
            EXPECT_TRUE(query(silent, "*IDN?").startsWith("Velmorrow Instruments"));
            // What the new client and its query set going ends before the idle time is measured.
            ASSERT_NO_FATAL_FAILURE(settle());
        }
        std::string threadsBefore;
        const double before = processCpuMs(process.processId(), &threadsBefore);
        const auto wakeUpsBefore = threadWakeUpCounts(process.processId());
        // Five seconds of idling are what is measured: the wait is the time under test.
        QThread::msleep(5000);
        const long long wakeUps =
            busiestThreadWakeUps(wakeUpsBefore, threadWakeUpCounts(process.processId()));
        std::string threadsAfter;
        const double used = processCpuMs(process.processId(), &threadsAfter) - before;
        ASSERT_EQ(process.state(), QProcess::Running);
        const std::string threads = "threads before:\n" + threadsBefore + "threads after:\n" + threadsAfter;
        EXPECT_LT(wakeUps, 150) << "wake-ups of the busiest thread in 5 s idle: " << wakeUps << "\n"
                                << threads;
        // The instrumented build spends as many times more on the same work as its wait factor says.
        const double budgetMs = dud::test::scaledWait(150);
        EXPECT_LT(used, budgetMs) << "processor time in 5 s idle: " << used << " ms\n" << threads;
    }
}

TEST_F(CoreProgram, AnswersIdentificationAndErrorQueries)
{
    QTcpSocket socket;
    ASSERT_NO_FATAL_FAILURE(startServing(socket, {"--model-name", "hb6382", "--simulate"}));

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
        rogue.connectToHost(QHostAddress::LocalHost, serverPort);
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

// The program started on an analyzer of the bench's simulated USB bus (model and serial number,
// without --simulate) sweeps it through the instrument SDK and measures, with the system
// correction on, the reflections that the program on the direct demo analyzer measures on the
// same noise-free bench (where the bench's device lets little through: the instrument's factory
// correction is one port at a time, the demo's a full two-port one); with it off, the raw
// transmission of the bench's filter shows its pass band.
TEST_F(CoreProgram, AnalyzerOnTheSimulatedUsbBusMeasuresLikeTheDemoAnalyzer)
{
    QString bench;
    ASSERT_NO_FATAL_FAILURE(
        writeBench(R"({"usb": [{"model": "hb6382", "serial": 1234}], "noise": false, "speed": 0})", bench));
    const quint16 usbPort = freePort();
    start({"--model-name", "hb6382", "--serial-number", "1234", "--socket-server", "on", "--socket-port",
           QString::number(usbPort)},
          bench);
    QTcpSocket usb;
    ASSERT_TRUE(connectTo(usb, usbPort, process)) << process.readAllStandardError().toStdString();
    const quint16 demoPort = freePort();
    start({"--model-name", "hb6382", "--simulate", "--socket-server", "on", "--socket-port",
           QString::number(demoPort)},
          bench, &second);
    QTcpSocket demo;
    ASSERT_TRUE(connectTo(demo, demoPort, second)) << second.readAllStandardError().toStdString();

    const QStringList parameters{"S11", "S21", "S12", "S22"};
    const auto direct = measure(demo, second, parameters, true);
    ASSERT_EQ(direct.size(), 4u);
    ASSERT_EQ(direct[1].size(), 42u);
    EXPECT_EQ(query(demo, "SYSTem:ERRor?"), QStringLiteral("0, \"No error\""));
    const auto corrected = measure(usb, process, parameters, true);
    ASSERT_EQ(corrected.size(), 4u) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(query(usb, "*IDN?").contains(", 00001234, ")) << query(usb, "*IDN?").toStdString();
    // The factory image in the instrument's memory was read without an error.
    const QStringList errors = errorQueue(usb);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_LT(worstCorrectedDistance(direct, corrected, parameters, true), 1e-2);
    // The raw transmission of the bench's filter and line: a pass band somewhere.
    const auto viaSdk = measure(usb, process, parameters);
    ASSERT_EQ(viaSdk.size(), 4u);
    double largest = 0.0;
    for (std::size_t i = 0; i + 1 < viaSdk[1].size(); i += 2)
        largest = std::max(largest, std::abs(std::complex<double>(viaSdk[1][i], viaSdk[1][i + 1])));
    EXPECT_GT(largest, 0.1);
}

// An analyzer of every family group of two ports or more that the bus emulates, on the bench's simulated
// USB bus (the program started on its model and serial number): the program finds it, connects, sweeps,
// and measures with the system correction on what the program on the demo analyzer of the same model
// measures on the same noise-free bench, within the demo's factory residue: the parameters an enhanced
// response corrects on the one-path models, the reflections of the multiport ones where the bench's device
// lets little through (their factory correction is one port at a time).
struct FamilyCase
{
    const char* model;
    QStringList parameters;
    bool onePortFactory = false;
};

void PrintTo(const FamilyCase& c, std::ostream* out)
{
    *out << c.model;
}

class UsbAnalyzerFamily : public CoreProgram, public ::testing::WithParamInterface<FamilyCase>
{
};

TEST_P(UsbAnalyzerFamily, MeasuresTheBenchLikeTheDemoAnalyzerOfItsModel)
{
    const FamilyCase& c = GetParam();
    const QString model = QString::fromLatin1(c.model);
    QString bench;
    ASSERT_NO_FATAL_FAILURE(
        writeBench(QStringLiteral(R"({"usb": [{"model": "%1", "serial": 4321}], "noise": false, "speed": 0})")
                       .arg(model)
                       .toUtf8(),
                   bench));
    const quint16 usbPort = freePort();
    start({"--model-name", model, "--serial-number", "4321", "--socket-server", "on", "--socket-port",
           QString::number(usbPort)},
          bench);
    const quint16 demoPort = freePort();
    start({"--model-name", model, "--simulate", "--socket-server", "on", "--socket-port",
           QString::number(demoPort)},
          bench, &second);
    QTcpSocket usb;
    ASSERT_TRUE(connectTo(usb, usbPort, process)) << process.readAllStandardError().toStdString();
    QTcpSocket demo;
    ASSERT_TRUE(connectTo(demo, demoPort, second)) << second.readAllStandardError().toStdString();

    const auto direct = measure(demo, second, c.parameters, true);
    ASSERT_EQ(direct.size(), static_cast<std::size_t>(c.parameters.size()));
    ASSERT_EQ(direct[0].size(), 42u);
    const auto viaSdk = measure(usb, process, c.parameters, true);
    ASSERT_EQ(viaSdk.size(), direct.size()) << process.readAllStandardError().toStdString();
    const QString identity = query(usb, "*IDN?");
    EXPECT_TRUE(identity.startsWith(QStringLiteral("Velmorrow Instruments, %1, 00004321, ").arg(model)))
        << identity.toStdString();
    const QStringList errors = errorQueue(usb);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_LT(worstCorrectedDistance(direct, viaSdk, c.parameters, c.onePortFactory), 1e-2);
}

const QStringList kTwoPort{"S11", "S21", "S12", "S22"};
// The FY-type, QA2857 and Vi4817 models compared from port 1 (the one-path ones measure from it only).
const QStringList kOnePath{"S11", "S21"};

INSTANTIATE_TEST_SUITE_P(
    Families, UsbAnalyzerFamily,
    ::testing::Values(FamilyCase{"hb3725", kTwoPort, true}, FamilyCase{"hb9146", kTwoPort, true},
                      FamilyCase{"hb9382", kTwoPort, true}, FamilyCase{"lof3146_16", kTwoPort, true},
                      FamilyCase{"lof3812", kTwoPort, true},
                      FamilyCase{"olp7364", kOnePath}, FamilyCase{"kesh7364", kOnePath},
                      // The tav8623 measures the reflections and the transmissions into ports 3 and 4 only.
                      FamilyCase{"tav8623", {"S11", "S22", "S31", "S42"}},
                      FamilyCase{"qa2857", kOnePath}, FamilyCase{"vi4817", kOnePath}),
    [](const ::testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.model); });

class UsbReflectometerFamily : public CoreProgram, public ::testing::WithParamInterface<const char*>
{
};

// A reflectometer on the bench's simulated USB bus with a short at its port: the program connects it, reads
// its factory corrections without an error and, with the system correction on, measures the short's -1 at
// every point of the sweep.
TEST_P(UsbReflectometerFamily, MeasuresTheShortAtItsPort)
{
    const QString model = QString::fromLatin1(GetParam());
    QString bench;
    ASSERT_NO_FATAL_FAILURE(
        writeBench(QStringLiteral(R"({"usb": [{"model": "%1", "serial": 4321}], "noise": false, "speed": 0,
                                  "ports": {"0": "short"}})")
                       .arg(model)
                       .toUtf8(),
                   bench));
    QTcpSocket socket;
    ASSERT_NO_FATAL_FAILURE(startServing(socket, {"--model-name", model, "--serial-number", "4321"}, bench));
    const auto measured = measure(socket, process, {"S11"}, true);
    ASSERT_EQ(measured.size(), 1u) << process.readAllStandardError().toStdString();
    ASSERT_EQ(measured[0].size(), 42u);
    double off = 0.0;
    for (std::size_t i = 0; i + 1 < measured[0].size(); i += 2)
        off = std::max(off, std::abs(std::complex<double>(measured[0][i], measured[0][i + 1]) + 1.0));
    EXPECT_LT(off, 1e-3);
    const QString identity = query(socket, "*IDN?");
    EXPECT_TRUE(identity.startsWith(QStringLiteral("Velmorrow Instruments, %1, 00004321, ").arg(model)))
        << identity.toStdString();
    const QStringList errors = errorQueue(socket);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // The board temperature the reflectometer reports in its reply stream (the bench's 25 degrees) reaches the
    // program; the zuvi371 reports its temperature only when asked and is left out here.
    if (model != QLatin1String("zuvi371")) {
        QString temperature;
        dud::test::waitUntil([&] {
            temperature = query(socket, "SYST:TEMP:SENS?");
            return temperature.toDouble() == 25.0;
        });
        EXPECT_EQ(temperature.toDouble(), 25.0) << temperature.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Families, UsbReflectometerFamily,
                         ::testing::Values("zek29", "zek703", "zuvi486d", "zuvi2", "zuvi73", "zuvi371"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// An analyzer on the bench's simulated USB bus whose factory calibration is damaged ("memory": "damaged"):
// the program connects and sweeps it without that calibration, and every SCPI client reads the hardware
// error in its queue, with what could not be read; standard error names it too. A client that connects
// afterwards finds the standing condition in its queue (the corrections that were not loaded), and the
// system correction's queries say that no factory correction is in force, though the switch is on.
TEST_F(CoreProgram, DamagedFactoryMemoryOfAUsbAnalyzerIsAnError)
{
    QString bench;
    ASSERT_NO_FATAL_FAILURE(writeBench(
        R"({"usb": [{"model": "hb9382", "serial": 4321, "memory": "damaged"}], "noise": false, "speed": 0})",
        bench));
    QTcpSocket socket;
    ASSERT_NO_FATAL_FAILURE(
        startServing(socket, {"--model-name", "hb9382", "--serial-number", "4321"}, bench));
    const auto measured = measure(socket, process, kTwoPort);
    ASSERT_EQ(measured.size(), 4u) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(query(socket, "*IDN?").contains(", 00004321, "));
    const QStringList errors = errorQueue(socket);
    const auto hardwareErrors = [](const QStringList& lines) {
        return lines.filter(QRegularExpression(QStringLiteral("^-240, \"Hardware error;.+\"$")));
    };
    EXPECT_FALSE(hardwareErrors(errors).isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(outputUntil(process, "Error reading calibration data").contains("Error reading calibration data"));

    QTcpSocket later;
    ASSERT_TRUE(connectTo(later, serverPort, process));
    const QStringList standing = errorQueue(later);
    ASSERT_EQ(hardwareErrors(standing).size(), 1) << standing.join('\n').toStdString();
    EXPECT_TRUE(
        standing.front().contains(QStringLiteral("hb9382 00004321: factory corrections not loaded: ")))
        << standing.front().toStdString();
    EXPECT_EQ(errorQueue(later), QStringList()) << "told once";
    for (QTcpSocket* client : {&socket, &later}) {
        EXPECT_EQ(query(*client, "SYST:CORR?"), QStringLiteral("0"));
        EXPECT_EQ(query(*client, "SENS1:SYST:CORR:STAT?"), QStringLiteral("0"));
    }
    // The switch stays as the user set it: switched on again, still nothing to apply.
    later.write("SYST:CORR ON\n");
    EXPECT_EQ(query(later, "SYST:CORR?"), QStringLiteral("0"));
    EXPECT_EQ(errorQueue(later), QStringList());
}

// A bench whose "usb" list has entries the program cannot take (unknown models, an entry without a serial, a
// serial taken twice), and a command line asking for an analyzer the bench does not plug: each entry is
// refused naming it, the rest of the bench is read (the ports left open), and the program stays on the demo
// analyzer it has, which `*IDN?` names.
TEST_F(CoreProgram, RefusedUsbEntriesAreSaidAndTheProgramStaysOnTheDemoAnalyzer)
{
    QString bench;
    ASSERT_NO_FATAL_FAILURE(
        writeBench(R"({"usb": [{"model": "zz0000", "serial": 77}, {"model": "nope", "serial": 5},
                          {"model": "hb6382"}, {"model": "hb6382", "serial": 12},
                          {"model": "hb3725", "serial": 12}],
                  "noise": false, "speed": 0, "ports": {"0": "open", "1": "open"}})",
                   bench));
    QTcpSocket socket;
    ASSERT_NO_FATAL_FAILURE(
        startServing(socket, {"--model-name", "zuvi371", "--serial-number", "77"}, bench));
    const QString output = outputUntil(process, QStringLiteral("cannot appear"));
    for (const char* said : {"\"usb\" entry 1: unknown analyzer model \"zz0000\"",
                             "\"usb\" entry 2: unknown analyzer model \"nope\"",
                             "\"usb\" entry 3: the serial of \"hb6382\" must be an integer",
                             "\"usb\" entry 5: the serial 12 of \"hb3725\" is taken by \"hb6382\"",
                             "zuvi371 (00000077) is not on the simulation bench's USB bus and cannot appear"})
        EXPECT_TRUE(output.contains(QLatin1String(said))) << said << "\n" << output.toStdString();
    EXPECT_FALSE(output.contains(QLatin1String("\"usb\" entry 4"))) << output.toStdString();

    const auto measured = measure(socket, process, {"S21"}, true);
    ASSERT_EQ(measured.size(), 1u);
    const QString identity = query(socket, "*IDN?");
    EXPECT_TRUE(identity.startsWith("Velmorrow Instruments, hb6382, ")) << identity.toStdString();
    EXPECT_FALSE(identity.contains(QLatin1String("zuvi371")));
    // Both ports open: nothing comes through.
    double largest = 0.0;
    for (std::size_t i = 0; i + 1 < measured[0].size(); i += 2)
        largest = std::max(largest, std::abs(std::complex<double>(measured[0][i], measured[0][i + 1])));
    EXPECT_LT(largest, 1e-2);
    EXPECT_EQ(process.state(), QProcess::Running);
}

// Without a bench the program looks for analyzers on the machine's own USB bus. Where libusb finds no
// bus at all (a container), it says so once and works on the demo analyzers: it answers remote
// commands and measures.
TEST_F(CoreProgram, WithoutAUsbBusSaysSoOnceAndWorksOnTheDemoAnalyzers)
{
    if (dud::test::machineShowsAUsbBus())
        GTEST_SKIP() << "libusb finds a USB bus on this machine";
    QTcpSocket socket;
    ASSERT_NO_FATAL_FAILURE(startServing(socket, {}));
    becomesReady(socket, process);
    EXPECT_TRUE(query(socket, "*IDN?").startsWith("Velmorrow Instruments, hb6382, "));
    socket.write("*RST\n");
    socket.write("SENS1:SWE:POIN 11\n");
    socket.write("TRIG:SOUR BUS\n");
    socket.write("INIT:CONT ON\n");
    socket.write("TRIG:SING\n");
    EXPECT_EQ(query(socket, "*OPC?"), QStringLiteral("1"));
    EXPECT_EQ(query(socket, "CALC1:TRAC1:DATA:SDAT?").split(',', Qt::SkipEmptyParts).size(), 22);
    EXPECT_EQ(query(socket, "SYSTem:ERRor?"), QStringLiteral("0, \"No error\""));
    // Everything the program wrote so far: the line was written at start, before the server listened.
    QString output;
    for (int i = 0; i < 10; ++i) {
        process.waitForReadyRead(100);
        output += QString::fromLocal8Bit(process.readAllStandardError() + process.readAllStandardOutput());
    }
    EXPECT_EQ(output.count(QLatin1String("no USB bus")), 1) << output.toStdString();
    EXPECT_EQ(process.state(), QProcess::Running);
}

// The font the main window asks for is shipped with the program: a start logs no failure to
// load it.
TEST_F(CoreProgram, StartLoadsTheApplicationFontWithoutAWord)
{
    QTcpSocket socket;
    ASSERT_NO_FATAL_FAILURE(startServing(socket, {}));
    becomesReady(socket, process);
    ASSERT_EQ(query(socket, "SYST:READ?"), QStringLiteral("1"));
    // Everything the program wrote while it started.
    QString output;
    for (int i = 0; i < 5; ++i) {
        process.waitForReadyRead(100);
        output += QString::fromLocal8Bit(process.readAllStandardError() + process.readAllStandardOutput());
    }
    EXPECT_FALSE(output.contains(QLatin1String("Failed to load font"))) << output.toStdString();
    EXPECT_EQ(process.state(), QProcess::Running);
}

TEST_F(CoreProgram, ABusySocketPortFromTheCommandLineReportsTheListenFailure)
{
    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress::Any, 0));
    start({"--socket-server", "on", "--socket-port", QString::number(busy.serverPort())});
    const QString expected =
        QStringLiteral("Failed to start the automation server on port %1.").arg(busy.serverPort());
    QString output;
    for (int i = 0; i < 300 && !output.contains(expected) && process.state() == QProcess::Running; ++i) {
        process.waitForReadyRead(100);
        output += QString::fromLocal8Bit(process.readAllStandardError() + process.readAllStandardOutput());
    }
    EXPECT_TRUE(output.contains(expected)) << output.toStdString();
    EXPECT_EQ(process.state(), QProcess::Running) << "a busy port is reported, not fatal";
}

// A system shutdown ends the program in order: on SIGTERM it saves the default state (the one it
// starts from next time), tears everything down and exits with 0.
TEST_F(CoreProgram, TerminationSignalSavesTheDefaultStateAndEndsInOrder)
{
    QTcpSocket socket;
    ASSERT_NO_FATAL_FAILURE(startServing(socket, {"--model-name", "hb6382", "--simulate"}));
    becomesReady(socket, process);
    ASSERT_EQ(query(socket, "SYST:READ?"), QStringLiteral("1"));
    // A preset first: its operation, finished, is still held when the program ends.
    socket.write("*RST\n");
    ASSERT_EQ(query(socket, "*OPC?"), QStringLiteral("1"));
    socket.write("SENS1:SWE:POIN 77\n");
    ASSERT_EQ(query(socket, "*OPC?"), QStringLiteral("1"));

    // Whatever default state the start-up left goes: the one found afterwards is the shutdown's.
    const auto defaultStates = [this] {
        QStringList found;
        QDirIterator files(home.filePath("data"), {QStringLiteral("state.ini")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            if (QFileInfo(file).dir().dirName() == QLatin1String("default state"))
                found << file;
        }
        return found;
    };
    for (const QString& file : defaultStates())
        ASSERT_TRUE(QFileInfo(file).dir().removeRecursively());
    ASSERT_TRUE(defaultStates().isEmpty());

    dud::core::test::terminateInOrder(process);
    const QStringList saved = defaultStates();
    ASSERT_EQ(saved.size(), 1) << saved.join(QLatin1Char(',')).toStdString();
    QFile state(saved.first());
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    EXPECT_GT(state.size(), 0);

    // The next start begins from it.
    start({"--model-name", "hb6382", "--simulate", "--socket-server", "on", "--socket-port",
           QString::number(serverPort)});
    QTcpSocket again;
    ASSERT_TRUE(connectTo(again, serverPort, process)) << process.readAllStandardError().toStdString();
    becomesReady(again, process);
    EXPECT_EQ(query(again, "SENS1:SWE:POIN?"), QStringLiteral("77"));
    again.disconnectFromHost();
    dud::core::test::terminateInOrder(process);
}

// The README's bench as it ships with a zuvi371 on its USB bus, the program on it ended by SIGTERM, once
// beside the answering analyzer and once beside one that has hung in its first sweep (every transfer to it
// waits for its time-out; the program has told of the lost host link, -240): beside the hung one the exit
// waits at most for what the analyzer's end asks it, once each (the host link's close, 5 s; the control
// reset, a 1 s write), with 3 s more for a busy machine, and it ends in order. Each program's end is awaited
// (90 s at most) and timed.
TEST_F(CoreProgram, ExitBesideAHungUsbAnalyzerWaitsOnlyForTheAnalyzersEnd)
{
    const auto exitTime = [this](const QByteArray& entry, bool hung) -> qint64 {
        QString bench;
        writeBench(R"({"usb": [)" + entry + R"(], "speed": 0})", bench);
        const quint16 port = freePort();
        start({"--model-name", "zuvi371", "--serial-number", "4321", "--socket-server", "on", "--socket-port",
               QString::number(port)},
              bench);
        QTcpSocket socket;
        if (!connectTo(socket, port, process) || !becomesReady(socket, process)) {
            ADD_FAILURE() << "the program never got ready\n" << process.readAllStandardError().toStdString();
            return -1;
        }
        if (hung) {
            // The keep-alive of the host link went unanswered: the program tells of the lost connection.
            const bool told = dud::test::waitUntil(
                [&] {
                    return process.state() != QProcess::Running ||
                           query(socket, "SYST:ERR?").startsWith(QLatin1String("-240,"));
                },
                60000);
            if (!told || process.state() != QProcess::Running) {
                ADD_FAILURE() << "the hung analyzer's lost link was never told";
                return -1;
            }
        } else {
            EXPECT_EQ(query(socket, "*OPC?"), QStringLiteral("1"));
        }
        socket.disconnectFromHost();
        QElapsedTimer timer;
        timer.start();
        const QString output = dud::core::test::terminateInOrder(process);
        const qint64 took = timer.elapsed();
        EXPECT_EQ(output.indexOf(QLatin1String("did not end")), -1) << dud::core::test::outputTail(output);
        return took;
    };
    // The hung one first, from the start's own state (its first sweep hangs: the state the answering one saves
    // would sweep before the analyzer is ready).
    const qint64 hung = exitTime(R"({"model": "zuvi371", "serial": 4321, "silent_after_points": 1})", true);
    ASSERT_GE(hung, 0);
    const qint64 answering = exitTime(R"({"model": "zuvi371", "serial": 4321})", false);
    ASSERT_GE(answering, 0);
    // The analyzer's end: 6 s of time-outs at most; 3 s more for a loaded machine. (The end asked the hung
    // analyzer again for each of them, after the stopped sweep's stream cleaning had waited for its own: 13 s.)
    EXPECT_LT(hung - answering, 9000) << "beside the hung analyzer the exit took " << hung << " ms, beside the "
                                      << "answering one " << answering << " ms";
}

// A bench file whose hb6382 hangs in its first sweep (every USB transfer to it then waits for its time-out,
// at their full lengths): the analyzer, which has no host link, is declared lost once a question to it has
// run out its time-out too, after the keep-alive's period without an answer. A client whose *OPC? waits on
// that sweep (behind the change of the channel's trigger mode and INIT) is answered then, with the loss in
// its error queue and the INIT refused; another client is answered meanwhile; both read the analyzer not
// ready; the program ends in order beside it.
TEST_F(CoreProgram, AUsbAnalyzerThatHangsMidSweepIsDeclaredLostAndTheWaitingOpcAnswers)
{
    QString bench;
    ASSERT_NO_FATAL_FAILURE(writeBench(
        R"({"usb": [{"model": "hb6382", "serial": 4321, "silent_after_points": 1}], "speed": 0})", bench));
    QTcpSocket waiting;
    ASSERT_NO_FATAL_FAILURE(
        startServing(waiting, {"--model-name", "hb6382", "--serial-number", "4321"}, bench));
    waiting.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QTcpSocket other;
    ASSERT_TRUE(connectTo(other, serverPort, process));
    other.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Connected: its first sweep runs, and hangs.
    ASSERT_TRUE(becomesReady(waiting, process)) << process.readAllStandardError().toStdString();
    waiting.write("INIT:CONT OFF;:INIT;*OPC?\n");
    waiting.flush();
    // Served while the first client waits.
    QElapsedTimer asked;
    asked.start();
    EXPECT_TRUE(query(other, "*IDN?").contains(QLatin1String("hb6382"))) << process.readAllStandardError().toStdString();
    EXPECT_LT(asked.elapsed(), 5000);
    // Declared lost within the keep-alive's period and one control time-out (4 s + 5 s) of the hang, with
    // room for the program's start and a loaded machine.
    ASSERT_TRUE(dud::test::waitUntil([&] { return waiting.canReadLine() || process.state() != QProcess::Running; },
                                     60000));
    EXPECT_EQ(QString::fromUtf8(waiting.readLine()).trimmed(), QStringLiteral("1"));
    EXPECT_EQ(query(waiting, "SYST:READ?"), QStringLiteral("0"));
    EXPECT_EQ(query(other, "SYST:READ?"), QStringLiteral("0"));
    const QString lost = QStringLiteral("-240, \"Hardware error;USB analyzer hb6382 00004321: the connection is lost: "
                                        "the analyzer stopped answering USB transfers: The operation timed out.");
    const QStringList waited = errorQueue(waiting);
    ASSERT_EQ(waited.size(), 2) << waited.join('\n').toStdString();
    EXPECT_TRUE(waited[0].startsWith(lost)) << waited[0].toStdString();
    EXPECT_TRUE(waited[1].startsWith(QLatin1String("-240,"))) << waited[1].toStdString();
    EXPECT_TRUE(waited[1].contains(QLatin1String("is not connected"))) << waited[1].toStdString();
    const QStringList told = errorQueue(other);
    ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
    EXPECT_TRUE(told[0].startsWith(lost)) << told[0].toStdString();
    waiting.disconnectFromHost();
    other.disconnectFromHost();
    const QString output = dud::core::test::terminateInOrder(process);
    EXPECT_EQ(output.indexOf(QLatin1String("did not end")), -1) << dud::core::test::outputTail(output);
}

// Whether the process catches SIGTERM yet (its handler is installed early in the start).
bool catchesTerminationSignal(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong caught = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (caught & (1ull << (SIGTERM - 1))) != 0;
        }
    }
    return false;
}

// A system shutdown may come at any moment of the start, also while the main window is still
// loading its views: the program then ends in order with 0 as well, without a crash.
TEST_F(CoreProgram, TerminationWhileTheWindowLoadsEndsInOrder)
{
    for (const int delayMs : {0, 100, 300, 700, 1500, 3000}) {
        SCOPED_TRACE(delayMs);
        start({"--model-name", "hb6382", "--simulate"});
        dud::test::waitUntil([&] {
            return catchesTerminationSignal(process.processId()) || process.state() != QProcess::Running;
        });
        ASSERT_TRUE(catchesTerminationSignal(process.processId())) << "no SIGTERM handler";
        // The signal comes at each of these moments of the start: the delay is what is tested.
        QThread::msleep(delayMs);
        dud::core::test::terminateInOrder(process);
        if (HasFailure())
            return;
    }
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
        const QString output =
            QString::fromLocal8Bit(process.readAllStandardError() + process.readAllStandardOutput());
        EXPECT_TRUE(output.contains(QLatin1String(c.message))) << output.toStdString();
    }
}

#endif
