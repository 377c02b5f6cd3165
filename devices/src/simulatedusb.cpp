/*
 * Runs emulated analyzers, calibration modules and amplifiers on a simulated USB bus that the
 * SDK's device manager watches. Plugging builds the device, ties analyzers and modules to the
 * bench, and puts the device on the bus last; the manager's arrivals and departures go to the
 * context object's thread through the queued observer. Analyzers get a copy of the bench's signal
 * model, renewed by refreshBench() before a sweep. In the other direction, source and switch
 * callbacks change the bench through the shared Cabling record, whose mutex and bench pointer tell
 * them when this object is gone.
 */
#include "simulatedusb.h"
#include "queuedusbobserver.h"

#include <dud/devices/sim/simbench.h>
#include <dud/devices/simusb/emulatedmodels.h>
#include <dud/devices/simusb/simacmcoupling.h>
#include <dud/devices/simusb/simacmmodule.h>
#include <dud/devices/simusb/simanalyzer.h>
#include <dud/devices/simusb/simlnaunit.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/model.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

namespace dud::devices {

namespace {

// A base and not a member: bases are built before members, and SimUsbService already needs the bus
// in its constructor.
struct BusKeeper
{
    std::shared_ptr<simusb::SimUsbBus> bus;
};

// The service keeps its bus alive: analyzer objects may hold the SDK's manager, and with it the
// service, after the device layer is gone. The bus (a base listed first) goes after the service.
class KeepingService : private BusKeeper, public simusb::SimUsbService
{
public:
    KeepingService(asio::io_context& context, std::shared_ptr<simusb::SimUsbBus> bus)
        : BusKeeper{std::move(bus)}, SimUsbService(context, *BusKeeper::bus)
    {}
};

} // namespace

std::function<std::unique_ptr<sdk::usb::UsbService>(asio::io_context&)> SimulatedUsb::serviceFactory() const
{
    // Holds the bus itself, not this object, so the factory can still be called after SimulatedUsb
    // is gone.
    return [bus = m_bus](asio::io_context& io) -> std::unique_ptr<sdk::usb::UsbService> {
        return std::make_unique<KeepingService>(io, bus);
    };
}

SimulatedUsb::SimulatedUsb(sim::SimBench& bench, QObject* context, Notify arrived, Notify left)
    : m_bench(bench), m_cabling(std::make_shared<Cabling>()), m_bus(std::make_shared<simusb::SimUsbBus>())
{
    m_cabling->bench = &bench;
    m_bus->setSpeedFactor(bench.speedFactor());
    auto bus = m_bus;
    m_manager = std::make_unique<sdk::DeviceManager>(
        [bus](asio::io_context& io) { return std::make_unique<KeepingService>(io, bus); });
    m_observer = std::make_unique<QueuedUsbObserver>(context, std::move(arrived), std::move(left));
    // Observing starts before the list is read, so a device arriving in between is not missed; it
    // may be handed on twice instead.
    m_manager->addObserver(m_observer.get());
    // Analyzers recognised before the observer came are handed on too (the rows are listed once).
    for (const sdk::DeviceInfoPtr& info : m_manager->devices())
        m_observer->deviceArrived(info);
}

SimulatedUsb::~SimulatedUsb()
{
    {
        // The bus, and the callbacks registered on its devices, can live on. Taking the lock waits
        // for a callback now using the bench, and later ones find null and return.
        const std::lock_guard lock(m_cabling->mutex);
        m_cabling->bench = nullptr;
    }
    m_manager->removeObserver(m_observer.get());
    m_manager.reset();
}

bool SimulatedUsb::emulates(const std::string& model)
{
    if (simusb::isEmulatedAnalyzerModel(model))
        return true;
    qWarning("Simulated USB bus: %s cannot be emulated; the bus emulates %s", model.c_str(),
             simusb::emulatedAnalyzerModelList().c_str());
    return false;
}

std::shared_ptr<simusb::SimUsbFunction> SimulatedUsb::plug(const std::string& model, std::uint32_t serial,
                                                           bool damagedMemory, Recording recording)
{
    if (!emulates(model)) {
        return nullptr;
    }
    const sdk::DeviceSpec* spec = sdk::deviceSpecRegistry().findLatestByModel(sdk::Model(model.c_str()));
    std::shared_ptr<simusb::SimUsbFunction> analyzer;
    try {
        // Thrown inside the try so that an unknown model ends in the same warning and null as a
        // failed creation; past the block spec is not null.
        if (!spec)
            throw std::invalid_argument("the model registry does not know it");
        analyzer = simusb::createEmulatedAnalyzer(
            model, serial, 0, damagedMemory ? simusb::FactoryMemory::Damaged : simusb::FactoryMemory::Intact);
    } catch (const std::exception& e) {
        qWarning("Simulated USB bus: no analyzer %s: %s", model.c_str(), e.what());
        return nullptr;
    }
    analyzer->setRecording(recording == Recording::Kept);
    const auto ports = static_cast<int>(spec->portCount);
    // Read before the signal model is taken: if the bench changes in between, the stored number is
    // the older one and refreshBench() hands over the bench again.
    const std::uint64_t generation = m_bench.generation();
    simusb::setEmulatedBench(*analyzer, std::make_shared<const sim::SignalModel>(m_bench.signalModel(ports)));
    // The source holds each point while it is measured: the bench's power sensors at the analyzer's ports
    // (the bench's own and those of the bus) read what it delivers there, as they do at the demo analyzer's.
    analyzer->setSourceObserver([cabling = m_cabling, ports](const sim::SignalModel& model, double frequency,
                                                             int port, double amplitude) {
        // Locked for the whole callback, so the destructor cannot withdraw the bench while a point
        // is being solved.
        const std::lock_guard lock(cabling->mutex);
        sim::SimBench* bench = cabling->bench;
        if (!bench || port < 0 || port >= ports)
            return;
        // A point is solved only when at least one analyzer port has a sensor; the search stops at
        // the first one found.
        bool sensed = false;
        for (int k = 0; k < ports && !sensed; ++k)
            sensed = !bench->accessories().sensorAt(k).isEmpty();
        if (!sensed)
            return;
        // The solved waves are scaled by the source amplitude: a wave of 0.5 at an amplitude of
        // 0.1 is held as 0.05.
        const sim::SignalModel::Waves waves = model.solve(port, frequency);
        sim::PointWaves held;
        held.frequency = frequency;
        held.sourcePort = port;
        for (std::size_t k = 0; k < waves.a1.size(); ++k) {
            held.a1.push_back(waves.a1[k] * amplitude);
            held.b1.push_back(waves.b1[k] * amplitude);
        }
        bench->setHeldPoint(std::move(held));
    });
    {
        const std::lock_guard lock(m_mutex);
        m_analyzers.push_back({analyzer, model, serial, ports, generation});
    }
    m_bus->plug(analyzer);
    return analyzer;
}

bool SimulatedUsb::replug(const std::shared_ptr<simusb::SimUsbFunction>& analyzer)
{
    {
        // Looked up by pointer, so an equal model and serial is not enough; null is not found and
        // gives false.
        const std::lock_guard lock(m_mutex);
        if (std::ranges::find(m_analyzers, analyzer, &Plugged::analyzer) == m_analyzers.end())
            return false;
    }
    m_bus->plug(analyzer);
    return true;
}

void SimulatedUsb::unplug(const std::shared_ptr<simusb::SimUsbFunction>& analyzer)
{
    // The entry stays in m_analyzers, which is what lets replug() accept the analyzer later and
    // hasPlugged() still find it.
    if (analyzer)
        m_bus->unplug(analyzer);
}

std::vector<std::tuple<std::string, std::uint32_t, std::shared_ptr<simusb::SimUsbFunction>>>
SimulatedUsb::analyzers() const
{
    const std::lock_guard lock(m_mutex);
    std::vector<std::tuple<std::string, std::uint32_t, std::shared_ptr<simusb::SimUsbFunction>>> all;
    for (const Plugged& plugged : m_analyzers)
        all.emplace_back(plugged.model, plugged.serial, plugged.analyzer);
    return all;
}

bool SimulatedUsb::hasPlugged(const std::string& model, std::uint32_t serial) const
{
    const std::lock_guard lock(m_mutex);
    return std::ranges::any_of(m_analyzers, [&](const Plugged& plugged) {
        return plugged.model == model && (serial == 0 || plugged.serial == serial);
    });
}

void SimulatedUsb::refreshBench()
{
    // A sweep starts: no source holds a point until the analyzer measures one (an analyzer whose emulation
    // does not tell its source leaves the bench's sensors reading nothing, not an earlier sweep's point).
    m_bench.clearHeldPoint();
    const std::uint64_t generation = m_bench.generation();
    const std::lock_guard lock(m_mutex);
    for (auto& plugged : m_analyzers) {
        // Stored 7 and bench still at 7: nothing to do. At 8 the analyzer gets a new model for its
        // port count and 8 is stored. Unplugged analyzers are renewed too, so one replugged later
        // does not bring back an older bench.
        if (plugged.generation == generation)
            continue;
        simusb::setEmulatedBench(*plugged.analyzer,
                                 std::make_shared<const sim::SignalModel>(m_bench.signalModel(plugged.portCount)));
        plugged.generation = generation;
    }
}

std::shared_ptr<simusb::SimAcmModule> SimulatedUsb::plugModule(const sim::SimBench::UsbAccessoryEntry& entry,
                                                               Recording recording)
{
    simusb::SimAcmModule::Model model;
    if (entry.model == "acm4815") {
        model = simusb::SimAcmModule::twoPortModel();
    } else if (entry.model == "acm7362") {
        model = simusb::SimAcmModule::fourPortModel();
    } else {
        return nullptr;
    }
    char serial[16];
    // Padded to eight digits: 42 becomes 00000042. A 32-bit value has at most ten digits, which
    // fits the buffer.
    std::snprintf(serial, sizeof serial, "%08u", static_cast<unsigned>(entry.serial));
    auto module = std::make_shared<simusb::SimAcmModule>(model, std::uint16_t(0x000C), serial);
    module->setRecording(recording == Recording::Kept);
    using Memory = sim::SimBench::UsbAccessoryEntry::Memory;
    if (entry.memory == Memory::Blank) {
        // Every characterization erased: the factory record's place up to the thermocompensation tables.
        const std::vector<std::uint8_t> erased(model.thermocompensationAddress - simusb::SimAcmModule::kFactoryAddress,
                                               0xFF);
        // The fill ends just before the thermocompensation address, so those tables keep their
        // content.
        module->setFlash(simusb::SimAcmModule::kFactoryAddress, erased);
    } else if (entry.memory == Memory::Damaged) {
        // One byte of the factory record's header changed: its check sum fails.
        const std::uint32_t at = simusb::SimAcmModule::kFactoryAddress + 30;
        std::vector<std::uint8_t> byte = module->flash(at, 1);
        // XOR with a nonzero mask changes the byte whatever it held: 0x00 becomes 0x5A, 0xFF
        // becomes 0xA5.
        byte.at(0) ^= 0x5A;
        module->setFlash(at, byte);
    }
    module->setAged(entry.aged);
    module->setDrift(entry.drift);
    // The switch steers the bench's ports on the bus thread; a thru is cabled between both its ports.
    // It drives them as an accessory: what the ports saw before, and what is cabled over it later, stay.
    const auto steer = [cabling = m_cabling, weak = std::weak_ptr<const simusb::SimAcmModule>(module),
                        ports = entry.ports, owner = sim::SimBench::usbModuleOwner(entry)] {
        // The module holds this listener, so a strong reference captured in it would keep the
        // module alive for good. The local one keeps it for the length of the call.
        const auto held = weak.lock();
        const std::lock_guard lock(cabling->mutex);
        if (!held || !cabling->bench)
            return;
        std::map<int, sim::PortTermination> terminations;
        for (auto& [port, termination] : simusb::moduleTerminations(held, ports, 16)) {
            // Reflection and thru pass unchanged; any other kind is replaced by a plain Load.
            if (termination.kind != sim::PortTermination::Kind::Reflection &&
                termination.kind != sim::PortTermination::Kind::Thru)
                termination = sim::PortTermination{sim::PortTermination::Kind::Load, -1, {}, {}};
            terminations[port] = std::move(termination);
        }
        cabling->bench->drive(owner, std::move(terminations));
    };
    // Run once by hand so that the ports show the present switch state before the module is on the
    // bus; the listener serves later changes. Memory, age and drift are set above because the
    // terminations are computed from the module.
    steer();
    module->setSwitchListener(steer);
    m_bus->plug(module);
    return module;
}

std::shared_ptr<simusb::SimLnaUnit> SimulatedUsb::plugAmplifier(const sim::SimBench::UsbAccessoryEntry& entry,
                                                                Recording recording)
{
    // Of the entry only the serial is used; the rest is the default configuration, and nothing
    // here ties the amplifier to the bench's ports.
    simusb::SimLnaUnit::Config config = simusb::SimLnaUnit::defaultConfig();
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08u", static_cast<unsigned>(entry.serial));
    config.serial = serial;
    auto unit = std::make_shared<simusb::SimLnaUnit>(std::move(config));
    unit->setRecording(recording == Recording::Kept);
    m_bus->plug(unit);
    return unit;
}

} // namespace dud::devices
