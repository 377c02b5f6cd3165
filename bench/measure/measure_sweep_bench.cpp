// The standard measurement's speed: point records per second from the reply stream to corrected results
// and refreshed traces, with the emulated instrument replaying prepared records over the simulated bus
// (goal: at least 500,000 per second on one core), without and with the factory corrections (the ADC
// linearization tables read from the instrument and every correction reported active), and the time to
// build the plan and request steps of a 200,001-point sweep.
#include <dud/devices/simusb/simanalyzer.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/adclinearizator.h>
#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/factorycorrectioncontrol.h>
#include <sdk/ivnadevice.h>
#include <sdk/standardvnameasure.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/vnabinarymemory.h>
#include <sdk/vnadevicefactory.h>
#include <sdk/vnausbio.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <benchmark/benchmark.h>

#include <complex>
#include <ctime>
#include <future>
#include <thread>

using namespace dud::devices::simusb;

namespace {

struct Thread
{
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    std::thread thread{[this] { context.run(); }};
    ~Thread()
    {
        work.reset();
        context.stop();
        thread.join();
    }
    template <typename F> auto call(F f)
    {
        return asio::co_spawn(
                   context, [&]() -> asio::awaitable<decltype(f())> { co_return f(); }(), asio::use_future)
            .get();
    }
};

struct PointCounter : sdk::ITrace::Observer
{
    std::uint64_t updates = 0;
    void parametersChanged(const sdk::TraceParameters&) override {}
    void resultChanged(sdk::ITraceResult*) override {}
    void pointsUpdated(int) override { ++updates; }
};

// CPU seconds of the calling thread.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::unique_ptr<sdk::IStimulus> linear(int points, const sdk::DeviceSpec& spec)
{
    sdk::LinearStimulus::Params params;
    params.points = points;
    params.start = std::max(spec.minFrequency, 1e6);
    params.stop = spec.maxFrequency;
    params.power = spec.defaultPower;
    params.ifbw = spec.defaultIfbw;
    return std::make_unique<sdk::LinearStimulus>(params);
}

void BM_RecordsToResultAndTraces(benchmark::State& state, const char* model)
{
    const int points = static_cast<int>(state.range(0));
    const bool factory = state.range(1) != 0;
    SimUsbBus bus;
    Thread serviceThread, analyzerThread;
    auto analyzer = SimAnalyzer::create(model, 1);
    analyzer->setMeasuring(false);
    bus.plug(analyzer);
    const sdk::DeviceSpec& spec = analyzer->spec();
    const int ports = static_cast<int>(spec.portCount);
    auto service = std::make_unique<SimUsbService>(serviceThread.context, bus);
    auto device = service->getDevices().front();
    auto io = std::make_unique<sdk::VnaUsbIo>(device, std::uint8_t(0x06), std::uint8_t(0x85), 0,
                                              analyzerThread.context.get_executor());
    auto deviceObject = sdk::vnaDeviceFactory().createDevice(&spec, analyzerThread.context.get_executor());
    // With factory corrections: the instrument's linearization tables read as a connection reads them, and
    // every correction the device has reported available (and so active); without: none.
    auto loaded = analyzerThread.call([&] {
        auto* linearizator = deviceObject->adcLinearizator();
        if (!factory || !linearizator)
            return std::future<std::error_code>();
        return asio::co_spawn(
            analyzerThread.context,
            [&, linearizator]() -> asio::awaitable<std::error_code> {
                sdk::VnaBinaryMemory memory(io.get());
                co_return co_await linearizator->readConfig(&memory);
            },
            asio::use_future);
    });
    if (loaded.valid() && loaded.get())
        state.SkipWithError("the linearization tables were not read");
    analyzerThread.call([&] {
        if (auto* control = deviceObject->factoryCorrectionControl())
            control->setAvailableMask(factory ? sdk::CorrectionFlag(0x000F) : sdk::CorrectionFlag::None);
        return 0;
    });
    auto measure = analyzerThread.call([&] {
        return sdk::createStandardVnaMeasure(ports, deviceObject.get(), nullptr,
                                             analyzerThread.context.get_executor());
    });
    auto* standard = dynamic_cast<sdk::IStandardVnaMeasure*>(measure->abstractMeasure());
    standard->setStimulus(linear(points, spec));
    std::vector<PointCounter> counters(static_cast<std::size_t>(ports * ports));
    for (int s = 0; s < ports; ++s) {
        for (int r = 0; r < ports; ++r) {
            sdk::ITrace* trace = standard->traces()->createTrace({0, 1, s, r});
            trace->setObserver(&counters[static_cast<std::size_t>(s * ports + r)]);
        }
    }
    standard->measures();

    std::vector<std::uint8_t> prepared;
    for (int s = 0; s < ports; ++s) {
        for (int p = 0; p < points; ++p) {
            std::vector<std::complex<float>> samples(static_cast<std::size_t>(2 * ports));
            for (std::size_t k = 0; k < samples.size(); ++k)
                samples[k] = {float(p + 1), float(k + 1)};
            const auto record =
                analyzer->dataReply(static_cast<std::uint32_t>(p), static_cast<std::uint8_t>(s),
                                    static_cast<std::uint8_t>(s), samples);
            prepared.insert(prepared.end(), record.begin(), record.end());
        }
    }
    auto sweep = [&] {
        analyzer->replay(prepared, 1, true);
        return asio::co_spawn(analyzerThread.context, measure->sweep(io.get()), asio::use_future).get();
    };
    // The first sweep builds the plan, the steps and the result; the timed ones reuse them, as repeated
    // sweeps with unchanged settings do.
    if (const auto error = sweep())
        state.SkipWithError(error.message().c_str());
    // The SDK's own work runs on the analyzer's thread: its CPU time gives the rate on one core.
    const double cpuBefore = analyzerThread.call([] { return threadSeconds(); });
    for (auto _ : state) {
        if (const auto error = sweep())
            state.SkipWithError(error.message().c_str());
    }
    const double cpu = analyzerThread.call([] { return threadSeconds(); }) - cpuBefore;
    const auto records = static_cast<double>(state.iterations()) * points * ports;
    state.SetItemsProcessed(static_cast<std::int64_t>(records));
    state.counters["records_per_second"] = benchmark::Counter(records, benchmark::Counter::kIsRate);
    state.counters["records_per_sdk_cpu_second"] = cpu > 0 ? records / cpu : 0.0;
    analyzerThread.call([&] {
        measure.reset();
        deviceObject.reset();
        io.reset();
        return 0;
    });
    serviceThread.call([&] {
        service.reset();
        return 0;
    });
}

void BM_PlanAndStepsOf200001Points(benchmark::State& state, const char* model)
{
    const sdk::DeviceSpec* spec = sdk::deviceSpecRegistry().findLatestByModel(sdk::Model(model));
    Thread deviceThread; // the device object reaches its executor when it goes
    auto device = sdk::vnaDeviceFactory().createDevice(spec, deviceThread.context.get_executor());
    const auto stimulus = linear(200001, *spec);
    const sdk::Fom fom(static_cast<int>(spec->portCount), spec->minFrequency, spec->maxFrequency);
    const sdk::VnaProperties properties = sdk::vnaProperties(*spec);
    sdk::PortsMeasMap measures;
    for (int s = 0; s < static_cast<int>(spec->portCount); ++s)
        measures[sdk::ScanPorts(std::uint8_t(s), std::uint8_t(s))] = sdk::MeasSourceFrequency;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const sdk::SweepPlan plan =
            sdk::buildSweepPlan(static_cast<int>(spec->portCount), *stimulus, fom, device->synthesizer(),
                                device->powerModule(), properties, {});
        const auto steps =
            sdk::buildSweepSteps(plan, sdk::measurePaths(measures, fom), *device->requestBuilder(), {});
        bytes = std::get<sdk::WriteStep>(steps.front()).bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["request_bytes"] = static_cast<double>(bytes);
    deviceThread.call([&] {
        device.reset();
        return 0;
    });
}

} // namespace

// Arguments: points, factory corrections off (0) or on (1).
BENCHMARK_CAPTURE(BM_RecordsToResultAndTraces, hb6382, "hb6382")
    ->Args({50001, 0})
    ->Args({50001, 1})
    ->ArgNames({"points", "factory"})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RecordsToResultAndTraces, hb3725, "hb3725")
    ->Args({50001, 0})
    ->Args({50001, 1})
    ->ArgNames({"points", "factory"})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanAndStepsOf200001Points, hb6382, "hb6382")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlanAndStepsOf200001Points, hb3725, "hb3725")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
