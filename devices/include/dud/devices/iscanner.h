// The analyzer's scanner: runs sweeps and reports receiver data chunk by chunk.
#pragma once

#include <dud/devices/deviceresponse.h>

#include <QFuture>
#include <QObject>

namespace dud::devices {

class IMeasurePlan;

class IScanner : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isScanning() const = 0;
    virtual void setMeasurePlan(IMeasurePlan* plan) = 0;
    virtual void start() = 0;
    // Finishes once the scan has stopped; `canceled()` is emitted once.
    virtual QFuture<void> cancel() = 0;

public slots:
    virtual void proceedToNextPoint() = 0;

signals:
    void dataReady(int activePort, int begin, const dud::devices::DeviceResponse& response);
    void finished();
    void canceled();
    // A sweep the analyzer cannot run (a stimulus beyond its model) is refused at its start: this names
    // what does not fit, and canceled() follows at once, as for any sweep that did not run.
    void refused(const QString& reason);
};

} // namespace dud::devices
