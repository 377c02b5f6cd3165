/*
 * Turns a trace's complex data at a marker position into the units a marker displays, and converts
 * whole data lists into that representation and back. Each format fetches its value through
 * valueAt and splits it into read-outs; a position that holds no index gives an empty list. The
 * immittance formats treat the data as reflection coefficients and go through the active reference
 * impedance, so the two variants differ mainly in fromReflection, toReflection and equivalent.
 */
#include <dud/core/markers/markerformat.h>
#include <dud/core/stages/traceimpedances.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/core/traces/tracevaluelookup.h>
#include <dud/utils/interpolation.h>
#include <netcalc/formats/measurementformats.h>
#include <netcalc/network/iabscissa.h>
#include <netcalc/network/ifrequencypoints.h>

#include <algorithm>
#include <cmath>

namespace dud::core {

using units::Unit;
using units::UnitType;

namespace {

constexpr double Pi = 3.141592653589793;

// Guards the divisions below. The limit is absolute and applies to each part on its own, and a NaN
// part makes the test false, so NaN travels on through the arithmetic.
bool nearZero(std::complex<double> z)
{
    return std::abs(z.real()) <= 1e-12 && std::abs(z.imag()) <= 1e-12;
}

// A position whose index holds no alternative (left behind by a failed assignment) has no value.
bool isEmpty(const IMarkerFormat::Position& position)
{
    return position.abscissaIndex.valueless_by_exception();
}

// Works on its own copy of the first list. If the second list is shorter, the surplus entries of
// the first keep their absolute values.
QList<Unit> difference(QList<Unit> a, const QList<Unit>& b)
{
    for (qsizetype k = 0; k < a.size() && k < b.size(); ++k)
        a[k] = a[k] - b[k];
    return a;
}

} // namespace

// Without an abscissa the value is zero, so the formats then show the read-out of zero and not an
// empty list.
std::complex<double> DataMarkerFormat::valueAt(const Position& position) const
{
    const auto& abscissa = m_output->abscissa();
    if (!abscissa)
        return {};
    return valueAtPosition(position.abscissaIndex, position.abscissaPosition, m_output->data(), *abscissa);
}

// Subtracts finished read-outs, not complex values: with logarithmic magnitudes, -3 dB against a
// reference of -10 dB gives 7 dB, which is the ratio of the two magnitudes.
QList<Unit> DataMarkerFormat::relativeFormat(const Position& position, const Position& reference) const
{
    if (isEmpty(position) || isEmpty(reference))
        return {};
    return difference(format(position), format(reference));
}

// Real

QList<Unit> RealMarkerFormat::format(const Position& position) const
{
    if (isEmpty(position))
        return {};
    return {Unit(valueAt(position).real(), m_output->unitType())};
}

// The data passes through unchanged here and in unformat, so imaginary parts are kept although
// format shows only the real part.
QList<std::complex<double>> RealMarkerFormat::formattedData() const
{
    return m_output->data();
}

QList<std::complex<double>> RealMarkerFormat::unformat(const QList<std::complex<double>>& values) const
{
    return values;
}

// Real and imaginary

QList<Unit> RealImagMarkerFormat::format(const Position& position) const
{
    if (isEmpty(position))
        return {};
    const std::complex<double> v = valueAt(position);
    // Both parts are always plain numbers; the output's unit type is not consulted, unlike in the
    // real format.
    return {Unit(v.real(), UnitType::Plain), Unit(v.imag(), UnitType::Plain)};
}

QList<std::complex<double>> RealImagMarkerFormat::formattedData() const
{
    return m_output->data();
}

QList<std::complex<double>> RealImagMarkerFormat::unformat(const QList<std::complex<double>>& values) const
{
    return values;
}

// Linear magnitude and phase

namespace {

// Every unit type except Plain counts as an absolute quantity and is given in watts; only Plain
// data gives a relative magnitude without unit.
Unit linearMagnitude(std::complex<double> v, UnitType unit)
{
    if (unit != UnitType::Plain)
        return Unit(vna::linMagAbsolute(v), UnitType::Watt);
    return Unit(vna::linMagRelative(v), UnitType::Plain);
}

} // namespace

QList<Unit> PhaseLinAmplFormat::format(const Position& position) const
{
    if (isEmpty(position))
        return {};
    const std::complex<double> v = valueAt(position);
    return {linearMagnitude(v, m_output->unitType()), Unit(vna::phase(v), UnitType::Degree)};
}

// Packs each pair into one complex number: the real part holds the magnitude, the imaginary part
// the phase in degrees. Such a number must not be used in complex arithmetic before unformat has
// turned it back.
QList<std::complex<double>> PhaseLinAmplFormat::formattedData() const
{
    const UnitType unit = m_output->unitType();
    QList<std::complex<double>> result;
    result.reserve(m_output->data().size());
    for (const std::complex<double>& z : m_output->data())
        result.append(std::complex<double>(linearMagnitude(z, unit).value(), vna::phase(z)));
    return result;
}

// Reads each entry as magnitude and degrees: (2, 90) becomes polar(2, Pi/2), which is about 0 +
// 2j. An entry with both parts near zero becomes an exact zero.
QList<std::complex<double>> PhaseLinAmplFormat::unformat(const QList<std::complex<double>>& values) const
{
    QList<std::complex<double>> result;
    result.reserve(values.size());
    for (const std::complex<double>& e : values)
        result.append(nearZero(e) ? std::complex<double>() : std::polar(e.real(), e.imag() * Pi / 180.0));
    return result;
}

// Logarithmic magnitude and phase

QList<Unit> PhaseLogAmplFormat::format(const Position& position) const
{
    if (isEmpty(position))
        return {};
    const std::complex<double> v = valueAt(position);
    const UnitType unit =
        m_output->unitType() == UnitType::RawVolt ? UnitType::DecibelMilliwatt : UnitType::Decibel;
    return {Unit(vna::logMag(v), unit), Unit(vna::phase(v), UnitType::Degree)};
}

// Uses the same packing as the linear format, with the logarithmic magnitude in the real part and
// degrees in the imaginary part.
QList<std::complex<double>> PhaseLogAmplFormat::formattedData() const
{
    QList<std::complex<double>> result;
    result.reserve(m_output->data().size());
    for (const std::complex<double>& z : m_output->data())
        result.append(std::complex<double>(vna::logMag(z), vna::phase(z)));
    return result;
}

QList<std::complex<double>> PhaseLogAmplFormat::unformat(const QList<std::complex<double>>& values) const
{
    QList<std::complex<double>> result;
    result.reserve(values.size());
    for (const std::complex<double>& e : values) {
        // Twenty decibels are a factor of ten in magnitude: -20 dB gives the exponent -1 and the
        // magnitude 0.1.
        const double exponent = std::clamp(e.real() / 20.0, -1021.0, 1024.0);
        result.append(std::polar(std::pow(10.0, exponent), e.imag() * Pi / 180.0));
    }
    return result;
}

// Impedance and admittance

std::complex<double> ImmittanceMarkerFormat::referenceImpedance() const
{
    // Asked again at every conversion, so a change of the active impedance takes effect without
    // building a new format.
    return m_impedances->activeImpedance();
}

// Computes Z0 * (1 + gamma) / (1 - gamma). With Z0 = 50, gamma = 0.5 gives 50 * 1.5 / 0.5 = 150. A
// gamma near 1 has no finite result and returns zero, which callers must expect.
std::complex<double> ImmittanceMarkerFormat::impedance(std::complex<double> gamma) const
{
    const std::complex<double> one(1.0, 0.0);
    if (nearZero(one - gamma))
        return {};
    return referenceImpedance() * (one + gamma) / (one - gamma);
}

// Inverse of impedance(): 150 with a reference of 50 is normalised to 3, and (3 - 1) / (3 + 1)
// gives 0.5 again. The normalisation needs a non-zero reference impedance; a normalised value near
// -1 returns zero.
std::complex<double> ImmittanceMarkerFormat::reflectionOfImpedance(std::complex<double> impedance) const
{
    const std::complex<double> one(1.0, 0.0);
    const std::complex<double> z = impedance / referenceImpedance();
    if (nearZero(z + one))
        return {};
    return (z - one) / (z + one);
}

// Abscissa and frequency list are read with the same index, so they must have equal, non-zero
// lengths. A mismatch or an invalid position gives 0.0.
double ImmittanceMarkerFormat::frequencyAt(const Position& position) const
{
    const auto& abscissa = m_output->abscissa();
    if (!abscissa || abscissa->size() == 0 || m_frequencies->size() == 0 ||
        abscissa->size() != m_frequencies->size())
        return 0.0;
    if (!utils::isPositionValid(position.abscissaIndex, 0, abscissa->size()))
        return 0.0;
    if (const int* i = std::get_if<int>(&position.abscissaIndex))
        return m_frequencies->at(*i);
    // Between two points the weight comes from the abscissa values and is then applied to the
    // frequencies of the same two points.
    const auto [i, j] = std::get<std::pair<int, int>>(position.abscissaIndex);
    const double s = utils::scaleFactor(position.abscissaPosition, abscissa->at(i), abscissa->at(j));
    return utils::linearInterpolate(s, m_frequencies->at(i), m_frequencies->at(j));
}

QList<Unit> ImmittanceMarkerFormat::format(const Position& position) const
{
    if (isEmpty(position))
        return {};
    const std::complex<double> value = fromReflection(valueAt(position));
    // Angular frequency, needed to express the imaginary part as an equivalent inductance or
    // capacitance in the third entry.
    const double w = 2.0 * Pi * frequencyAt(position);
    return {Unit(value.real(), partUnit()), Unit(value.imag(), partUnit()), equivalent(value.imag(), w)};
}

// The third entry cannot be subtracted like the others, because one position may give a
// capacitance and the other an inductance. It is derived anew from the difference of the imaginary
// parts, at the frequency of the position and not of the reference.
QList<Unit> ImmittanceMarkerFormat::relativeFormat(const Position& position, const Position& reference) const
{
    if (isEmpty(position) || isEmpty(reference))
        return {};
    QList<Unit> a = format(position);
    const QList<Unit> b = format(reference);
    a[0] = a[0] - b[0];
    a[1] = a[1] - b[1];
    a[2] = equivalent(a[1].value(), 2.0 * Pi * frequencyAt(position));
    return a;
}

QList<std::complex<double>> ImmittanceMarkerFormat::formattedData() const
{
    QList<std::complex<double>> result;
    result.reserve(m_output->data().size());
    for (const std::complex<double>& gamma : m_output->data())
        result.append(fromReflection(gamma));
    return result;
}

QList<std::complex<double>> ImmittanceMarkerFormat::unformat(const QList<std::complex<double>>& values) const
{
    QList<std::complex<double>> result;
    result.reserve(values.size());
    for (const std::complex<double>& value : values)
        result.append(toReflection(value));
    return result;
}

std::complex<double> RjxMarkerFormat::fromReflection(std::complex<double> gamma) const
{
    return impedance(gamma);
}

std::complex<double> RjxMarkerFormat::toReflection(std::complex<double> value) const
{
    return reflectionOfImpedance(value);
}

// The sign of the reactance picks the element. At w = 1e9, -50 ohms gives 1 / (50 * 1e9) = 20 pF
// and +50 ohms gives 50 / 1e9 = 50 nH.
Unit RjxMarkerFormat::equivalent(double d, double w) const
{
    if (d < 0.0)
        return Unit(-1.0 / (d * w), UnitType::Farad);
    return Unit(d / w, UnitType::Henry);
}

std::complex<double> GjbMarkerFormat::fromReflection(std::complex<double> gamma) const
{
    const std::complex<double> z = impedance(gamma);
    // impedance() also returns zero for a gamma near 1, so this check keeps that case from
    // dividing by zero too.
    if (nearZero(z))
        return {};
    return 1.0 / z;
}

std::complex<double> GjbMarkerFormat::toReflection(std::complex<double> value) const
{
    if (nearZero(value))
        return {};
    return reflectionOfImpedance(1.0 / value);
}

Unit GjbMarkerFormat::equivalent(double d, double w) const
{
    if (d < 0.0)
        return Unit(-1.0 / (d * w), UnitType::Henry);
    return Unit(d / w, UnitType::Farad);
}

} // namespace dud::core
