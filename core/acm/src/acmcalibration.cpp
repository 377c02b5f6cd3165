/*
 * Constructs three ACM calibration objects and lets two of them, BasicAcmCalibration and
 * AcmCharacterization, hold a VNA device pointer that vnaDeviceView hands back. The pointer is set
 * after construction, so a caller has to expect null until setVnaDeviceView has been given a
 * device.
 */
#include <dud/core/acm/acmcalibration.h>

#include <dud/devices/vnabase.h>

namespace dud::core {

BasicAcmCalibration::BasicAcmCalibration(AcmCollection* acms, TriggerControl* triggerControl,
                                         ChannelController* channelController, ConnectorCollection* connectors,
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
    // The static_cast makes no run-time check. It relies on m_vna holding what the setter stored,
    // a VnaBase pointer or null, and null stays null through the cast.
    return static_cast<devices::VnaBase*>(m_vna.data());
}

AutomationAcmCalibration::AutomationAcmCalibration(BasicAcmCalibration* calibration,
                                                   ChannelController* channelController, QObject* parent)
    : QObject(parent)
{
    Q_UNUSED(calibration)
    Q_UNUSED(channelController)
}

AutomationAcmCalibration::~AutomationAcmCalibration() = default;

AcmCharacterization::AcmCharacterization(AcmCollection* acms, TriggerControl* triggerControl,
                                         ChannelController* channelController, QObject* parent)
    : QObject(parent)
{
    Q_UNUSED(acms)
    Q_UNUSED(triggerControl)
    Q_UNUSED(channelController)
}

AcmCharacterization::~AcmCharacterization() = default;

void AcmCharacterization::setVnaDeviceView(devices::VnaBase* vna)
{
    // Replaces the previous view; passing null clears it.
    m_vna = vna;
}

devices::VnaBase* AcmCharacterization::vnaDeviceView() const
{
    return static_cast<devices::VnaBase*>(m_vna.data());
}

} // namespace dud::core
