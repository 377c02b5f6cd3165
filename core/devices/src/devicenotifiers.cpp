#include <dud/core/devices/devicenotifiers.h>

#include <dud/core/notifications/notificationcenter.h>
#include <dud/devices/vnabase.h>

namespace dud::core {

FactoryCorrectionNotifier::FactoryCorrectionNotifier(notifications::NotificationCenter* center,
                                                     QObject* parent)
    : QObject(parent), m_center(center)
{
    m_center->channels()->registerChannel(
        {QStringLiteral("factory-corrections"),
         tr("Factory corrections"),
         {{QStringLiteral("invalid"), tr("Corrections not loaded"), false}}});
}

FactoryCorrectionNotifier::~FactoryCorrectionNotifier() = default;

void FactoryCorrectionNotifier::setVna(devices::VnaBase* vna)
{
    m_vna = vna;
}

void FactoryCorrectionNotifier::resetVna()
{
    m_vna = nullptr;
}

devices::VnaBase* FactoryCorrectionNotifier::vna() const
{
    return static_cast<devices::VnaBase*>(m_vna.data());
}

VnaConnectionNotifier::VnaConnectionNotifier(notifications::NotificationCenter* center,
                                             DeviceSelector* selector, devices::DeviceManager* deviceManager,
                                             QObject* parent)
    : QObject(parent)
{
    center->channels()->registerChannel(
        {QStringLiteral("vna-devices"),
         tr("VNA devices"),
         {{QStringLiteral("device-found"), tr("New device found"), true},
          {QStringLiteral("selected-available"), tr("Selected device available"), true}}});
    Q_UNUSED(selector)
    Q_UNUSED(deviceManager)
}

VnaConnectionNotifier::~VnaConnectionNotifier() = default;

ExternalDeviceNotifier::ExternalDeviceNotifier(notifications::NotificationCenter* center,
                                               ExternalDeviceList* list,
                                               ExternalDevicesController* controller, QObject* parent)
    : QObject(parent)
{
    center->channels()->registerChannel({QStringLiteral("external-devices"),
                                         tr("External devices"),
                                         {{QStringLiteral("detected"), tr("Device detected"), true},
                                          {QStringLiteral("connected"), tr("Device connected"), true}}});
    Q_UNUSED(list)
    Q_UNUSED(controller)
}

ExternalDeviceNotifier::~ExternalDeviceNotifier() = default;

} // namespace dud::core
