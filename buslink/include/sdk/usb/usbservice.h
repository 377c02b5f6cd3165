// The live view of the attached USB devices, bound to its user's asio context.
#pragma once

#include <sdk/usb/usbdevice.h>

#include <asio/io_context.hpp>

#include <forward_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace sdk::usb {

class UsbService
{
public:
    class Observer
    {
    public:
        virtual void deviceAdded(std::shared_ptr<UsbDevice> device) = 0;
        virtual void deviceRemoved(std::shared_ptr<UsbDevice> device) = 0;
        virtual void willDestroyUsbService() = 0;

    protected:
        ~Observer() = default;
    };

    virtual ~UsbService();
    virtual std::vector<std::shared_ptr<UsbDevice>> getDevices();

    void addObserver(Observer* observer);
    void removeObserver(Observer* observer);

    asio::io_context& ioContext() { return m_ioContext; }

protected:
    explicit UsbService(asio::io_context& ioContext);

    void notifyDeviceAdded(std::shared_ptr<UsbDevice> device);
    void notifyDeviceRemoved(std::shared_ptr<UsbDevice> device);
    void notifyWillDestroyUsbService();
    std::unordered_map<std::string, std::shared_ptr<UsbDevice>>& devices() { return m_devices; }

    // After the observers learnt of a removal: tells the device's own observers, then closes every
    // handle still open on it.
    static void disconnectDevice(UsbDevice& device);

private:
    std::unordered_map<std::string, std::shared_ptr<UsbDevice>> m_devices;
    std::forward_list<Observer*> m_observers;
    asio::io_context& m_ioContext;
};

} // namespace sdk::usb
