// The simulated bus seen through buslink's abstract service, device and handle.
#pragma once

#include <dud/devices/simusb/simusbbus.h>

#include <sdk/usb/usbservice.h>

#include <map>
#include <set>
#include <vector>

namespace dud::devices::simusb {

class SimUsbDevice : public sdk::usb::UsbDevice
{
public:
    SimUsbDevice(std::shared_ptr<SimUsbFunction> function, SimUsbBus& bus);
    asio::awaitable<std::shared_ptr<sdk::usb::UsbDeviceHandle>> open() override;

    const std::shared_ptr<SimUsbFunction>& function() const { return m_function; }

private:
    std::shared_ptr<SimUsbFunction> m_function;
    SimUsbBus& m_bus;
};

class SimUsbDeviceHandle : public sdk::usb::UsbDeviceHandle
{
public:
    SimUsbDeviceHandle(std::shared_ptr<sdk::usb::UsbDevice> device, std::shared_ptr<SimUsbFunction> function,
                       SimUsbBus& bus);
    ~SimUsbDeviceHandle() override;

    asio::awaitable<bool> claimInterface(std::int32_t interfaceNumber) override;
    asio::awaitable<bool> releaseInterface(std::int32_t interfaceNumber) override;
    asio::awaitable<bool> resetDevice() override;
    asio::awaitable<sdk::usb::TransferResult> controlTransfer(const sdk::usb::ControlRequest& request,
                                                              std::uint32_t timeoutMs) override;
    asio::awaitable<sdk::usb::TransferResult> transfer(std::int32_t direction, std::int32_t endpoint,
                                                       std::span<std::uint8_t> buffer,
                                                       std::uint32_t timeoutMs,
                                                       std::int32_t zeroLengthPacket) override;
    asio::awaitable<std::optional<std::pair<std::uint8_t, std::uint8_t>>> activeConfigDescriptor() override;

private:
    // `received`: where the bytes the transfer brings in go (the caller's buffer), once it has ended.
    asio::awaitable<sdk::usb::TransferResult> submit(std::shared_ptr<SimTransfer> transfer,
                                                     std::span<std::uint8_t> received);

    std::shared_ptr<SimUsbFunction> m_function;
    SimUsbBus& m_bus;
    std::set<std::int32_t> m_claimed;
};

class SimUsbService : public sdk::usb::UsbService
{
public:
    SimUsbService(asio::io_context& ioContext, SimUsbBus& bus);
    ~SimUsbService() override;

private:
    friend class SimUsbBus;
    // Bus side (any thread): posted to the bound context, never run inline.
    void functionPlugged(std::shared_ptr<SimUsbFunction> function);
    void functionUnplugged(std::shared_ptr<SimUsbFunction> function);
    void addFunction(const std::shared_ptr<SimUsbFunction>& function, bool announce);

    SimUsbBus& m_bus;
    std::map<SimUsbFunction*, std::shared_ptr<SimUsbDevice>> m_byFunction;
    // Every function this service has listed, unplugged ones too: their transfers end with it.
    std::vector<std::shared_ptr<SimUsbFunction>> m_served;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace dud::devices::simusb
