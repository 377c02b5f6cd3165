// The analyzer object of the device layer.
#pragma once

#include <dud/devices/connectorfunctions.h>
#include <dud/devices/deviceconstraints.h>
#include <dud/devices/factorycorrection.h>
#include <dud/devices/measureplan.h>

#include <QFuture>
#include <QObject>
#include <QString>

#include <vector>

namespace sdk {
class IConnectors;
}

namespace dud::devices {

class IScanner;
class ITriggerControl;
namespace sim {
class SimBench;
}

enum class InterfaceType
{
    Demo = 0,
    Usb = 1
};

class VnaBase : public QObject, public IControlSource
{
    Q_OBJECT
    Q_PROPERTY(QString modelName READ modelName CONSTANT)
    Q_PROPERTY(QString serialNumber READ serialNumber NOTIFY serialNumberChanged)
    Q_PROPERTY(double temperature READ currentTemperature NOTIFY temperatureChanged)
    Q_PROPERTY(bool rfOut READ rfOut WRITE setRfOut NOTIFY rfOutChanged)
    Q_PROPERTY(ConnectionState connectionState READ connectionState NOTIFY connectionStateChanged)
    Q_PROPERTY(int hardwareRevision READ hardwareRevision CONSTANT)
    Q_PROPERTY(int interfaceType READ interfaceTypeValue CONSTANT)
public:
    enum ConnectionState
    {
        Unavailable = 0,
        Available = 1,
        Connecting = 2,
        Connected = 3,
        Disconnecting = 4,
        Occupied = 5
    };
    Q_ENUM(ConnectionState)

    using QObject::QObject;
    ~VnaBase() override;

    virtual QString modelName() const = 0;
    virtual QString serialNumber() const = 0;
    virtual InterfaceType interfaceType() const = 0;
    int interfaceTypeValue() const { return static_cast<int>(interfaceType()); }
    virtual int hardwareRevision() const = 0;

    virtual ConnectionState connectionState() const = 0;
    Q_INVOKABLE virtual void connectDevice() = 0;
    Q_INVOKABLE virtual void disconnectDevice() = 0;

    virtual DeviceConstraints constraints() const = 0;
    virtual IScanner* scanner() = 0;
    virtual IMeasurePlanFactory* measurePlanFactory() = 0;

    // Degrees Celsius; sensors other than 0 give NaN.
    virtual double temperature(int sensor = 0) const = 0;
    double currentTemperature() const { return temperature(0); }

    virtual bool rfOut() const = 0;
    virtual QFuture<void> requestSetRfOut(bool on) = 0;
    void setRfOut(bool on) { requestSetRfOut(on); }

    virtual std::vector<FactoryCorrection> supportedFactoryCorrections() const = 0;
    virtual std::vector<FactoryCorrection> loadedFactoryCorrections() const = 0;

    // The rear-panel connector set; null when there is none.
    virtual sdk::IConnectors* connectors() const = 0;
    // The simulation bench the analyzer measures (a demo analyzer, or one on the bench's simulated USB
    // bus); null for an analyzer on a real bus.
    virtual sim::SimBench* simulationBench() const { return nullptr; }
    ConnectorFunctionRegistry& connectorFunctionRegistry() { return m_registry; }
    ITriggerControl* triggerControl() const;

signals:
    void connectionStateChanged();
    void serialNumberChanged();
    void temperatureChanged();
    void rfOutChanged();
    void constraintsUpdated();
    void controlsAvailable();
    void controlsAboutToBeUnavailable();
    void factoryCorrectionsChanged();
    // The instrument failed (a connect that failed or took too long, a lost connection, data that
    // could not be read): `message` says what, for the user.
    void deviceErrorOccurred(const QString& message);

private:
    ConnectorFunctionRegistry m_registry;
};

// A QObject, so that whoever keeps it (the trigger system, its tasks) through an association sees
// when it is gone.
class IDevicePool : public QObject
{
public:
    using QObject::QObject;
    virtual VnaBase* vna() const = 0;
};

class DevicePool : public IDevicePool
{
public:
    using IDevicePool::IDevicePool;
    VnaBase* vna() const override { return m_vna; }
    void setVna(VnaBase* vna) { m_vna = vna; }

private:
    VnaBase* m_vna = nullptr;
};

} // namespace dud::devices
