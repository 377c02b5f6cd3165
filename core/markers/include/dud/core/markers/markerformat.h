// Marker value formats: the read-out of a trace at a marker as a short list of values with their
// units, the whole trace in that representation, and the way back to complex trace data.
#pragma once

#include <dud/units/unit.h>
#include <dud/utils/position.h>

#include <QList>

#include <complex>

namespace dud::vna {
class IFrequencyPoints;
}

namespace dud::core {

class IDataOutput;
class TraceImpedances;

class IMarkerFormat
{
public:
    struct Position
    {
        utils::Position abscissaIndex = 0;
        double abscissaPosition = 0.0;
    };

    virtual ~IMarkerFormat() = default;
    virtual QList<units::Unit> format(const Position& position) const = 0;
    virtual QList<units::Unit> relativeFormat(const Position& position, const Position& reference) const = 0;
    virtual QList<std::complex<double>> formattedData() const = 0;
    virtual QList<std::complex<double>> unformat(const QList<std::complex<double>>& values) const = 0;
};

// The part shared by the formats that read only the data output.
class DataMarkerFormat : public IMarkerFormat
{
public:
    explicit DataMarkerFormat(const IDataOutput* output) : m_output(output) {}

    QList<units::Unit> relativeFormat(const Position& position, const Position& reference) const override;

protected:
    // The trace value at the position; 0 when data and abscissa do not fit the position.
    std::complex<double> valueAt(const Position& position) const;

    const IDataOutput* m_output;
};

class RealMarkerFormat : public DataMarkerFormat
{
public:
    using DataMarkerFormat::DataMarkerFormat;
    QList<units::Unit> format(const Position& position) const override;
    QList<std::complex<double>> formattedData() const override;
    QList<std::complex<double>> unformat(const QList<std::complex<double>>& values) const override;
};

class RealImagMarkerFormat : public DataMarkerFormat
{
public:
    using DataMarkerFormat::DataMarkerFormat;
    QList<units::Unit> format(const Position& position) const override;
    QList<std::complex<double>> formattedData() const override;
    QList<std::complex<double>> unformat(const QList<std::complex<double>>& values) const override;
};

class PhaseLinAmplFormat : public DataMarkerFormat
{
public:
    using DataMarkerFormat::DataMarkerFormat;
    QList<units::Unit> format(const Position& position) const override;
    QList<std::complex<double>> formattedData() const override;
    QList<std::complex<double>> unformat(const QList<std::complex<double>>& values) const override;
};

class PhaseLogAmplFormat : public DataMarkerFormat
{
public:
    using DataMarkerFormat::DataMarkerFormat;
    QList<units::Unit> format(const Position& position) const override;
    QList<std::complex<double>> formattedData() const override;
    QList<std::complex<double>> unformat(const QList<std::complex<double>>& values) const override;
};

// Impedance (R + jX) and admittance (G + jB) read-outs of a reflection, with the equivalent
// inductance or capacitance at the marker's frequency.
class ImmittanceMarkerFormat : public DataMarkerFormat
{
public:
    ImmittanceMarkerFormat(const IDataOutput* output, const vna::IFrequencyPoints* frequencies,
                           const TraceImpedances* impedances)
        : DataMarkerFormat(output), m_frequencies(frequencies), m_impedances(impedances)
    {}

    QList<units::Unit> format(const Position& position) const override;
    QList<units::Unit> relativeFormat(const Position& position, const Position& reference) const override;
    QList<std::complex<double>> formattedData() const override;
    QList<std::complex<double>> unformat(const QList<std::complex<double>>& values) const override;

    // The frequency at the position; 0 when abscissa and frequencies do not fit.
    double frequencyAt(const Position& position) const;

protected:
    // Reflection to Z (Rjx) or to Y (Gjb), and back.
    virtual std::complex<double> fromReflection(std::complex<double> gamma) const = 0;
    virtual std::complex<double> toReflection(std::complex<double> value) const = 0;
    // The equivalent inductance or capacitance of the imaginary part d at angular frequency w.
    virtual units::Unit equivalent(double d, double w) const = 0;
    virtual units::UnitType partUnit() const = 0;

    std::complex<double> impedance(std::complex<double> gamma) const;
    std::complex<double> reflectionOfImpedance(std::complex<double> z) const;
    std::complex<double> referenceImpedance() const;

private:
    const vna::IFrequencyPoints* m_frequencies;
    const TraceImpedances* m_impedances;
};

class RjxMarkerFormat : public ImmittanceMarkerFormat
{
public:
    using ImmittanceMarkerFormat::ImmittanceMarkerFormat;

protected:
    std::complex<double> fromReflection(std::complex<double> gamma) const override;
    std::complex<double> toReflection(std::complex<double> value) const override;
    units::Unit equivalent(double d, double w) const override;
    units::UnitType partUnit() const override { return units::UnitType::Ohm; }
};

class GjbMarkerFormat : public ImmittanceMarkerFormat
{
public:
    using ImmittanceMarkerFormat::ImmittanceMarkerFormat;

protected:
    std::complex<double> fromReflection(std::complex<double> gamma) const override;
    std::complex<double> toReflection(std::complex<double> value) const override;
    units::Unit equivalent(double d, double w) const override;
    units::UnitType partUnit() const override { return units::UnitType::Siemens; }
};

} // namespace dud::core
