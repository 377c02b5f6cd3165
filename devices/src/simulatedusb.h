// The bench's simulated USB bus with the instrument SDK's device manager watching it: analyzers
// plugged into the bus become USB rows of the device layer, driven through the SDK.
#pragma once

#include <sdk/devicemanager.h>

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <dud/devices/sim/simbench.h>

namespace dud::devices::simusb {
class SimAcmModule;
class SimAnalyzer;
class SimLnaUnit;
class SimUsbBus;
class SimUsbFunction;
} // namespace dud::devices::simusb

namespace dud::devices {

class QueuedUsbObserver;

class SimulatedUsb
{
public:
    // Arrivals and departures reach `context`'s thread as calls of the two functions.
    using Notify = std::function<void(const sdk::DeviceInfoPtr&)>;
    // Arrivals and departures of every kind of device the SDK recognises (analyzers, modules, amplifiers).
    SimulatedUsb(sim::SimBench& bench, QObject* context, Notify arrived, Notify left);
    ~SimulatedUsb();

    sdk::DeviceManager& manager() const { return *m_manager; }
    const std::shared_ptr<simusb::SimUsbBus>& bus() const { return m_bus; }
    // Another service on the same bus (each keeps the bus alive), for the other watchers of the bus.
    std::function<std::unique_ptr<sdk::usb::UsbService>(asio::io_context&)> serviceFactory() const;

    // Whether the bus emulates the model faithfully; a refusal is logged with the models it emulates.
    static bool emulates(const std::string& model);

    // Whether a device plugged here keeps its log of what reached it (SimUsbFunction::setRecording): a
    // test that plugs its own reads it; the bench's devices keep none, since it grows with every request.
    enum class Recording
    {
        Kept,
        None
    };
    // Plugs an emulated analyzer of the model's family (after its firmware) measuring the bench; null
    // for a model the bus cannot emulate.
    std::shared_ptr<simusb::SimUsbFunction> plug(const std::string& model, std::uint32_t serial,
                                                 bool damagedMemory, Recording recording);
    // Plugs an analyzer unplugged before back in (as after a power cycle); false when it was never
    // plugged here.
    bool replug(const std::shared_ptr<simusb::SimUsbFunction>& analyzer);
    void unplug(const std::shared_ptr<simusb::SimUsbFunction>& analyzer);
    // The emulated analyzers plugged so far (also those unplugged since): model, serial, instrument.
    std::vector<std::tuple<std::string, std::uint32_t, std::shared_ptr<simusb::SimUsbFunction>>> analyzers() const;
    // Whether an analyzer of the model and serial (0: any) was plugged.
    bool hasPlugged(const std::string& model, std::uint32_t serial) const;
    // Before a sweep: hands the plugged analyzers the bench as it is now, when it changed since, and
    // clears the point the bench's sensors read until the analyzer measures one.
    void refreshBench();

    // Plugs a calibration module of a bench entry, its characterization memory as the entry says; the
    // bench's analyzer ports cabled to it present what its switch selects from then on. Null for another
    // model.
    std::shared_ptr<simusb::SimAcmModule> plugModule(const sim::SimBench::UsbAccessoryEntry& entry,
                                                     Recording recording);
    // Plugs the amplifier unit of a bench entry.
    std::shared_ptr<simusb::SimLnaUnit> plugAmplifier(const sim::SimBench::UsbAccessoryEntry& entry,
                                                      Recording recording);

private:

    sim::SimBench& m_bench;
    // The bench the modules' switches steer, until the bus is left (the bus may outlive this object).
    struct Cabling
    {
        std::mutex mutex;
        sim::SimBench* bench = nullptr;
    };
    std::shared_ptr<Cabling> m_cabling;
    std::shared_ptr<simusb::SimUsbBus> m_bus;
    std::unique_ptr<sdk::DeviceManager> m_manager;
    std::unique_ptr<QueuedUsbObserver> m_observer;
    mutable std::mutex m_mutex;
    struct Plugged
    {
        std::shared_ptr<simusb::SimUsbFunction> analyzer;
        std::string model;
        std::uint32_t serial = 0;
        int portCount = 0;
        std::uint64_t generation = 0;
    };
    std::vector<Plugged> m_analyzers;
};

} // namespace dud::devices
