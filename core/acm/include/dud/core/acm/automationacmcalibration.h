// The remote-control front of the calibration with a module.
#pragma once

#include <QObject>

namespace dud::core {

class BasicAcmCalibration;
class ChannelController;

class AutomationAcmCalibration : public QObject
{
    Q_OBJECT

public:
    AutomationAcmCalibration(BasicAcmCalibration* calibration, ChannelController* channelController,
                             QObject* parent);
    ~AutomationAcmCalibration() override;
};

} // namespace dud::core
