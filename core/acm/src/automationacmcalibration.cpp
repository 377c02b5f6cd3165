#include <dud/core/acm/automationacmcalibration.h>

namespace dud::core {

AutomationAcmCalibration::AutomationAcmCalibration(BasicAcmCalibration* calibration,
                                                   ChannelController* channelController, QObject* parent)
    : QObject(parent)
{
    Q_UNUSED(calibration)
    Q_UNUSED(channelController)
}

AutomationAcmCalibration::~AutomationAcmCalibration() = default;

} // namespace dud::core
