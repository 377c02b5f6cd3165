/*
 * Lists the demo and USB devices that can be opened and creates the driver objects for them. The
 * constructor fills the lists with demo entries from the SDK's models and the bench, then chooses
 * one USB bus: a simulated one when the bench names USB devices, else the machine's. Arrivals and
 * departures on that bus go through the list and unlist methods, and the create methods turn an
 * info into a device object on the same bus. The plug methods can switch to the simulated bus
 * later, and ensureSimulatedUsb then removes the machine's USB entries first.
 */
#include <dud/devices/devicemanager.h>
#include <dud/devices/deviceresponse.h>
#include <dud/devices/sim/demoacmdevice.h>
#include <dud/devices/sim/demopowersensor.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/sim/simaccessories.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/simusb/simpowersensor.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbfunction.h>

#include "hostusb.h"
#include "simulatedusb.h"
#include "usbacmdevice.h"
#include "usblnadevice.h"
#include "usbvna.h"

#include <sdk/devicespecregistry.h>
#include <sdk/models.h>
#include <sdk/vnadevicefactory.h>
#include <sdk/vnaproperties.h>

#include <QPointer>

#include "powersensorbridge.h"

#include <sdk/visa/discovery.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>

namespace dud::devices {

namespace {

// Registration functions shared by the whole process, with the mutex that guards them.
struct ControlRegistrations
{
    std::mutex mutex;
    std::vector<DeviceManager::ControlRegistration> entries;
};

ControlRegistrations& controlRegistrations()
{
    // Built on the first call, so a registration made during static initialization elsewhere finds
    // the list ready.
    static ControlRegistrations registrations;
    return registrations;
}

} // namespace

void DeviceManager::addControlRegistration(ControlRegistration registration)
{
    // An empty registration is ignored. A registration added later reaches the managers built
    // afterwards, because the constructor takes its copy of the list once.
    if (!registration)
        return;
    ControlRegistrations& registrations = controlRegistrations();
    std::lock_guard guard(registrations.mutex);
    // Handed over twice, it still fills each registry once.
    if (std::find(registrations.entries.begin(), registrations.entries.end(), registration) ==
        registrations.entries.end())
        registrations.entries.push_back(registration);
}

namespace {

// The instrument SDK's manager of the USB bus in use: the simulated one, else the machine's, else none.
sdk::DeviceManager* sdkRoad(const std::unique_ptr<SimulatedUsb>& simulated, const std::unique_ptr<HostUsb>& host)
{
    return simulated ? &simulated->manager() : host ? &host->manager() : nullptr;
}

} // namespace

// The order of the steps matters: the lists get their demo entries before the signals are
// connected, the USB bus is settled before the power sensor bridge looks for one, and the bridge
// is started before the bench's accessories are plugged, so it can see them arrive.
DeviceManager::DeviceManager(QObject* parent)
    : QObject(parent), m_controlRegistry(std::make_shared<ControlRegistry>()),
      m_bench(std::make_unique<sim::SimBench>()),
      m_vnaDevices(std::make_unique<DeviceList>()), m_acmDevices(std::make_unique<DeviceList>()),
      m_powerSensors(std::make_unique<DeviceList>()), m_lnaDevices(std::make_unique<DeviceList>())
{
    // Registered by type so that queued connections can carry them between threads.
    qRegisterMetaType<DeviceResponse>();
    qRegisterMetaType<DeviceConstraints>();
    {
        std::vector<ControlRegistration> registrations;
        {
            ControlRegistrations& all = controlRegistrations();
            std::lock_guard guard(all.mutex);
            // The copy lets the functions run with the mutex free, so one that calls
            // addControlRegistration does not lock it twice.
            registrations = all.entries;
        }
        for (ControlRegistration registration : registrations)
            registration(m_controlRegistry.get());
    }
    // One listed demo analyzer for every analyzer model, with the limits of its latest revision.
    int serial = 0;
    for (const auto& model : sdk::models::analyzerModels()) {
        // A model without a spec gets no entry and uses up no serial, so the demo serials run on
        // without gaps: 00000001, 00000002 and so on.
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
        // Kept as a plain pointer into the list, which holds because removeDemoInfo refuses this
        // entry.
        if (model == sdk::models::hb6382) {
            m_anyDemo = added;
        }
    }
    // The bench's simulated sensors and modules.
    const auto sensors = m_bench->accessories().sensorSetup();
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
    // Connected after the demo entries went in, so the manager's signals tell of later changes
    // only; whoever needs the demo entries reads the lists.
    for (DeviceList* list : {m_vnaDevices.get(), m_acmDevices.get(), m_powerSensors.get(), m_lnaDevices.get()}) {
        connect(list, &DeviceList::deviceAdded, this, &DeviceManager::deviceInfoAdded);
        connect(list, &DeviceList::deviceAboutToBeRemoved, this, &DeviceManager::deviceInfoAboutToBeRemoved);
    }
    // Analyzers the bench plugs into its simulated USB bus; without them, the machine's own USB bus.
    if (m_bench->usbListed()) {
        ensureSimulatedUsb(); // even when the bench refused every analyzer it names
    }
    const auto usbAnalyzers = m_bench->usbAnalyzers();
    for (const auto& entry : usbAnalyzers) {
        const auto analyzer =
            plugUsbAnalyzer(QString::fromStdString(entry.model), entry.serial, entry.damagedMemory, false);
        // A count of 0 silences the analyzer at once; a count of 5 lets five data records through
        // and hangs on the sixth.
        if (analyzer && entry.silentAfterPoints) {
            if (*entry.silentAfterPoints == 0)
                analyzer->silence();
            else
                analyzer->faults().add({.target = simusb::FaultRule::Target::DataRecord,
                                        .when = simusb::FaultRule::When::Nth,
                                        .n = *entry.silentAfterPoints + 1,
                                        .action = simusb::FaultRule::Action::Hang});
        }
    }
    // Accessories alone also call for the simulated bus; plugBenchAccessories relies on it being
    // there.
    if (!m_simulatedUsb && !m_bench->usbAccessories().empty()) {
        ensureSimulatedUsb();
    }
    if (!m_simulatedUsb) {
        startHostUsb();
    }
    startPowerSensorBridge();
    plugBenchAccessories();
}

void DeviceManager::plugBenchAccessories()
{
    using Kind = sim::SimBench::UsbAccessoryEntry::Kind;
    for (const auto& entry : m_bench->usbAccessories()) {
        switch (entry.kind) {
        case Kind::Module:
            m_simulatedUsb->plugModule(entry, SimulatedUsb::Recording::None);
            break;
        case Kind::Amplifier:
            m_simulatedUsb->plugAmplifier(entry, SimulatedUsb::Recording::None);
            break;
        // A sensor takes the longer way, because it also has to be cabled to an analyzer port of
        // the bench.
        case Kind::PowerSensor:
            plugUsbPowerSensor(entry, false);
            break;
        }
    }
}

void DeviceManager::startPowerSensorBridge()
{
    // A second call moves the watch to another bus. The old bridge goes first, so that it cannot
    // list a sensor again while the old entries are taken out.
    if (m_sensorBridge) {
        m_sensorBridge.reset();
        // The sensors of the bus watched before are not reachable any more.
        std::vector<const IDeviceInfo*> stale;
        for (const IDeviceInfo* listed : *m_powerSensors)
            if (dynamic_cast<const UsbPowerSensorInfo*>(listed))
                stale.push_back(listed);
        // Removed in a second pass, because removing an entry while walking the list would
        // invalidate the loop's iterators.
        for (const IDeviceInfo* listed : stale)
            m_powerSensors->remove(listed);
    }
    try {
        PowerSensorBridge::UsbServiceFactory usb;
        if (m_simulatedUsb) {
            usb = m_simulatedUsb->serviceFactory();
            sdk::visa::setUsbServiceFactory(usb); // instrument sessions reach the same bus
            m_instrumentBusSet = true;
        } else if (m_instrumentBusSet) {
            // Undone only if this manager set it, as the factory is shared by the whole process.
            sdk::visa::resetUsbServiceFactory();
            m_instrumentBusSet = false;
        }
        m_sensorBridge = std::make_unique<PowerSensorBridge>(
            this, std::move(usb), [this](const UsbPowerSensorInfo& info) { listUsbPowerSensor(info); },
            [this](const QString& model, const QString& serial) { unlistUsbPowerSensor(model, serial); },
            [this](const QString& model, const QString& serial, const QString& message) {
                emit accessoryErrorOccurred(model, serial, message);
            });
    } catch (const std::exception& e) {
        // The manager stays usable: m_sensorBridge is empty, and createPowerSensor returns null
        // for USB sensors.
        qWarning("Power sensors on USB are not watched: %s", e.what());
    }
}

// Model and serial identify the sensor, so a repeated report adds nothing. A demo sensor with the
// same pair does not count, as the cast filters it out. The list gets its own copy of the info.
void DeviceManager::listUsbPowerSensor(const UsbPowerSensorInfo& info)
{
    for (const IDeviceInfo* listed : *m_powerSensors) {
        if (dynamic_cast<const UsbPowerSensorInfo*>(listed) && listed->modelName() == info.modelName() &&
            listed->serialNumber() == info.serialNumber()) {
            return;
        }
    }
    m_powerSensors->add(info.clone());
}

void DeviceManager::unlistUsbPowerSensor(const QString& model, const QString& serial)
{
    for (const IDeviceInfo* listed : *m_powerSensors) {
        if (dynamic_cast<const UsbPowerSensorInfo*>(listed) && listed->modelName() == model &&
            listed->serialNumber() == serial) {
            // The return has to follow at once: the removal destroys the listed info and
            // invalidates the loop.
            m_powerSensors->remove(listed);
            return;
        }
    }
}

std::shared_ptr<simusb::SimUsbBus> DeviceManager::simulatedUsbBus() const
{
    return m_simulatedUsb ? m_simulatedUsb->bus() : nullptr;
}

DeviceManager::~DeviceManager()
{
    // The SDK's managers stop before the lists their notifications would reach.
    m_sensorBridge.reset();
    // The source set in plugUsbPowerSensor holds a raw pointer into m_bench, which a sensor kept
    // by a caller could outlive.
    for (const auto& sensor : m_usbSensors) {
        sensor->engine().setPowerSource(nullptr); // the bench goes; the bus may stay a while
    }
    if (m_instrumentBusSet) {
        sdk::visa::resetUsbServiceFactory();
    }
    m_simulatedUsb.reset();
    m_hostUsb.reset();
}

// Starts watching the machine's bus. On failure m_hostUsb stays empty, so sdkRoad finds no bus and
// the create methods that need one return null.
void DeviceManager::startHostUsb()
{
    try {
        m_hostUsb = std::make_unique<HostUsb>(
            this, [this](const sdk::DeviceInfoPtr& arrived) { listUsbAnalyzer(arrived); },
            [this](const sdk::DeviceInfoPtr& left) { unlistUsbAnalyzer(left); });
    } catch (const std::exception& e) {
        // No thread for the USB road: the demo analyzers still work.
        qWarning("USB: the USB bus cannot be watched: %s", e.what());
    }
}

// Sorts an arrival by its kind into one of three lists and ignores other kinds. An entry with the
// same model and number is not added twice; the cast lets only USB entries take part, so a demo of
// equal name and serial does not hide a real device.
void DeviceManager::listUsbAnalyzer(const sdk::DeviceInfoPtr& arrived)
{
    const QString name = QString::fromStdString(std::string(arrived->model));
    if (arrived->kind == sdk::DeviceInfo::Acm) {
        for (const IDeviceInfo* listed : *m_acmDevices) {
            const auto* usb = dynamic_cast<const UsbAcmDeviceInfo*>(listed);
            if (usb && usb->modelName() == name && usb->serial() == arrived->serialNumber) {
                return;
            }
        }
        m_acmDevices->add(std::make_unique<UsbAcmDeviceInfo>(name, arrived->serialNumber));
        return;
    }
    if (arrived->kind == sdk::DeviceInfo::Lna) {
        for (const IDeviceInfo* listed : *m_lnaDevices) {
            const auto* usb = dynamic_cast<const UsbLnaDeviceInfo*>(listed);
            if (usb && usb->modelName() == name && usb->serial() == arrived->serialNumber) {
                return;
            }
        }
        m_lnaDevices->add(std::make_unique<UsbLnaDeviceInfo>(name, arrived->serialNumber));
        return;
    }
    if (arrived->kind != sdk::DeviceInfo::Vna) {
        return;
    }
    for (const IDeviceInfo* listed : *m_vnaDevices) {
        const auto* usb = dynamic_cast<const UsbVnaDeviceInfo*>(listed);
        if (usb && usb->modelName() == name && usb->serial() == arrived->serialNumber) {
            return;
        }
    }
    m_vnaDevices->add(std::make_unique<UsbVnaDeviceInfo>(name, arrived->serialNumber));
}

// The counterpart of listUsbAnalyzer with the same keys. A device that is not listed is passed
// over, and each removal is followed by a return because it invalidates the loop.
void DeviceManager::unlistUsbAnalyzer(const sdk::DeviceInfoPtr& left)
{
    const QString name = QString::fromStdString(std::string(left->model));
    if (left->kind == sdk::DeviceInfo::Acm) {
        for (const IDeviceInfo* listed : *m_acmDevices) {
            const auto* usb = dynamic_cast<const UsbAcmDeviceInfo*>(listed);
            if (usb && usb->modelName() == name && usb->serial() == left->serialNumber) {
                m_acmDevices->remove(listed);
                return;
            }
        }
        return;
    }
    if (left->kind == sdk::DeviceInfo::Lna) {
        for (const IDeviceInfo* listed : *m_lnaDevices) {
            const auto* usb = dynamic_cast<const UsbLnaDeviceInfo*>(listed);
            if (usb && usb->modelName() == name && usb->serial() == left->serialNumber) {
                m_lnaDevices->remove(listed);
                return;
            }
        }
        return;
    }
    if (left->kind != sdk::DeviceInfo::Vna) {
        return;
    }
    for (const IDeviceInfo* listed : *m_vnaDevices) {
        const auto* usb = dynamic_cast<const UsbVnaDeviceInfo*>(listed);
        if (usb && usb->modelName() == name && usb->serial() == left->serialNumber) {
            m_vnaDevices->remove(listed);
            return;
        }
    }
}

// Two things are needed: a spec for the model in the registry and a creator for it in the SDK's
// factory. createVna makes the same two tests.
bool DeviceManager::isSupportedVnaModel(const QString& modelName)
{
    const std::string model = modelName.toStdString();
    const sdk::DeviceSpec* spec = sdk::deviceSpecRegistry().findLatestByModel(sdk::Model(model.c_str()));
    return spec && sdk::vnaDeviceFactory().hasCreator(spec->model);
}

// Makes the object that drives an analyzer, or returns null. A demo info gets a DemoVna on the
// bench; a USB info needs a spec, a creator and a bus, tested in that order; any other info is
// refused.
std::unique_ptr<VnaBase> DeviceManager::createVna(const IDeviceInfo& info)
{
    if (const auto* demo = dynamic_cast<const DemoVnaDeviceInfo*>(&info)) {
        return std::make_unique<sim::DemoVna>(*demo, *m_bench);
    }
    const auto* usb = dynamic_cast<const UsbVnaDeviceInfo*>(&info);
    if (!usb) {
        return nullptr;
    }
    const std::string model = info.modelName().toStdString();
    const sdk::DeviceSpec* spec = sdk::deviceSpecRegistry().findLatestByModel(sdk::Model(model.c_str()));
    if (!spec) {
        return nullptr;
    }
    // This refusal is also announced by vnaCreationFailed with the reason, so a view can tell the
    // user; the other refusals show in the null result alone.
    if (!sdk::vnaDeviceFactory().hasCreator(spec->model)) {
        const QString reason = tr("Unsupported device model");
        qWarning("USB analyzer %s %s: %s", qPrintable(info.modelName()), qPrintable(info.serialNumber()),
                 qPrintable(reason));
        emit vnaCreationFailed(info.modelName(), info.serialNumber(), reason);
        return nullptr;
    }
    // The simulated bus when the bench has one, else the machine's own.
    sdk::DeviceManager* road = sdkRoad(m_simulatedUsb, m_hostUsb);
    if (!road) {
        return nullptr;
    }
    std::shared_ptr<sdk::IVna> vna = road->createVna(sdk::DeviceId{sdk::Model(model.c_str()), usb->serial(), 0});
    if (!vna) {
        return nullptr;
    }
    auto object = std::make_unique<UsbVna>(std::move(vna), *usb,
                                           DeviceConstraints::fromProperties(sdk::vnaProperties(*spec)),
                                           spec->hardwareRevision, m_controlRegistry);
    if (SimulatedUsb* bus = m_simulatedUsb.get()) {
        // The analyzer object may outlive this manager or its bus. Each callback therefore first
        // asks the QPointer, then compares the bus address with the current one, and touches the
        // bus or the bench only if both hold.
        QPointer<DeviceManager> self(this);
        object->setBeforeSweep([self, bus] {
            if (self && self->m_simulatedUsb.get() == bus) {
                bus->refreshBench();
            }
        });
        object->setSimulationBench([self, bus]() -> sim::SimBench* {
            return self && self->m_simulatedUsb.get() == bus ? self->m_bench.get() : nullptr;
        });
    }
    return object;
}

std::shared_ptr<simusb::SimUsbFunction> DeviceManager::plugSimulatedUsbAnalyzer(const QString& model,
                                                                                unsigned serial, bool damagedMemory)
{
    return plugUsbAnalyzer(model, serial, damagedMemory, true);
}

std::shared_ptr<simusb::SimUsbFunction> DeviceManager::plugUsbAnalyzer(const QString& model, unsigned serial,
                                                                       bool damagedMemory, bool keepLog)
{
    if (!m_simulatedUsb) {
        // Tested before the switch, because making the simulated bus gives up the machine's. Once
        // a simulated bus exists, its plug decides about the model.
        if (!SimulatedUsb::emulates(model.toStdString())) {
            return nullptr; // the machine's bus stays
        }
        ensureSimulatedUsb();
    }
    return m_simulatedUsb->plug(model.toStdString(), serial, damagedMemory,
                                keepLog ? SimulatedUsb::Recording::Kept : SimulatedUsb::Recording::None);
}

void DeviceManager::ensureSimulatedUsb()
{
    if (m_simulatedUsb) {
        return;
    }
    // The bench's bus takes the place of the machine's: its analyzers are the USB ones now.
    if (m_hostUsb) {
        // Unlisted while the host manager still exists, since it supplies the list of devices to
        // take out.
        for (const sdk::DeviceInfoPtr& listed : m_hostUsb->manager().devices()) {
            if (listed) {
                unlistUsbAnalyzer(listed);
            }
        }
        m_hostUsb.reset();
    }
    m_simulatedUsb = std::make_unique<SimulatedUsb>(
        *m_bench, this, [this](const sdk::DeviceInfoPtr& arrived) { listUsbAnalyzer(arrived); },
        [this](const sdk::DeviceInfoPtr& left) { unlistUsbAnalyzer(left); });
    // In the constructor there is no bridge yet, so nothing is restarted here and the constructor
    // starts it later.
    if (m_sensorBridge) {
        startPowerSensorBridge(); // the power sensors are looked for on the bench's bus now
    }
}

std::shared_ptr<simusb::SimPowerSensor> DeviceManager::plugSimulatedUsbPowerSensor(int port)
{
    sim::SimBench::UsbAccessoryEntry entry;
    entry.kind = sim::SimBench::UsbAccessoryEntry::Kind::PowerSensor;
    // Counts on from 100001 by the sensors plugged so far: with two in m_usbSensors the next gets
    // 100003. Unplugged ones stay in that list, so their numbers are not handed out again here.
    entry.serial = static_cast<std::uint32_t>(100001 + m_usbSensors.size());
    entry.ports = {port};
    return plugSimulatedUsbPowerSensor(entry);
}

std::shared_ptr<simusb::SimPowerSensor>
DeviceManager::plugSimulatedUsbPowerSensor(const sim::SimBench::UsbAccessoryEntry& entry)
{
    return plugUsbPowerSensor(entry, true);
}

// Builds a simulated power sensor, cables it to the bench and puts it on the bus. The plug comes
// last, so that whoever sees the sensor arrive finds its noise, power source and reading fault
// already set.
std::shared_ptr<simusb::SimPowerSensor> DeviceManager::plugUsbPowerSensor(const sim::SimBench::UsbAccessoryEntry& entry,
                                                                          bool keepLog)
{
    ensureSimulatedUsb();
    auto sensor = std::make_shared<simusb::SimPowerSensor>(simusb::SimPowerSensor::Personality::PowerSensor,
                                                           std::to_string(entry.serial));
    sensor->setRecording(keepLog);
    sensor->engine().setNoise(m_bench->settings().noiseEnabled);
    sensor->engine().setSpeedFactor(m_bench->speedFactor());
    // Cabled to its analyzer port behind its pad as the bench's own sensors are: the sensor (with the pad)
    // terminates that port, and it reads the power it absorbs there.
    sim::SimAccessories* accessories = &m_bench->accessories();
    const int port = entry.ports.empty() ? 0 : entry.ports.front();
    // This name is the key under which the bench knows the cabling; detaching and port lookups
    // have to use the same text.
    const QString benchName = QString::fromStdString(sensor->resourceDescriptor());
    accessories->attachSensor(benchName, port, entry.padLossDb);
    // The power is worked out when the engine asks, not here. The pointer leads into m_bench,
    // which is why the destructor clears the source.
    sensor->engine().setPowerSource(
        [accessories, benchName](double) { return accessories->sensorAbsorbedPower(benchName); });
    using Answers = sim::SimBench::UsbAccessoryEntry::Answers;
    using Fault = simusb::SensorScpiEngine::ReadingFault;
    sensor->engine().setReadingFault(entry.answers == Answers::Garbage   ? Fault::Garbage
                                     : entry.answers == Answers::Nothing ? Fault::Silent
                                                                         : Fault::None);
    m_usbSensors.push_back(sensor);
    m_simulatedUsb->bus()->plug(sensor);
    return sensor;
}

// The sensor stays in m_usbSensors after this; simulatedUsbPowerSensors leaves it out by its
// attached state.
void DeviceManager::unplugSimulatedUsbPowerSensor(const std::shared_ptr<simusb::SimPowerSensor>& sensor)
{
    if (m_simulatedUsb && sensor) {
        m_simulatedUsb->bus()->unplug(sensor);
        // Its analyzer port sees the device under test again.
        m_bench->accessories().detachSensor(QString::fromStdString(sensor->resourceDescriptor()));
    }
}

std::vector<std::shared_ptr<simusb::SimPowerSensor>> DeviceManager::simulatedUsbPowerSensors() const
{
    std::vector<std::shared_ptr<simusb::SimPowerSensor>> plugged;
    for (const auto& sensor : m_usbSensors) {
        if (sensor->isAttached()) {
            plugged.push_back(sensor);
        }
    }
    return plugged;
}

void DeviceManager::unplugSimulatedUsbAnalyzer(const std::shared_ptr<simusb::SimUsbFunction>& analyzer)
{
    if (m_simulatedUsb) {
        m_simulatedUsb->unplug(analyzer);
    }
}

// Without a simulated bus any analyzer may still be plugged in, so the answer is yes; otherwise
// the simulated bus is asked for the exact model and serial.
bool DeviceManager::usbAnalyzerCanAppear(const QString& model, unsigned serial) const
{
    if (!m_simulatedUsb) {
        return true;
    }
    return m_simulatedUsb->hasPlugged(model.toStdString(), serial);
}

// False without a simulated bus or for a null analyzer; the bus itself is asked last.
bool DeviceManager::replugSimulatedUsbAnalyzer(const std::shared_ptr<simusb::SimUsbFunction>& analyzer)
{
    return m_simulatedUsb && analyzer && m_simulatedUsb->replug(analyzer);
}

std::vector<DeviceManager::SimulatedUsbAnalyzer> DeviceManager::simulatedUsbAnalyzers() const
{
    std::vector<SimulatedUsbAnalyzer> all;
    if (m_simulatedUsb) {
        for (const auto& [model, serial, instrument] : m_simulatedUsb->analyzers()) {
            all.push_back({QString::fromStdString(model), serial, instrument});
        }
    }
    return all;
}

std::unique_ptr<IAcmDevice> DeviceManager::createAcm(const IDeviceInfo& info)
{
    // A demo module whose model gives 0 ports falls through, is no USB info either, and ends as
    // null.
    if (const auto* demo = dynamic_cast<const DemoAcmDeviceInfo*>(&info); demo && demo->portCount() > 0) {
        return std::make_unique<sim::DemoAcmDevice>(*demo, *m_bench);
    }
    const auto* usb = dynamic_cast<const UsbAcmDeviceInfo*>(&info);
    sdk::DeviceManager* road = sdkRoad(m_simulatedUsb, m_hostUsb);
    if (!usb || !road) {
        return nullptr;
    }
    const std::string model = info.modelName().toStdString();
    std::unique_ptr<sdk::IAcm> acm = road->createAcm(sdk::DeviceId{sdk::Model(model.c_str()), usb->serial(), 0});
    if (!acm) {
        return nullptr;
    }
    // A module of the bench's bus is cabled to the analyzer ports its entry names.
    std::function<std::vector<int>()> ports;
    // For a module on the machine's bus the function stays empty, as its cabling is not known
    // here.
    if (m_simulatedUsb) {
        for (const sim::SimBench::UsbAccessoryEntry& entry : m_bench->usbAccessories()) {
            if (entry.kind == sim::SimBench::UsbAccessoryEntry::Kind::Module && entry.model == model &&
                entry.serial == usb->serial()) {
                // The port list is copied into the function, so the module does not depend on the
                // entry; if two entries match, the later one counts.
                ports = [cabled = entry.ports] { return cabled; };
            }
        }
    }
    return std::make_unique<UsbAcmDevice>(std::move(acm), std::move(ports));
}

// There is no demo form to fall back on here, so a USB info and a bus are both required.
std::unique_ptr<ILna> DeviceManager::createLna(const IDeviceInfo& info)
{
    const auto* usb = dynamic_cast<const UsbLnaDeviceInfo*>(&info);
    sdk::DeviceManager* road = sdkRoad(m_simulatedUsb, m_hostUsb);
    if (!usb || !road) {
        return nullptr;
    }
    const std::string model = info.modelName().toStdString();
    std::unique_ptr<sdk::ILna> lna = road->createLna(sdk::DeviceId{sdk::Model(model.c_str()), usb->serial(), 0});
    if (!lna) {
        return nullptr;
    }
    return std::make_unique<UsbLnaDevice>(std::move(lna));
}

std::unique_ptr<IPowerSensor> DeviceManager::createPowerSensor(const IDeviceInfo& info)
{
    if (const auto* demo = dynamic_cast<const DemoPowerSensorInfo*>(&info)) {
        return std::make_unique<sim::DemoPowerSensor>(*demo, *m_bench);
    }
    // USB sensors go through the bridge, not through the SDK's device manager as analyzers and
    // modules do.
    if (const auto* usb = dynamic_cast<const UsbPowerSensorInfo*>(&info); usb && m_sensorBridge) {
        // A sensor of the bench's bus terminates the analyzer port the bench cables it to.
        std::function<int()> port;
        for (const auto& plugged : m_usbSensors) {
            if (QString::fromStdString(plugged->serialNumber()) == usb->serialNumber()) {
                // The port is looked up at each call, so new cabling is seen. The pointer leads
                // into m_bench, so the function must not be called once the manager is gone.
                port = [accessories = &m_bench->accessories(),
                        name = QString::fromStdString(plugged->resourceDescriptor())] {
                    return accessories->sensorPort(name);
                };
            }
        }
        return m_sensorBridge->createPowerSensor(*usb, std::move(port));
    }
    return nullptr;
}

// Picks the list by concrete type; an info that is neither a power sensor nor a module goes to the
// analyzers.
DeviceList* DeviceManager::listFor(const IDeviceInfo& info) const
{
    if (dynamic_cast<const DemoPowerSensorInfo*>(&info) || dynamic_cast<const UsbPowerSensorInfo*>(&info)) {
        return m_powerSensors.get();
    }
    if (dynamic_cast<const DemoAcmDeviceInfo*>(&info) || dynamic_cast<const UsbAcmDeviceInfo*>(&info)) {
        return m_acmDevices.get();
    }
    return m_vnaDevices.get();
}

// Takes ownership in any case: a refused info is destroyed and null comes back. The uuid decides,
// so a clone of a listed info is refused while a second demo with its own uuid is accepted.
const IDeviceInfo* DeviceManager::addDemoInfo(std::unique_ptr<IDeviceInfo> info)
{
    if (!info) {
        return nullptr;
    }
    DeviceList* list = listFor(*info);
    // One entry per identifier: an info already listed is not reported again.
    for (const IDeviceInfo* listed : *list) {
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
    // The entry is found by its address, and the search stops at the first list that held it.
    return m_vnaDevices->remove(info) || m_acmDevices->remove(info) || m_powerSensors->remove(info);
}

} // namespace dud::devices

#include <dud/devices/moc_devicemanager.cpp>
