// Reading and writing large Touchstone files: a 100,001-point two-port and a 20,001-point
// four-port. Reading is timed as a user meets it: the first read of a file in a fresh process
// (the program starts itself once per iteration and reports the time of the read call), and
// reads repeated in one process, on files in the three common number notations: fixed with six
// decimals ("-0.390947"), "%.10e", and the shortest round-trip form of up to 17 digits that
// Python writes. The files are
// generated first into the folder named by NETCALC_BENCH_DIR, or a temporary one, so that the
// peer script can time scikit-rf on the very same files. Beside them, the floor of a first read:
// a fresh process writing once into fresh memory of the size the network takes ("touch"), which
// is what the first touch of each page costs on the machine at hand.
#include <netcalc/touchstone/touchstone.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

using dud::NetworkData;
using dud::Touchstone;
using dud::touchstone::Format;

struct Workload
{
    const char* name;
    int ports;
    int points;
};

constexpr Workload workloads[] = {{"twoport_100001", 2, 100001}, {"fourport_20001", 4, 20001}};

enum class Notation
{
    Fixed6,     // "%.6f"
    Exponent10, // "%.10e"
    Shortest17, // shortest round trip, up to 17 digits
};

struct NotationName
{
    Notation notation;
    const char* name;
};

constexpr NotationName notations[] = {
    {Notation::Fixed6, "fixed6"}, {Notation::Exponent10, "exp10"}, {Notation::Shortest17, "shortest17"}};

constexpr const char* readOnceOption = "--read-once=";
constexpr const char* touchOnceOption = "--touch-once=";

NetworkData makeNetwork(int ports, int points)
{
    std::mt19937 random(42);
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    NetworkData data(ports);
    for (int p = 0; p < points; ++p) {
        QList<std::complex<double>> values;
        values.reserve(ports * ports);
        for (int i = 0; i < ports * ports; ++i)
            values.append(std::complex<double>(part(random), part(random)));
        data.addLine(10e6 + (20e9 - 10e6) * p / (points - 1), std::move(values));
    }
    return data;
}

dud::touchstone::WriteOptions writeOptions()
{
    dud::touchstone::WriteOptions options;
    options.format = Format::Real_Imaginary;
    return options;
}

void appendNumber(std::string& out, double x, Notation notation)
{
    char buffer[64];
    char* end = buffer;
    switch (notation) {
    case Notation::Fixed6:
        end = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 6).ptr;
        break;
    case Notation::Exponent10:
        end = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, 10).ptr;
        break;
    case Notation::Shortest17:
        end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
        break;
    }
    out.append(buffer, end);
}

// A version 1 file in hertz, real and imaginary parts, one point a line (two-port order
// S11 S21 S12 S22).
bool writeInNotation(const QString& path, const NetworkData& data, Notation notation)
{
    const int n = data.portCount();
    std::string text = "! generated for the reading benchmark\n# Hz S RI R 50\n";
    const auto& frequencies = data.frequencies();
    for (int p = 0; p < data.pointsCount(); ++p) {
        char buffer[32];
        text.append(
            buffer,
            std::to_chars(buffer, buffer + sizeof buffer, frequencies.at(p), std::chars_format::fixed).ptr);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                const int row = n == 2 ? c : r;
                const int col = n == 2 ? r : c;
                const std::complex<double> value = data(row, col, p);
                text.push_back(' ');
                appendNumber(text, value.real(), notation);
                text.push_back(' ');
                appendNumber(text, value.imag(), notation);
            }
        text.push_back('\n');
    }
    std::ofstream out(path.toStdString(), std::ios::binary);
    out.write(text.data(), std::streamsize(text.size()));
    return bool(out);
}

QString inputPath(const QDir& dir, const Workload& w, const char* notation)
{
    return dir.filePath(
        QStringLiteral("%1_%2.s%3p").arg(QLatin1String(w.name), QLatin1String(notation)).arg(w.ports));
}

// The child: one read of the file, its time in nanoseconds on standard output.
int readOnce(const char* path)
{
    const auto start = std::chrono::steady_clock::now();
    const auto data = Touchstone::read(QString::fromLocal8Bit(path), Format::Real_Imaginary);
    const auto stop = std::chrono::steady_clock::now();
    if (!data || data->network.pointsCount() == 0)
        return 1;
    std::printf("%lld\n", static_cast<long long>(
                              std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count()));
    return 0;
}

// The child: writes once into `bytes` of fresh memory, the time in nanoseconds on standard
// output.
int touchOnce(const char* bytesText)
{
    const std::size_t bytes = std::strtoull(bytesText, nullptr, 10);
    const auto start = std::chrono::steady_clock::now();
    const auto memory = std::make_unique_for_overwrite<double[]>(bytes / sizeof(double));
    for (std::size_t i = 0; i < bytes / sizeof(double); ++i)
        memory[i] = double(i);
    benchmark::DoNotOptimize(memory.get());
    const auto stop = std::chrono::steady_clock::now();
    std::printf("%lld\n", static_cast<long long>(
                              std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count()));
    return 0;
}

// Runs the program once per iteration with `argument`, and takes the time it reports.
void timeInNewProcess(benchmark::State& state, QString program, QString argument)
{
    for (auto _ : state) {
        QProcess child;
        child.start(program, {argument});
        if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0) {
            state.SkipWithError("file not read");
            return;
        }
        bool ok = false;
        const qlonglong nanoseconds = child.readAllStandardOutput().trimmed().toLongLong(&ok);
        if (!ok) {
            state.SkipWithError("no time reported");
            return;
        }
        state.SetIterationTime(double(nanoseconds) * 1e-9);
    }
}

void readFirstInNewProcess(benchmark::State& state, QString program, QString path)
{
    timeInNewProcess(state, program, QString::fromLatin1(readOnceOption) + path);
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}

// Reads repeated in this process: memory and code are warm.
void readRepeatedly(benchmark::State& state, QString path)
{
    for (auto _ : state) {
        const auto data = Touchstone::read(path, Format::Real_Imaginary);
        if (!data || data->network.pointsCount() == 0) {
            state.SkipWithError("file not read");
            return;
        }
        benchmark::DoNotOptimize(data->network.pointsCount());
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}

void writeFile(benchmark::State& state, std::shared_ptr<NetworkData> data, QString path)
{
    const auto options = writeOptions();
    for (auto _ : state) {
        if (!Touchstone::write(path, *data, options, nullptr)) {
            state.SkipWithError("file not written");
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strncmp(argv[1], readOnceOption, std::strlen(readOnceOption)) == 0)
        return readOnce(argv[1] + std::strlen(readOnceOption));
    if (argc == 2 && std::strncmp(argv[1], touchOnceOption, std::strlen(touchOnceOption)) == 0)
        return touchOnce(argv[1] + std::strlen(touchOnceOption));

    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::unique_ptr<QTemporaryDir> temporary;
    QString folder = QString::fromLocal8Bit(qgetenv("NETCALC_BENCH_DIR"));
    if (folder.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>();
        folder = temporary->path();
    }
    const QDir dir(folder);
    const QString program = QCoreApplication::applicationFilePath();
    for (const Workload& w : workloads) {
        auto data = std::make_shared<NetworkData>(makeNetwork(w.ports, w.points));
        const std::size_t networkBytes =
            std::size_t(w.points) * (sizeof(double) + std::size_t(w.ports * w.ports) * sizeof(std::complex<double>));
        benchmark::RegisterBenchmark((std::string("touch_") + w.name).c_str(), timeInNewProcess, program,
                                     QString::fromLatin1(touchOnceOption) + QString::number(networkBytes))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        for (const auto& [notation, notationName] : notations) {
            const QString input = inputPath(dir, w, notationName);
            if (!writeInNotation(input, *data, notation)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(input));
                return 1;
            }
            benchmark::RegisterBenchmark((std::string("read_") + notationName + "_" + w.name).c_str(),
                                         readFirstInNewProcess, program, input)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("warm_read_") + notationName + "_" + w.name).c_str(),
                                         readRepeatedly, input)
                ->Unit(benchmark::kMillisecond);
        }
        const QString output =
            dir.filePath(QStringLiteral("written_%1.s%2p").arg(QLatin1String(w.name)).arg(w.ports));
        benchmark::RegisterBenchmark((std::string("write_") + w.name).c_str(), writeFile, data, output)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
