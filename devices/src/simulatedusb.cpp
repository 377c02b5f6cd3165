#include "simulatedusb.h"
#include "queuedusbobserver.h"

#include <dud/devices/sim/simbench.h>
#include <dud/devices/simusb/emulatedmodels.h>
#include <dud/devices/simusb/simanalyzer.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/devicespec.h>


#include <exception>

namespace dud::devices {

namespace {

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
    return [bus = m_bus](asio::io_context& io) -> std::unique_ptr<sdk::usb::UsbService> {
        return std::make_unique<KeepingService>(io, bus);
    };
}

SimulatedUsb::SimulatedUsb(const sim::SimBench& bench, QObject* context, Notify arrived, Notify left)
    : m_bench(bench), m_bus(std::make_shared<simusb::SimUsbBus>())
{
    m_bus->setSpeedFactor(bench.speedFactor());
    auto bus = m_bus;
    m_manager = std::make_unique<sdk::DeviceManager>(
        [bus](asio::io_context& io) { return std::make_unique<KeepingService>(io, bus); });
    m_observer = std::make_unique<QueuedUsbObserver>(context, std::move(arrived), std::move(left));
    m_manager->addObserver(m_observer.get());
    // Analyzers recognised before the observer came are handed on too (the rows are listed once).
    for (const sdk::DeviceInfoPtr& info : m_manager->devices())
        m_observer->deviceArrived(info);
}

SimulatedUsb::~SimulatedUsb()
{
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

std::shared_ptr<simusb::SimAnalyzer> SimulatedUsb::plug(const std::string& model, std::uint32_t serial)
{
    if (!emulates(model)) {
        return nullptr;
    }
    std::shared_ptr<simusb::SimAnalyzer> analyzer;
    try {
        analyzer =
            simusb::SimAnalyzer::create(model.c_str(), serial, simusb::SimAnalyzer::Personality::Running);
    } catch (const std::exception& e) {
        qWarning("Simulated USB bus: no analyzer %s: %s", model.c_str(), e.what());
        return nullptr;
    }
    const auto ports = static_cast<int>(analyzer->spec().portCount);
    const std::uint64_t generation = m_bench.generation();
    analyzer->setSignalModel(std::make_shared<const sim::SignalModel>(m_bench.signalModel(ports)));
    {
        const std::lock_guard lock(m_mutex);
        m_analyzers.push_back({analyzer, generation});
    }
    m_bus->plug(analyzer);
    return analyzer;
}

void SimulatedUsb::unplug(const std::shared_ptr<simusb::SimAnalyzer>& analyzer)
{
    if (analyzer)
        m_bus->unplug(analyzer);
}

void SimulatedUsb::refreshBench()
{
    const std::uint64_t generation = m_bench.generation();
    const std::lock_guard lock(m_mutex);
    for (auto& plugged : m_analyzers) {
        if (plugged.generation == generation)
            continue;
        const auto ports = static_cast<int>(plugged.analyzer->spec().portCount);
        plugged.analyzer->setSignalModel(
            std::make_shared<const sim::SignalModel>(m_bench.signalModel(ports)));
        plugged.generation = generation;
    }
}

} // namespace dud::devices
