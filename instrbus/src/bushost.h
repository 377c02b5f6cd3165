// Instrbus's own I/O thread with the USB service it watches, and the test-and-measurement interfaces
// found on it.
#pragma once
#include <sdk/visa/discovery.h>
#include <sdk/usb/usbservice.h>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/use_future.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace sdk::visa::detail {

struct UsbInstrument
{
    std::shared_ptr<sdk::usb::UsbDevice> device;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serialNumber;
    int interfaceNumber = 0;
};

class BusHost
{
public:
    explicit BusHost(const UsbServiceFactory& factory);
    ~BusHost();
    BusHost(const BusHost&) = delete;
    BusHost& operator=(const BusHost&) = delete;

    // The host in force (made on first use from the factory set last).
    static std::shared_ptr<BusHost> current();
    static void replace(UsbServiceFactory factory);

    asio::io_context& context() { return m_context; }

    // Runs the coroutine on the host's thread and waits for its result (never call from that thread).
    template <typename T> T run(asio::awaitable<T> operation)
    {
        if (std::this_thread::get_id() == m_thread.get_id())
            throw std::logic_error("Instrbus: a blocking call on its own I/O thread");
        return asio::co_spawn(m_context, std::move(operation), asio::use_future).get();
    }

    // Host thread: the test-and-measurement interfaces on the bus now, in bus order. Devices are asked
    // for their descriptors once per arrival.
    asio::awaitable<std::vector<UsbInstrument>> instruments();

private:
    struct Identity
    {
        bool settled = false; // the device answered (or refused) its descriptors: no need to ask again
        std::optional<UsbInstrument> instrument;
    };
    asio::awaitable<Identity> identify(std::shared_ptr<sdk::usb::UsbDevice> device);

    asio::io_context m_context;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    std::unique_ptr<sdk::usb::UsbService> m_service;
    // By device guid; no value: a device that is no test-and-measurement instrument.
    std::unordered_map<std::string, std::optional<UsbInstrument>> m_known;
    std::thread m_thread;
};

} // namespace sdk::visa::detail
