// Reply records per second that the analyzer's USB I/O, the Streamer and the S2 parser take from the
// emulated "hb6382" replaying prepared records over the simulated bus. Goal: at least 1,000,000.
#include <dud/devices/simusb/simanalyzer.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/streamer.h>
#include <sdk/vnausbdeviceravuvi.h>
#include <sdk/vnausbio.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <benchmark/benchmark.h>

#include <complex>
#include <thread>

using namespace dud::devices::simusb;

namespace {

// The fields have no lock: the streamer benchmark reads points only after its loop, when the
// future of every run has been collected.
struct Counter : sdk::IStreamReplyParser::Observer
{
    std::uint64_t points = 0;
    double sum = 0;
    void onPointData(std::uint8_t, std::uint8_t, std::uint32_t, const std::uint8_t* samples,
                     const std::uint16_t*, std::uint32_t, std::uint32_t) override
    {
        ++points;
        // Reading a sample byte makes each callback touch the record's payload rather than only
        // count it.
        sum += samples[0];
    }
};

// Runs an io_context on its own thread. The thread member must stay last, because it calls run()
// as soon as it is initialised and needs the context and the work guard to exist; without the
// guard, run() would return at once for lack of work.
struct Thread
{
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    std::thread thread{[this] { context.run(); }};
    ~Thread()
    {
        work.reset();
        // Ends run() even if handlers are still queued; the join then makes sure the thread has
        // left the context before the members are destroyed.
        context.stop();
        thread.join();
    }
};

void BM_ReplyRecordsThroughStreamer(benchmark::State& state)
{
    const auto recordsPerRun = static_cast<std::uint64_t>(state.range(0));
    SimUsbBus bus;
    Thread serviceThread, analyzerThread;
    auto analyzer = SimAnalyzer::create("hb6382", 1);
    bus.plug(analyzer);
    auto service = std::make_unique<SimUsbService>(serviceThread.context, bus);
    auto device = service->getDevices().front();
    auto io = std::make_unique<sdk::VnaUsbIo>(device, std::uint8_t(0x06), std::uint8_t(0x85), 0,
                                              analyzerThread.context.get_executor());
    sdk::VnaUsbDeviceRavuvi deviceObject(&analyzer->spec(), analyzerThread.context.get_executor());
    Counter counter;
    sdk::Streamer streamer(&deviceObject, &counter);

    std::vector<std::uint8_t> prepared;
    // Prepares a block of 64 records with point numbers 0 to 63, so encoding them stays outside
    // the timed loop.
    for (std::uint32_t p = 0; p < 64; ++p) {
        const std::complex<float> samples[4] = {{float(p), 1}, {2, 2}, {3, 3}, {4, 4}};
        const auto record = analyzer->dataReply(p, 0, 0, samples);
        prepared.insert(prepared.end(), record.begin(), record.end());
    }
    for (auto _ : state) {
        // The block is replayed a whole number of times: 200,000 / 64 = 3,125. An argument that is
        // no multiple of 64 is rounded down, which the item count below repeats.
        analyzer->replay(prepared, recordsPerRun / 64, true);
        // The coroutine uses the lambda's captures through the closure, a temporary that lives
        // until the end of this full expression. Calling get() within the same expression keeps it
        // alive until the coroutine is done; storing the future and waiting in a later statement
        // would leave the captures dangling.
        const auto error = asio::co_spawn(
                               analyzerThread.context,
                               [&]() -> asio::awaitable<std::error_code> {
                                   streamer.prepare(io.get());
                                   co_return co_await streamer.readReplies();
                               }(),
                               asio::use_future)
                               .get();
        if (error)
            state.SkipWithError(error.message().c_str());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (recordsPerRun / 64) * 64));
    // Counts the points the observer really received, whereas the items processed are computed
    // from the number of records requested.
    state.counters["records_per_second"] =
        benchmark::Counter(static_cast<double>(counter.points), benchmark::Counter::kIsRate);
    // The I/O object is destroyed on the thread of the executor it was given, and get() waits for
    // that before the service is torn down.
    asio::co_spawn(
        analyzerThread.context,
        [&]() -> asio::awaitable<void> {
            io.reset();
            co_return;
        },
        asio::use_future)
        .get();
    // The service likewise goes on its own context's thread. Both resets must finish before the
    // Thread destructors stop the contexts, or the posted work might not run and get() would not
    // return.
    asio::co_spawn(
        serviceThread.context,
        [&]() -> asio::awaitable<void> {
            service.reset();
            co_return;
        },
        asio::use_future)
        .get();
}

// Parser cost without bus, streamer or threads. Each pass feeds the same 32 whole records to one
// parser, so no partial record is left over between passes.
void BM_S2ParserAlone(benchmark::State& state)
{
    auto analyzer = SimAnalyzer::create("hb6382", 1);
    std::vector<std::uint8_t> chunk;
    for (std::uint32_t p = 0; p < 32; ++p) {
        const std::complex<float> samples[4] = {{float(p), 1}, {2, 2}, {3, 3}, {4, 4}};
        const auto record = analyzer->dataReply(p, 0, 0, samples);
        chunk.insert(chunk.end(), record.begin(), record.end());
    }
    sdk::S2ReplyStreamParser parser;
    Counter counter;
    parser.setObserver(&counter);
    for (auto _ : state) {
        parser.parse(chunk);
        benchmark::DoNotOptimize(counter.sum);
    }
    state.SetItemsProcessed(state.iterations() * 32);
}

} // namespace

// Wall-clock time is needed because the benchmark thread mostly waits in get() while other threads
// do the work; its own CPU time would make the rates far too high.
BENCHMARK(BM_ReplyRecordsThroughStreamer)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_S2ParserAlone);
BENCHMARK_MAIN();
