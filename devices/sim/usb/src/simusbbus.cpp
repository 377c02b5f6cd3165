#include <dud/devices/simusb/simusbbus.h>

#include <asio/steady_timer.hpp>
#include <dud/devices/simusb/simusbservice.h>

#include <asio/post.hpp>

#include <algorithm>
#include <future>

namespace dud::devices::simusb {

SimUsbBus::SimUsbBus() : m_work(asio::make_work_guard(m_context))
{
    m_thread = std::thread([this] { m_context.run(); });
}

SimUsbBus::~SimUsbBus()
{
    // What comes through the gate from now on is dropped: every transfer in flight ends below anyway.
    m_gate->close();
    std::vector<std::shared_ptr<SimUsbFunction>> functions;
    {
        std::lock_guard lock(m_mutex);
        functions.swap(m_functions);
    }
    for (const auto& function : functions)
        function->m_attached = false;
    // The transfers in flight end as a device gone before the bus thread stops: a stop of the context
    // ahead of that job would drop it, and their awaiting sides would never hear of them.
    asio::post(m_context, [this, functions] {
        for (const auto& function : functions)
            function->failAll(sdk::usb::TransferStatus::NoDevice);
        m_context.stop();
    });
    m_work.reset();
    if (m_thread.joinable())
        m_thread.join();
    for (const auto& function : functions)
        function->m_bus = nullptr;
}

void SimUsbBus::plug(const std::shared_ptr<SimUsbFunction>& function)
{
    std::lock_guard lock(m_mutex);
    if (std::find(m_functions.begin(), m_functions.end(), function) != m_functions.end())
        return;
    function->m_bus = this;
    function->m_attached = true;
    m_functions.push_back(function);
    // Through the bus thread like a removal, so that every service hears of a quick unplug and plug
    // again in that order; only the services present now (a later one lists the function itself).
    asio::post(m_context, [this, function, services = m_services] {
        function->plugged();
        std::lock_guard lock(m_mutex);
        for (SimUsbService* service : services) {
            if (std::find(m_services.begin(), m_services.end(), service) != m_services.end())
                service->functionPlugged(function);
        }
    });
}

void SimUsbBus::unplug(const std::shared_ptr<SimUsbFunction>& function, UnplugOrder order)
{
    std::vector<SimUsbService*> services;
    {
        std::lock_guard lock(m_mutex);
        const auto found = std::find(m_functions.begin(), m_functions.end(), function);
        if (found == m_functions.end())
            return;
        m_functions.erase(found);
        function->m_attached = false;
        services = m_services;
    }
    auto failInFlight = [function] { function->failAll(sdk::usb::TransferStatus::NoDevice); };
    auto tellServices = [this, function] {
        std::lock_guard lock(m_mutex);
        for (SimUsbService* service : m_services)
            service->functionUnplugged(function);
    };
    if (order == UnplugOrder::ServicesFirst) {
        asio::post(m_context, tellServices);
        auto timer = std::make_shared<asio::steady_timer>(m_context, std::chrono::milliseconds(100));
        timer->async_wait([timer, failInFlight](const std::error_code&) { failInFlight(); });
        return;
    }
    // Transfers in flight end first; the services hear of the removal afterwards.
    if (onBusThread())
        failInFlight();
    else
        asio::post(m_context, failInFlight);
    if (order == UnplugOrder::ServicesLate) {
        auto timer = std::make_shared<asio::steady_timer>(m_context, std::chrono::milliseconds(100));
        timer->async_wait([timer, tellServices](const std::error_code&) { tellServices(); });
        return;
    }
    asio::post(m_context, tellServices);
}

std::vector<std::shared_ptr<SimUsbFunction>> SimUsbBus::functions() const
{
    std::lock_guard lock(m_mutex);
    return m_functions;
}

void SimUsbBus::sync()
{
    if (onBusThread())
        return;
    std::promise<void> done;
    asio::post(m_context, [&done] { done.set_value(); });
    done.get_future().wait();
}

std::vector<std::shared_ptr<SimUsbFunction>> SimUsbBus::attach(SimUsbService* service)
{
    std::lock_guard lock(m_mutex);
    m_services.push_back(service);
    return m_functions;
}

void SimUsbBus::detach(SimUsbService* service)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_services, service);
}

} // namespace dud::devices::simusb
