// The bench's simulated USB bus with the instrument SDK's device manager watching it: analyzers
// plugged into the bus become USB rows of the device layer, driven through the SDK.
#pragma once

#include <sdk/devicemanager.h>

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace dud::devices::simusb {
class SimAnalyzer;
class SimUsbBus;
} // namespace dud::devices::simusb

namespace dud::devices::sim {
class SimBench;
}

namespace dud::devices {

class QueuedUsbObserver;

class SimulatedUsb
{
public:
    // Arrivals and departures reach `context`'s thread as calls of the two functions.
    using Notify = std::function<void(const sdk::DeviceInfoPtr&)>;
    SimulatedUsb(const sim::SimBench& bench, QObject* context, Notify arrived, Notify left);
    ~SimulatedUsb();

    sdk::DeviceManager& manager() const { return *m_manager; }
    const std::shared_ptr<simusb::SimUsbBus>& bus() const { return m_bus; }
    // Another service on the same bus (each keeps the bus alive), for the other watchers of the bus.
    std::function<std::unique_ptr<sdk::usb::UsbService>(asio::io_context&)> serviceFactory() const;

    // Whether the bus emulates the model faithfully; a refusal is logged with the models it emulates.
    static bool emulates(const std::string& model);

    // Plugs an emulated analyzer (after its firmware) measuring the bench; null for a model the
    // SDK does not know.
    std::shared_ptr<simusb::SimAnalyzer> plug(const std::string& model, std::uint32_t serial);
    void unplug(const std::shared_ptr<simusb::SimAnalyzer>& analyzer);
    // Hands the plugged analyzers the bench as it is now, when it changed since.
    void refreshBench();

private:

    const sim::SimBench& m_bench;
    std::shared_ptr<simusb::SimUsbBus> m_bus;
    std::unique_ptr<sdk::DeviceManager> m_manager;
    std::unique_ptr<QueuedUsbObserver> m_observer;
    std::mutex m_mutex;
    struct Plugged
    {
        std::shared_ptr<simusb::SimAnalyzer> analyzer;
        std::uint64_t generation = 0;
    };
    std::vector<Plugged> m_analyzers;
};

} // namespace dud::devices
