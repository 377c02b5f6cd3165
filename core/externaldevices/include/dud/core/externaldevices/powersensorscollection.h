// The list model of every power sensor that the external devices controller holds, one view per
// sensor in the order the sensors arrived.
#pragma once

#include <dud/core/externaldevices/powersensordeviceview.h>
#include <dud/objkit/collections.h>
#include <dud/utils/association.h>

#include <functional>
#include <memory>

namespace dud::core {

class PowerSensorsCollection : public objkit::ValueCollection<std::unique_ptr<PowerSensorDeviceView>,
                                                              objkit::details::get_ptr<PowerSensorDeviceView>>
{
    Q_OBJECT

public:
    enum Roles
    {
        ModelNameRole = 256,
        FamilyRole = 257,
        SerialNumberRole = 258,
        SensorRole = 259,
        ConnectionStateRole = 260,
    };

    // Without a controller the collection stays empty.
    explicit PowerSensorsCollection(utils::Association<ExternalDevicesController> controller);
    ~PowerSensorsCollection() override;

    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    void onItemAdded(int row, PowerSensorDeviceView* view) override;
    void onItemAboutToBeRemoved(int row, PowerSensorDeviceView* view) override;

private:
    void addSensor(ExternalDevicesController::PowerSensorDeviceAssociation sensor);
    void removeSensor(ExternalDevicesController::PowerSensorDeviceAssociation sensor);
    void notifyChanged(PowerSensorDeviceView* view, QList<int> roles);

    utils::Association<ExternalDevicesController> m_controller;
};

// The power sensor a calibration of an analyzer port (from 0) uses: the chosen one while it is
// connected; else the first connected sensor of the collection that terminates the port, then one whose
// port is not known (a real sensor, which may be on it), then one on another port. Without a port (the
// zeroing), a connected sensor on some port before one on none. Null when none is connected. The remote
// and the window calibrations choose by this one rule.
PowerSensorDeviceView* calibrationPowerSensor(const PowerSensorsCollection* sensors, PowerSensorDeviceView* chosen,
                                              int port);

// Calls `changed` (in the receiver's context) whenever what `calibrationPowerSensor` finds may change: a
// sensor arrives, leaves or changes its connection. Nothing without a collection.
void onCalibrationSensorsChanged(PowerSensorsCollection* sensors, QObject* receiver, std::function<void()> changed);

} // namespace dud::core
