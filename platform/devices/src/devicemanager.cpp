/*
 * Fills three device lists with simulated entries at construction and later turns such an entry
 * into a device object that works on the one shared SimBench. A caller hands an IDeviceInfo back
 * to a create method, which goes by the dynamic type of the info and returns null when that does
 * not fit. The same kind of type test picks the list for a demo info added later. Additions and
 * removals in the lists are passed on as the manager's own signals.
 */
#include <dud/devices/devicemanager.h>
#include <dud/devices/deviceresponse.h>
#include <dud/devices/sim/demoacmdevice.h>
#include <dud/devices/sim/demopowersensor.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/sim/simaccessories.h>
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
        // A model without a spec is left out and uses up no serial number, because the counter
        // advances only below. With three models and no spec for the second, the other two get
        // numbers 1 and 2.
        if (!spec) {
            continue;
        }
        const auto constraints = DeviceConstraints::fromProperties(sdk::vnaProperties(*spec));
        // The limit is inclusive: two ports give false, four ports give true.
        const bool withOptions = constraints.portsCount() >= 4;
        auto info = std::make_unique<DemoVnaDeviceInfo>(QString::fromStdString(std::string(model)),
                                                        prettySerialNumber(static_cast<unsigned>(++serial)),
                                                        constraints, withOptions, true);
        info->setHardwareRevision(spec->hardwareRevision);
        // The list takes over the info; the returned pointer serves as its identity from here on,
        // since the local one is empty after the move.
        const IDeviceInfo* added = m_vnaDevices->add(std::move(info));
        if (model == sdk::models::hb6382) {
            m_anyDemo = added;
        }
    }
    // The bench's simulated sensors and modules.
    const auto sensors = m_bench->accessories().sensorSetup();
    // The serial depends on the position in the setup, so reordering the setup changes which
    // serial an entry gets.
    for (std::size_t k = 0; k < sensors.size(); ++k) {
        m_powerSensors->add(std::make_unique<DemoPowerSensorInfo>(
            QStringLiteral("PS-SIM-1"), sim::SimAccessories::sensorSerial(static_cast<int>(k))));
    }
    const auto modules = m_bench->accessories().moduleSetup();
    for (std::size_t k = 0; k < modules.size(); ++k) {
        m_acmDevices->add(std::make_unique<DemoAcmDeviceInfo>(
            QString::fromStdString(modules[k].model),
            prettySerialNumber(
                static_cast<unsigned>(sim::SimAccessories::moduleSerial(static_cast<int>(k))))));
    }
    // Connected after the lists are filled, so the entries added above raise no signal from the
    // manager.
    for (DeviceList* list : {m_vnaDevices.get(), m_acmDevices.get(), m_powerSensors.get()}) {
        connect(list, &DeviceList::deviceAdded, this, &DeviceManager::deviceInfoAdded);
        connect(list, &DeviceList::deviceAboutToBeRemoved, this, &DeviceManager::deviceInfoAboutToBeRemoved);
    }
}

DeviceManager::~DeviceManager() = default;

std::unique_ptr<VnaBase> DeviceManager::createVna(const IDeviceInfo& info)
{
    if (const auto* demo = dynamic_cast<const DemoVnaDeviceInfo*>(&info)) {
        return std::make_unique<sim::DemoVna>(*demo, *m_bench);
    }
    return nullptr; // no USB back end here
}

std::unique_ptr<IAcmDevice> DeviceManager::createAcm(const IDeviceInfo& info)
{
    // An ACM info without ports also yields null, even though its type matches.
    if (const auto* demo = dynamic_cast<const DemoAcmDeviceInfo*>(&info); demo && demo->portCount() > 0) {
        return std::make_unique<sim::DemoAcmDevice>(*demo, *m_bench);
    }
    return nullptr;
}

std::unique_ptr<IPowerSensor> DeviceManager::createPowerSensor(const IDeviceInfo& info)
{
    if (const auto* demo = dynamic_cast<const DemoPowerSensorInfo*>(&info)) {
        return std::make_unique<sim::DemoPowerSensor>(*demo, *m_bench);
    }
    return nullptr;
}

DeviceList* DeviceManager::listFor(const IDeviceInfo& info) const
{
    // An info of neither tested type counts as an analyzer, so a new kind of info needs its own
    // test before the last return.
    if (dynamic_cast<const DemoPowerSensorInfo*>(&info)) {
        return m_powerSensors.get();
    }
    if (dynamic_cast<const DemoAcmDeviceInfo*>(&info)) {
        return m_acmDevices.get();
    }
    return m_vnaDevices.get();
}

const IDeviceInfo* DeviceManager::addDemoInfo(std::unique_ptr<IDeviceInfo> info)
{
    if (!info) {
        return nullptr;
    }
    DeviceList* list = listFor(*info);
    // One entry per identifier: an info already listed is not reported again.
    for (const IDeviceInfo* listed : *list) {
        // Only the list chosen for the info is searched. A duplicate is destroyed on return, and
        // the caller gets null just as for a null info.
        if (listed->uuid() == info->uuid()) {
            return nullptr;
        }
    }
    return list->add(std::move(info));
}

bool DeviceManager::removeDemoInfo(const IDeviceInfo* info)
{
    if (!info || info == m_anyDemo) {
        return false; // the default demo stays
    }
    // The first list that reports a removal ends the search; false means that none of them did.
    return m_vnaDevices->remove(info) || m_acmDevices->remove(info) || m_powerSensors->remove(info);
}

} // namespace dud::devices
