// The reference impedances of a channel's ports, as the traces and their read-outs see them: a
// read-only view that can be re-pointed from one impedance controller to another while keeping
// its subscribers' connections.
#pragma once

#include <QObject>
#include <QPointer>

#include <complex>

namespace dud::core {

class IImpedanceController;

class IImpedanceProvider : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual int portsCount() const = 0;
    virtual std::complex<double> impedance(int port) const = 0;

signals:
    void aboutToBeReset();
    void reset();
    void impedanceChanged(int firstIndex, int lastIndex);
};

class ImpedanceProvider : public IImpedanceProvider
{
    Q_OBJECT

public:
    using IImpedanceProvider::IImpedanceProvider;

    int portsCount() const override;
    std::complex<double> impedance(int port) const override;
    // Emits aboutToBeReset and reset, also when the controller is unchanged.
    void setImpedanceController(const IImpedanceController* controller);
    const IImpedanceController* impedanceController() const;

private:
    QPointer<const IImpedanceController> m_controller;
};

} // namespace dud::core
