// A device manager over the simulated bus, observers that record what they hear, and a device object
// derived from the state machine of the device objects.
#pragma once

#include <dud/devices/simusb/simanalyzer.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/devicemanager.h>
#include <sdk/internal/devicemanagerprivate.h>
#include <sdk/timescale.h>
#include <sdk/usbdevicebase.h>

#include <gtest/gtest.h>

#include <eventually.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sdk::testing {

using dud::devices::simusb::FaultRule;
using dud::devices::simusb::SimAnalyzer;
using dud::devices::simusb::SimUsbBus;
using dud::devices::simusb::SimUsbFunction;
using dud::devices::simusb::SimUsbIdentity;
using dud::devices::simusb::SimUsbLogEntry;
using dud::devices::simusb::SimUsbService;

using dud::test::eventually;

inline DeviceManager::UsbServiceFactory simulatedUsb(SimUsbBus& bus)
{
    // The bus is captured by reference and has to outlive every manager built from this factory.
    return [&bus](asio::io_context& context) { return std::make_unique<SimUsbService>(context, bus); };
}

// Records "arrived <serial> busy <0|1>", "changed ...", "left ..." with its own name in front.
class RecordingObserver : public DeviceManager::Observer
{
public:
    // Several observers can share one list, which shows the order in which they are told. The list
    // is not owned and has to outlive them.
    explicit RecordingObserver(std::string name, std::vector<std::string>* shared = nullptr)
        : m_name(std::move(name)), m_shared(shared)
    {}
    void deviceArrived(const DeviceInfoPtr& info) override { add("arrived", info); }
    void deviceChanged(const DeviceInfoPtr&, const DeviceInfoPtr& current) override
    {
        add("changed", current);
    }
    void deviceLeft(const DeviceInfoPtr& info) override { add("left", info); }

    std::vector<std::string> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_events.size();
    }
    bool has(const std::string& event) const
    {
        std::lock_guard lock(m_mutex);
        return std::ranges::find(m_events, event) != m_events.end();
    }
    // Read without the lock, so it is to be set before the observer is added to a manager.
    std::function<void(const DeviceInfoPtr&)> onArrival;

private:
    void add(const char* what, const DeviceInfoPtr& info)
    {
        const std::string event = std::string(what) + " " + std::to_string(info->serialNumber) + " busy " +
                                  std::to_string(int(info->busy));
        {
            // The lock ends before onArrival runs: the callback may call count() or events(),
            // which would otherwise deadlock on this non-recursive mutex.
            std::lock_guard lock(m_mutex);
            m_events.push_back(event);
            if (m_shared)
                m_shared->push_back(m_name + " " + event);
        }
        // Compared as a string, because == on two char pointers would compare addresses.
        if (onArrival && std::string(what) == "arrived")
            onArrival(info);
    }

    std::string m_name;
    std::vector<std::string>* m_shared;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

enum class HolderState : std::uint32_t
{
    Idle = 0,
    Holding = 1
};
// Separate bits, since several events can be pending at once and processEvents() takes them as one
// mask.
enum class HolderEvent : std::uint16_t
{
    Attached = 16,
    Lost = 32
};

// A device object that only takes and lets go of its device.
class Holder : public UsbDeviceBase<HolderState, HolderEvent>
{
public:
    // Order matters: both handlers exist before the first setState(), and subscribe() comes last
    // because a free instrument can be offered at once. The tests read heldSerial() right after
    // construction.
    Holder(std::shared_ptr<internal::DeviceManagerPrivate> manager, const DeviceId& id)
        : UsbDeviceBase(std::move(manager), id)
    {
        registerHandler(HolderState::Idle, [this] { return waitUntilCancelled(); });
        registerHandler(HolderState::Holding, [this] { return waitUntilCancelled(); });
        invoke([this] { setState(HolderState::Idle); });
        subscribe();
    }
    // Unsubscribing first ends the offers, then the state machine stops. This has to happen here
    // and not in the base destructor, where virtual calls no longer reach Holder's overrides.
    ~Holder() override
    {
        unsubscribe();
        stop();
    }
    // The serial number of the held device, if any.
    std::optional<std::uint32_t> heldSerial()
    {
        // The return type is spelled out because the two returns, nullopt and an integer, have
        // different types.
        return invoke([this]() -> std::optional<std::uint32_t> {
            if (!device())
                return std::nullopt;
            return device()->info()->serialNumber;
        });
    }
    HolderState currentState()
    {
        return invoke([this] { return state(); });
    }

protected:
    void processEvents() override
    {
        const std::uint16_t events = takePendingEvents();
        // Lost is tested first. If both bits are set (16 + 32 = 48), the old reference is dropped
        // and device() decides: an instrument attached in the meantime means Holding, none means
        // Idle.
        if (events & std::uint16_t(HolderEvent::Lost)) {
            dropDeviceReference();
            setState(device() ? HolderState::Holding : HolderState::Idle);
        } else if (events & std::uint16_t(HolderEvent::Attached)) {
            setState(HolderState::Holding);
        } else {
            setState(state());
        }
    }
    // The two callbacks just post an event; the state changes in processEvents().
    void onDeviceAttached() override { postEvent(std::uint16_t(HolderEvent::Attached)); }
    void onDeviceDetached() override { postEvent(std::uint16_t(HolderEvent::Lost)); }
};

// A USB device that is no analyzer (class 0xFF unless given).
struct OtherFunction : SimUsbFunction
{
    explicit OtherFunction(SimUsbIdentity identity) : SimUsbFunction(identity, 64) {}
    ControlAnswer control(const sdk::usb::ControlRequest&, std::span<const std::uint8_t>,
                          std::span<std::uint8_t>) override
    {
        return {sdk::usb::TransferStatus::Stall};
    }
    void receive(std::span<const std::uint8_t>) override {}
};

class ManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { setTimeScale(0.01); }
    // The scale belongs to no fixture object, so it is put back for the tests that follow.
    void TearDown() override { setTimeScale(1.0); }

    std::unique_ptr<DeviceManager> startManager()
    {
        return std::make_unique<DeviceManager>(simulatedUsb(bus));
    }
    // Waits until the manager lists `n` devices.
    static bool listed(DeviceManager& manager, std::size_t n)
    {
        // Polls, because the manager takes up plugs and unplugs on its own thread.
        return eventually([&] { return manager.devices().size() == n; });
    }

    SimUsbBus bus;
};

} // namespace sdk::testing
