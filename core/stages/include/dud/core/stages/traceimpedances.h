// The reference impedances of a trace's test and active port.
#pragma once

#include <QObject>

#include <complex>

namespace dud::core {

class TraceImpedances : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    std::complex<double> testImpedance() const { return m_test; }
    std::complex<double> activeImpedance() const { return m_active; }
    void setTestImpedance(std::complex<double> impedance);
    void setActiveImpedance(std::complex<double> impedance);

signals:
    void testImpedanceChanged();
    void activeImpedanceChanged();

private:
    std::complex<double> m_test{50.0, 0.0};
    std::complex<double> m_active{50.0, 0.0};
};

// Real and imaginary parts each equal by the relative test |a - b| * 1e12 <= min(|a|, |b|).
bool impedancesEqual(std::complex<double> a, std::complex<double> b);

} // namespace dud::core
