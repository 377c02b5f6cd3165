/*
 * Puts emulated instruments behind device nodes that the real libusb can open. Each plugged
 * function gets a Node: its usbdevfs requests arrive through handleIoctl() and Node::answer(), and
 * URBs go on to the simulated bus as SimTransfers and return through Node::completed() into a
 * queue that reap requests empty. A watcher thread mirrors arrivals and departures on the
 * simulated bus onto the umockdev testbed. The poll() at the end finds nodes through a
 * process-wide registry and swaps them for an event descriptor that follows the queue. Locks nest
 * in one order: node list, then node, then change counter.
 */
#include "umockdevusbbus.h"

#include <dud/devices/simusb/simusbservice.h>

#include <umockdev.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <dlfcn.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace dud::devices::simusb {

using sdk::usb::TransferResult;
using sdk::usb::TransferStatus;

// One stay of a function on the testbed: a function that leaves and comes back gets a second Node
// with a new device number, while the first stays listed as gone until the bus is destroyed.
struct UmockdevUsbBus::Node
{
    std::shared_ptr<SimUsbFunction> function;
    SimUsbBus* bus = nullptr;
    std::string devnode; // "/dev/bus/usb/001/002"
    std::string sysfs;   // "/sys/devices/usb1/1-1"
    std::string socket;  // the handler's socket
    std::string file;    // the testbed's device file, which libusb opens
    UMockdevIoctlBase* handler = nullptr;
    int readyFd = -1;

    // Guards the state below it, which the handler, the bus thread, the watcher and poll() callers
    // share. It is not recursive, and change->tell() is called while it is held, so code holding
    // the change mutex must not take this one.
    mutable std::mutex mutex;
    bool gone = false;    // the device has left: requests fail
    bool removed = false; // and the testbed has dropped it
    // Mirrors whether readyFd holds a count, so that updateReady() writes or reads it only on a
    // change of state.
    bool signalled = false;
    // Keyed by the address of the caller's URB, the one identity that submitting, completing and
    // discarding share. An entry leaves when its transfer completes, not when it is discarded.
    std::map<usbdevfs_urb*, std::shared_ptr<SimTransfer>> flying;
    // Completed URBs, oldest first; they still belong to the caller, and only their addresses are
    // kept here.
    std::deque<usbdevfs_urb*> done;
    Counts counts;
    std::shared_ptr<Change> change;

    ~Node()
    {
        if (readyFd >= 0)
            ::close(readyFd);
    }

    // With the lock held: the node polls writable while a URB waits to be reaped or the device has gone.
    void updateReady()
    {
        const bool ready = gone || !done.empty();
        if (ready && !signalled) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(readyFd, &one, sizeof one);
            signalled = true;
        } else if (!ready && signalled) {
            // Reading an event descriptor returns its count and sets it back to zero, which ends
            // the readiness that poll() sees.
            std::uint64_t value = 0;
            [[maybe_unused]] const auto read = ::read(readyFd, &value, sizeof value);
            signalled = false;
        }
    }

    // Bus thread: a transfer ended; its URB waits to be reaped.
    void completed(usbdevfs_urb* urb, TransferResult result)
    {
        std::lock_guard lock(mutex);
        // A URB that is no longer in flight is left alone, so a second completion can neither
        // queue it twice nor lower inFlight again.
        if (flying.erase(urb) == 0)
            return;
        // Length and status are written before the URB is queued and under the same lock, so
        // whoever reaps it finds both in place.
        urb->actual_length = static_cast<int>(result.transferred);
        urb->status = urbStatus(result.status);
        done.push_back(urb);
        --counts.inFlight;
        updateReady();
        change->tell();
    }

    // usbfs reports a URB's status as a negative errno value: a stall, for example, becomes
    // -EPIPE. Error, and a value outside the list, ends at -EPROTO.
    static int urbStatus(TransferStatus status)
    {
        switch (status) {
        case TransferStatus::Completed:
            return 0;
        case TransferStatus::Cancelled:
            return -ENOENT;
        case TransferStatus::NoDevice:
            return -ESHUTDOWN;
        case TransferStatus::Stall:
            return -EPIPE;
        case TransferStatus::Overflow:
            return -EOVERFLOW;
        case TransferStatus::TimedOut:
            return -ETIMEDOUT;
        case TransferStatus::Error:
            break;
        }
        return -EPROTO;
    }

    // Handler thread: one usbdevfs request; `argument` is the value the caller passed (a pointer into its
    // memory, which this process shares). Sets errno's value in `error` for a failure.
    long answer(unsigned long request, void* argument, int& error)
    {
        // Returns a long so that it can stand in a conditional expression beside 0, as the cases
        // below use it.
        const auto fail = [&error](int code) {
            error = code;
            return -1L;
        };
        switch (request) {
        case USBDEVFS_GET_CAPABILITIES:
            *static_cast<std::uint32_t*>(argument) =
                USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
            return 0;
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_DISCONNECT_CLAIM: { // both begin with the interface number
            // Logged before the checks, so a claim that is refused leaves an entry too.
            function->appendLogEntry(SimUsbLogEntry{SimUsbLogEntry::Kind::Claim});
            if (isGone())
                return fail(ENODEV);
            // descriptors() announces a single interface, number 0, so any other number does not
            // exist.
            if (*static_cast<unsigned int*>(argument) != 0)
                return fail(ENOENT);
            return function->refusesClaim() ? fail(EBUSY) : 0;
        }
        case USBDEVFS_GETDRIVER:
        case USBDEVFS_IOCTL:
            return fail(ENODATA); // no kernel driver is bound to the interface
        case USBDEVFS_RELEASEINTERFACE: {
            std::lock_guard lock(mutex);
            ++counts.released;
            // Reads the state directly instead of through isGone(), which would lock the mutex
            // already held here.
            return gone || !function->isAttached() ? fail(ENODEV) : 0;
        }
        // These are acknowledged without telling the function: only the device's presence decides
        // the answer.
        case USBDEVFS_RESET:
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP:
            return isGone() ? fail(ENODEV) : 0;
        case USBDEVFS_SUBMITURB:
            return submit(static_cast<usbdevfs_urb*>(argument), error);
        case USBDEVFS_DISCARDURB:
            return discard(static_cast<usbdevfs_urb*>(argument), error);
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: {
            std::lock_guard lock(mutex);
            // The queue is looked at before `gone`, so URBs that ended with the unplugging can
            // still be reaped, as the REAP_AFTER_DISCONNECT capability promises; ENODEV comes once
            // the queue is empty. Neither form of the request blocks here: an empty queue on a
            // present device gives EAGAIN at once.
            if (done.empty()) {
                ++counts.emptyReaps;
                return fail(gone ? ENODEV : EAGAIN);
            }
            *static_cast<void**>(argument) = done.front();
            done.pop_front();
            ++counts.reaped;
            // Taking the last URB makes the node unready again, unless the device has gone.
            updateReady();
            change->tell();
            return 0;
        }
        default:
            std::fprintf(stderr, "Emulated USB node %s: request 0x%lx not answered\n", devnode.c_str(),
                         request);
            return fail(ENOTTY);
        }
    }

    // Gone once detachNode() has marked the node, or already when the function itself is no longer
    // attached: the simulated bus drops it before the testbed does. Must be called without the
    // node's lock.
    bool isGone() const
    {
        std::lock_guard lock(mutex);
        return gone || !function->isAttached();
    }

    // Translates the URB into a SimTransfer and posts it to the bus thread, so the request returns
    // before the transfer starts. The transfer works directly on the URB's buffer, which must
    // therefore stay valid until the URB is reaped. A failure here leaves nothing in flight.
    long submit(usbdevfs_urb* urb, int& error)
    {
        const SimUsbIdentity& identity = function->identity();
        auto transfer = std::make_shared<SimTransfer>(bus->context());
        // A negative length counts as an empty buffer; cast unchecked, it would become a huge
        // size.
        const auto bytes = std::span<std::uint8_t>(static_cast<std::uint8_t*>(urb->buffer),
                                                   static_cast<std::size_t>(std::max(0, urb->buffer_length)));
        if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
            // A control URB's buffer begins with the 8-byte setup packet, and the data stage
            // follows it.
            if (bytes.size() < 8) {
                error = EINVAL;
                return -1;
            }
            const std::uint8_t requestType = bytes[0];
            // The setup packet's length field is little-endian and is cut to the room behind the
            // packet: bytes 0x00 0x02 ask for 512, but a buffer of 72 bytes leaves 64.
            const std::size_t length = std::min<std::size_t>(bytes[6] | (bytes[7] << 8), bytes.size() - 8);
            sdk::usb::ControlRequest& setup = transfer->setup;
            // The direction is the reverse of bit 7: 0 means device to host, 1 host to device. A
            // request type of 0xC1 gives direction 0, type 2 (vendor) and recipient 1 (interface).
            setup.direction = (requestType & 0x80) ? 0 : 1;
            setup.type = (requestType >> 5) & 3;
            setup.recipient = requestType & 0x1F;
            setup.request = bytes[1];
            setup.value = static_cast<std::uint16_t>(bytes[2] | (bytes[3] << 8));
            setup.index = static_cast<std::uint16_t>(bytes[4] | (bytes[5] << 8));
            const auto stage = bytes.subspan(8, length);
            if (setup.direction == 1)
                setup.data = stage;
            else
                setup.buffer = stage;
            transfer->kind = SimTransfer::Kind::Control;
            // Outgoing data travels in setup.data, so the transfer's own buffer stays empty; for
            // an incoming stage both refer to the same bytes.
            transfer->buffer = setup.direction == 1 ? std::span<std::uint8_t>{} : stage;
        } else if (urb->type == USBDEVFS_URB_TYPE_BULK || urb->type == USBDEVFS_URB_TYPE_INTERRUPT) {
            const bool in = (urb->endpoint & 0x80) != 0;
            // Bit 7 selects which of the identity's two endpoints must match. An identity uses 0
            // for an endpoint it lacks, so address 0 has to be refused separately or it would
            // match a missing out endpoint.
            if (urb->endpoint != (in ? identity.inEndpoint : identity.outEndpoint) || urb->endpoint == 0) {
                error = ENOENT; // no such endpoint in the configuration
                return -1;
            }
            transfer->kind = in ? SimTransfer::Kind::BulkIn : SimTransfer::Kind::BulkOut;
            transfer->buffer = bytes;
            if (!in && (urb->flags & USBDEVFS_URB_ZERO_PACKET))
                function->appendLogEntry(SimUsbLogEntry{SimUsbLogEntry::Kind::ZeroPacketWrite});
        } else {
            error = EINVAL;
            return -1;
        }
        // libusb keeps the time-out itself and discards the URB when it runs out.
        transfer->timeoutMs = 0;
        // The node owns the transfer through `flying`, so a strong reference in the callback would
        // form a cycle and keep both alive. When the node is already freed, the result is dropped
        // and the URB is not touched.
        std::weak_ptr<Node> weak = self;
        transfer->complete = [weak, urb](TransferResult result) {
            if (auto node = weak.lock())
                node->completed(urb, result);
        };
        {
            // The presence check and the entry in `flying` share one lock with detachNode(). The
            // entry must exist before the transfer is posted, or a quick completion would not find
            // it and the URB would never be reaped.
            std::lock_guard lock(mutex);
            if (gone || !function->isAttached()) {
                error = ENODEV;
                return -1;
            }
            flying[urb] = transfer;
            ++counts.submitted;
            ++counts.inFlight;
            change->tell();
        }
        // The closure holds its own references, so function and transfer outlive the wait in the
        // bus thread's queue.
        asio::post(bus->context(), [f = function, transfer] { f->startTransfer(transfer); });
        return 0;
    }

    // Only asks for the cancellation: the URB stays in `flying`, and in inFlight, until
    // completed() queues it, so the caller still has to reap it. Discarding the same URB again
    // before that succeeds and counts again.
    long discard(usbdevfs_urb* urb, int& error)
    {
        std::shared_ptr<SimTransfer> transfer;
        {
            std::lock_guard lock(mutex);
            const auto found = flying.find(urb);
            if (found == flying.end()) {
                error = EINVAL; // completed already: it waits to be reaped
                return -1;
            }
            // Copied out because the bus thread may complete the transfer and erase the map entry
            // as soon as the lock is released.
            transfer = found->second;
            ++counts.discarded;
            change->tell();
        }
        asio::post(bus->context(), [f = function, transfer] { f->cancelTransfer(transfer); });
        return 0;
    }

    // Set by attachNode() right after construction; submit() needs it to give completions a
    // reference that does not own the node.
    std::weak_ptr<Node> self;
};

namespace {

// The nodes poll() watches, by the path of their handler's socket.
struct Registry
{
    std::mutex mutex;
    // Each node is entered twice, under its handler's socket and under its device file, because a
    // descriptor may lead to either.
    std::map<std::string, std::shared_ptr<UmockdevUsbBus::Node>> nodes;
    // Counts nodes, not map entries, and is atomic so that poll() can pass ordinary calls on
    // without taking the mutex.
    std::atomic<int> count{0};
};

Registry& registry()
{
    static Registry* nodes = new Registry; // poll() may run during exit, after static destructors
    return *nodes;
}

// The node an open descriptor reaches: the testbed's device file that libusb opened (the preload forwards
// its ioctls to the handler), or a socket connected to the handler.
std::shared_ptr<UmockdevUsbBus::Node> nodeOfDescriptor(int fd)
{
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink() adds no terminator, so the path is built from the returned length. On failure the
    // path stays empty and the descriptor counts as no node.
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    std::string path;
    if (length > 0)
        path.assign(target, static_cast<std::size_t>(length));
    // A socket's link reads like "socket:[1234]" and names no file, so the path is taken from the
    // address its peer is bound to, which for a handler's connection is the handler's socket.
    if (path.rfind("socket:", 0) == 0) {
        sockaddr_un address{};
        socklen_t size = sizeof address;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
            address.sun_family != AF_UNIX)
            return nullptr;
        path = address.sun_path;
    }
    if (path.empty())
        return nullptr;
    Registry& nodes = registry();
    std::lock_guard lock(nodes.mutex);
    const auto found = nodes.nodes.find(path);
    return found == nodes.nodes.end() ? nullptr : found->second;
}

std::string hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    // Two digits and the terminator that snprintf() writes.
    char digits[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

// Device descriptor, then one configuration of one vendor-specific interface with the bulk endpoints.
std::vector<std::uint8_t> descriptors(const SimUsbIdentity& identity)
{
    const auto low = [](unsigned v) { return static_cast<std::uint8_t>(v & 0xFF); };
    const auto high = [](unsigned v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); };
    std::vector<std::uint8_t> endpoints;
    // An address of 0 means the identity lacks that endpoint. The others get a 7-byte bulk
    // endpoint descriptor whose packet size bytes 0x00 0x02 are little-endian for 512.
    for (std::uint8_t address : {identity.outEndpoint, identity.inEndpoint}) {
        if (address != 0)
            endpoints.insert(endpoints.end(), {7, 5, address, 2, 0x00, 0x02, 0});
    }
    // The configuration's total length covers its own 9 bytes, the interface's 9 and the
    // endpoints: 32 with two endpoints, 25 with one. It must agree with the bytes appended below,
    // since a parser walks the descriptors by it.
    const unsigned total = 9 + 9 + static_cast<unsigned>(endpoints.size());
    std::vector<std::uint8_t> bytes = {18,
                                       1,
                                       0x00,
                                       0x02,
                                       identity.deviceClass,
                                       0,
                                       0,
                                       64,
                                       low(identity.vendorId),
                                       high(identity.vendorId),
                                       low(identity.productId),
                                       high(identity.productId),
                                       low(identity.bcdDevice),
                                       high(identity.bcdDevice),
                                       0,
                                       0,
                                       0,
                                       1};
    bytes.insert(bytes.end(), {9, 2, low(total), high(total), 1, 1, 0, 0x80, 50});
    bytes.insert(bytes.end(), {9, 4, 0, 0, static_cast<std::uint8_t>(endpoints.size() / 7), 0xFF, 0, 0, 0});
    bytes.insert(bytes.end(), endpoints.begin(), endpoints.end());
    return bytes;
}

// Writes a device in umockdev's text format: P is the sysfs path, N the device node, E a udev
// property, A a text attribute and H a binary attribute in hex. The doubled backslashes put a
// literal \n into the record, which umockdev turns into the newline that ends a sysfs value.
// Device 2 appears as "002" in the node's name and DEVNUM, but as "2" in the devnum attribute.
std::string deviceRecord(const std::string& path, int device, const std::vector<std::uint8_t>& descriptor,
                         bool node)
{
    char number[16];
    std::snprintf(number, sizeof number, "%03d", device);
    std::string record = "P: " + path + "\n";
    if (node)
        record += std::string("N: bus/usb/001/") + number + "\n";
    record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: BUSNUM=001\n";
    record += std::string("E: DEVNUM=") + number + "\n";
    if (node)
        record += std::string("E: DEVNAME=/dev/bus/usb/001/") + number + "\n";
    record += "A: busnum=1\\n\nA: devnum=" + std::to_string(device) + "\\n\n";
    record += "A: bConfigurationValue=1\\n\nA: speed=480\\n\n";
    record += "H: descriptors=" + hex(descriptor) + "\n";
    return record;
}

// Throws what failed with umockdev's reason, and frees the reason.
[[noreturn]] void throwFailure(const std::string& what, GError* error)
{
    // The text is copied before the error that owns it is freed.
    const std::string reason = error ? error->message : "no reason given";
    g_clear_error(&error);
    throw std::runtime_error(what + ": " + reason);
}

// Runs for each request on a node. `data` is a bare Node pointer without a reference, so the node
// must outlive the handler it is connected to.
gboolean handleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data)
{
    auto* node = static_cast<UmockdevUsbBus::Node*>(data);
    UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
    void* value = nullptr;
    // The argument's data holds the caller's pointer itself, not what it points to. It is copied
    // out bytewise, and answer() then follows it within the shared address space.
    if (argument && argument->data && argument->data_len >= static_cast<gint>(sizeof value))
        std::memcpy(&value, argument->data, sizeof value);
    int error = 0;
    const long result = node->answer(umockdev_ioctl_client_get_request(client), value, error);
    umockdev_ioctl_client_complete(client, result, error);
    // TRUE tells umockdev that the request has been dealt with here, its result being delivered by
    // the completion call above.
    return TRUE;
}

} // namespace

struct UmockdevUsbBus::Testbed
{
    UMockdevTestbed* testbed = nullptr;
    std::string root;
    std::string folder;
    ~Testbed()
    {
        // The testbed's folder lies inside `folder`, so it has to go first: rmdir() removes only
        // an empty folder.
        if (testbed)
            g_object_unref(testbed); // removes its own folder
        if (!folder.empty())
            ::rmdir(folder.c_str()); // left while another bus of the process still uses it
    }
};

bool UmockdevUsbBus::preloaded()
{
    // Loaded already, never loaded here: only the preload can have brought it in.
    void* library = dlopen("libumockdev-preload.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return false;
    // A successful dlopen() adds a reference even with RTLD_NOLOAD; this gives it back.
    dlclose(library);
    return true;
}

UmockdevUsbBus::UmockdevUsbBus()
    : m_testbed(std::make_unique<Testbed>()), m_bus(std::make_shared<SimUsbBus>())
{
    if (!preloaded())
        throw std::runtime_error(
            "the process does not run under umockdev's preload library (umockdev-wrapper)");
    // The handlers listen on sockets below the testbed's folder, whose paths must fit a socket address
    // (108 bytes): the testbed goes into a short folder of this process's own under /tmp, whatever the
    // temporary folder (GLib takes the folder it is first given for the whole process).
    static const std::string folder = [] {
        char pattern[] = "/tmp/dud-usb-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        return std::string(made ? made : "");
    }();
    if (folder.empty())
        throw std::runtime_error("no folder for the USB testbed under /tmp");
    ::mkdir(folder.c_str(), 0700); // again after an earlier bus removed it
    m_testbed->folder = folder;
    const char* previous = std::getenv("TMPDIR");
    // Kept as a copy, because the setenv() below may invalidate the pointer getenv() returned.
    const std::string kept = previous ? previous : "";
    ::setenv("TMPDIR", folder.c_str(), 1);
    m_testbed->testbed = umockdev_testbed_new();
    if (previous)
        ::setenv("TMPDIR", kept.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    gchar* root = umockdev_testbed_get_root_dir(m_testbed->testbed);
    m_testbed->root = root;
    g_free(root);
    // The suffix stands for any node, as device numbers are padded to three digits. It has 26
    // characters, so with a 108-byte address field, terminator included, the root may have at most
    // 81.
    if (m_testbed->root.size() + std::strlen("/ioctl/dev/bus/usb/001/001") >= sizeof(sockaddr_un::sun_path))
        throw std::runtime_error("the USB testbed's folder " + m_testbed->root +
                                 " is too long for its sockets");
    // The root hub is only a record on the testbed, the parent of the devices' sysfs paths: it
    // gets no Node and no ioctl handler. Its out endpoint of 0 leaves that descriptor out.
    SimUsbIdentity hub;
    hub.deviceClass = 9;
    hub.vendorId = 0x1D6B;
    hub.productId = 0x0002;
    hub.outEndpoint = 0;
    hub.inEndpoint = 0x81;
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(
            m_testbed->testbed, deviceRecord("/devices/usb1", 1, descriptors(hub), true).c_str(), &error)) {
        throwFailure("the root hub cannot be added", error);
    }
    // Started last, because its thread may call attachNode(), which needs the testbed, the root
    // path and the parent hub.
    m_watcher = std::make_unique<Watcher>(*this, *m_bus);
}

// Hears of every plug and unplug on the bus thread's bus (the test's, and an instrument's own: a loader
// leaving after its firmware and coming back with its running identity) and mirrors it on the testbed.
struct UmockdevUsbBus::Watcher : sdk::usb::UsbService::Observer
{
    Watcher(UmockdevUsbBus& owner, SimUsbBus& bus) : owner(owner)
    {
        // The service is made and observed before the thread starts, so nothing runs on the
        // context during the set-up.
        service = std::make_unique<SimUsbService>(context, bus);
        service->addObserver(this);
        thread = std::thread([this] { context.run(); });
    }
    ~Watcher()
    {
        // The service is destroyed on the thread that runs its callbacks. Posting this before the
        // work guard is released matters: otherwise run() could return first and leave the service
        // to be destroyed elsewhere.
        asio::post(context, [this] { service.reset(); });
        work.reset();
        thread.join();
    }
    void deviceAdded(std::shared_ptr<sdk::usb::UsbDevice> device) override
    {
        // The cast holds because the only service observed is a SimUsbService, whose devices are
        // SimUsbDevice objects.
        owner.attachNode(static_cast<SimUsbDevice&>(*device).function());
    }
    void deviceRemoved(std::shared_ptr<sdk::usb::UsbDevice> device) override
    {
        owner.detachNode(static_cast<SimUsbDevice&>(*device).function());
    }
    void willDestroyUsbService() override {}

    UmockdevUsbBus& owner;
    asio::io_context context;
    // Keeps run() from returning while there is nothing to do. Declared after the context, from
    // which it is initialised.
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    std::unique_ptr<SimUsbService> service;
    std::thread thread;
};

UmockdevUsbBus::~UmockdevUsbBus()
{
    // First of all, so that no attachNode() or detachNode() from its thread can change m_nodes or
    // use the testbed during the rest.
    m_watcher.reset();
    {
        Registry& nodes = registry();
        std::lock_guard lock(nodes.mutex);
        for (const auto& node : m_nodes) {
            // Both keys go, but the count falls by one per node, matching attachNode(). From here
            // on poll() no longer finds these nodes.
            nodes.nodes.erase(node->socket);
            nodes.nodes.erase(node->file);
            --nodes.count;
        }
    }
    // No transfer completes after this: the bus thread ends with the bus.
    m_bus.reset();
    m_testbed.reset();
    // The handlers carry bare pointers to their nodes, so they are released here, while m_nodes
    // still keeps the nodes alive.
    for (const auto& node : m_nodes) {
        if (node->handler)
            g_object_unref(node->handler);
    }
}

// Skips the nodes of earlier stays, which remain listed as gone. Null when the function has no
// node or its latest one has left.
std::shared_ptr<UmockdevUsbBus::Node>
UmockdevUsbBus::liveNode(const std::shared_ptr<SimUsbFunction>& function) const
{
    std::lock_guard nodesLock(m_nodesMutex);
    for (const auto& node : m_nodes) {
        std::lock_guard lock(node->mutex);
        if (node->function == function && !node->gone)
            return node;
    }
    return nullptr;
}

// Waits for the watcher's thread to catch up with a plug or unplug, and throws after 20 seconds.
// Absence means that each of the function's nodes has been dropped, not merely marked as gone.
void UmockdevUsbBus::waitForNode(const std::shared_ptr<SimUsbFunction>& function, bool present) const
{
    // On the testbed: listed (attachNode lists a node once the testbed has it) and not yet dropped.
    const auto onTestbed = [&] {
        std::lock_guard nodesLock(m_nodesMutex);
        for (const auto& node : m_nodes) {
            std::lock_guard lock(node->mutex);
            if (node->function == function && !node->removed)
                return true;
        }
        return false;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::unique_lock lock(m_change->mutex);
    for (;;) {
        // The serial is noted before looking. A change that comes between the look and the wait
        // makes the serial differ, so the wait ends at once instead of missing it.
        const std::uint64_t seen = m_change->serial;
        // Released while looking, because nodes call tell() with their own lock held: keeping this
        // mutex while taking a node's would lock in the opposite order and could deadlock.
        lock.unlock();
        if (onTestbed() == present)
            return;
        lock.lock();
        if (!m_change->changed.wait_until(lock, end, [&] { return m_change->serial != seen; }))
            throw std::runtime_error(present ? "the plugged device never reached the testbed"
                                             : "the unplugged device never left the testbed");
    }
}

void UmockdevUsbBus::plug(const std::shared_ptr<SimUsbFunction>& function)
{
    m_bus->plug(function);
    // Listed classes reach the testbed through the watcher's thread, so this thread only waits for
    // them. For the rest it does the watcher's part itself.
    if (sdk::usb::isListedDeviceClass(function->identity().deviceClass)) {
        waitForNode(function, true);
    } else {
        m_bus->sync(); // a hub, which the watcher does not hear of
        attachNode(function);
    }
}

void UmockdevUsbBus::unplug(const std::shared_ptr<SimUsbFunction>& function)
{
    // The transfers in flight end first (their URBs wait to be reaped), then the node fails and the removal
    // is announced.
    m_bus->unplug(function);
    if (sdk::usb::isListedDeviceClass(function->identity().deviceClass)) {
        waitForNode(function, false);
    } else {
        m_bus->sync();
        detachNode(function);
    }
}

// Builds the node in a fixed order: handler, registry entry, announcement, listing. Each step
// relies on the one before, since libusb may open the device and poll its node as soon as it is
// announced.
void UmockdevUsbBus::attachNode(const std::shared_ptr<SimUsbFunction>& function)
{
    auto node = std::make_shared<Node>();
    node->self = node;
    node->change = m_change;
    node->function = function;
    node->bus = m_bus.get();
    int port = 0;
    {
        std::lock_guard lock(m_nodesMutex);
        // Ports are handed out in rising order and not reused. The first is port 1, giving device
        // 2: "/dev/bus/usb/001/002" at "/sys/devices/usb1/1-1".
        port = m_nextPort++;
    }
    const int device = port + 1; // the root hub is device 1
    char devnode[32];
    std::snprintf(devnode, sizeof devnode, "/dev/bus/usb/001/%03d", device);
    node->devnode = devnode;
    node->sysfs = "/sys/devices/usb1/1-" + std::to_string(port);
    node->socket = m_testbed->root + "/ioctl" + node->devnode;
    node->file = m_testbed->root + node->devnode;
    // Starts at zero, that is, not ready. Non-blocking, so that the read in updateReady() cannot
    // stall a thread that holds the node's lock.
    node->readyFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (node->readyFd < 0)
        throw std::runtime_error("no event descriptor for an emulated USB node");
    node->handler = umockdev_ioctl_base_new();
    // Passes the node without taking a reference; the list in m_nodes keeps it alive for the
    // handler.
    g_signal_connect(node->handler, "handle-ioctl", G_CALLBACK(handleIoctl), node.get());
    GError* error = nullptr;
    // The handler answers before the device is announced, so that an opening at its arrival works.
    if (!umockdev_testbed_attach_ioctl(m_testbed->testbed, node->devnode.c_str(), node->handler, &error))
        throwFailure("no ioctl handler for " + node->devnode, error);
    {
        Registry& nodes = registry();
        std::lock_guard lock(nodes.mutex);
        nodes.nodes[node->socket] = node;
        nodes.nodes[node->file] = node;
        ++nodes.count;
    }
    // The record's path leaves out the "/sys" that node->sysfs carries.
    const std::string record = deviceRecord("/devices/usb1/1-" + std::to_string(port), device,
                                            descriptors(function->identity()), true);
    const bool added = umockdev_testbed_add_from_string(m_testbed->testbed, record.c_str(), &error);
    // Listed once the testbed has it: plug() returns then.
    {
        // Listed even when adding it failed, because the destructor works through this list to
        // undo the registry entries and release the handler.
        std::lock_guard lock(m_nodesMutex);
        m_nodes.push_back(node);
    }
    m_change->tell();
    if (!added)
        throwFailure("the device cannot be added", error);
}

// Marks the node as gone, then removes the device from the testbed. The node stays listed and
// registered, so descriptors still open on it keep failing and polling as an error, and its counts
// remain. A second call finds no live node and does nothing.
void UmockdevUsbBus::detachNode(const std::shared_ptr<SimUsbFunction>& function)
{
    const std::shared_ptr<Node> node = liveNode(function);
    if (!node)
        return;
    {
        // Held only for the change of state, not across the testbed calls below, so requests can
        // be answered while the removal goes out.
        std::lock_guard lock(node->mutex);
        node->gone = true;
        node->updateReady();
    }
    // The removal's event goes out while the device's attributes are still there to be read.
    umockdev_testbed_uevent(m_testbed->testbed, node->sysfs.c_str(), "remove");
    umockdev_testbed_remove_device(m_testbed->testbed, node->sysfs.c_str());
    {
        std::lock_guard lock(node->mutex);
        // Kept apart from `gone`, which is set before the testbed is touched: waitForNode() must
        // not report the departure until the testbed has dropped the device.
        node->removed = true;
    }
    m_change->tell();
}

// Adds up all stays of the function, gone ones included: 3 URBs submitted before a loader left and
// 5 after it came back give 8.
UmockdevUsbBus::Counts UmockdevUsbBus::counts(const std::shared_ptr<SimUsbFunction>& function) const
{
    Counts total;
    std::lock_guard nodesLock(m_nodesMutex);
    for (const auto& node : m_nodes) {
        std::lock_guard lock(node->mutex);
        if (node->function != function)
            continue;
        total.submitted += node->counts.submitted;
        total.reaped += node->counts.reaped;
        total.discarded += node->counts.discarded;
        total.emptyReaps += node->counts.emptyReaps;
        total.inFlight += node->counts.inFlight;
        total.released += node->counts.released;
    }
    return total;
}

void UmockdevUsbBus::Change::tell()
{
    // The serial changes under the mutex, so a waiter cannot check it and fall asleep without
    // noticing the change. Often called with a node's lock held, so it must not take one itself.
    std::lock_guard lock(mutex);
    ++serial;
    changed.notify_all();
}

// Looks, then sleeps until the change serial moves, in the same way as waitForNode(). The
// condition is looked at once even with a limit of zero, and it runs on the caller's thread with
// none of the bus's locks held.
bool UmockdevUsbBus::waitForCounts(const std::shared_ptr<SimUsbFunction>& function,
                                   const std::function<bool(const Counts&)>& condition,
                                   std::chrono::milliseconds limit) const
{
    const auto end = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(m_change->mutex);
    for (;;) {
        const std::uint64_t seen = m_change->serial;
        lock.unlock();
        if (condition(counts(function)))
            return true;
        lock.lock();
        // False only when the time is up and nothing has changed since the last look; a change at
        // the last moment gets one more look.
        if (!m_change->changed.wait_until(lock, end, [&] { return m_change->serial != seen; }))
            return false;
    }
}

std::string UmockdevUsbBus::sysfsPath(const std::shared_ptr<SimUsbFunction>& function) const
{
    const std::shared_ptr<Node> node = liveNode(function);
    return node ? node->sysfs : std::string();
}

} // namespace dud::devices::simusb

// libusb waits for its device nodes with poll(): an emulated node is swapped for its readiness descriptor,
// and polls writable only when a URB waits to be reaped; a node whose device has gone polls as an error.
extern "C" int poll(pollfd* fds, nfds_t count, int timeout)
{
    using Poll = int (*)(pollfd*, nfds_t, int);
    // The next definition after this one in the library search order, so the call still reaches
    // the poll() that this one hides.
    static const Poll next = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
    using dud::devices::simusb::UmockdevUsbBus;
    if (dud::devices::simusb::registry().count.load() == 0)
        return next(fds, count, timeout);
    enum class Kind
    {
        Kept,
        Swapped,
        Gone
    };
    // The swaps are made in a copy, as the caller expects its descriptors and events unchanged;
    // only revents is written back.
    std::vector<pollfd> polled(fds, fds + count);
    std::vector<Kind> kinds(count, Kind::Kept);
    bool swapped = false;
    bool gone = false;
    for (nfds_t i = 0; i < count; ++i) {
        // Only entries waiting to write can be device nodes of interest, which spares the others
        // the descriptor lookup. Negative descriptors are ones poll() ignores.
        if (fds[i].fd < 0 || !(fds[i].events & POLLOUT))
            continue;
        const auto node = dud::devices::simusb::nodeOfDescriptor(fds[i].fd);
        if (!node)
            continue;
        swapped = true;
        bool nodeGone = false;
        {
            std::lock_guard lock(node->mutex);
            nodeGone = node->gone;
        }
        if (nodeGone) {
            kinds[i] = Kind::Gone;
            // A negative descriptor makes the real poll() pass over the entry; its result is
            // filled in below.
            polled[i].fd = -1;
            gone = true;
        } else {
            kinds[i] = Kind::Swapped;
            // An event descriptor is readable while its count is not zero, so the wait is for
            // POLLIN, turned back into POLLOUT below.
            polled[i] = pollfd{node->readyFd, POLLIN, 0};
        }
    }
    if (!swapped)
        return next(fds, count, timeout);
    // A gone node is ready already, so the call must not sleep; with a time-out of 0 it still
    // collects the state of the other entries.
    const int result = next(polled.data(), count, gone ? 0 : timeout);
    if (result < 0)
        return result;
    // Counted afresh, because the real poll() knows nothing of gone nodes: with one ordinary entry
    // ready and one node gone it returns 1, while the caller must get 2.
    int ready = 0;
    for (nfds_t i = 0; i < count; ++i) {
        switch (kinds[i]) {
        case Kind::Kept:
            fds[i].revents = polled[i].revents;
            break;
        case Kind::Swapped:
            fds[i].revents = (polled[i].revents & POLLIN) ? POLLOUT : 0;
            break;
        case Kind::Gone:
            fds[i].revents = POLLOUT | POLLERR;
            break;
        }
        if (fds[i].revents)
            ++ready;
    }
    return ready;
}
