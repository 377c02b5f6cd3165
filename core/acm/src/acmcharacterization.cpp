#include <dud/core/acm/acmcharacterization.h>

#include <dud/core/collections/readsetting.h>
#include <dud/devices/vnabase.h>

#include <QSettings>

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

void AcmCharacterization::save(QSettings& settings) const
{
    AcmCharacterizationRecords::save(settings, m_savedRecords);
    settings.setValue(QStringLiteral("selected_acm"), m_selectedAcmSerial);
}

void AcmCharacterization::recall(QSettings& settings)
{
    m_savedRecords = AcmCharacterizationRecords::recall(settings);
    m_selectedAcmSerial = readSettingOr(settings, QStringLiteral("selected_acm"), m_selectedAcmSerial);
}

} // namespace dud::core
