/*
 * Builds and destroys two plain QObjects, a calibration keeper and a state group. Both
 * constructors hand nothing but the parent to QObject and read none of their other arguments, and
 * the one value taken in later is the physical port count.
 */
#include <dud/core/calibration/calibrationkeepers.h>

namespace dud::core {

BasicCalibrationKeeper::BasicCalibrationKeeper(TriggerControl* triggerControl,
                                               ChannelController* channelController,
                                               CalibrationKitCollection* kits,
                                               ConnectorCollection* connectors,
                                               SystemImpedanceController* impedance,
                                               DeviceSelector* deviceSelector, QObject* parent)
    : QObject(parent)
{
    // Q_UNUSED just silences the unused-parameter warning; the pointers are not dereferenced here,
    // so a null one passes through unnoticed.
    Q_UNUSED(triggerControl)
    Q_UNUSED(channelController)
    Q_UNUSED(kits)
    Q_UNUSED(connectors)
    Q_UNUSED(impedance)
    Q_UNUSED(deviceSelector)
}

BasicCalibrationKeeper::~BasicCalibrationKeeper() = default;

void BasicCalibrationKeeper::setPhysicalPortCount(int count)
{
    // Taken as given: the value is neither range-checked nor announced by a signal here.
    m_physicalPortCount = count;
}

CalibrationStateGroup::CalibrationStateGroup(BasicCalibrationKeeper* keeper,
                                             BasicAcmCalibrationConfig* acmConfig,
                                             BasicPowerCalibrationConfig* powerConfig,
                                             ReceiverPowerCalibrationConfig* receiverConfig, QObject* parent)
    : QObject(parent)
{
    Q_UNUSED(keeper)
    Q_UNUSED(acmConfig)
    Q_UNUSED(powerConfig)
    Q_UNUSED(receiverConfig)
}

CalibrationStateGroup::~CalibrationStateGroup() = default;

} // namespace dud::core
