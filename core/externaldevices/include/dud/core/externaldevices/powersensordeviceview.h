// The core's observable view of one power sensor of the device layer: identity, family and
// connection state kept current from the sensor's wrapper, connecting and disconnecting.
#pragma once

#include <dud/core/externaldevices/externaldevices.h>
#include <dud/core/powercorrection/powersensorreader.h>

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace dud::core {

class PowerSensorDeviceView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString modelName READ modelName NOTIFY modelNameChanged)
    Q_PROPERTY(QString serialNumber READ serialNumber NOTIFY serialNumberChanged)
    Q_PROPERTY(QString manufacturer READ manufacturer NOTIFY manufacturerChanged)
    Q_PROPERTY(ConnectionState connectionState READ connectionState NOTIFY connectionStateChanged)
    Q_PROPERTY(Family family READ family NOTIFY familyChanged)

public:
    enum class ConnectionState
    {
        NotAvailable = 0,
        ReadyForConnect = 1,
        Connected = 2
    };
    Q_ENUM(ConnectionState)
    enum class Family
    {
        RS_NRPxx = 0,
        Keysight_U848x = 1,
        Keysight_U20xx = 2
    };
    Q_ENUM(Family)

    using PowerSensorDeviceAssociation = ExternalDevicesController::PowerSensorDeviceAssociation;

    // A reading the sensor can no longer take because the sensor went away (asked of it, or still
    // waiting for its turn, when it was removed) is told through `controller` as a device error.
    explicit PowerSensorDeviceView(PowerSensorDeviceAssociation sensor,
                                   utils::Association<ExternalDevicesController> controller = {});
    ~PowerSensorDeviceView() override;

    QString modelName() const { return m_state->modelName; }
    QString serialNumber() const { return m_state->serialNumber; }
    QString manufacturer() const { return m_state->manufacturer; }
    ConnectionState connectionState() const { return m_state->connectionState; }
    Family family() const { return m_state->family; }

    // The analyzer port (from 0) the sensor is known to terminate; -1 when none or unknown.
    int terminatedPort() const;
    // The power (W) the sensor may read with nothing at its input while not zeroed (0: nothing
    // tells), and whether it has been zeroed since it was connected.
    double zeroOffsetWatts() const;
    bool isZeroed() const;

    Q_INVOKABLE void connectToDevice();
    Q_INVOKABLE void disconnectFromDevice();

    const PowerSensorDeviceAssociation& sensor() const { return m_sensor; }
    // The handle through which a measurement reads the sensor from its own thread; it stays
    // valid after the view is gone and then answers every reading with an error.
    std::shared_ptr<PowerSensorReader> reader() const;

    // The device layer's numbers as the view's enumerations (0, 1, 2; anything else gives 0).
    static ConnectionState toConnectionState(int state);
    static Family toFamily(int kind);

    // How a view's reader tells of a reading the sensor could not take (model, serial, message).
    using SensorReaderReport = std::function<void(const QString&, const QString&, const QString&)>;

signals:
    void modelNameChanged(const QString& modelName);
    void serialNumberChanged(const QString& serialNumber);
    void manufacturerChanged(const QString& manufacturer);
    void connectionStateChanged(dud::core::PowerSensorDeviceView::ConnectionState state);
    void familyChanged(dud::core::PowerSensorDeviceView::Family family);

private:
    class SensorObserver;
    class SensorReader;
    struct StateRecord
    {
        QString modelName;
        QString serialNumber;
        QString manufacturer;
        ConnectionState connectionState = ConnectionState::NotAvailable;
        Family family = Family::RS_NRPxx;
    };

    // Asks the sensor for its state and identity; only the latest question's answers are applied.
    void refresh();
    // A change the sensor's watcher told: applied, and the state answers asked before it dropped.
    void applyToldState(ConnectionState state);
    void setConnectionState(ConnectionState state);
    void setFamily(Family family);
    void setModelName(const QString& name);
    void setSerialNumber(const QString& serial);
    void setManufacturer(const QString& manufacturer);

    PowerSensorDeviceAssociation m_sensor;
    std::unique_ptr<devices::IPowerSensor::IWatcher> m_watcher;
    std::unique_ptr<SensorObserver> m_observer;
    std::unique_ptr<StateRecord> m_state;
    std::shared_ptr<SensorReader> m_reader;
    // The number of the latest question of the state (or of the latest change told, which outdates
    // the questions before it) and of the identity.
    quint64 m_stateAsked = 0;
    quint64 m_infoAsked = 0;
};

} // namespace dud::core
