// A trace whose buffer the test writes directly, as a producer would in syncData.
#pragma once

#include <dud/charts/abstracttrace.h>

#include <atomic>
#include <cmath>
#include <functional>

namespace Charts::test {

class SampleTrace : public AbstractTrace
{
public:
    explicit SampleTrace(QObject* parent = nullptr) : AbstractTrace(parent) {}

    TraceData* data() override { return &m_data; }
    void syncData() override
    {
        ++syncCount;
        if (onSync)
            onSync(m_data);
    }
    bool syncWritesPoints() const override { return writesPoints; }

    // Fills n points from f(i) = (x, y) and marks everything filled, the way the core does.
    template <class F> void fill(int n, F f, ViewPort viewPort = {0.f, 0.f, 1.f, 1.f})
    {
        auto& points = m_data.array();
        points.resize(std::size_t(n));
        for (int i = 0; i < n; ++i) {
            const auto [x, y] = f(i);
            points[std::size_t(i)] = TracePoint{float(x), float(y), 1.f};
        }
        m_data.dirtyRange()->setSize(n);
        m_data.filledRange()->setSize(n);
        m_data.filledRange()->push(0, n);
        m_data.setViewPort(viewPort);
    }

    std::atomic<int> syncCount{0};
    std::function<void(TraceData&)> onSync;
    // Whether the sync stands for a producer that writes its points there.
    bool writesPoints = true;

private:
    TraceData m_data;
};

// A horizontal line at height y across the unit viewport.
inline auto flatLine(double y, int n)
{
    return [=](int i) { return std::pair<double, double>(double(i) / (n - 1), y); };
}

// One period of a sine between 0.1 and 0.9.
inline auto sineWave(int n, double phase = 0.0)
{
    return [=](int i) {
        const double x = double(i) / (n - 1);
        return std::pair<double, double>(x, 0.5 + 0.4 * std::sin(2 * 3.14159265358979 * x + phase));
    };
}

} // namespace Charts::test
