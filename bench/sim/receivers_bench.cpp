// Complex receiver samples (R and T of every port) the simulation produces per second on one
// core, with noise on: the precomputed path (per-frequency quantities solved once per stimulus)
// and the path that solves every point again (sweeps too large to keep).
#include <dud/devices/sim/sweepsimulator.h>

#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

namespace {

using namespace dud::devices::sim;

// Everything but the point count is fixed, so runs with different arguments differ only in the
// length of the sweep.
sdk::LinearStimulus stimulus(int points)
{
    sdk::LinearStimulus::Params params;
    params.points = points;
    params.start = 1e6;
    params.stop = 9e9;
    params.power = 0;
    params.ifbw = 10000;
    return sdk::LinearStimulus(params);
}

// Generates one full sweep per source in each iteration, in chunks of at most 256 points. The last
// chunk takes the rest: 10001 points make 39 full chunks and one of 17.
void generateSweeps(benchmark::State& state, SweepSimulator& simulator, const std::vector<int>& sources)
{
    ChunkBuffers buffers;
    const int points = simulator.pointCount();
    std::int64_t samples = 0;
    for (auto _ : state) {
        for (const int source : sources) {
            for (int first = 0; first < points; first += 256) {
                const int count = std::min(256, points - first);
                simulator.generate(source, first, count, buffers);
                benchmark::DoNotOptimize(buffers.test.data());
                // Two samples, R and T, per port and point. With 201 points and 2 ports, one
                // source adds 804 samples, and an iteration over both sources adds 1608.
                samples += 2LL * count * simulator.portCount();
            }
        }
    }
    // Without UseRealTime the rate is taken over the processor time of this thread, which gives
    // the figure per core.
    state.counters["samples/s"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}

// The arguments are ports and points. Every port takes its turn as source, so the work of an
// iteration grows with the square of the port count.
void BM_PrecomputedSweep(benchmark::State& state)
{
    const int ports = static_cast<int>(state.range(0));
    const int points = static_cast<int>(state.range(1));
    std::vector<int> sources(static_cast<std::size_t>(ports));
    std::iota(sources.begin(), sources.end(), 0);
    const auto stim = stimulus(points);
    SweepSimulator simulator(SignalModel(ports), stim, sources);
    // Stops with an error instead of reporting the slow path's speed under this name.
    if (!simulator.precomputed()) {
        state.SkipWithError("sweep too large to precompute");
        return;
    }
    generateSweeps(state, simulator, sources);
}
BENCHMARK(BM_PrecomputedSweep)->Args({2, 201})->Args({2, 10001})->Args({4, 1601})->Args({16, 201});

// The point count is the budget divided by the ports, rounded down, plus one, so points times
// ports exceeds the budget. Were the budget 1000, 4 ports would get 251 points, 1004 in all.
void BM_SolvedPerPointSweep(benchmark::State& state)
{
    const int ports = static_cast<int>(state.range(0));
    // Large enough to exceed the precomputation budget.
    const int points =
        static_cast<int>(SweepSimulator::kPrecomputeBudget / static_cast<std::size_t>(ports)) + 1;
    const std::vector<int> sources{0};
    SweepSimulator simulator(SignalModel(ports), stimulus(points), sources);
    if (simulator.precomputed()) {
        state.SkipWithError("sweep unexpectedly precomputed");
        return;
    }
    ChunkBuffers buffers;
    std::int64_t samples = 0;
    int first = 0;
    for (auto _ : state) {
        // One iteration is a single chunk, not a whole sweep, because the sweep is very long.
        simulator.generate(0, first, 256, buffers);
        benchmark::DoNotOptimize(buffers.test.data());
        samples += 2LL * 256 * ports;
        // Keeps the start below points - 256, so a full chunk fits without a shortened last one.
        // With 1001 points the starts run 0, 256, 512 and then 768 % 745 = 23. This needs more
        // than 256 points.
        first = (first + 256) % (points - 256);
    }
    state.counters["samples/s"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SolvedPerPointSweep)->Arg(2)->Arg(4);

// Times the constructor, where the per-frequency quantities are solved; building the signal model
// is part of each iteration too.
void BM_PrecomputeStimulus(benchmark::State& state)
{
    const int ports = static_cast<int>(state.range(0));
    const auto stim = stimulus(static_cast<int>(state.range(1)));
    std::vector<int> sources(static_cast<std::size_t>(ports));
    std::iota(sources.begin(), sources.end(), 0);
    for (auto _ : state) {
        SweepSimulator simulator(SignalModel(ports), stim, sources);
        benchmark::DoNotOptimize(simulator.pointCount());
    }
    // An item is one stimulus point, whatever the number of ports and sources.
    state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_PrecomputeStimulus)->Args({2, 201})->Args({2, 10001});

} // namespace

BENCHMARK_MAIN();
