#include <dud/core/power/automationpowercalibration.h>

namespace dud::core {

AutomationPowerCalibration::AutomationPowerCalibration(TriggerControl* triggerControl,
                                                       ChannelController* channelController,
                                                       PowerCalibrationKeeper* keeper,
                                                       DeviceSelector* deviceSelector, QObject* parent)
    : QObject(parent)
{
    Q_UNUSED(triggerControl)
    Q_UNUSED(channelController)
    Q_UNUSED(keeper)
    Q_UNUSED(deviceSelector)
}

AutomationPowerCalibration::~AutomationPowerCalibration() = default;

} // namespace dud::core
