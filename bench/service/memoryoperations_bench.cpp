// The memory service controls through the simulated bus: bytes per second of a binary-memory read of the
// whole Ravuvi range, the time of a full integrity check of the 0xFDFC0-byte Qa range, and the allocations
// of one synchronous call of the service-control frame (goal: no more than its promise state and one
// function object).
#include <dud/devices/simusb/simanalyzer.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/devicespec.h>
#include <sdk/memoryoperationscontrol.h>
#include <sdk/vnausbio.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/use_future.hpp>

#include <benchmark/benchmark.h>

#include <future>
#include <thread>

#include "../support/countingnew.h"
#include "asio_worker.h"

using namespace dud::devices::simusb;
using sdk::service::IMemoryOperationsControl;

namespace {

// An emulated analyzer on the bus with its I/O on the analyzer thread.
struct Bench
{
    // Builds the chain from the bottom up. The analyzer is plugged in before the service is
    // created, because the device list is read straight afterwards and front() needs at least one
    // entry.
    explicit Bench(const char* model)
    {
        analyzer = SimAnalyzer::create(model, 1234);
        bus.plug(analyzer);
        service = std::make_unique<SimUsbService>(serviceThread.context, bus);
        auto device = service->getDevices().front();
        io = std::make_unique<sdk::VnaUsbIo>(device, std::uint8_t(0x06), std::uint8_t(0x85), 0,
                                             analyzerThread.context.get_executor());
    }
    // Tears down in reverse, each object on the thread whose context it was built with: first the
    // I/O, which uses a device obtained from the service, then the service. Waiting on each future
    // keeps the by-reference captures valid and finishes one step before the next begins.
    ~Bench()
    {
        std::promise<void> ioGone;
        asio::post(analyzerThread.context, [&] {
            io.reset();
            ioGone.set_value();
        });
        ioGone.get_future().get();
        std::promise<void> serviceGone;
        asio::post(serviceThread.context, [&] {
            service.reset();
            serviceGone.set_value();
        });
        serviceGone.get_future().get();
    }

    // Members are destroyed from the bottom up, so the bus, which the service was given by
    // reference, goes last, after both workers.
    SimUsbBus bus;
    dud::test::Worker serviceThread;
    dud::test::Worker analyzerThread;
    std::shared_ptr<SimAnalyzer> analyzer;
    std::unique_ptr<SimUsbService> service;
    std::unique_ptr<sdk::VnaUsbIo> io;
};

// Turns a callback-style operation into a blocking call. The promise lives on this stack frame, so
// the callback has to run exactly once: a second call would throw from set_value, and a missing
// one would block forever. It must also run on a thread other than the caller's.
std::error_code waitFor(std::function<void(IMemoryOperationsControl::ResultCallback)> start)
{
    std::promise<std::error_code> done;
    start([&done](std::error_code error) { done.set_value(error); });
    return done.get_future().get();
}

void BM_BinaryMemoryRead(benchmark::State& state)
{
    Bench bench("hb6382");
    // The control gets raw pointers into the bench. Being declared after it, this handle is
    // released before the bench's destructor resets the I/O.
    auto control = std::make_shared<sdk::service::R2I4MemoryOperationsControlImpl>(
        bench.analyzerThread.context.get_executor(), bench.io.get(), &bench.analyzer->spec());
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        std::promise<std::pair<std::size_t, std::error_code>> done;
        control->read([&done](std::vector<std::byte> data, std::error_code error) {
            // Only the size and the error cross back to the waiting thread; the data itself is
            // dropped in the callback.
            done.set_value({data.size(), error});
        });
        const auto [size, error] = done.get_future().get();
        if (error) {
            state.SkipWithError("the read failed");
            break;
        }
        bytes += size;
    }
    // The rate divides by wall-clock time because the benchmark is registered with UseRealTime.
    state.counters["bytes_per_second"] = benchmark::Counter(double(bytes), benchmark::Counter::kIsRate);
}

void BM_IntegrityCheckQaRange(benchmark::State& state)
{
    Bench bench("jom7364");
    auto control = std::make_shared<sdk::service::QaMemoryOperationsControlImpl>(
        bench.analyzerThread.context.get_executor(), bench.io.get(), &bench.analyzer->spec());
    for (auto _ : state) {
        const std::error_code error =
            waitFor([&](auto callback) { control->integrityCheck(std::move(callback)); });
        if (error) {
            state.SkipWithError("the check failed");
            break;
        }
    }
    // The size comes from the control's own bounds, so the reported number follows the range being
    // checked.
    state.counters["range_bytes"] = double(control->endAddress() - control->beginAddress());
}

void BM_SynchronousFrameCall(benchmark::State& state)
{
    dud::test::Worker device;
    // Both pointers are null, unlike in the other two benchmarks, so no bus traffic enters the
    // measurement.
    auto control = std::make_shared<sdk::service::QaMemoryOperationsControlImpl>(
        device.context.get_executor(), nullptr, nullptr);
    benchmark::DoNotOptimize(control->isAvailable()); // warms the handler recycling
    std::uint64_t calls = 0;
    // Counting starts after the warming call and covers this thread alone; what the worker
    // allocates is left out.
    benchsupport::ThreadAllocationCount allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(control->isAvailable());
        ++calls;
    }
    // The right side of the assignment is evaluated first, so the count has ended before the
    // counter's map entry is allocated.
    state.counters["allocations_per_call"] = allocations.perItem(calls);
}

} // namespace

// The work happens on other threads while this one sleeps, so processor time would say little; the
// fixed iteration counts stop the library from repeating long transfers to reach its minimum time.
BENCHMARK(BM_BinaryMemoryRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_IntegrityCheckQaRange)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SynchronousFrameCall)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
