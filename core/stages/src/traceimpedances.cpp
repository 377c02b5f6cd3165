/*
 * Keeps a test and an active impedance and signals a change only when the new value differs by
 * more than rounding.
 */
#include <dud/core/stages/traceimpedances.h>

#include <algorithm>
#include <cmath>

namespace dud::core {

namespace {
bool relativeEqual(double a, double b)
{
    // Scaling the difference avoids dividing by zero. Around 50, a gap of 1e-11 counts as equal
    // (10 <= 50) and 1e-10 does not; zero equals only zero.
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}
} // namespace

bool impedancesEqual(std::complex<double> a, std::complex<double> b)
{
    return relativeEqual(a.real(), b.real()) && relativeEqual(a.imag(), b.imag());
}

void TraceImpedances::setTestImpedance(std::complex<double> impedance)
{
    if (impedancesEqual(impedance, m_test))
        return;
    m_test = impedance;
    emit testImpedanceChanged();
}

void TraceImpedances::setActiveImpedance(std::complex<double> impedance)
{
    if (impedancesEqual(impedance, m_active))
        return;
    m_active = impedance;
    emit activeImpedanceChanged();
}

} // namespace dud::core

#include <dud/core/stages/moc_traceimpedances.cpp>
