// The calibration keeper of the mechanical calibrations and the group that saves the
// calibration configurations with a state.
#pragma once

#include <QObject>

namespace dud::core {

class TriggerControl;
class ChannelController;
class CalibrationKitCollection;
class ConnectorCollection;
class SystemImpedanceController;
class DeviceSelector;
class BasicAcmCalibrationConfig;
class BasicPowerCalibrationConfig;
class ReceiverPowerCalibrationConfig;

class BasicCalibrationKeeper : public QObject
{
    Q_OBJECT

public:
    // Objects with a `parent` are deleted by it, so they must not be deleted again by a smart
    // pointer that outlives the parent.
    BasicCalibrationKeeper(TriggerControl* triggerControl, ChannelController* channelController,
                           CalibrationKitCollection* kits, ConnectorCollection* connectors,
                           SystemImpedanceController* impedance, DeviceSelector* deviceSelector,
                           QObject* parent = nullptr);
    ~BasicCalibrationKeeper() override;

    void setPhysicalPortCount(int count);
    int physicalPortCount() const { return m_physicalPortCount; }

private:
    // Stays 0 until a count has been set, so callers of physicalPortCount() have to cope with 0,
    // for example before dividing by it or sizing a table.
    int m_physicalPortCount = 0;
};

class CalibrationStateGroup : public QObject
{
    Q_OBJECT

public:
    CalibrationStateGroup(BasicCalibrationKeeper* keeper, BasicAcmCalibrationConfig* acmConfig,
                          BasicPowerCalibrationConfig* powerConfig,
                          ReceiverPowerCalibrationConfig* receiverConfig, QObject* parent = nullptr);
    // The QObject destructor is virtual, so deletion through a QObject pointer, which is how a
    // parent deletes its children, reaches this one.
    ~CalibrationStateGroup() override;
};

} // namespace dud::core
