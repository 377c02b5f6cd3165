// Reply records per second of the reflectometer and zuvi371 reply parsers (goal: no allocation per record),
// the cost per point of planning and encoding a 10,001-point sweep of the zek29, zek625, zek703 and zuvi73
// (goal: under 1 us per point), and
// the cost per point of the zuvi371's power-table DAC code with 64 codes (the codes are sorted by level on
// every call).
#include "countingnew.h"

#include <sdk/devicespecregistry.h>
#include <sdk/h29requestbuilder.h>
#include <sdk/h703requestbuilder.h>
#include <sdk/reflectreplyparsers.h>
#include <sdk/sweepplan.h>
#include <sdk/synthesizerh29.h>
#include <sdk/synthesizerh703.h>
#include <sdk/vu371powercalibration.h>
#include <sdk/wd73requestbuilder.h>
#include <sdk/wd73synthesizer.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <set>
#include <variant>
#include <vector>

namespace {

struct Sink : sdk::IStreamReplyParser::Observer
{
    std::uint64_t points = 0;
    float sum = 0;
    void onPointData(std::uint8_t, std::uint8_t, std::uint32_t point, const std::uint8_t* samples,
                     const std::uint16_t*, std::uint32_t, std::uint32_t) override
    {
        ++points;
        float first = 0;
        std::memcpy(&first, samples, sizeof first);
        sum += first + static_cast<float>(point & 1);
    }
};

// 4096 data records: 16-bit heads (reflectometer) or 32-bit heads (zuvi371), four floats from byte 4.
std::vector<std::uint8_t> dataRecords(bool wideHead)
{
    std::vector<std::uint8_t> block(4096 * 32, 0);
    for (std::uint32_t i = 0; i < 4096; ++i) {
        std::uint8_t* r = block.data() + 32 * i;
        const std::uint32_t head = wideHead ? i : i % 16128;
        std::memcpy(r, &head, wideHead ? 4 : 2);
        const float values[4] = {float(i), 1, 2, 3};
        std::memcpy(r + 4, values, sizeof values);
    }
    return block;
}

template <typename Parser> void parseRecords(benchmark::State& state, bool wideHead)
{
    std::vector<std::uint8_t> block = dataRecords(wideHead);
    Parser parser;
    Sink sink;
    parser.setObserver(&sink);
    const std::uint64_t before = benchsupport::allocationCount();
    for (auto _ : state) {
        parser.parse(block);
        benchmark::DoNotOptimize(sink.sum);
    }
    const auto records = static_cast<double>(state.iterations()) * 4096;
    state.SetItemsProcessed(static_cast<std::int64_t>(records));
    state.counters["records_per_second"] = benchmark::Counter(records, benchmark::Counter::kIsRate);
    state.counters["allocations_per_record"] =
        static_cast<double>(benchsupport::allocationCount() - before) / records;
}

void BM_ReflectReplyParser(benchmark::State& state)
{
    parseRecords<sdk::ReflectReplyStreamParser>(state, false);
}

void BM_VU371ReplyParser(benchmark::State& state)
{
    parseRecords<sdk::VU371ReplyParser>(state, true);
}

void BM_H29SweepPlanAndEncode(benchmark::State& state)
{
    const int n = 10001;
    const sdk::DeviceSpec* spec = sdk::deviceSpecRegistry().findByModelAndRevision(sdk::Model("zek29"), 3);
    if (!spec) {
        state.SkipWithError("no zek29 record");
        return;
    }
    const sdk::DeviceTraits traits(*spec);
    const sdk::SynthesizerH29 synthesizer(&traits);
    sdk::H29RequestBuilder builder(&synthesizer, nullptr, &traits);
    std::vector<double> frequencies(n);
    for (int i = 0; i < n; ++i)
        frequencies[static_cast<std::size_t>(i)] = 1e6 + i * (6e9 - 1e6) / (n - 1);
    const std::set<sdk::MeasurePath> paths{sdk::MeasurePath{}};
    std::size_t bytes = 0;
    const auto part = state.range(0);
    std::shared_ptr<const sdk::IDividers> prepared = synthesizer.synthesize(frequencies, false);
    // The plan keeps its storage from sweep to sweep, as the engine keeps its plan.
    sdk::SweepPlan plan;
    for (auto _ : state) {
        if (part == 1) {
            auto set = synthesizer.synthesize(frequencies, false);
            benchmark::DoNotOptimize(set);
            continue;
        }
        plan.portCount = 1;
        plan.frequency = frequencies;
        plan.portFrequency = frequencies;
        plan.delay.assign(n, 0.0);
        plan.ifbw.assign(n, 1000.0);
        plan.portPower.assign(n, 0.0);
        plan.powerCodes.assign(n, {});
        plan.portDividers.assign(1, part == 2 ? prepared : synthesizer.synthesize(frequencies, false));
        const auto steps = sdk::buildSweepSteps(plan, paths, builder, {});
        bytes = std::get<sdk::WriteStep>(steps.front()).bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    const auto points = static_cast<double>(state.iterations()) * n;
    // Seconds per (point / 1e9): nanoseconds per point.
    state.counters["ns_per_point"] =
        benchmark::Counter(points / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["request_bytes"] = static_cast<double>(bytes);
}

// Synthesis, planning and encoding of a 10,001-point sweep over the model's range with its own synthesizer
// and request builder.
template <typename Synthesizer, typename Builder, typename MakeBuilder>
void planAndEncodeSweep(benchmark::State& state, const char* model, int revision,
                        const Synthesizer& synthesizer, MakeBuilder makeBuilder)
{
    const int n = 10001;
    const sdk::DeviceSpec* spec = sdk::deviceSpecRegistry().findByModelAndRevision(
        sdk::Model(model), static_cast<std::uint8_t>(revision));
    if (!spec) {
        state.SkipWithError("no model record");
        return;
    }
    const sdk::DeviceTraits traits(*spec);
    Builder builder = makeBuilder(traits);
    std::vector<double> frequencies(n);
    for (int i = 0; i < n; ++i)
        frequencies[static_cast<std::size_t>(i)] =
            spec->minFrequency + i * (spec->maxFrequency - spec->minFrequency) / (n - 1);
    const std::set<sdk::MeasurePath> paths{sdk::MeasurePath{}};
    std::size_t bytes = 0;
    // The plan keeps its storage from sweep to sweep, as the engine keeps its plan.
    sdk::SweepPlan plan;
    for (auto _ : state) {
        plan.portCount = 1;
        plan.frequency = frequencies;
        plan.portFrequency = frequencies;
        plan.delay.assign(n, 0.0);
        plan.ifbw.assign(n, 1000.0);
        plan.portPower.assign(n, spec->defaultPower);
        plan.powerCodes.assign(n, {});
        plan.portDividers.assign(1, synthesizer.synthesize(frequencies, false));
        const auto steps = sdk::buildSweepSteps(plan, paths, builder, {});
        bytes = std::get<sdk::WriteStep>(steps.front()).bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    const auto points = static_cast<double>(state.iterations()) * n;
    state.counters["ns_per_point"] =
        benchmark::Counter(points / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["request_bytes"] = static_cast<double>(bytes);
}

void BM_H625SweepPlanAndEncode(benchmark::State& state)
{
    const sdk::DeviceSpec* spec = sdk::deviceSpecRegistry().findByModelAndRevision(sdk::Model("zek625"), 3);
    if (!spec) {
        state.SkipWithError("no zek625 record");
        return;
    }
    const sdk::SynthesizerH625 synthesizer(spec);
    planAndEncodeSweep<sdk::SynthesizerH625, sdk::H625RequestBuilder>(
        state, "zek625", 3, synthesizer, [&](const sdk::DeviceTraits& traits) {
            return sdk::H625RequestBuilder(&traits, &synthesizer, nullptr);
        });
}

void BM_H703SweepPlanAndEncode(benchmark::State& state)
{
    const sdk::SynthesizerH703 synthesizer;
    planAndEncodeSweep<sdk::SynthesizerH703, sdk::H703RequestBuilder>(
        state, "zek703", 2, synthesizer, [&](const sdk::DeviceTraits& traits) {
            return sdk::H703RequestBuilder(&synthesizer, nullptr, &traits);
        });
}

void BM_Wd73SweepPlanAndEncode(benchmark::State& state)
{
    const sdk::DeviceSpec* spec = sdk::deviceSpecRegistry().findByModelAndRevision(sdk::Model("zuvi73"), 1);
    if (!spec) {
        state.SkipWithError("no zuvi73 record");
        return;
    }
    const sdk::Wd73Synthesizer synthesizer(spec);
    planAndEncodeSweep<sdk::Wd73Synthesizer, sdk::Wd73RequestBuilder>(
        state, "zuvi73", 1, synthesizer,
        [&](const sdk::DeviceTraits& traits) { return sdk::Wd73RequestBuilder(&synthesizer, &traits); });
}

// 64 codes over 101 plan points; one DAC code per sweep point between two rows.
void BM_VU371PowerCodes(benchmark::State& state)
{
    constexpr int kCodes = 64;
    constexpr int kRows = 101;
    std::vector<std::uint16_t> codes(kCodes);
    std::vector<float> levels(static_cast<std::size_t>(kCodes) * kRows);
    for (int k = 0; k < kCodes; ++k) {
        // Measurement order is not the level order.
        codes[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>((k * 37) % kCodes * 64);
        for (int r = 0; r < kRows; ++r)
            levels[static_cast<std::size_t>(r * kCodes + k)] =
                -40.0f + 0.7f * static_cast<float>((k * 37) % kCodes) + 0.01f * static_cast<float>(r);
    }
    const auto plan = sdk::corrections::FrequencyAxis::fromSegments({{1e9, 20e9, kRows}});
    const auto table = sdk::VU371PowerCalibration::make({}, *plan, codes, levels);
    double f = 1.05e9;
    long sum = 0;
    for (auto _ : state) {
        sum += table->dacCode(f, -12.3);
        f = f > 19e9 ? 1.05e9 : f + 7.77e6;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ns_per_point"] = benchmark::Counter(static_cast<double>(state.iterations()) / 1e9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_ReflectReplyParser);
BENCHMARK(BM_VU371PowerCodes);
BENCHMARK(BM_VU371ReplyParser);
BENCHMARK(BM_H29SweepPlanAndEncode)->Unit(benchmark::kMillisecond)->Arg(0);
// The parts: synthesis alone (1) and the request stream alone (2).
BENCHMARK(BM_H29SweepPlanAndEncode)->Unit(benchmark::kMillisecond)->Arg(1);
BENCHMARK(BM_H29SweepPlanAndEncode)->Unit(benchmark::kMillisecond)->Arg(2);
BENCHMARK(BM_H625SweepPlanAndEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_H703SweepPlanAndEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wd73SweepPlanAndEncode)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
