// Reading and writing large Touchstone files. The files are generated first (with our writer,
// real and imaginary parts) into the folder named by NETCALC_BENCH_DIR, or a temporary one, so
// that the peer script can time scikit-rf on the very same files.
#include <netcalc/touchstone/touchstone.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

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

QString inputPath(const QDir& dir, const Workload& w)
{
    return dir.filePath(QStringLiteral("%1.s%2p").arg(QLatin1String(w.name)).arg(w.ports));
}

void readFile(benchmark::State& state, QString path)
{
    for (auto _ : state) {
        auto data = Touchstone::read(path, Format::Real_Imaginary);
        if (!data) {
            state.SkipWithError("file not read");
            return;
        }
        benchmark::DoNotOptimize(data);
    }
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
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::unique_ptr<QTemporaryDir> temporary;
    QString folder = QString::fromLocal8Bit(qgetenv("NETCALC_BENCH_DIR"));
    if (folder.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>();
        folder = temporary->path();
    }
    const QDir dir(folder);
    for (const Workload& w : workloads) {
        auto data = std::make_shared<NetworkData>(makeNetwork(w.ports, w.points));
        const QString input = inputPath(dir, w);
        if (!Touchstone::write(input, *data, writeOptions(), nullptr)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(input));
            return 1;
        }
        benchmark::RegisterBenchmark((std::string("read_") + w.name).c_str(), readFile, input)
            ->Unit(benchmark::kMillisecond);
        const QString output = dir.filePath(QStringLiteral("written_%1.s%2p").arg(QLatin1String(w.name)).arg(w.ports));
        benchmark::RegisterBenchmark((std::string("write_") + w.name).c_str(), writeFile, data, output)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
