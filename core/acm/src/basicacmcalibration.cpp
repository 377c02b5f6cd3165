#include <dud/core/acm/basicacmcalibration.h>

#include <dud/devices/vnabase.h>

namespace dud::core {

BasicAcmCalibration::BasicAcmCalibration(AcmCollection* acms, TriggerControl* triggerControl,
                                         ChannelController* channelController,
                                         ConnectorCollection* connectors,
                                         SystemImpedanceController* impedance, QObject* parent)
    : QObject(parent)
{
    Q_UNUSED(acms)
    Q_UNUSED(triggerControl)
    Q_UNUSED(channelController)
    Q_UNUSED(connectors)
    Q_UNUSED(impedance)
}

BasicAcmCalibration::~BasicAcmCalibration() = default;

void BasicAcmCalibration::setVnaDeviceView(devices::VnaBase* vna)
{
    m_vna = vna;
}

devices::VnaBase* BasicAcmCalibration::vnaDeviceView() const
{
    return static_cast<devices::VnaBase*>(m_vna.data());
}

} // namespace dud::core
