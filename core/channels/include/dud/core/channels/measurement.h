// The abstract measurement of a channel: starts and interrupts sweeps and publishes its data to
// subscribers; announces its running state without flicker between continuous sweeps.
#pragma once

#include <dud/core/channels/measurementdatastorage.h>
#include <dud/devices/deviceconstraints.h>
#include <dud/not_null.h>

#include <QBasicTimer>
#include <QObject>

class QSettings;
class QDir;

namespace dud::devices {
class VnaBase;
class IDevicePool;
} // namespace dud::devices
namespace dud::objkit {
class UndoManager;
}

namespace dud::core {

class StimulusKeeper;
class SupportedMeasureParameters;

class Measurement : public QObject, public MeasurementDataStorage
{
    Q_OBJECT
    Q_PROPERTY(int portsCount READ portsCount CONSTANT)
    // The running state as last announced: a binding that reads it between two continuous sweeps
    // (while a stop is not yet reported) is told again when the state it read changes.
    Q_PROPERTY(bool running READ announcedRunning NOTIFY runningChanged FINAL)

public:
    Measurement(const devices::DeviceConstraints& constraints, objkit::UndoManager* undoManager,
                QObject* parent = nullptr);
    ~Measurement() override;

    virtual void start(dud::not_null<devices::VnaBase*> vna, devices::IDevicePool* pool) = 0;
    virtual void interrupt() = 0;
    virtual StimulusKeeper* stimulusKeeper() = 0;
    virtual const StimulusKeeper* stimulusKeeper() const = 0;
    virtual bool running() const = 0;
    virtual const SupportedMeasureParameters& supportedMeasureParams() const = 0;
    // Whether the next sweep measures the parameter, as the channel is set up now; a parameter it does not
    // measure holds no values however often the channel sweeps.
    virtual bool sweepMeasures(const MeasureParameter&) const { return true; }
    virtual void save(QSettings& settings, QDir& dir) = 0;
    virtual void recall(QSettings& settings, QDir& dir) = 0;
    // A new abscissa for the data (from the stimulus of the channel).
    virtual QFuture<void> requestUpdateAbscissa(const std::shared_ptr<vna::IAbscissa>& abscissa) = 0;

    int portsCount() const { return m_constraints.portsCount(); }
    bool announcedRunning() const { return m_announcedRunning; }
    objkit::UndoManager* undoManager() const { return m_undoManager; }

signals:
    void finished();
    void interrupted();
    void runningChanged();

protected:
    const devices::DeviceConstraints& constraints() const { return m_constraints; }
    void notifyRunningChanged(bool running);
    void timerEvent(QTimerEvent* event) override;

private:
    objkit::UndoManager* m_undoManager;
    devices::DeviceConstraints m_constraints;
    QBasicTimer m_runningTimer;
    bool m_announcedRunning = false;
};

// A small observable set of port pairs.
class TestMeasurePortsTable : public QObject
{
    Q_OBJECT

public:
    explicit TestMeasurePortsTable(QObject* parent = nullptr) : QObject(parent) {}
    const QSet<vna::ScanPorts>& ports() const { return m_ports; }
    void setPorts(const QSet<vna::ScanPorts>& ports)
    {
        if (ports == m_ports)
            return;
        m_ports = ports;
        emit changed();
    }

signals:
    void changed();

private:
    QSet<vna::ScanPorts> m_ports;
};

} // namespace dud::core
