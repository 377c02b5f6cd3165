// Complex samples per second that the ADC linearization corrects: a four-port analyzer ("hb3725", eight
// receivers) whose 125-point tables and fade band were read from the emulated instrument's flash over the
// simulated bus. Goal: at least 10,000,000 samples per second on one core, so that it never limits a sweep.
#include <dud/devices/simusb/adclinearizationimage.h>
#include <dud/devices/simusb/simanalyzer.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/adclinearizator.h>
#include <sdk/devicespec.h>
#include <sdk/vnabinarymemory.h>
#include <sdk/vnausbio.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <complex>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>

#include "../support/countingnew.h"
#include "asio_worker.h"

using namespace dud::devices::simusb;

namespace {

// The tables travel the whole way before anything is timed: written into the analyzer's memory,
// read back by a coroutine on a worker thread, then applied on the benchmark's own thread.
void BM_AdcLinearizationApply(benchmark::State& state)
{
    SimUsbBus bus;
    dud::test::Worker serviceThread, analyzerThread;
    auto analyzer = SimAnalyzer::create("hb3725", 1);
    const int ports = static_cast<int>(analyzer->spec().portCount);
    AdcLinearizationImage image;
    // One table per receiver, two receivers per port: eight for four ports.
    for (int r = 0; r < 2 * ports; ++r) {
        AdcLinearizationImage::Table table;
        // For example, i = 62 gives the level 1e-3 and the second value 1.062; the last point, i =
        // 124, gives 1e-6 and 1.124.
        for (int i = 0; i < 125; ++i) // levels falling from 1 to about 1e-6
            table.points.push_back({std::pow(10.0f, -6.0f * float(i) / 124.0f), 1.0f + 0.001f * float(i)});
        image.tables.push_back(table);
    }
    image.common = std::pair{1.0e6f, 5.0e6f};
    // The image has to be in memory before readConfig() runs below.
    writeAdcLinearization(analyzer->memory(), analyzer->spec().memoryTop, image);
    bus.plug(analyzer);
    auto service = std::make_unique<SimUsbService>(serviceThread.context, bus);
    auto device = service->getDevices().front();
    auto io = std::make_unique<sdk::VnaUsbIo>(device, std::uint8_t(0x06), std::uint8_t(0x85), 0,
                                              analyzerThread.context.get_executor());
    const sdk::DeviceTraits traits(analyzer->spec());
    sdk::AdcLinearizator adc(traits);
    sdk::VnaBinaryMemory memory(io.get());
    // Waiting for the future keeps adc on one thread at a time: the worker has finished reading
    // when the loop starts.
    const auto error =
        asio::co_spawn(analyzerThread.context, adc.readConfig(&memory), asio::use_future).get();
    if (error || adc.tables().front().size() != 125)
        state.SkipWithError("the tables were not read");

    // Points of a sweep: magnitudes spread over the tables, frequencies across the fade band.
    constexpr int kPoints = 1024;
    // The fixed seed repeats the same samples in every run. The exponents reach past both ends of
    // the tables, so levels outside them are timed too.
    std::mt19937 random(1);
    std::uniform_real_distribution<float> exponent(-6.5f, 0.5f);
    std::uniform_real_distribution<float> phase(0.0f, 6.2831853f);
    std::vector<std::complex<float>> samples(static_cast<std::size_t>(kPoints * 2 * ports));
    for (auto& s : samples)
        s = std::polar(std::pow(10.0f, exponent(random)), phase(random));
    std::vector<float> frequencies(kPoints);
    // From 100 kHz to 10.33 MHz in 10 kHz steps: points 90 to 490 lie in the band of 1 to 5 MHz,
    // the others below or above it.
    for (int i = 0; i < kPoints; ++i)
        frequencies[static_cast<std::size_t>(i)] = 1e5f + 1e4f * float(i);
    // apply() works in place. Without restoring this copy, each iteration would correct values
    // already corrected.
    auto original = samples;

    const std::uint64_t allocationsBefore = benchsupport::allocationCount();
    std::uint64_t applies = 0;
    for (auto _ : state) {
        benchsupport::countThisThreadOnly(true);
        // Each call takes the eight consecutive samples of one point and that point's frequency.
        for (int p = 0; p < kPoints; ++p)
            adc.apply(samples.data() + std::size_t(p) * std::size_t(2 * ports), frequencies[std::size_t(p)]);
        benchsupport::countThisThreadOnly(false);
        applies += kPoints;
        benchmark::DoNotOptimize(samples.data());
        benchmark::ClobberMemory();
        state.PauseTiming();
        samples = original;
        state.ResumeTiming();
    }
    // The maximum avoids a division by zero when the loop was skipped after an error.
    state.counters["allocations_per_apply"] =
        double(benchsupport::allocationCount() - allocationsBefore) / double(std::max<std::uint64_t>(applies, 1));
    // An iteration corrects 1024 * 8 = 8192 samples, so the goal is met when it takes at most
    // about 819 microseconds.
    state.counters["samples_per_second"] =
        benchmark::Counter(double(state.iterations()) * double(samples.size()), benchmark::Counter::kIsRate);

    // The transport is destroyed on the thread whose executor it uses, and before the service. The
    // lambda is a temporary that lives until get() returns, so its captures stay valid while the
    // coroutine runs.
    asio::co_spawn(analyzerThread.context, [&]() -> asio::awaitable<void> { io.reset(); co_return; }(),
                   asio::use_future)
        .get();
    asio::co_spawn(serviceThread.context, [&]() -> asio::awaitable<void> { service.reset(); co_return; }(),
                   asio::use_future)
        .get();
}

} // namespace

BENCHMARK(BM_AdcLinearizationApply)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
