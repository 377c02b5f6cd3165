// The quick source-power calibration.
#pragma once

#include <QObject>

namespace dud::core {

class TriggerControl;
class ChannelController;
class PowerCalibrationKeeper;

class BasicPowerCalibration : public QObject
{
    Q_OBJECT

public:
    BasicPowerCalibration(PowerCalibrationKeeper* keeper, TriggerControl* triggerControl,
                          ChannelController* channelController, QObject* parent);
    ~BasicPowerCalibration() override;
};

} // namespace dud::core
