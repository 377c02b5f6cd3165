// Trace data over the SCPI server on the simulated analyzer, each figure beside its baseline in the
// same run: the formatted data of 16 traces of 10,001 points as REAL64 blocks against a plain
// loopback socket sending the same bytes (goal: at most 1.5 times); the same as ASCII against
// formatting the numbers plus sending the same text (goal: at most 1 time); a test program that
// reads the 16 traces' formatted data after each sweep at the simulated analyzer's default speed,
// as REAL64 and as ASCII (goal: at most 5 % of the sweep time outside the sweep in the median of
// five loops, for ASCII at most 4 %, a margin under 5 % that holds on a loaded machine); and a "single
// sweep, wait, read S21" loop against the sweep alone (goal: at most 5 % outside the sweep).
#include "loopback_socket.h"

#include <dud/automation/scpi_commands.h>
#include <dud/automation/socket_server.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/power/powercalibration.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/keyword_tables.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/remote/trace_command_groups.h>
#include <dud/core/remote/trace_lookups.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggerinputportcontroller.h>
#include <dud/core/trigger/triggeroutputportcontroller.h>
#include <dud/core/trigger/triggersourcecontainer.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/vnabase.h>
#include <dud/objkit/undomanager.h>
#include <dud/runners/multitask.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <channel_support.h>
#include <pipeline_support.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace dud;
using namespace dud::core;
using Clock = std::chrono::steady_clock;

constexpr int traceCount = 16;
constexpr int points = 10001;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using bench::connectTo;
using bench::median;
using bench::noDelay;
using bench::readReply;

void sendLine(int fd, const std::string& line)
{
    ::send(fd, line.data(), line.size(), 0);
}

// A plain loopback server: for each line received it sends the prepared bytes of that line's
// first letter ("B" binary, "A" text), as fast as the socket takes them.
class RawServer
{
public:
    RawServer(std::string binary, std::string text) : m_binary(std::move(binary)), m_text(std::move(text))
    {
        m_listen = bench::listenLoopback(port);
        m_thread = std::thread([this]() {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            noDelay(fd);
            char buffer[256];
            while (true) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                const std::string& reply = buffer[0] == 'B' ? m_binary : m_text;
                std::size_t sent = 0;
                while (sent < reply.size()) {
                    const ssize_t s = ::send(fd, reply.data() + sent, reply.size() - sent, 0);
                    if (s <= 0)
                        break;
                    sent += static_cast<std::size_t>(s);
                }
            }
            ::close(fd);
        });
    }
    ~RawServer()
    {
        m_thread.join();
        ::close(m_listen);
    }
    quint16 port = 0;

private:
    std::string m_binary;
    std::string m_text;
    int m_listen = -1;
    std::thread m_thread;
};

class Host : public TraceCommandsHost
{
public:
    ChannelController* channelController() const override { return controller; }
    std::optional<int> selectedAnalyzerPortCount() const override { return 2; }
    std::optional<bool> selectedAnalyzerHasTimeDomain() const override { return true; }
    void setDistanceUnit(units::UnitType) override {}
    ChannelController* controller = nullptr;
};

// The channel set on the simulated analyzer, with the trace groups on a SCPI server.
struct Bench
{
    Bench()
    {
        registerMeasurementFormats();
        registerTraceCreators();
        defaultSpeed = manager.simBench().speedFactor();
        manager.simBench().setNoiseEnabled(false);
        for (const devices::IDeviceInfo* info : *manager.foundVnaDevices())
            if (info->modelName() == "hb6382") {
                vna = manager.createVna(*static_cast<const devices::DemoVnaDeviceInfo*>(info));
                break;
            }
        vna->connectDevice();
        dud::test::waitFor([&] { return vna->connectionState() == devices::VnaBase::Connected; });
        pool.setVna(vna.get());
        controller.setPowerSensorsCollection(&sensors);
        controller.setup(vna->measurePlanFactory(), vna->constraints());
        host.controller = &controller;
        registerTraceCommandGroups(&host, commands);
        using namespace automation::details;
        commands.registerCommand("FORMat[:DATA]",
                                 makeHandler<WithClient, Types<>, Types<automation::DataFormat>>(
                                     [](automation::IScpiClient* client, automation::DataFormat f) {
                                         client->formatState().format = f;
                                     }));
        qputenv("DUD_SCPI_BIND_ADDRESS", "127.0.0.1");
        server = std::make_unique<automation::SocketServer>(commands);
        server->listenAt(0);
    }

    Channel* channel() const { return collection[0]; }

    bool configure(int pointCount, double speed)
    {
        manager.simBench().setSpeedFactor(speed);
        return dud::test::setLinearSweep(*channel()->ratioMeasurement(), pointCount, 10e6, 6e9, 100e3);
    }

    // Starts one sweep; `done` is set (and its waiters woken) with its duration once the channel
    // reports it finished.
    void startSweep()
    {
        done = false;
        started = Clock::now();
        task = channel()->makeTriggerTask(&pool);
        QObject::connect(
            channel(), &Triggerable::finished, channel(),
            [this]() {
                sweepSeconds = secondsSince(started);
                finishedAt = Clock::now();
                done = true;
                done.notify_all();
            },
            Qt::SingleShotConnection);
        task->run();
    }

    devices::DeviceManager manager;
    double defaultSpeed = 0; // the simulated analyzer's own
    std::unique_ptr<devices::VnaBase> vna;
    devices::DevicePool pool;
    objkit::UndoManager undo;
    TriggerSourceContainer sources;
    TriggerInputPortCollection inputs;
    TriggerInputPortController inputController{&inputs};
    TriggerOutputPortCollection outputs;
    TriggerOutputPortController outputController{&outputs, nullptr};
    TriggerControl trigger{&sources, &inputController, &outputController};
    PowerSensorsCollection sensors{nullptr};
    ChannelCollection collection;
    ChannelController controller{&trigger, &collection, nullptr, &undo};
    Host host;
    automation::ScpiCommands commands;
    std::unique_ptr<automation::SocketServer> server;
    std::unique_ptr<runners::Task> task;
    Clock::time_point started;
    Clock::time_point finishedAt; // written before done is set
    std::atomic<bool> done{false};
    std::atomic<double> sweepSeconds{0};
};

// Runs a callable on the main thread and waits for it.
template <class F> void onMain(QObject* context, F f)
{
    QMetaObject::invokeMethod(context, std::move(f), Qt::BlockingQueuedConnection);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Bench bench;
    if (!bench.configure(points, 0.0)) {
        std::fprintf(stderr, "the sweep could not be set\n");
        return 1;
    }
    bench.channel()->traceController()->addTraces(traceCount - 1);
    bench.startSweep();
    if (!dud::test::waitFor([&] { return bench.done.load(); }, 120000)) {
        std::fprintf(stderr, "the sweep did not finish\n");
        return 1;
    }
    dud::test::waitFor([] { return false; }, 200);

    // The same bytes as the replies: one REAL64 block and one text per trace.
    std::vector<std::vector<double>> formatted;
    std::string binaryReply;
    std::string textReply;
    for (int t = 0; t < traceCount; ++t) {
        std::vector<double> flat;
        for (const std::complex<double>& v : (*bench.channel()->traces())[t]->formattedData()) {
            flat.push_back(v.real());
            flat.push_back(v.imag());
        }
        formatted.push_back(flat);
    }
    binaryReply =
        formatBinaryBlock(formatted[0], automation::DataFormat::REAL, automation::ByteOrder::NORMal) + "\n";
    textReply = formatRealList(formatted[0]) + "\n";
    // What building the sixteen REAL64 replies costs in the program, without any transfer.
    {
        std::vector<double> times;
        for (int round = 0; round < 15; ++round) {
            const auto start = Clock::now();
            for (int t = 0; t < traceCount; ++t) {
                const QList<std::complex<double>> values = (*bench.channel()->traces())[t]->formattedData();
                const std::string block =
                    formatBinaryBlock(values, automation::DataFormat::REAL, automation::ByteOrder::NORMal);
                if (block.size() < 10)
                    std::abort();
            }
            times.push_back(secondsSince(start));
        }
        std::printf("building the 16 REAL64 replies alone: %.2f ms\n", 1e3 * median(times));
    }
    // What writing the sixteen traces' numbers as text costs, without any transfer.
    {
        std::vector<double> times;
        for (int round = 0; round < 15; ++round) {
            const auto start = Clock::now();
            for (int t = 0; t < traceCount; ++t) {
                const std::string text = formatRealList(formatted[static_cast<std::size_t>(t)]);
                if (text.empty())
                    std::abort();
            }
            times.push_back(secondsSince(start));
        }
        std::printf("writing the 16 ASCII replies alone: %.2f ms\n", 1e3 * median(times));
    }
    RawServer raw(binaryReply, textReply);
    QObject context;

    int status = 0;
    std::thread client([&]() {
        const int scpi = connectTo(bench.server->serverPort());
        const int plain = connectTo(raw.port);
        std::string buffer;
        const auto readAll = [&](int fd, const char* format) {
            std::size_t bytes = 0;
            for (int t = 1; t <= traceCount; ++t) {
                char line[64];
                std::snprintf(line, sizeof line, format, t);
                sendLine(fd, line);
                bytes += readReply(fd, buffer);
            }
            return bytes;
        };
        const auto timed = [&](auto work) {
            const auto start = Clock::now();
            work();
            return secondsSince(start);
        };

        // Each trace's query is timed beside its baseline right after it (which side goes first
        // alternates by round), so that both see the same machine load; a round sums the sixteen
        // traces of each side, and the median of the rounds' ratios counts.
        const auto readOne = [&](int fd, const char* format, int t) {
            char line[64];
            std::snprintf(line, sizeof line, format, t);
            sendLine(fd, line);
            return readReply(fd, buffer);
        };
        const auto report = [](const char* what, std::vector<double> ratios, double goal) {
            std::sort(ratios.begin(), ratios.end());
            const std::size_t n = ratios.size();
            std::printf("ratio %s: %.2f (median of %zu paired rounds, quartiles %.2f-%.2f, goal <= %g)\n",
                        what, ratios[n / 2], n, ratios[n / 4], ratios[(3 * n) / 4], goal);
        };

        // REAL64 blocks against the raw transfer of the same bytes.
        sendLine(scpi, "FORM:DATA REAL\n");
        const std::size_t blockBytes = readAll(scpi, "CALC1:TRAC%d:DATA:FDAT?\n");
        readAll(plain, "B%d\n");
        constexpr int realRounds = 41;
        std::vector<double> realTimes, rawTimes, realRatios;
        for (int round = 0; round < realRounds; ++round) {
            double a = 0, b = 0;
            for (int t = 1; t <= traceCount; ++t) {
                const auto scpiSide = [&] {
                    a += timed([&] { readOne(scpi, "CALC1:TRAC%d:DATA:FDAT?\n", t); });
                };
                const auto plainSide = [&] { b += timed([&] { readOne(plain, "B%d\n", t); }); };
                if ((round + t) % 2 == 0) {
                    scpiSide();
                    plainSide();
                } else {
                    plainSide();
                    scpiSide();
                }
            }
            realTimes.push_back(a);
            rawTimes.push_back(b);
            realRatios.push_back(a / b);
        }
        std::printf("16 traces x %d points, REAL64 blocks: %.2f ms (%zu bytes)\n"
                    "plain loopback, same bytes:           %.2f ms\n",
                    points, 1e3 * median(realTimes), blockBytes, 1e3 * median(rawTimes));
        report("REAL64/plain", realRatios, 1.5);

        // ASCII against formatting the numbers plus the plain transfer of the text.
        sendLine(scpi, "FORM:DATA ASC\n");
        const std::size_t textBytes = readAll(scpi, "CALC1:TRAC%d:DATA:FDAT?\n");
        constexpr int asciiRounds = 15;
        std::vector<double> asciiTimes, baseTimes, asciiRatios;
        for (int round = 0; round < asciiRounds; ++round) {
            double a = 0, f = 0, b = 0;
            for (int t = 1; t <= traceCount; ++t) {
                const auto scpiSide = [&] {
                    a += timed([&] { readOne(scpi, "CALC1:TRAC%d:DATA:FDAT?\n", t); });
                };
                const auto baseSide = [&] {
                    f += timed([&] {
                        const std::string text = formatRealList(formatted[static_cast<std::size_t>(t - 1)]);
                        if (text.empty())
                            std::abort();
                    });
                    b += timed([&] { readOne(plain, "A%d\n", t); });
                };
                if ((round + t) % 2 == 0) {
                    scpiSide();
                    baseSide();
                } else {
                    baseSide();
                    scpiSide();
                }
            }
            asciiTimes.push_back(a);
            baseTimes.push_back(f + b);
            asciiRatios.push_back(a / (f + b));
        }
        std::printf("16 traces x %d points, ASCII: %.2f ms (%zu bytes)\n"
                    "formatting plus plain transfer: %.2f ms\n",
                    points, 1e3 * median(asciiTimes), textBytes, 1e3 * median(baseTimes));
        report("ASCII/(format+transfer)", asciiRatios, 1.0);

        // Sweep, then read the 16 traces, at the simulated analyzer's default speed.
        bool atDefaultSpeed = false;
        onMain(&context, [&] { atDefaultSpeed = bench.configure(points, bench.defaultSpeed); });
        if (!atDefaultSpeed) {
            std::fprintf(stderr, "the default-speed sweep could not be set\n");
            status = 1;
        } else {
            for (const char* format : {"REAL", "ASC"}) {
                const bool ascii = std::string_view(format) == "ASC";
                sendLine(scpi, std::string("FORM:DATA ") + format + "\n");
                double loop = 0, sweeps = 0, toClient = 0, firstReply = 0, otherReplies = 0;
                constexpr int iterations = 5;
                // Each loop's time outside its sweep, as a share of the sweep: their median counts,
                // so that one loop a loaded machine held back does not decide.
                std::vector<double> shares;
                for (int i = 0; i < iterations; ++i) {
                    const auto start = Clock::now();
                    onMain(&context, [&] { bench.startSweep(); });
                    // Woken by the sweep's end, as a test program is by the reply of its "*OPC?".
                    bench.done.wait(false);
                    const auto seen = Clock::now();
                    toClient += std::chrono::duration<double>(seen - bench.finishedAt).count();
                    readOne(scpi, "CALC1:TRAC%d:DATA:FDAT?\n", 1);
                    const auto first = Clock::now();
                    firstReply += std::chrono::duration<double>(first - seen).count();
                    for (int t = 2; t <= traceCount; ++t)
                        readOne(scpi, "CALC1:TRAC%d:DATA:FDAT?\n", t);
                    otherReplies += secondsSince(first);
                    const double loopSeconds = secondsSince(start);
                    loop += loopSeconds;
                    sweeps += bench.sweepSeconds;
                    shares.push_back((loopSeconds - bench.sweepSeconds) / bench.sweepSeconds);
                }
                std::printf("sweep, then read 16 traces x %d points (%s), default speed: %.1f ms per loop, "
                            "sweep %.1f ms\ntime outside the sweep: %.1f %% of the sweep time in the median of "
                            "%d loops (goal <= %d %%; %.1f %% in their sum)\n",
                            points, format, 1e3 * loop / iterations, 1e3 * sweeps / iterations,
                            100.0 * median(shares), iterations, ascii ? 4 : 5, 100.0 * (loop - sweeps) / sweeps);
                std::printf("of which: sweep's end to the client %.2f ms, first reply %.2f ms, the other %d "
                            "replies %.2f ms (per loop)\n",
                            1e3 * toClient / iterations, 1e3 * firstReply / iterations, traceCount - 1,
                            1e3 * otherReplies / iterations);
            }
        }

        // Single sweep, wait, read S21, on a real-time sweep of 1,001 points.
        bool configured = false;
        onMain(&context, [&] {
            bench.channel()->traceController()->removeTraces(1, traceCount - 1);
            configured = bench.configure(1001, 1.0);
        });
        if (!configured) {
            std::fprintf(stderr, "the loop's sweep could not be set\n");
            status = 1;
        } else {
            // The new parameter is set before the first sweep starts: a parameter changed while a
            // sweep runs interrupts it.
            sendLine(scpi, "CALC1:PAR1:DEF 'S21'\nFORM:DATA REAL\n*OPC?\n");
            readReply(scpi, buffer);
            double loop = 0, sweeps = 0;
            constexpr int iterations = 10;
            for (int i = 0; i < iterations; ++i) {
                const auto start = Clock::now();
                onMain(&context, [&] { bench.startSweep(); });
                bench.done.wait(false);
                sendLine(scpi, "CALC1:TRAC1:DATA:FDAT?\n");
                readReply(scpi, buffer);
                loop += secondsSince(start);
                sweeps += bench.sweepSeconds;
            }
            std::printf("single sweep, wait, read S21 (1,001 points): %.2f ms per loop, sweep %.2f ms\n"
                        "time outside the sweep: %.1f %% (goal <= 5 %%)\n",
                        1e3 * loop / iterations, 1e3 * sweeps / iterations, 100.0 * (loop - sweeps) / loop);
        }
        std::fflush(stdout);
        ::close(scpi);
        ::close(plain);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    client.join();
    return status;
}
