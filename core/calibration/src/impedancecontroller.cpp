/*
 * Keeps one complex impedance per port and tells listeners when values change. Values pass through
 * validate() before they are stored, whether they come from a setter, another controller or the
 * settings. Replacing the whole list is bracketed by aboutToBeReset and reset, while a single
 * change emits impedanceChanged.
 */
#include <dud/core/calibration/impedancecontroller.h>

#include <QLoggingCategory>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace dud::core {

namespace {
// The tolerance is relative to the smaller magnitude: 50 and 50 + 1e-11 are equal (10 <= 50), 50
// and 50 + 1e-10 are not (100 > 50). Zero equals only zero.
bool fuzzyEqual(double a, double b)
{
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}
} // namespace

bool IImpedanceController::fuzzyCompare(std::complex<double> a, std::complex<double> b)
{
    return fuzzyEqual(a.real(), b.real()) && fuzzyEqual(a.imag(), b.imag());
}

double ImpedanceController::validateReal(double value)
{
    // The negated comparison also catches NaN, for which every ordered comparison is false. NaN
    // gives the lower limit, 5000 gives 1000, and -5 falls through to 0.001.
    if (!(value <= 1000.0))
        return std::isnan(value) ? 0.001 : 1000.0;
    return value < 0.001 ? 0.001 : value;
}

double ImpedanceController::validateImag(double value)
{
    if (!(value <= 1000.0))
        return std::isnan(value) ? 0.0 : 1000.0;
    return value < 0.0 ? 0.0 : value;
}

std::complex<double> ImpedanceController::validate(std::complex<double> value)
{
    return {validateReal(value.real()), validateImag(value.imag())};
}

std::complex<double> ImpedanceController::impedance(int port) const
{
    if (port < 0 || port >= portsCount())
        return {};
    return m_impedances[static_cast<std::size_t>(port)];
}

void ImpedanceController::setImpedance(int port, std::complex<double> value)
{
    if (port < 0 || port >= portsCount())
        return;
    const auto v = validate(value);
    auto& stored = m_impedances[static_cast<std::size_t>(port)];
    // The clamped value is compared, so asking for 2000 when 1000 is stored emits nothing.
    if (fuzzyCompare(v, stored))
        return;
    stored = v;
    emit impedanceChanged(port, port);
}

void ImpedanceController::resetImpedances(int count, std::complex<double> value)
{
    emit aboutToBeReset();
    // A negative count is treated as zero and leaves an empty list.
    m_impedances.assign(static_cast<std::size_t>(std::max(count, 0)), validate(value));
    emit reset();
}

void ImpedanceController::copyImpedances(const IImpedanceController* other)
{
    if (!other)
        return;
    emit aboutToBeReset();
    m_impedances.clear();
    for (int i = 0; i < other->portsCount(); ++i)
        m_impedances.push_back(validate(other->impedance(i)));
    emit reset();
}

// recall() reads the same array and key names, so a change here must be made there too.
void ImpedanceController::save(QSettings& settings)
{
    settings.beginWriteArray(QStringLiteral("impedances"), portsCount());
    for (int i = 0; i < portsCount(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("impedance"), m_impedances[static_cast<std::size_t>(i)].real());
        settings.setValue(QStringLiteral("impedance_image"),
                          m_impedances[static_cast<std::size_t>(i)].imag());
    }
    settings.endArray();
}

void ImpedanceController::recall(QSettings& settings)
{
    emit aboutToBeReset();
    const int n = settings.beginReadArray(QStringLiteral("impedances"));
    // Stored values are taken only if their count equals the current port count; otherwise the
    // present ones stay. Both reset signals are sent either way, so listeners always get a matched
    // pair.
    if (n == portsCount()) {
        std::vector<std::complex<double>> values;
        values.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            settings.setArrayIndex(i);
            // A missing key falls back to the lower limits, 0.001 and 0.
            const double r = settings.value(QStringLiteral("impedance"), 0.001).toDouble();
            const double x = settings.value(QStringLiteral("impedance_image"), 0.0).toDouble();
            values.push_back(validate({r, x}));
        }
        m_impedances = std::move(values);
    } else {
        qWarning().nospace()
            << "SystemImpedanceController::recall: invalid count of impedances, current state "
               "might belong to another device. Expected: "
            << portsCount() << " Actual: " << n;
    }
    settings.endArray();
    emit reset();
}

} // namespace dud::core

#include <dud/core/calibration/moc_impedancecontroller.cpp>
