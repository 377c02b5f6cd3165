// The machine's own USB bus with the instrument SDK's device manager watching it through libusb:
// an analyzer plugged into the user's machine becomes a USB row of the device layer.
#pragma once

#include <sdk/devicemanager.h>

#include <QObject>

#include <functional>
#include <memory>

namespace dud::devices {

class QueuedUsbObserver;

class HostUsb
{
public:
    // Arrivals and departures reach `context`'s thread as calls of the two functions, until this
    // object is destroyed (those still queued then are dropped).
    using Notify = std::function<void(const sdk::DeviceInfoPtr&)>;
    // Starts the SDK's manager over libusb: hot plug where libusb has it, otherwise a rescan every
    // few seconds. A machine without a USB bus is said once in the log.
    HostUsb(QObject* context, Notify arrived, Notify left);
    ~HostUsb();

    sdk::DeviceManager& manager() const { return *m_manager; }
    // Whether libusb showed a USB bus when the manager started.
    bool hasUsbBus() const { return m_hasUsbBus; }

private:
    bool m_hasUsbBus = false;
    std::unique_ptr<QObject> m_receiver;
    std::unique_ptr<sdk::DeviceManager> m_manager;
    std::unique_ptr<QueuedUsbObserver> m_observer;
};

} // namespace dud::devices
