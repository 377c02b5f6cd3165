// Helpers of the marker tests: a trace output whose abscissa and values the test sets, and a
// marker format that reads the real part.
#pragma once

#include <dud/core/markers/markerformat.h>
#include <dud/core/stimulus/abscissa.h>
#include <dud/core/traces/tracedataoutput.h>

#include <QCoreApplication>
#include <QList>

#include <complex>
#include <memory>
#include <vector>

namespace dud::test {

// The abscissa of a sweep over the given points.
inline std::shared_ptr<vna::IAbscissa> sweepAbscissa(std::vector<double> points,
                                                     units::UnitType unit = units::UnitType::Hertz)
{
    const utils::Range<double> span{points.empty() ? 0.0 : points.front(),
                                    points.empty() ? 0.0 : points.back()};
    return std::make_shared<core::Abscissa>(std::move(points), span, vna::DistributionType::Linear, unit);
}

class TestOutput : public core::TraceDataOutput
{
public:
    explicit TestOutput(std::vector<double> points = {}, units::UnitType unit = units::UnitType::Hertz)
    {
        if (!points.empty())
            setPoints(std::move(points), unit);
    }

    void setPoints(std::vector<double> points, units::UnitType unit = units::UnitType::Hertz)
    {
        setAbscissa(sweepAbscissa(std::move(points), unit));
    }

    void setValues(const QList<std::complex<double>>& values, int begin = 0)
    {
        setData(begin,
                dud::view<std::complex<double>>(values.data(), static_cast<std::size_t>(values.size())));
    }

    // Real values, imaginary parts zero.
    void setReal(const std::vector<double>& values, int begin = 0)
    {
        QList<std::complex<double>> complexValues;
        for (double v : values)
            complexValues.append(std::complex<double>(v, 0.0));
        setValues(complexValues, begin);
    }
};

// An output whose values and abscissa are set apart, so that their sizes can differ.
class LooseOutput : public core::IDataOutput
{
public:
    units::UnitType unitType() const override { return unit; }
    const QList<std::complex<double>>& data() const override { return values; }
    const std::shared_ptr<vna::IAbscissa>& abscissa() const override { return axis; }

    units::UnitType unit = units::UnitType::Plain;
    QList<std::complex<double>> values;
    std::shared_ptr<vna::IAbscissa> axis;
};

inline std::vector<double> range(int n, double start, double step)
{
    std::vector<double> points;
    for (int i = 0; i < n; ++i)
        points.push_back(start + step * i);
    return points;
}

// Runs the queued reactions (a marker's read-out after a format change, renumbering).
inline void processEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace dud::test
