// Per-port complex reference impedances: the abstract holder with change signals and
// persistence, its plain implementation with clamping of every value that enters it.
#pragma once

#include <QObject>

#include <complex>
#include <vector>

class QSettings;

namespace dud::core {

class IImpedanceController : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void copyImpedances(const IImpedanceController* other) = 0;
    virtual int portsCount() const = 0;
    virtual void resetImpedances(int count, std::complex<double> value) = 0;
    virtual std::complex<double> impedance(int port) const = 0;
    virtual void setImpedance(int port, std::complex<double> value) = 0;
    virtual void save(QSettings& settings) = 0;
    virtual void recall(QSettings& settings) = 0;

    // Real and imaginary parts each equal under the relative 1e-12 compare.
    static bool fuzzyCompare(std::complex<double> a, std::complex<double> b);

signals:
    void aboutToBeReset();
    void impedanceChanged(int firstIndex, int lastIndex);
    void reset();
};

class ImpedanceController : public IImpedanceController
{
    Q_OBJECT

public:
    using IImpedanceController::IImpedanceController;

    void copyImpedances(const IImpedanceController* other) override;
    int portsCount() const override { return static_cast<int>(m_impedances.size()); }
    void resetImpedances(int count, std::complex<double> value) override;
    std::complex<double> impedance(int port) const override;
    void setImpedance(int port, std::complex<double> value) override;
    void save(QSettings& settings) override;
    void recall(QSettings& settings) override;

    // Real part into [0.001, 1000], reactance into [0, 1000] ohms.
    static std::complex<double> validate(std::complex<double> value);

private:
    static double validateReal(double value);
    static double validateImag(double value);

    std::vector<std::complex<double>> m_impedances;
};

} // namespace dud::core
