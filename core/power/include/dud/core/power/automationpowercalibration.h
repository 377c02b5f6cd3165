// The remote-control front of the source-power calibration.
#pragma once

#include <QObject>

namespace dud::core {

class TriggerControl;
class ChannelController;
class DeviceSelector;
class PowerCalibrationKeeper;

class AutomationPowerCalibration : public QObject
{
    Q_OBJECT

public:
    AutomationPowerCalibration(TriggerControl* triggerControl, ChannelController* channelController,
                               PowerCalibrationKeeper* keeper, DeviceSelector* deviceSelector,
                               QObject* parent);
    ~AutomationPowerCalibration() override;
};

} // namespace dud::core
