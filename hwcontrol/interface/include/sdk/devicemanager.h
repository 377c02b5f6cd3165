// The SDK's exported face: lists the attached instruments, tells observers of arrivals, changes and
// departures, describes the models and creates the device objects. Every call is synchronous.
#pragma once

#include <sdk/accessorydevices.h>
#include <sdk/device.h>
#include <sdk/ivna.h>
#include <sdk/model.h>
#include <sdk/vnaproperties.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace asio {
class io_context;
}

namespace sdk {

namespace usb {
class UsbService;
}
namespace internal {
class DeviceManagerPrivate;
}

class DeviceManager
{
public:
    // Called on the manager's I/O thread; must return promptly.
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void deviceArrived(const DeviceInfoPtr& info) = 0;
        virtual void deviceChanged(const DeviceInfoPtr& previous, const DeviceInfoPtr& current) = 0;
        virtual void deviceLeft(const DeviceInfoPtr& info) = 0;
    };

    // Makes the USB service the manager watches, on the manager's context.
    using UsbServiceFactory = std::function<std::unique_ptr<usb::UsbService>(asio::io_context&)>;

    // Watches USB through libusb.
    DeviceManager();
    // Watches the service the factory makes (the simulated bus in tests and simulated runs).
    explicit DeviceManager(const UsbServiceFactory& usbServiceFactory);
    virtual ~DeviceManager();
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // Empty for a model or revision without a record.
    std::unique_ptr<IVna> createVna(const DeviceId& id);
    std::unique_ptr<IAcm> createAcm(const DeviceId& id);
    std::unique_ptr<ILna> createLna(const DeviceId& id);

    // The recognised devices, newest first.
    std::vector<DeviceInfoPtr> devices() const;
    void addObserver(Observer* observer);
    // Removes every occurrence.
    void removeObserver(Observer* observer);

    // Analyzer and ACM models (the LNA models are not listed).
    std::set<Model> supportedModels() const;
    // The record of the model with the highest revision.
    std::optional<VnaProperties> vnaDeviceProperties(Model model) const;
    // The first record of the model and revision (0 matches any).
    std::optional<VnaProperties> vnaDeviceProperties(Model model, int revision) const;

    // The shared manager that device objects hold.
    const std::shared_ptr<internal::DeviceManagerPrivate>& managerPrivate() const { return m_d; }

private:
    std::shared_ptr<internal::DeviceManagerPrivate> m_d;
};

} // namespace sdk
