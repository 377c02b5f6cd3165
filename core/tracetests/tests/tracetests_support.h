// Helpers of the trace-test tests: a trace output with an abscissa and values set by the test, and
// waits for the queued reactions.
#pragma once

#include <dud/core/channels/abscissasearch.h>
#include <dud/core/traces/tracedataoutput.h>

#include <QCoreApplication>
#include <QList>

#include <complex>
#include <memory>
#include <vector>

namespace dud::test {

constexpr double GHz = 1e9;

// Points start, start + step, ...
inline std::vector<double> gridPoints(int n, double start, double step)
{
    std::vector<double> points;
    for (int i = 0; i < n; ++i)
        points.push_back(start + step * i);
    return points;
}

inline QList<std::complex<double>> realValues(const std::vector<double>& values)
{
    QList<std::complex<double>> list;
    for (double v : values)
        list.append(std::complex<double>(v, 0.0));
    return list;
}

inline std::shared_ptr<vna::IAbscissa> abscissaOf(std::vector<double> points,
                                                  units::UnitType unit = units::UnitType::Hertz)
{
    return std::make_shared<core::ValueAbscissa>(std::move(points), unit);
}

// A trace's output whose points and values the test sets.
class TestOutput : public core::TraceDataOutput
{
public:
    TestOutput() { setUnitType(units::UnitType::Decibel); }
    TestOutput(std::vector<double> points, const std::vector<double>& values)
    {
        setUnitType(units::UnitType::Decibel);
        setAbscissa(abscissaOf(std::move(points)));
        publish(values);
    }

    // All values at once, as one chunk.
    void publish(const std::vector<double>& values) { publish(0, values); }
    void publish(int begin, const std::vector<double>& values)
    {
        const auto list = realValues(values);
        setData(begin, dud::view<std::complex<double>>(std::span(list.constData(), list.size())));
    }
};

// Runs the queued reactions (the enable reaction of the tests).
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

inline std::vector<int> failingPoints(const std::vector<bool>& flags)
{
    std::vector<int> points;
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (flags[i])
            points.push_back(static_cast<int>(i));
    return points;
}

} // namespace dud::test
