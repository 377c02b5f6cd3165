#include <dud/core/acm/acmcharacterization.h>

#include <dud/devices/vnabase.h>

namespace dud::core {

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
    m_vna = vna;
}

devices::VnaBase* AcmCharacterization::vnaDeviceView() const
{
    return static_cast<devices::VnaBase*>(m_vna.data());
}

} // namespace dud::core
