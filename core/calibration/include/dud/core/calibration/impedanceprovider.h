// The reference impedances of a channel's ports, as the traces and their read-outs see them.
#pragma once

#include <QObject>

#include <complex>

namespace dud::core {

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

} // namespace dud::core
