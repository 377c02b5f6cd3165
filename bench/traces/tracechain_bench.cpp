// Processing time per point of a trace's stage chain: an S-parameter trace over a 10,001-point
// sweep, from the data storage's notification through its ten stages to the trace output, in
// the common display formats; once as one whole sweep and once in chunks of 1,000 points as a
// scanner delivers them. A chart trace reading the output is reported on its own.
#include <dud/core/stages/measurementformats.h>
#include <dud/core/traces/charttrace.h>
#include <dud/core/traces/tracekinds.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <cmath>
#include <numbers>

#include "trace_support.h"

namespace {

using namespace dud;
using namespace dud::core;
using D = trace::DataFormat;

constexpr int points = 10001;

const MeasureParameter& s21()
{
    static const MeasureParameter parameter(constants::scattering(), vna::ScanPorts{1, 0});
    return parameter;
}

// A band-pass response behind a delay line: phase that wraps many times, a deep stop band.
struct Setup
{
    Setup()
    {
        registerMeasurementFormats();
        storage.axis = test::linearAbscissa(points, 1e6, 6e9);
        storage.offered.insert(s21());
        QList<std::complex<double>> values(points);
        for (int i = 0; i < points; ++i) {
            const double f = storage.axis->at(i);
            const double detune = (f - 3e9) / 2e8;
            const std::complex<double> filter = 1.0 / std::complex<double>(1.0, detune);
            values[i] = filter * std::exp(std::complex<double>(0, -2 * std::numbers::pi * f * 5e-9));
        }
        storage.setValues(s21(), values);
    }
    test::FakeStorage storage;
};

void setFormat(ScatteringTrace& trace, D format)
{
    trace.requestSetFormat(format).waitForFinished();
}

void BM_TraceChain(benchmark::State& state)
{
    static Setup setup;
    const auto format = static_cast<D>(state.range(0));
    const int chunk = static_cast<int>(state.range(1));
    ScatteringTrace trace(vna::ScanPorts{1, 0}, nullptr);
    trace.initStorage(&setup.storage);
    setFormat(trace, format);
    for (auto _ : state) {
        for (int begin = 0; begin < points; begin += chunk)
            setup.storage.publish(s21(), utils::Segment(begin, std::min(chunk, points - begin)));
        benchmark::DoNotOptimize(trace.output()->data().constData());
    }
    state.counters["ns_per_point"] = benchmark::Counter(
        points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TraceChainToChart(benchmark::State& state)
{
    static Setup setup;
    ScatteringTrace trace(vna::ScanPorts{1, 0}, nullptr);
    trace.initStorage(&setup.storage);
    setFormat(trace, D::LogMag);
    ChartTrace chart(nullptr, nullptr);
    chart.setInput(trace.output());
    for (auto _ : state) {
        setup.storage.publish(s21(), utils::Segment(0, points));
        chart.data()->dirtyRange()->pop(true);
        benchmark::DoNotOptimize(chart.tracePoints().data());
    }
    state.counters["ns_per_point"] = benchmark::Counter(
        points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void formats(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"format", "chunk"});
    for (D format :
         {D::LogMag, D::Phase, D::ExpPhase, D::GroupDelay, D::LinMag, D::Swr, D::Real, D::SmithLog})
        for (int chunk : {points, 1000})
            b->Args({static_cast<int>(format), chunk});
}

} // namespace

BENCHMARK(BM_TraceChain)->Apply(formats)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TraceChainToChart)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return dud::bench::runBenchmarks(
        argc, argv,
        "Trace stage chain, 10,001 points; formats: 1 LogMag, 3 Phase, 4 ExpPhase, 5 GroupDelay, "
        "6 LinMag, 2 SWR, 7 Real, 9 SmithLog (complex, passed through)");
}
