// The one connected power sensor that a channel measurement reads.
#pragma once

#include <dud/core/externaldevices/connectedpowersensorproxymodel.h>
#include <dud/core/externaldevices/powersensorscollection.h>
#include <dud/objkit/activerowtracker.h>
#include <dud/utils/association.h>

#include <QObject>

namespace dud::core {

class PowerSensorSelector : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::ConnectedPowerSensorProxyModel* sensorCollection READ sensorCollection CONSTANT)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(bool hasSelectedSensor READ hasSelectedSensor NOTIFY selectedSensorChanged)

public:
    explicit PowerSensorSelector(utils::Association<PowerSensorsCollection> collection);
    ~PowerSensorSelector() override;

    // Activates the proxy row of the view (none when the view is not a connected sensor).
    void selectSensor(PowerSensorDeviceView* view);
    Q_INVOKABLE void selectSensorAt(int index);
    int selectedIndex() const;
    PowerSensorDeviceView* selectedSensor() const;
    bool hasSelectedSensor() const { return selectedSensor() != nullptr; }
    ConnectedPowerSensorProxyModel* sensorCollection() { return &m_proxy; }

signals:
    void selectedIndexChanged();
    void selectedSensorChanged();

private:
    utils::Association<PowerSensorsCollection> m_collection;
    ConnectedPowerSensorProxyModel m_proxy;
    objkit::ActiveItemTracker<ConnectedPowerSensorProxyModel> m_tracker;
};

} // namespace dud::core
