// A state machine that is also a subscriber of the device manager: it takes the attached device that
// matches its id and lets it go when the manager withdraws it.
#pragma once

#include <sdk/corostatemachine.h>
#include <sdk/device.h>
#include <sdk/internal/devicemanagerprivate.h>

#include <memory>

namespace sdk {

template <typename State, typename Event>
class UsbDeviceBase : public CoroStateMachine<State, Event>, public DeviceSubscriber
{
public:
    // Throws std::bad_weak_ptr when the manager is gone.
    UsbDeviceBase(std::shared_ptr<internal::DeviceManagerPrivate> manager, const DeviceId& id)
        : m_manager(std::move(manager)), m_deviceId(id), m_wantedRevision(id.hardwareRevision)
    {
        if (!m_manager)
            throw std::bad_weak_ptr();
    }

    // Run on the machine thread; the caller waits for the answer.
    bool offer(Device* device) override
    {
        return this->invoke([this, device] { return takeDevice(device); });
    }
    bool release(Device* device) override
    {
        return this->invoke([this, device] { return releaseDevice(device); });
    }

    // The id, with the serial number and revision of the device once one was taken (synchronous).
    DeviceId deviceId()
    {
        return this->invoke([this] { return m_deviceId; });
    }

protected:
    // Called on the machine thread after a device was taken or let go.
    virtual void onDeviceAttached() = 0;
    virtual void onDeviceDetached() = 0;

    // The derived class subscribes once it has entered its initial state, and unsubscribes in its
    // destructor before it stops the machine (the analyzer after its machine has finished, so that its end
    // reaches the instrument it still holds).
    void subscribe() { m_manager->subscribe(this); }
    void unsubscribe() { m_manager->unsubscribe(this); }

    Device* device() const { return m_device; }
    const std::shared_ptr<Device>& deviceReference() const { return m_deviceReference; }
    void dropDeviceReference() { m_deviceReference.reset(); }
    const std::shared_ptr<internal::DeviceManagerPrivate>& manager() const { return m_manager; }

private:
    bool takeDevice(Device* device)
    {
        if (m_device || !device)
            return false;
        const DeviceInfoPtr info = device->info();
        if (!info || info->model != m_deviceId.model || device->isDetached() || info->busy)
            return false;
        if (m_deviceId.serialNumber != 0 && m_deviceId.serialNumber != info->serialNumber)
            return false;
        // The serial number binds the object to the first instrument it took; the revision stays what was
        // asked for, so the same instrument comes back after its hardware description has changed (the
        // analyzer then builds the device object of the new description).
        if (m_wantedRevision != 0 && m_wantedRevision != info->hardwareRevision)
            return false;
        m_device = device;
        device->setBusy(true);
        m_deviceId.serialNumber = info->serialNumber;
        m_deviceId.hardwareRevision = info->hardwareRevision;
        m_deviceReference = device->shared_from_this();
        onDeviceAttached();
        return true;
    }
    bool releaseDevice(Device* device)
    {
        if (!device || device != m_device)
            return false;
        device->setBusy(false);
        m_device = nullptr;
        onDeviceDetached();
        return true;
    }

    Device* m_device = nullptr;
    std::shared_ptr<internal::DeviceManagerPrivate> m_manager;
    DeviceId m_deviceId;
    std::uint8_t m_wantedRevision;
    std::shared_ptr<Device> m_deviceReference;
};

} // namespace sdk
