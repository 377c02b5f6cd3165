// The two outputs of a trace: what its data collector produced, and the processed result that
// charts, markers and tests read.
#pragma once

#include <dud/units/unittype.h>
#include <dud/view.h>

#include <QList>
#include <QObject>

#include <complex>
#include <memory>

namespace dud::vna {
class IAbscissa;
}

namespace dud::core {

class IDataOutput : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual units::UnitType unitType() const = 0;
    virtual const QList<std::complex<double>>& data() const = 0;
    virtual const std::shared_ptr<vna::IAbscissa>& abscissa() const = 0;

signals:
    // `values` are valid during the emission only; receivers that keep them copy them.
    void dataReady(int begin, dud::view<std::complex<double>> values);
    void abscissaChanged();
    void unitTypeChanged();
};

class TraceDataOutput : public IDataOutput
{
    Q_OBJECT

public:
    using IDataOutput::IDataOutput;

    units::UnitType unitType() const override { return m_unitType; }
    const QList<std::complex<double>>& data() const override { return m_values; }
    const std::shared_ptr<vna::IAbscissa>& abscissa() const override { return m_abscissa; }

    // A new abscissa resizes the values to its points (new ones zero).
    void setAbscissa(const std::shared_ptr<vna::IAbscissa>& abscissa);
    // Ignored unless [begin, begin + size) lies inside the values.
    void setData(int begin, dud::view<std::complex<double>> values);
    // The same; a list of every value is shared, not copied.
    void setData(int begin, const QList<std::complex<double>>& values);
    void setUnitType(units::UnitType unitType);

private:
    units::UnitType m_unitType = units::UnitType::Plain;
    std::shared_ptr<vna::IAbscissa> m_abscissa;
    QList<std::complex<double>> m_values;
};

} // namespace dud::core
