// Incremental decimation of a 100,000-point trace with 1% of its points new, against a full
// decimation of the same trace. The summary prints the ratio; the goal is at most 0.10.
#include "ratio_reporter.h"

#include <dud/charts/tracegeometry.h>

#include <cmath>
#include <cstdio>
#include <random>

using namespace Charts;

namespace {

constexpr int pointCount = 100'000;
constexpr int dirtyCount = pointCount / 100;
constexpr ViewPort unit{0.f, 0.f, 1.f, 1.f};
const QSizeF chartSize(1200, 600);

// A filter response with measurement noise; noise in pixels sets how many points survive.
std::vector<TracePoint> makeTrace(float noisePixels, std::uint32_t seed = 42, float shiftPixels = 0.f)
{
    std::mt19937 rng(seed);
    const float shift = shiftPixels / float(chartSize.height());
    std::normal_distribution<float> noise(0.f, noisePixels / float(chartSize.height()));
    std::vector<TracePoint> points(static_cast<std::size_t>(pointCount));
    for (int i = 0; i < pointCount; ++i) {
        const float x = float(i) / float(pointCount - 1);
        const float passband = 1.f / (1.f + std::pow((x - 0.5f) / 0.08f, 8.f));
        points[std::size_t(i)] = {x, 0.1f + 0.8f * passband + shift + noise(rng), 1.f};
    }
    return points;
}

void fullDecimation(benchmark::State& state)
{
    const auto points = makeTrace(float(state.range(0)) / 10.f);
    std::vector<TracePoint> decimated;
    std::vector<int> indices;
    for (auto _ : state) {
        decimatePathByPixelInto(points, {0, pointCount}, unit, false, chartSize, decimated, indices);
        benchmark::DoNotOptimize(decimated.data());
    }
    state.counters["kept"] = double(decimated.size());
}

// A sweep writes the next 1% of the points each time, as the analyzer's chunks arrive.
void incrementalDecimation(benchmark::State& state)
{
    const float noisePixels = float(state.range(0)) / 10.f;
    auto points = makeTrace(noisePixels);
    // The next sweep: other noise, and the response moved by 1.5 pixels.
    const auto replacement = makeTrace(noisePixels, 43, 1.5f);
    std::vector<TracePoint> decimated;
    std::vector<int> indices;
    decimatePathByPixelInto(points, {0, pointCount}, unit, false, chartSize, decimated, indices);
    int start = dirtyCount; // k >= 1: the first chunk would be a full decimation anyway
    for (auto _ : state) {
        std::copy_n(replacement.begin() + start, dirtyCount, points.begin() + start);
        int changedEnd = 0;
        benchmark::DoNotOptimize(updateDecimationForDirty(points, {{start, dirtyCount}}, unit, false,
                                                          chartSize, decimated, indices, changedEnd));
        start += dirtyCount;
        if (start + dirtyCount > pointCount)
            start = dirtyCount;
    }
    state.counters["kept"] = double(decimated.size());
}

// Argument: noise in tenths of a pixel (0: a clean trace, 20: two pixels of noise).
BENCHMARK(fullDecimation)->Arg(0)->Arg(5)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(incrementalDecimation)->Arg(0)->Arg(5)->Arg(20)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nIncremental decimation of %d points with 1%% new, as a fraction of a full "
                "decimation (goal: at most 0.10):\n",
                pointCount);
    for (const char* arg : {"0", "5", "20"}) {
        const auto full = reporter.nanoseconds.find(std::string("fullDecimation/") + arg);
        const auto incremental = reporter.nanoseconds.find(std::string("incrementalDecimation/") + arg);
        if (full == reporter.nanoseconds.end() || incremental == reporter.nanoseconds.end())
            continue;
        std::printf("  noise %4.1f px: %.4f\n", std::atof(arg) / 10.0, incremental->second / full->second);
    }
    benchmark::Shutdown();
    return 0;
}
