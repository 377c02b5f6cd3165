// The built program on the shipped demo bench, driven over its SCPI socket: the time-domain and gate
// ranges of every trace as a client reads them, before a state is stored and after it is recalled,
// and in the stored file, when the sweep's span or points move before and after traces are added
// (a new trace takes the whole alias-free range of the sweep it is made on; a trace made before
// keeps its range, the time domain's brought within the new range) and with a user's own range on
// one trace. Every reply is awaited with a deadline that follows the program's work.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "programend.h"

#include <state_archive.h>
#include <test_env.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifdef ZADUDO_PROGRAM

namespace {

constexpr int replyDeadlineMs = 60000;

// A trace's four edges in the order the queries below read them.
using Ranges = std::array<std::string, 4>;
const std::array<const char*, 4> rangeQueries = {"CALC1:TRAN:TIME:STAR?", "CALC1:TRAN:TIME:STOP?",
                                                 "CALC1:FILT:GATE:TIME:STAR?", "CALC1:FILT:GATE:TIME:STOP?"};
// The same edges as the stored state names them under a trace's group.
const std::array<const char*, 4> rangeKeys = {"stages/time_domain/start", "stages/time_domain/stop",
                                              "stages/gating/start", "stages/gating/stop"};

// A sweep as the time domain sees it: the half-width of its alias-free range (one way, in
// seconds) is its point count over twice its frequency width.
struct Sweep
{
    int points;
    double start, stop;
    double halfRange() const { return points / (stop - start) / 2; }
};
// The sweep of a preset channel.
constexpr Sweep presetSweep{201, 1e5, 9e9};

class TimeDomainState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        port = dud::core::test::freePort();
        ASSERT_NE(port, 0);
        // No bench file: the shipped demo bench, noise and all.
        process.setProcessEnvironment(dud::core::test::programEnvironment(home));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(ZADUDO_PROGRAM),
                      {"--model-name", "hb6382", "--simulate", "--socket-server", "on", "--socket-port",
                       QString::number(port)});
        ASSERT_TRUE(process.waitForStarted(10000));
        ASSERT_TRUE(dud::core::test::connectOnceListening(socket, port, process));
        // As instrument clients do: each line goes out at once.
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        dud::test::waitUntil([&] { return process.state() != QProcess::Running || query("SYST:READ?") == "1"; },
                             60000);
        ASSERT_EQ(query("SYST:READ?"), "1");
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "The program said:\n" << output.take().toStdString() << '\n';
        if (process.state() != QProcess::NotRunning)
            dud::core::test::terminateInOrder(process);
    }

    void send(const std::string& line) { dud::core::test::sendLine(socket, line); }

    std::string query(const std::string& line)
    {
        send(line);
        return dud::core::test::awaitReply(socket, process, output, replyDeadlineMs)
            .value_or("(no reply to " + line + ")");
    }

    // Sends the line and waits until the program carried it out.
    void run(const std::string& line)
    {
        send(line);
        ASSERT_EQ(query("*OPC?"), "1") << line;
    }

    std::vector<std::string> errors()
    {
        return dud::core::test::errorLines([this](const std::string& line) { return query(line); });
    }

    // Every trace's edges as a client reads them, trace by trace.
    std::vector<Ranges> rangesOfTraces()
    {
        const int count = std::stoi(query("CALC1:PAR:COUN?"));
        std::vector<Ranges> ranges;
        for (int trace = 1; trace <= count; ++trace) {
            send("CALC1:PAR" + std::to_string(trace) + ":SEL");
            Ranges edges;
            for (std::size_t i = 0; i < edges.size(); ++i)
                edges[i] = query(rangeQueries[i]);
            ranges.push_back(edges);
        }
        return ranges;
    }

    // The stored state's edges of each trace of channel 1.
    static std::vector<std::array<std::optional<double>, 4>> storedRanges(const QString& archive, int count)
    {
        const auto entries = dud::test::stateArchiveEntries(archive);
        std::vector<std::array<std::optional<double>, 4>> ranges;
        for (int trace = 1; trace <= count; ++trace) {
            std::array<std::optional<double>, 4> edges;
            for (std::size_t i = 0; i < edges.size(); ++i) {
                const auto found = entries.find("key Core/channel/channels/1/traces/traces/" + std::to_string(trace) +
                                                "/" + rangeKeys[i]);
                if (found != entries.end())
                    edges[i] = std::stod(found->second);
            }
            ranges.push_back(edges);
        }
        return ranges;
    }

    // Stores the state, checks that the file holds what the client reads, recalls it on a preset
    // program and checks that every trace reads as before; what was read before.
    std::vector<Ranges> storeAndRecall(const std::string& name)
    {
        const std::vector<Ranges> before = rangesOfTraces();
        const QString archive = home.filePath(QString::fromStdString(name) + ".sta");
        run("MMEM:STOR:STAT '" + archive.toStdString() + "'");
        const auto stored = storedRanges(archive, int(before.size()));
        for (std::size_t trace = 0; trace < before.size(); ++trace)
            for (std::size_t i = 0; i < 4; ++i) {
                SCOPED_TRACE("trace " + std::to_string(trace + 1) + ", " + rangeKeys[i]);
                EXPECT_TRUE(stored[trace][i].has_value());
                const double read = std::stod(before[trace][i]);
                EXPECT_NEAR(stored[trace][i].value_or(NAN), read, std::abs(read) * 1e-9);
            }
        run("*RST");
        run("MMEM:LOAD:STAT '" + archive.toStdString() + "'");
        const std::vector<Ranges> after = rangesOfTraces();
        EXPECT_EQ(after.size(), before.size());
        for (std::size_t trace = 0; trace < std::min(before.size(), after.size()); ++trace)
            EXPECT_EQ(after[trace], before[trace]) << "trace " << trace + 1 << " (start, stop, gate start, gate stop)";
        // Stored again, the file holds the same ranges.
        const QString again = home.filePath(QString::fromStdString(name) + "-again.sta");
        run("MMEM:STOR:STAT '" + again.toStdString() + "'");
        EXPECT_EQ(storedRanges(again, int(before.size())), stored);
        EXPECT_EQ(errors(), std::vector<std::string>{});
        return before;
    }

    QTemporaryDir home;
    quint16 port = 0;
    QProcess process;
    dud::core::test::ProgramOutput output{process};
    QTcpSocket socket;
};

void expectRange(const Ranges& ranges, std::size_t first, double start, double stop)
{
    EXPECT_NEAR(std::stod(ranges[first]), start, std::abs(start) * 1e-9) << ranges[first];
    EXPECT_NEAR(std::stod(ranges[first + 1]), stop, std::abs(stop) * 1e-9) << ranges[first + 1];
}

// Twenty traces on a 401-point sweep from 200 MHz: trace 1, made on the preset sweep, keeps its
// range; the nineteen added after the change take the new sweep's whole range; a recall gives each
// back its own.
TEST_F(TimeDomainState, TracesAddedAfterASweepChangeComeBackWithTheirOwnRanges)
{
    run("*RST");
    run("SENS1:SWE:POIN 401");
    run("SENS1:FREQ:STAR 2e8");
    run("CALC1:PAR:COUN 20");
    const double preset = presetSweep.halfRange();
    const double changed = Sweep{401, 2e8, 9e9}.halfRange();
    const std::vector<Ranges> ranges = storeAndRecall("twenty");
    ASSERT_EQ(ranges.size(), 20u);
    for (std::size_t trace = 0; trace < ranges.size(); ++trace) {
        SCOPED_TRACE("trace " + std::to_string(trace + 1));
        const double m = trace == 0 ? preset : changed;
        expectRange(ranges[trace], 0, -m, m);
        expectRange(ranges[trace], 2, -m, m);
    }
}

// Changes that move the sweep's span or points, between traces made before and traces made after
// them; trace 2 carries a user's own range through the change.
TEST_F(TimeDomainState, RangesFollowTheSweepTheyAreMadeOnAndComeBackWithTheState)
{
    struct Change
    {
        const char* what;
        const char* commands;
        Sweep sweep; // the sweep after the change
        Sweep narrowest; // the sweep of the narrowest alias-free range on the way
    };
    const Sweep segments{52, 1e9, 9e9};
    const Change changes[] = {
        {"more points", "SENS1:SWE:POIN 401", {401, 1e5, 9e9}, {401, 1e5, 9e9}},
        {"fewer points", "SENS1:SWE:POIN 51", {51, 1e5, 9e9}, {51, 1e5, 9e9}},
        {"a later start", "SENS1:FREQ:STAR 2e8", {201, 2e8, 9e9}, {201, 2e8, 9e9}},
        {"an earlier stop", "SENS1:FREQ:STOP 3e9", {201, 1e5, 3e9}, {201, 1e5, 3e9}},
        {"points and start", "SENS1:SWE:POIN 401;:SENS1:FREQ:STAR 2e8", {401, 2e8, 9e9}, {401, 1e5, 9e9}},
        // A segment sweep's table is at first the default one, two points over the whole range.
        {"a segment sweep",
         "SENS1:SWE:TYPE SEGM;:SENS1:SEGM:DATA 5,0,0,0,0,0,2,1e9,2e9,11,5e9,9e9,41", segments, {2, 1e5, 9e9}},
        // Back to the linear sweep from the default segment table: the range it was brought within stays.
        {"a segment sweep and back", "SENS1:SWE:TYPE SEGM;:SENS1:SWE:TYPE LIN", {201, 1e5, 9e9}, {2, 1e5, 9e9}},
    };
    // The user's time-domain and gate ranges on trace 2 (as sent below): within every sweep above.
    const double userStart = -1e-9, userStop = 2.5e-9, gateStart = -0.5e-9, gateStop = 2e-9;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        run("*RST");
        run("CALC1:PAR:COUN 2");
        run("CALC1:PAR2:SEL;:CALC1:TRAN:TIME:STAR -1e-9;:CALC1:TRAN:TIME:STOP 2.5e-9");
        run("CALC1:FILT:GATE:TIME:STAR -0.5e-9;:CALC1:FILT:GATE:TIME:STOP 2e-9");
        run(change.commands);
        run("CALC1:PAR:COUN 4");
        const double preset = presetSweep.halfRange();
        const double changed = change.sweep.halfRange();
        // The time domain's range is brought within each sweep's on the way; the gate keeps its own.
        const double narrowest = std::min(preset, change.narrowest.halfRange());
        const auto within = [&](double edge) { return std::clamp(edge, -narrowest, narrowest); };
        const std::vector<Ranges> ranges = storeAndRecall(std::string("change-") + std::to_string(&change - changes));
        ASSERT_EQ(ranges.size(), 4u);
        // Made on the preset sweep: the time domain's range within the sweeps', the gate's kept.
        expectRange(ranges[0], 0, -narrowest, narrowest);
        expectRange(ranges[0], 2, -preset, preset);
        // The user's own, kept as far as the sweeps allowed.
        expectRange(ranges[1], 0, within(userStart), within(userStop));
        expectRange(ranges[1], 2, gateStart, gateStop);
        // Made on the changed sweep: its whole range.
        for (std::size_t trace : {2u, 3u}) {
            SCOPED_TRACE("trace " + std::to_string(trace + 1));
            expectRange(ranges[trace], 0, -changed, changed);
            expectRange(ranges[trace], 2, -changed, changed);
        }
    }
}

} // namespace

#endif
