// Round trip of a short SCPI query over loopback against a raw TCP echo round trip measured in
// the same run, both with TCP_NODELAY on each side. The query should cost at most 1.3 times the echo.
// Beside it, the processor time the server's thread spends per *IDN? query against the time the
// echo server's thread spends per echo (goal: below 2 times): a server that waited for its
// clients on the processor would show here even where its round trip looks fast. Being woken from
// another processor costs a thread far more than being woken beside its client, and the scheduler
// places the two servers differently from run to run, so the processor time is compared with both
// servers placed alike: each thread on a processor of its own, then all three on one; the
// scheduler's own placement is printed last.
#include "loopback_socket.h"

#include <dud/automation/scpi_commands.h>
#include <dud/automation/socket_server.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/remote/system_commands.h>

#include <QCoreApplication>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bench::connectTo;
using bench::noDelay;

// The processor time a thread has used, in microseconds.
double threadCpuUs(clockid_t clock)
{
    timespec t{};
    ::clock_gettime(clock, &t);
    return 1e6 * static_cast<double>(t.tv_sec) + 1e-3 * static_cast<double>(t.tv_nsec);
}

// Keeps a thread on the given processors.
void pinThread(pthread_t thread, const cpu_set_t& processors)
{
    if (::pthread_setaffinity_np(thread, sizeof processors, &processors) != 0)
        std::fprintf(stderr, "could not place a thread on its processor\n");
}

cpu_set_t oneProcessor(int processor)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    return set;
}

// A blocking echo server on its own thread: the baseline round trip.
class EchoServer
{
public:
    EchoServer()
    {
        m_listen = bench::listenLoopback(port);
        m_thread = std::thread([this]() {
            pthread_getcpuclockid(pthread_self(), &m_clock);
            m_clockReady.store(true);
            const int fd = ::accept(m_listen, nullptr, nullptr);
            noDelay(fd);
            char buffer[4096];
            while (true) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                ::send(fd, buffer, static_cast<std::size_t>(n), 0);
            }
            ::close(fd);
        });
    }
    ~EchoServer()
    {
        m_thread.join();
        ::close(m_listen);
    }
    double cpuUs() const { return threadCpuUs(m_clock); }
    bool clockReady() const { return m_clockReady.load(); }
    void pin(const cpu_set_t& processors) { pinThread(m_thread.native_handle(), processors); }
    quint16 port = 0;

private:
    int m_listen = -1;
    clockid_t m_clock{};
    std::atomic<bool> m_clockReady{false};
    std::thread m_thread;
};

// The SCPI server on a thread of its own with an event loop, as on the GUI thread.
class ScpiServerThread
{
public:
    ScpiServerThread()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context, [this]() { start(); }, Qt::BlockingQueuedConnection);
    }
    ~ScpiServerThread()
    {
        QMetaObject::invokeMethod(
            &m_context,
            [this]() {
                m_server.reset();
                m_commands.reset();
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    double cpuUs() const { return threadCpuUs(m_clock); }
    void pin(const cpu_set_t& processors)
    {
        QMetaObject::invokeMethod(
            &m_context, [&processors]() { pinThread(pthread_self(), processors); }, Qt::BlockingQueuedConnection);
    }
    quint16 port = 0;

private:
    void start()
    {
        pthread_getcpuclockid(pthread_self(), &m_clock);
        using namespace dud::automation::details;
        m_commands = std::make_unique<dud::automation::ScpiCommands>();
        m_commands->registerCommand("*IDN?", makeHandler<WithClient, Types<>, Types<>>(
                                                 [](dud::automation::IScpiClient* client) {
                                                     const QByteArray text =
                                                         dud::core::identificationText(dud::core::AnalyzerIdentity{
                                                                                           "hb6382", "1234", 1})
                                                             .toUtf8();
                                                     client->reply(std::string_view(text.constData(),
                                                                                    std::size_t(text.size())));
                                                 }));
        m_commands->registerCommand("SENSe#:FREQuency:STARt?",
                                    makeHandler<WithClient, Types<dud::automation::IndexSuffix>, Types<>>(
                                        [](dud::automation::IScpiClient* client, int channel) {
                                            client->reply(dud::core::formatReal(1e9 + channel));
                                        }));
        m_server = std::make_unique<dud::automation::SocketServer>(*m_commands);
        qputenv("DUD_SCPI_BIND_ADDRESS", "127.0.0.1");
        m_server->listenAt(0);
        port = m_server->serverPort();
    }

    QThread m_thread;
    clockid_t m_clock{};
    QObject m_context; // lives on the server thread
    std::unique_ptr<dud::automation::ScpiCommands> m_commands;
    std::unique_ptr<dud::automation::SocketServer> m_server;
};

// Sends one line and reads up to its LF.
void roundTrip(int fd, const std::string& line, std::string& reply)
{
    ::send(fd, line.data(), line.size(), 0);
    reply.clear();
    char buffer[256];
    while (reply.empty() || reply.back() != '\n') {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            std::fprintf(stderr, "connection lost\n");
            std::exit(1);
        }
        reply.append(buffer, static_cast<std::size_t>(n));
    }
}

const std::string query = "SENS1:FREQ:STAR?\n";
int scpiFd = -1;
int echoFd = -1;

// Median time of one round trip over several batches, in microseconds.
double medianRoundTrip(int fd, int batches, int perBatch)
{
    std::string reply;
    std::vector<double> times;
    for (int b = 0; b < batches; ++b) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < perBatch; ++i)
            roundTrip(fd, query, reply);
        const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
        times.push_back(elapsed.count() / perBatch);
    }
    std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
    return times[times.size() / 2];
}

void BM_ScpiQueryRoundTrip(benchmark::State& state)
{
    std::string reply;
    for (auto _ : state)
        roundTrip(scpiFd, query, reply);
}
BENCHMARK(BM_ScpiQueryRoundTrip)->UseRealTime();

void BM_TcpEchoRoundTrip(benchmark::State& state)
{
    std::string reply;
    for (auto _ : state)
        roundTrip(echoFd, query, reply);
}
BENCHMARK(BM_TcpEchoRoundTrip)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    EchoServer echo;
    ScpiServerThread scpi;
    scpiFd = connectTo(scpi.port);
    echoFd = connectTo(echo.port);

    std::string reply;
    roundTrip(scpiFd, query, reply);
    if (reply != "+1.0000000000E+09\n") {
        std::fprintf(stderr, "unexpected reply: %s\n", reply.c_str());
        return 1;
    }
    // Warm up both paths, then alternate short batches so that both see the same machine load;
    // each round gives a query/echo ratio of its own, and the medians over many rounds count.
    medianRoundTrip(scpiFd, 1, 2000);
    medianRoundTrip(echoFd, 1, 2000);
    constexpr int rounds = 61;
    constexpr int perBatch = 200;
    std::vector<double> scpiTimes, echoTimes, ratios;
    for (int round = 0; round < rounds; ++round) {
        // Which side goes first alternates, so neither always follows the other.
        double scpiUs = 0;
        double echoUs = 0;
        if (round % 2 == 0) {
            scpiUs = medianRoundTrip(scpiFd, 1, perBatch);
            echoUs = medianRoundTrip(echoFd, 1, perBatch);
        } else {
            echoUs = medianRoundTrip(echoFd, 1, perBatch);
            scpiUs = medianRoundTrip(scpiFd, 1, perBatch);
        }
        scpiTimes.push_back(scpiUs);
        echoTimes.push_back(echoUs);
        ratios.push_back(scpiUs / echoUs);
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double scpiUs = median(scpiTimes);
    const double echoUs = median(echoTimes);
    std::sort(ratios.begin(), ratios.end());
    std::printf("SCPI query round trip: %.2f us\nTCP echo round trip:   %.2f us\nratio query/echo: %.2f "
                "(median of %d paired rounds, quartiles %.2f-%.2f, goal <= 1.3)\n",
                scpiUs, echoUs, median(ratios), rounds, ratios[rounds / 4], ratios[(3 * rounds) / 4]);
    std::fflush(stdout);

    // Processor time per query of each server's thread, over batches of round trips: *IDN? on the
    // SCPI server, the same line echoed by the echo server.
    {
        while (!echo.clockReady())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::string idn = "*IDN?\n";
        roundTrip(scpiFd, idn, reply);
        const auto cpuPerQuery = [&](int fd, auto cpu, int count) {
            std::string answer;
            const double before = cpu();
            for (int i = 0; i < count; ++i)
                roundTrip(fd, idn, answer);
            return (cpu() - before) / count;
        };
        constexpr int cpuRounds = 31;
        constexpr int perRound = 500;
        // Prints the servers' processor time per query under `label` ("" for the figure itself).
        const auto compare = [&](const char* label) {
            std::vector<double> serverCpu, echoCpu, cpuRatios;
            for (int round = 0; round < cpuRounds; ++round) {
                const double server = cpuPerQuery(scpiFd, [&] { return scpi.cpuUs(); }, perRound);
                const double plain = cpuPerQuery(echoFd, [&] { return echo.cpuUs(); }, perRound);
                serverCpu.push_back(server);
                echoCpu.push_back(plain);
                cpuRatios.push_back(server / plain);
            }
            std::sort(cpuRatios.begin(), cpuRatios.end());
            std::printf("%sserver CPU per *IDN? query: %.2f us\n%secho server CPU per echo:   %.2f us\n"
                        "%sratio CPU *IDN?/echo: %.2f (median of %d rounds, quartiles %.2f-%.2f, goal < 2)\n",
                        label, median(serverCpu), label, median(echoCpu), label, median(cpuRatios), cpuRounds,
                        cpuRatios[cpuRounds / 4], cpuRatios[(3 * cpuRounds) / 4]);
            std::fflush(stdout);
        };
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        ::sched_getaffinity(0, sizeof allowed, &allowed);
        std::vector<int> processors;
        for (int cpu = 0; cpu < CPU_SETSIZE && processors.size() < 3; ++cpu) {
            if (CPU_ISSET(cpu, &allowed))
                processors.push_back(cpu);
        }
        const pthread_t client = pthread_self();
        if (processors.size() == 3) {
            std::printf("client, echo server and SCPI server each on a processor of its own:\n");
            pinThread(client, oneProcessor(processors[0]));
            echo.pin(oneProcessor(processors[1]));
            scpi.pin(oneProcessor(processors[2]));
            compare("");
            std::printf("all three on one processor:\n");
            const cpu_set_t one = oneProcessor(processors[0]);
            echo.pin(one);
            scpi.pin(one);
            compare("one processor: ");
        }
        std::printf("placed by the scheduler:\n");
        pinThread(client, allowed);
        echo.pin(allowed);
        scpi.pin(allowed);
        compare(processors.size() == 3 ? "scheduler: " : "");
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    ::close(scpiFd);
    ::close(echoFd);
    return 0;
}
