// A USB bus that the real libusb sees, for tests of the libusb road: umockdev's testbed holds the sysfs
// entries and device nodes of a root hub and of the plugged devices, and an ioctl handler per node answers
// libusb's usbdevfs requests (claim, release, URB submission, reaping and discarding) from the emulated
// instrument plugged there, the same device side the simulated bus runs. The process must run under
// umockdev's preload library (umockdev-wrapper), and the bus must exist before libusb lists devices.
//
// Completed URBs are reaped as usbfs hands them over: the handler shares the process's address space, so
// it writes the reply into the URB's buffer and its length and status into the URB, as the kernel does.
// The device node libusb opens is the testbed's plain file, which always polls writable and would keep
// libusb's event thread reaping in a loop; while a bus exists, poll() reports a node writable only when a
// URB waits to be reaped (or its device has gone), as usbfs does.
#pragma once

#include <dud/devices/simusb/simusbbus.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dud::devices::simusb {

class UmockdevUsbBus
{
public:
    // A testbed with the root hub of bus 1. Throws std::runtime_error when the process does not run
    // under umockdev's preload library.
    UmockdevUsbBus();
    ~UmockdevUsbBus();
    UmockdevUsbBus(const UmockdevUsbBus&) = delete;
    UmockdevUsbBus& operator=(const UmockdevUsbBus&) = delete;

    // Whether this process runs under umockdev's preload library.
    static bool preloaded();

    // Plugs the function into the next free port of bus 1 (the next device number): its device and
    // configuration descriptors come from its identity (one interface, its bulk endpoints), the
    // testbed announces it, and its node's requests reach it on the bus thread. Returns once the testbed
    // has it. A function that leaves the bus thread's bus by itself and comes back (a loader after its
    // firmware) leaves and comes back on the testbed alike, at the next device number.
    void plug(const std::shared_ptr<SimUsbFunction>& function);
    // Takes the function off the bus as a cable pulled: its transfers in flight end as a device gone
    // (status ESHUTDOWN), its node fails every later request with ENODEV and polls as an error, and the
    // testbed announces the removal. Returns once the testbed has dropped it.
    void unplug(const std::shared_ptr<SimUsbFunction>& function);

    // The bus thread the plugged functions run on.
    SimUsbBus& simBus() { return *m_bus; }

    // What reached a function's node so far (any thread).
    struct Counts
    {
        int submitted = 0;  // URBs taken
        int reaped = 0;     // URBs handed back
        int discarded = 0;  // URBs discarded while in flight
        int emptyReaps = 0; // reap requests with nothing to hand back
        int inFlight = 0;   // URBs taken and not yet completed
        int released = 0;   // interfaces released
    };
    Counts counts(const std::shared_ptr<SimUsbFunction>& function) const;
    // Waits until the function's counts satisfy the condition (looked at whenever a URB is taken, reaped
    // or completed); false when they still do not after `limit`.
    bool waitForCounts(const std::shared_ptr<SimUsbFunction>& function,
                       const std::function<bool(const Counts&)>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // The sysfs path of a plugged function ("/sys/devices/usb1/1-2"), empty when it is not plugged.
    std::string sysfsPath(const std::shared_ptr<SimUsbFunction>& function) const;

    struct Node;

private:
    struct Testbed;
    struct Watcher;
    std::shared_ptr<Node> liveNode(const std::shared_ptr<SimUsbFunction>& function) const;
    void waitForNode(const std::shared_ptr<SimUsbFunction>& function, bool present) const;
    // On the watcher's thread (a hub's on the caller's): the node of a function plugged, or unplugged.
    void attachNode(const std::shared_ptr<SimUsbFunction>& function);
    void detachNode(const std::shared_ptr<SimUsbFunction>& function);

    std::unique_ptr<Testbed> m_testbed;
    std::shared_ptr<SimUsbBus> m_bus;
    mutable std::mutex m_nodesMutex;
    std::vector<std::shared_ptr<Node>> m_nodes;
    int m_nextPort = 1;
    // Told by every node when its counts change.
    struct Change
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::uint64_t serial = 0;
        void tell();
    };
    std::shared_ptr<Change> m_change = std::make_shared<Change>();
    std::unique_ptr<Watcher> m_watcher; // last made, first gone
};

} // namespace dud::devices::simusb
