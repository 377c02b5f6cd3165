// The per-point answers of the Vi4817 service synthesis parameters (calls per second over a 10,001-point
// sweep) and the round trip of a synchronous service-control call from another thread onto the device's
// I/O thread (a VU371 power getter and setter).
#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/ivnadevice.h>
#include <sdk/vi4817servicesynthesisparameters.h>
#include <sdk/vnadevicefactory.h>
#include <sdk/vu371powercontrol.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace sdk;

constexpr int kPoints = 10001;

void BM_Vi4817ServiceSetPointAnswers(benchmark::State& state)
{
    const DeviceSpec& spec = *deviceSpecRegistry().findLatestByModel(Model("vi4817"));
    service::Vi4817ServiceSynthesisParameters set(&spec);
    set.setRfPowerMode(vi4817::RfPowerMode::Table);
    std::vector<double> f(kPoints);
    for (int i = 0; i < kPoints; ++i)
        f[static_cast<std::size_t>(i)] = spec.minFrequency + (spec.maxFrequency - spec.minFrequency) * i / (kPoints - 1);
    for (auto _ : state) {
        for (double x : f) {
            benchmark::DoNotOptimize(set.rfPower(x));
            benchmark::DoNotOptimize(set.sourceFrequency(x));
            const double ifq = set.ifFrequency(x);
            benchmark::DoNotOptimize(set.referenceIndexFor(x, ifq));
            benchmark::DoNotOptimize(set.capacitanceRange(0));
            benchmark::DoNotOptimize(set.rfFilterFrom(1));
        }
    }
    // Six answers per point.
    state.SetItemsProcessed(state.iterations() * kPoints * 6);
    state.SetLabel("calls per second");
}
BENCHMARK(BM_Vi4817ServiceSetPointAnswers)->Unit(benchmark::kMillisecond);

// A device on its own I/O thread; the benchmark thread calls its power control.
struct DeviceThread
{
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    std::thread thread{[this] { context.run(); }};
    std::unique_ptr<IVnaDevice> device;
    std::shared_ptr<service::IWD371PowerControl> control;
    DeviceThread()
    {
        const DeviceSpec& spec = *deviceSpecRegistry().findLatestByModel(Model("zuvi371"));
        device = vnaDeviceFactory().createDevice(&spec, context.get_executor());
        control = std::dynamic_pointer_cast<service::IWD371PowerControl>(
            device->requestControl(service::kVU371PowerControlKey, nullptr));
    }
    ~DeviceThread()
    {
        control.reset();
        device.reset();
        work.reset();
        context.stop();
        thread.join();
    }
};

void BM_SyncControlRoundTrip(benchmark::State& state)
{
    DeviceThread d;
    std::uint8_t value = 0;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            benchmark::DoNotOptimize(d.control->rfPower());
        } else {
            d.control->setRfPower(value++);
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) == 0 ? "getter round trips" : "setter round trips");
}
BENCHMARK(BM_SyncControlRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
