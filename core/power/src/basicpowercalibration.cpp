#include <dud/core/power/basicpowercalibration.h>

namespace dud::core {

BasicPowerCalibration::BasicPowerCalibration(PowerCalibrationKeeper* keeper, TriggerControl* triggerControl,
                                             ChannelController* channelController, QObject* parent)
    : QObject(parent)
{
    Q_UNUSED(keeper)
    Q_UNUSED(triggerControl)
    Q_UNUSED(channelController)
}

BasicPowerCalibration::~BasicPowerCalibration() = default;

} // namespace dud::core
