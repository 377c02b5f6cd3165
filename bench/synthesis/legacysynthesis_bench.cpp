// The legacy-divider synthesizers and the ZE3146 synthesizer over 10,001 points (frequencies per second of
// synthesize), the U7293 planner with the U7293 point and setup records and the ZE3146 synthesis with the
// 16-port ZE3146 point and setup records per point (time and allocations per point), and the 16-port UX reply
// parser (records per second).
#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/devicetraits.h>
#include <sdk/p5471synthesizer.h>
#include <sdk/pelvarrequestbuilders.h>
#include <sdk/synthesizer3146.h>
#include <sdk/synthesizer93822.h>
#include <sdk/u7293synthesizer.h>
#include <sdk/uxreplyparser.h>
#include <sdk/ze3146requestbuilder.h>

#include <benchmark/benchmark.h>

#include <countingnew.h>

#include <memory>
#include <vector>

namespace {

using namespace sdk;

// An odd count gives 10,000 equal steps between the first and the last frequency.
constexpr int kPoints = 10001;

// The model and revision must be in the registry, since the lookup's result is dereferenced
// directly.
const DeviceSpec& benchSpec(const char* model, int revision)
{
    return *deviceSpecRegistry().findByModelAndRevision(Model(model), static_cast<std::uint8_t>(revision));
}

// Spreads the points evenly over the device's range with both ends included: i = 0 gives the
// minimum and i = 10000 the maximum. A range from 1 MHz to 9.001 GHz would get steps of 900 kHz.
std::vector<double> sweepOf(const DeviceSpec& spec)
{
    std::vector<double> f(kPoints);
    for (int i = 0; i < kPoints; ++i)
        f[static_cast<std::size_t>(i)] = spec.minFrequency + (spec.maxFrequency - spec.minFrequency) * i / (kPoints - 1);
    return f;
}

// Times synthesize over the whole sweep in one call. The spec, capabilities and synthesizer are
// built once outside the loop, in that order, because each is constructed from the one before.
template <typename Synthesizer> void BM_Synthesize(benchmark::State& state, const char* model, int revision)
{
    const DeviceSpec& spec = benchSpec(model, revision);
    const DeviceCapabilities caps(spec);
    const Synthesizer synthesizer(&caps);
    const std::vector<double> f = sweepOf(spec);
    for (auto _ : state) {
        // The result is created and destroyed within the iteration, so its memory management
        // belongs to the measured time.
        auto dividers = synthesizer.synthesize(f, false);
        benchmark::DoNotOptimize(dividers);
    }
    // Each iteration counts as 10,001 items, so 100 iterations report 1,000,100 frequencies.
    state.SetItemsProcessed(state.iterations() * kPoints);
    state.SetLabel("frequencies per second");
}
// The registration macro wants a function that takes only the state, so this wrapper and its
// siblings bind the synthesizer type, model and revision.
void BM_Synthesize93822(benchmark::State& state)
{
    BM_Synthesize<Synthesizer93822>(state, "hb9382", 2);
}
void BM_SynthesizeP5471(benchmark::State& state)
{
    BM_Synthesize<P5471Synthesizer>(state, "tyc5471", 1);
}
void BM_SynthesizeU7293(benchmark::State& state)
{
    BM_Synthesize<U7293Synthesizer>(state, "tyc7293", 2);
}
BENCHMARK(BM_Synthesize93822);
BENCHMARK(BM_SynthesizeP5471);
void BM_Synthesize3146(benchmark::State& state)
{
    BM_Synthesize<Synthesizer3146>(state, "lof3146_16", 2);
}
BENCHMARK(BM_SynthesizeU7293);
BENCHMARK(BM_Synthesize3146);

// Planning both parts of a point and encoding its point and setup records.
void BM_U7293PlanAndEncode(benchmark::State& state)
{
    const DeviceSpec& spec = benchSpec("tyc7293", 2);
    const DeviceCapabilities caps(spec);
    const U7293Synthesizer synthesizer(&caps);
    U7293RequestBuilder builder(nullptr, &synthesizer, &caps);
    SweepPlan plan;
    // The plan holds two points for two ports: vectors with one value per point have 2 entries,
    // those with one per port and point have 4. Changing either number means resizing them
    // together.
    plan.portCount = 2;
    plan.frequency.assign(2, 1e9);
    plan.delay.assign(2, 0.0);
    plan.ifbw.assign(2, 1000.0);
    plan.portFrequency.assign(4, 1e9);
    plan.portPower.assign(4, 0.0);
    plan.powerCodes.assign(4, PowerCodes{});
    // One record for each of the plan's two points; each port then gets its own dividers object
    // built from them.
    std::vector<FixedDividers<32>::Record> records(2);
    plan.portDividers = {std::make_shared<FixedDividers<32>>(records), std::make_shared<FixedDividers<32>>(records)};
    const std::vector<double> f = sweepOf(spec);
    const U7293FrequencyPlanner::Calibration off;
    std::size_t i = 0;
    // Counting begins only after the plan, the builder and the sweep are set up, so their
    // allocations stay out of the result.
    benchsupport::ThreadAllocationCount allocations;
    std::uint64_t points = 0;
    for (auto _ : state) {
        const double x = f[i];
        // Starts again at the first frequency after the last, so any number of iterations stays
        // within the sweep.
        i = (i + 1) % f.size();
        // The source has to be planned first: the LO is planned from the frequency the source word
        // really produces, which can differ from the requested x.
        const LegacyDivider source = synthesizer.planner(0).plan(x, x, off);
        const LegacyDivider lo = synthesizer.planner(1).plan(synthesizer.wordFrequency(source), x, off);
        benchmark::DoNotOptimize(lo);
        // The two descriptors share the plan and differ only in their first value. The plan itself
        // is not updated with x or the new dividers, so the planning input varies between
        // iterations while the encoding input stays the same.
        const PointDescriptor point{1, 0, 0, 1, &plan};
        const PointDescriptor previous{0, 0, 0, 1, &plan};
        benchmark::DoNotOptimize(builder.configurationRequest(point, previous).data());
        benchmark::DoNotOptimize(builder.pointRequest(point).data());
        ++points;
    }
    // The right side runs first and ends the count before the counter's own map entry can add to
    // it.
    state.counters["allocations_per_point"] = allocations.perItem(points);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_U7293PlanAndEncode);

// Synthesizing a point's source and LO words and encoding its 16-port point and setup records.
void BM_3146PlanAndEncode(benchmark::State& state)
{
    // A compile-time constant because it is also the builder's template argument; the plan's sizes
    // below follow from it.
    constexpr int kPorts = 16;
    const DeviceSpec& spec = benchSpec("lof3146_16", 2);
    const DeviceCapabilities caps(spec);
    const Synthesizer3146 synthesizer(&caps);
    ZE3146RequestBuilder<kPorts> builder(nullptr, &synthesizer, &caps);
    SweepPlan plan;
    plan.portCount = kPorts;
    plan.frequency.assign(2, 1e9);
    plan.delay.assign(2, 0.0);
    plan.ifbw.assign(2, 1000.0);
    // Two points times 16 ports make 32 entries, while the vectors above hold one value per point.
    plan.portFrequency.assign(2 * kPorts, 1e9);
    plan.portPower.assign(2 * kPorts, 0.0);
    plan.powerCodes.assign(2 * kPorts, PowerCodes{});
    const std::vector<FixedDividers<32>::Record> records(2);
    // Every port gets a dividers object of its own, as in a plan whose ports differ, though all
    // are built from the same records.
    for (int p = 0; p < kPorts; ++p)
        plan.portDividers.push_back(std::make_shared<FixedDividers<32>>(records));
    const std::vector<double> f = sweepOf(spec);
    std::size_t i = 0;
    benchsupport::ThreadAllocationCount allocations;
    std::uint64_t points = 0;
    for (auto _ : state) {
        const double x = f[i];
        i = (i + 1) % f.size();
        // Unlike the U7293 planning, the LO call takes x twice and not the source's result, so
        // these two calls do not depend on each other.
        const auto source = synthesizer.synthesizeSource(x);
        const auto lo = synthesizer.synthesizeLo(x, x);
        benchmark::DoNotOptimize(source);
        benchmark::DoNotOptimize(lo);
        // Again only the first value differs between the two points, and the plan stays unchanged
        // over the iterations.
        const PointDescriptor point{1, 3, 3, 5, &plan};
        const PointDescriptor previous{0, 3, 3, 5, &plan};
        benchmark::DoNotOptimize(builder.configurationRequest(point, previous).data());
        benchmark::DoNotOptimize(builder.pointRequest(point).data());
        ++points;
    }
    state.counters["allocations_per_point"] = allocations.perItem(points);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_3146PlanAndEncode);

// Ignores the contents of the point data and counts the calls, so the time measured is nearly all
// the parser's.
struct NullObserver : IStreamReplyParser::Observer
{
    std::uint64_t data = 0;
    void onPointData(std::uint8_t, std::uint8_t, std::uint32_t, const std::uint8_t*, const std::uint16_t*,
                     std::uint32_t, std::uint32_t) override
    {
        ++data;
    }
};

// Feeds one prepared block of 1024 records of 288 bytes, 294,912 bytes in all, to the parser in
// each iteration. Creating the parser must succeed, as the result is dereferenced at once.
void BM_UxParser16(benchmark::State& state)
{
    auto parser = *UXReplyStreamParser::create(&benchSpec("lof3146_16", 2));
    NullObserver observer;
    parser->setObserver(&observer);
    constexpr std::size_t kRecords = 1024;
    std::vector<std::uint8_t> block(kRecords * 288, 0);
    for (std::size_t r = 0; r < kRecords; ++r) {
        // The first two bytes carry the record's number, low byte first: record 300 gets 44 and 1.
        // The rest of the record stays zero. Since the block is reused, the number falls from 1023
        // back to 0 between iterations.
        block[r * 288] = static_cast<std::uint8_t>(r);
        block[r * 288 + 1] = static_cast<std::uint8_t>(r >> 8);
    }
    for (auto _ : state)
        parser->parse(block);
    // Reading the count after the loop keeps the observer's work from being optimized away.
    benchmark::DoNotOptimize(observer.data);
    // The rate is based on the records fed in, not on the calls the observer counted.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRecords));
    state.SetLabel("records per second");
}
BENCHMARK(BM_UxParser16);

} // namespace

BENCHMARK_MAIN();
