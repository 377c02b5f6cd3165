#include <dud/devices/devicemanager.h>
#include <dud/devices/deviceresponse.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/sim/simbench.h>

#include <sdk/devicespecregistry.h>
#include <sdk/models.h>
#include <sdk/vnaproperties.h>

namespace dud::devices {

DeviceManager::DeviceManager(QObject* parent)
    : QObject(parent), m_bench(std::make_unique<sim::SimBench>()),
      m_vnaDevices(std::make_unique<DeviceList>()), m_acmDevices(std::make_unique<DeviceList>()),
      m_powerSensors(std::make_unique<DeviceList>())
{
    qRegisterMetaType<DeviceResponse>();
    qRegisterMetaType<DeviceConstraints>();
    // One listed demo analyzer for every analyzer model, with the limits of its latest revision.
    int serial = 0;
    for (const auto& model : sdk::models::analyzerModels()) {
        const sdk::DeviceSpec* spec = sdk::deviceSpecRegistry().findLatestByModel(model);
        if (!spec) {
            continue;
        }
        const auto constraints = DeviceConstraints::fromProperties(sdk::vnaProperties(*spec));
        const bool withOptions = constraints.portsCount() >= 4;
        auto info = std::make_unique<DemoVnaDeviceInfo>(QString::fromStdString(std::string(model)),
                                                        prettySerialNumber(static_cast<unsigned>(++serial)),
                                                        constraints, withOptions, true);
        info->setHardwareRevision(spec->hardwareRevision);
        const IDeviceInfo* added = m_vnaDevices->add(std::move(info));
        if (model == sdk::models::hb6382) {
            m_anyDemo = added;
        }
    }
    connect(m_vnaDevices.get(), &DeviceList::deviceAdded, this, &DeviceManager::deviceInfoAdded);
    connect(m_vnaDevices.get(), &DeviceList::deviceAboutToBeRemoved, this,
            &DeviceManager::deviceInfoAboutToBeRemoved);
}

DeviceManager::~DeviceManager() = default;

std::unique_ptr<VnaBase> DeviceManager::createVna(const IDeviceInfo& info)
{
    if (const auto* demo = dynamic_cast<const DemoVnaDeviceInfo*>(&info)) {
        return std::make_unique<sim::DemoVna>(*demo, *m_bench);
    }
    return nullptr; // no USB back end here
}

std::unique_ptr<IAcmDevice> DeviceManager::createAcm(const IDeviceInfo&)
{
    return nullptr;
}

std::unique_ptr<IPowerSensor> DeviceManager::createPowerSensor(const IDeviceInfo&)
{
    return nullptr;
}

const IDeviceInfo* DeviceManager::addDemoInfo(std::unique_ptr<IDeviceInfo> info)
{
    return m_vnaDevices->add(std::move(info));
}

bool DeviceManager::removeDemoInfo(const IDeviceInfo* info)
{
    if (info == m_anyDemo) {
        return false; // the default demo stays
    }
    return m_vnaDevices->remove(info);
}

} // namespace dud::devices
