// Preparing one chart frame for 16 traces of 10,001 points: every trace brings its buffer up to
// date on the thread pool (as the chart's refresh does) and the trace node rebuilds what changed
// (as the scene-graph synchronisation does). The summary prints the time as a fraction of the
// chart's 33 ms refresh period.
#include "ratio_reporter.h"

#include <dud/charts/abstracttrace.h>
#include <dud/charts/charttracesnode.h>

#include <QtConcurrent/QtConcurrentMap>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

using namespace Charts;

namespace {

constexpr int traceCount = 16;
constexpr int pointCount = 10'001;
const QRectF chartRect(0, 0, 1600, 900);

// A producer that writes `chunk` new points per refresh, continuing where the sweep stopped.
class SweepTrace : public AbstractTrace
{
public:
    SweepTrace(int seed, int chunk) : m_rng(std::uint32_t(seed)), m_chunk(chunk), m_phase(float(seed))
    {
        auto& points = m_data.array();
        points.resize(pointCount);
        m_data.dirtyRange()->setSize(pointCount);
        m_data.filledRange()->setSize(pointCount);
        m_data.setViewPort({0.f, 0.f, 1.f, 1.f});
        m_data.setBoundingY(Bounded);
        m_data.setColor(QColor::fromHsv(seed * 22 % 360, 255, 220));
        write(0, pointCount);
        m_data.filledRange()->push(0, pointCount);
    }

    TraceData* data() override { return &m_data; }

    void syncData() override
    {
        const int count = std::min(m_chunk, pointCount - m_next);
        write(m_next, count);
        m_data.dirtyRange()->push(m_next, count);
        m_next = (m_next + count) % pointCount;
    }

private:
    void write(int start, int count)
    {
        std::normal_distribution<float> noise(0.f, 0.002f);
        auto& points = m_data.array();
        for (int i = start; i < start + count; ++i) {
            const float x = float(i) / float(pointCount - 1);
            points[std::size_t(i)] = {x, 0.5f + 0.35f * std::sin(25.f * x + m_phase) + noise(m_rng), 1.f};
        }
        m_phase += 0.01f;
    }

    TraceData m_data;
    std::mt19937 m_rng;
    int m_chunk;
    int m_next = 0;
    float m_phase;
};

void prepareFrames(benchmark::State& state, int chunk, bool forceFull)
{
    std::vector<std::unique_ptr<SweepTrace>> owned;
    std::vector<AbstractTrace*> traces;
    for (int t = 0; t < traceCount; ++t) {
        owned.push_back(std::make_unique<SweepTrace>(t, chunk));
        traces.push_back(owned.back().get());
    }
    ChartTracesNode node;
    node.update(traces, chartRect, true);
    bool antialiasing = true;
    for (auto _ : state) {
        QtConcurrent::blockingMap(traces, [](AbstractTrace* trace) { trace->syncData(); });
        if (forceFull)
            antialiasing = !antialiasing; // a setting change rebuilds every trace in full
        node.update(traces, chartRect, antialiasing);
    }
}

// A fast sweep: 5% of every trace new per frame.
void sweepFrame(benchmark::State& state)
{
    prepareFrames(state, pointCount / 20, false);
}

// The worst case: every point of every trace new and every trace rebuilt in full.
void fullFrame(benchmark::State& state)
{
    prepareFrames(state, pointCount, true);
}

BENCHMARK(sweepFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fullFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nFrame preparation for %d traces of %d points, as a fraction of the 33 ms "
                "refresh period:\n",
                traceCount, pointCount);
    for (const char* name : {"sweepFrame/real_time", "fullFrame/real_time"}) {
        const auto it = reporter.nanoseconds.find(name);
        if (it != reporter.nanoseconds.end())
            std::printf("  %-22s %.3f ms = %.3f of the period\n", name, it->second / 1e6, it->second / 33e6);
    }
    benchmark::Shutdown();
    return 0;
}
