// The simulated USB bus: attached functions, the bus thread their firmware runs on, hot plug.
#pragma once

#include <dud/devices/simusb/simusbfunction.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace dud::devices::simusb {

class SimUsbService;

// The way onto the bus thread for what may outlive the bus, such as the cancellation of a transfer whose
// completion is still on its way to the awaiting side: once the bus has gone, a job handed in is dropped,
// never posted into a context that is no more.
class SimUsbBusGate
{
public:
    explicit SimUsbBusGate(asio::io_context& context) : m_context(&context) {}
    // Any thread. Whether the job was posted (false once the bus has gone).
    template <typename Job> bool post(Job&& job)
    {
        std::lock_guard lock(m_mutex);
        if (!m_context)
            return false;
        asio::post(*m_context, std::forward<Job>(job));
        return true;
    }

private:
    friend class SimUsbBus;
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_context = nullptr;
    }

    std::mutex m_mutex;
    asio::io_context* m_context;
};

class SimUsbBus
{
public:
    SimUsbBus();
    ~SimUsbBus();
    SimUsbBus(const SimUsbBus&) = delete;
    SimUsbBus& operator=(const SimUsbBus&) = delete;

    asio::io_context& context() { return m_context; }
    const std::shared_ptr<SimUsbBusGate>& gate() const { return m_gate; }
    bool onBusThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // Any thread. Unplug first ends every transfer in flight on the function with NoDevice, then tells
    // every service.
    void plug(const std::shared_ptr<SimUsbFunction>& function);
    // Which route to the SDK's Detached comes first: the transfers in flight ending with NoDevice, or the
    // services' removal (the transfers in flight then end 100 ms of bench time later). A host may also
    // tell of the removal well after the transfers have failed: the services then hear of it 100 ms
    // later, and every transfer meanwhile ends with NoDevice.
    enum class UnplugOrder
    {
        TransfersFirst,
        ServicesFirst,
        ServicesLate
    };
    void unplug(const std::shared_ptr<SimUsbFunction>& function,
                UnplugOrder order = UnplugOrder::TransfersFirst);
    std::vector<std::shared_ptr<SimUsbFunction>> functions() const;
    // Waits until every job posted to the bus thread so far has run.
    void sync();

    // Bench speed: multiplies point times and the re-enumeration delay (0 in tests).
    void setSpeedFactor(double factor) { m_speedFactor = factor; }
    double speedFactor() const { return m_speedFactor; }

private:
    friend class SimUsbService;
    // A new service learns the functions present now and every later change.
    std::vector<std::shared_ptr<SimUsbFunction>> attach(SimUsbService* service);
    void detach(SimUsbService* service);

    asio::io_context m_context;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    std::shared_ptr<SimUsbBusGate> m_gate = std::make_shared<SimUsbBusGate>(m_context);
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<SimUsbFunction>> m_functions;
    std::vector<SimUsbService*> m_services;
    double m_speedFactor = 0.0;
    std::thread m_thread;
};

} // namespace dud::devices::simusb
