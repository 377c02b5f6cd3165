#include <dud/core/devices/deviceselector.h>

#include <dud/devices/devicemanager.h>
#include <dud/utils/futures.h>

namespace dud::core {

DeviceSelector::DeviceSelector(ChannelController* channelController, TriggerControl* triggerControl,
                               devices::DeviceManager* deviceManager, SystemImpedanceController* impedanceController,
                               QObject* parent)
    : QObject(parent)
    , m_deviceManager(deviceManager)
{
    Q_UNUSED(channelController)
    Q_UNUSED(triggerControl)
    Q_UNUSED(impedanceController)
}

DeviceSelector::~DeviceSelector() = default;

void DeviceSelector::initialize()
{
    m_initialized = true;
}

QFuture<void> DeviceSelector::requestSelectVna(const devices::IDeviceInfo* info)
{
    if (info == nullptr || m_deviceManager == nullptr)
        return utils::canceledFuture();
    std::unique_ptr<devices::VnaBase> vna = m_deviceManager->createVna(*info);
    if (!vna)
        return utils::canceledFuture();
    emit selectedVnaAboutToBeChanged();
    // The old analyzer goes only after everyone has let go of it.
    std::unique_ptr<devices::VnaBase> old = std::exchange(m_vna, std::move(vna));
    m_pool.setVna(m_vna.get());
    emit selectedVnaChanged();
    old.reset();
    m_vna->connectDevice();
    return utils::readyFuture();
}

void DeviceSelector::setHotPlugVnaEnabled(bool enabled)
{
    if (m_hotPlugVnaEnabled == enabled)
        return;
    m_hotPlugVnaEnabled = enabled;
    emit hotPlugVnaEnabledChanged();
}

QAbstractItemModel* DeviceSelector::devicesList() const
{
    return m_deviceManager ? m_deviceManager->foundVnaDevices() : nullptr;
}

} // namespace dud::core
