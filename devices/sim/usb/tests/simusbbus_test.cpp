// The simulated bus keeps buslink's contract: one table of rules run against SimUsbService.
#include <dud/devices/simusb/simanalyzer.h>
#include <dud/devices/simusb/simusbservice.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include "asio_worker.h"

#include <condition_variable>
#include <functional>
#include <future>
#include <initializer_list>
#include <mutex>
#include <numeric>

using namespace dud::devices::simusb;
using sdk::usb::TransferResult;
using sdk::usb::TransferStatus;
using sdk::usb::UsbDevice;
using sdk::usb::UsbDeviceHandle;

namespace {

using dud::test::Worker;

// Records what the service tells it. The journal and thread id belong to the test, and both are
// written on whichever thread makes the callback without a lock, so the test may read them only
// once settle() has let the callbacks finish. Several observers can share one journal; the name
// prefix then tells their entries apart.
struct Events : sdk::usb::UsbService::Observer
{
    std::string name;
    std::vector<std::string>* journal;
    // Set by deviceAdded alone; a removal leaves the last arrival's thread here.
    std::thread::id* threadSeen;
    std::function<void(std::shared_ptr<UsbDevice>)> onRemoved;
    Events(std::string n, std::vector<std::string>* j, std::thread::id* t,
           std::function<void(std::shared_ptr<UsbDevice>)> removed = {})
        : name(std::move(n)), journal(j), threadSeen(t), onRemoved(std::move(removed))
    {}
    void deviceAdded(std::shared_ptr<UsbDevice> device) override
    {
        // An entry reads like "A added " followed by the guid; the rules compare these strings
        // whole, so a change of wording here must be made there too.
        journal->push_back(name + " added " + device->guid());
        *threadSeen = std::this_thread::get_id();
    }
    void deviceRemoved(std::shared_ptr<UsbDevice> device) override
    {
        journal->push_back(name + " removed " + device->guid());
        // Runs after the journal entry and still inside the service's callback, so a rule can look
        // at the state the service is in at that very moment.
        if (onRemoved)
            onRemoved(device);
    }
    void willDestroyUsbService() override { journal->push_back(name + " destroy"); }
};

// One identity shared by the plain functions; the hub rule takes a copy and changes only its
// device class.
SimUsbIdentity analyzerIdentity()
{
    return SimUsbIdentity{.vendorId = 0xF1E0, .productId = 0x24, .bcdDevice = 0x0101};
}

// A plain function: answers every control request, consumes every request byte.
struct PlainFunction : SimUsbFunction
{
    PlainFunction(SimUsbIdentity identity = analyzerIdentity()) : SimUsbFunction(identity, 64) {}
    ControlAnswer control(const sdk::usb::ControlRequest&, std::span<const std::uint8_t>,
                          std::span<std::uint8_t> reply) override
    {
        // The fill is a mark the rules look for in the last byte of their buffer, which proves
        // that the whole reply was copied back. The count is the size asked for, so a request with
        // a 10 byte buffer ends as {10, Completed}.
        std::fill(reply.begin(), reply.end(), 0xAB);
        return {TransferStatus::Completed, reply.size()};
    }
    void receive(std::span<const std::uint8_t>) override {}
};

// Holds each control request on the bus thread until the test lets it go: a completion then comes exactly
// when the test wants it, after whatever the test did meanwhile.
struct HoldingFunction : PlainFunction
{
    std::mutex mutex;
    std::condition_variable changed;
    // Both counts only grow. Request number n may leave once released has reached n, so requests
    // go in the order they came, and a release made ahead of its request is not lost.
    int entered = 0;
    int released = 0;
    ControlAnswer control(const sdk::usb::ControlRequest& setup, std::span<const std::uint8_t> data,
                          std::span<std::uint8_t> reply) override
    {
        std::unique_lock lock(mutex);
        // The request's own number, counted from 1. With two requests held, the first release()
        // sets released to 1 and frees only the first of them.
        const int mine = ++entered;
        // One condition variable serves both directions, the test waiting for entries and the
        // requests waiting for releases, hence notify_all throughout.
        changed.notify_all();
        // The wait gives up the mutex, which is what lets waitUntilEntered() and release() in
        // while the bus thread is held here.
        changed.wait(lock, [&] { return released >= mine; });
        return PlainFunction::control(setup, data, reply);
    }
    // Takes the total since the function was made, not the number held now: after one request has
    // come and gone, the next one is waited for with 2.
    void waitUntilEntered(int n)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered >= n; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        ++released;
        changed.notify_all();
    }
};

// Counts the coroutine frames that have gone.
struct FrameSentinel
{
    // Lives as a local of a coroutine, so its destructor runs whether the body finished or the
    // frame was destroyed while suspended. The counter must outlive the frames.
    std::atomic<int>* gone;
    ~FrameSentinel() { ++*gone; }
};

// The set-up of one rule: a bus, a thread for the service and a thread for the user of the
// handles. The order of the members matters. They are destroyed from last to first, so both
// workers are gone before the bus is, and the destructor has already taken the service down by
// then.
struct Bench
{
    SimUsbBus bus;
    Worker serviceThread;
    Worker userThread;
    std::unique_ptr<SimUsbService> service;
    std::vector<std::string> journal;
    std::thread::id observerThread;

    // Binds the service to the service thread's context, though the object itself is made on the
    // calling thread. Rules choose whether to plug before or after this call, since that decides
    // if a device counts as present or as an arrival.
    void makeService() { service = std::make_unique<SimUsbService>(serviceThread.context, bus); }
    // Adds the observers to the service in their order, on the service's thread.
    void watch(std::initializer_list<sdk::usb::UsbService::Observer*> observers)
    {
        // The call blocks until the job has run, so capturing the list by reference is sound.
        serviceThread.call([&] {
            for (auto* observer : observers)
                service->addObserver(observer);
            return 0;
        });
    }
    // Takes the observer off the service, on the service's thread.
    void unwatch(sdk::usb::UsbService::Observer* observer)
    {
        serviceThread.call([&] {
            service->removeObserver(observer);
            return 0;
        });
    }
    // Lets news travel between the bus and the service. Each pass first drains the bus, then runs
    // an empty job behind whatever is already queued on the service's thread. One pass would miss
    // work that the service hands back to the bus, so it is repeated.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            bus.sync();
            serviceThread.call([] { return 0; });
        }
    }
    // Lets what the user's thread started (a transfer) pass the service on to the bus.
    void settleFromUser()
    {
        for (int i = 0; i < 2; ++i) {
            // The empty job runs behind the coroutine just spawned there, so by its return the
            // coroutine has run up to its first wait. Only then is settling the service and the
            // bus of use.
            userThread.call([] { return 0; });
            settle();
        }
    }
    std::shared_ptr<UsbDevice> onlyDevice()
    {
        // The list is asked for on the service's thread, like every other call that could cross
        // its callbacks.
        auto devices = serviceThread.call([this] { return service->getDevices(); });
        // Null for no device and also for more than one, so a hub that was listed by mistake would
        // show up here as well.
        return devices.size() == 1 ? devices.front() : nullptr;
    }
    std::shared_ptr<UsbDeviceHandle> open(const std::shared_ptr<UsbDevice>& device)
    {
        // Runs the operation on the user's thread and blocks the test until it ends; the result is
        // null when the device refuses.
        return userThread.run(device->open());
    }
    // Plugs the function, binds the service and opens the one device (null when there is none).
    std::shared_ptr<UsbDeviceHandle> plugAndOpen(const std::shared_ptr<SimUsbFunction>& function)
    {
        bus.plug(function);
        makeService();
        settle();
        const auto device = onlyDevice();
        return device ? open(device) : nullptr;
    }
    // Direction 0 reads and 1 writes; 0x85 is the endpoint that activeConfigDescriptor() names for
    // input. The default time-out ends a read that never gets a reply, so a broken rule fails with
    // TimedOut instead of hanging.
    TransferResult read(const std::shared_ptr<UsbDeviceHandle>& handle, std::span<std::uint8_t> buffer,
                        std::uint32_t timeout = 200)
    {
        return userThread.run(handle->transfer(0, 0x85, buffer, timeout, 0));
    }
    // Starts a read without time-out in the user's thread that `signal` cancels; `result` takes its end.
    void startCancellableRead(const std::shared_ptr<UsbDeviceHandle>& handle, std::span<std::uint8_t> buffer,
                              asio::cancellation_signal& signal, std::promise<TransferResult>& result)
    {
        // Returns at once, so the handle, buffer, signal and promise must all outlive the read.
        // The slot is used on the user's thread; callers therefore post emit() to that context
        // instead of calling it from the test's thread.
        asio::co_spawn(userThread.context, handle->transfer(0, 0x85, buffer, 0, 0),
                       asio::bind_cancellation_slot(signal.slot(), [&result](std::exception_ptr, TransferResult r) {
                           result.set_value(r);
                       }));
    }
    ~Bench()
    {
        // The service goes on the thread where it calls its observers, so no callback can be
        // running at the same time. Where a rule never made a service this resets a null pointer
        // and does nothing.
        serviceThread.call([this] {
            service.reset();
            return 0;
        });
    }
};

using Rule = std::pair<const char*, std::function<void(Bench&)>>;

// Each rule gets a fresh Bench. An ASSERT that fails returns from that rule's lambda only, so the
// rules after it still run.
const std::vector<Rule> kRules{
    {"present devices are listed but not announced",
     [](Bench& b) {
         // Plugged before the service exists: that order is what makes the device present and not
         // new.
         b.bus.plug(std::make_shared<PlainFunction>());
         b.makeService();
         Events e{"A", &b.journal, &b.observerThread};
         b.watch({&e});
         b.settle();
         EXPECT_TRUE(b.onlyDevice());
         EXPECT_TRUE(b.journal.empty());
         b.unwatch(&e);
     }},
    {"an arrival is announced once on the bound context's thread; hubs never",
     [](Bench& b) {
         // Here the service comes first, so both plugs below happen under its eyes.
         b.makeService();
         Events e{"A", &b.journal, &b.observerThread};
         b.watch({&e});
         auto hub = analyzerIdentity();
         // 9 is the USB class code for hubs.
         hub.deviceClass = 9;
         b.bus.plug(std::make_shared<PlainFunction>(hub));
         b.bus.plug(std::make_shared<PlainFunction>());
         b.settle();
         // Two plugs, one entry. The check also guards the index below.
         ASSERT_EQ(b.journal.size(), 1u);
         EXPECT_EQ(b.observerThread, b.serviceThread.thread.get_id());
         EXPECT_EQ(b.journal[0], "A added " + b.onlyDevice()->guid());
         b.unwatch(&e);
     }},
    {"observers are told newest first; a duplicate twice, removed together",
     [](Bench& b) {
         b.makeService();
         Events a{"A", &b.journal, &b.observerThread}, c{"B", &b.journal, &b.observerThread};
         b.watch({&a, &c, &a});
         auto f = std::make_shared<PlainFunction>();
         b.bus.plug(f);
         b.settle();
         // Taken while the device is still listed; after the unplug there would be none to ask.
         const std::string guid = b.onlyDevice()->guid();
         EXPECT_EQ(b.journal,
                   (std::vector<std::string>{"A added " + guid, "B added " + guid, "A added " + guid}));
         b.journal.clear();
         // A was added twice and is taken off once. Both registrations must go, so the unplug
         // below leaves a single entry, from B.
         b.unwatch(&a);
         b.bus.unplug(f);
         b.settle();
         EXPECT_EQ(b.journal, (std::vector<std::string>{"B removed " + guid}));
         b.unwatch(&c);
     }},
    {"unplug tells every observer, then closes the open handles; a re-plug has a new guid",
     [](Bench& b) {
         auto f = std::make_shared<PlainFunction>();
         b.bus.plug(f);
         b.makeService();
         auto device = b.onlyDevice();
         auto handle = b.open(device);
         ASSERT_TRUE(handle);
         // Starts false, so the rule fails as well if the removal is never announced.
         bool openWhileTold = false;
         // Runs inside the service's removal callback: the handle must still name its device
         // there, and only lose it afterwards.
         Events e{"A", &b.journal, &b.observerThread,
                  [&](std::shared_ptr<UsbDevice>) { openWhileTold = handle->device() != nullptr; }};
         b.watch({&e});
         b.bus.unplug(f);
         b.settle();
         EXPECT_TRUE(openWhileTold);
         EXPECT_FALSE(handle->device());
         EXPECT_FALSE(b.onlyDevice());
         std::array<std::uint8_t, 64> buffer{};
         // A closed handle answers instead of throwing: a transfer gives NoDevice, a claim gives
         // false and the descriptor comes back empty.
         EXPECT_EQ(b.read(handle, buffer).status, TransferStatus::NoDevice);
         EXPECT_FALSE(b.userThread.run(handle->claimInterface(0)));
         EXPECT_FALSE(b.userThread.run(handle->activeConfigDescriptor()));
         // The same function object returns, yet the service must treat it as a new device. The
         // old device object is kept above so the two guids can be compared.
         b.bus.plug(f);
         b.settle();
         auto again = b.onlyDevice();
         ASSERT_TRUE(again);
         EXPECT_NE(again->guid(), device->guid());
         b.unwatch(&e);
     }},
    {"a transfer in flight at the unplug and every later one on the kept handle give NoDevice",
     [](Bench& b) {
         auto f = std::make_shared<PlainFunction>();
         b.bus.plug(f);
         b.makeService();
         auto handle = b.open(b.onlyDevice());
         std::array<std::uint8_t, 64> buffer{};
         // The time-out of 0 means none, so only the unplug can end this read.
         auto pending =
             asio::co_spawn(b.userThread.context, handle->transfer(0, 0x85, buffer, 0, 0), asio::use_future);
         // Makes sure the read has reached the bus; otherwise the unplug could overtake it and the
         // rule would test a later transfer instead.
         b.settleFromUser();
         f->setRefuseOpen(false);
         b.bus.unplug(f);
         // Waited for before settle(): the end of the read must not depend on the service having
         // worked through the removal.
         EXPECT_EQ(pending.get(), (TransferResult{0, TransferStatus::NoDevice}));
         // The service has not closed the handle yet, or has: either way NoDevice.
         EXPECT_EQ(b.read(handle, buffer).status, TransferStatus::NoDevice);
         b.settle();
         EXPECT_EQ(b.userThread.run(handle->controlTransfer({.direction = 1, .type = 2}, 100)).status,
                   TransferStatus::NoDevice);
     }},
    {"completions resume the awaiting coroutine on its own executor",
     [](Bench& b) {
         auto f = std::make_shared<PlainFunction>();
         b.bus.plug(f);
         b.makeService();
         auto handle = b.open(b.onlyDevice());
         // Queued before the read starts and half as long as the buffer: the read must complete
         // with the 128 bytes there are and not wait for 256.
         f->queueReplies(std::vector<std::uint8_t>(128, 7));
         std::array<std::uint8_t, 256> buffer{};
         // The closure is a temporary called on the spot. It lives to the end of the full
         // expression, and run() blocks until the coroutine has ended, so the captures stay valid.
         auto resumedOn = b.userThread.run([&]() -> asio::awaitable<std::thread::id> {
             auto r = co_await handle->transfer(0, 0x85, buffer, 200, 0);
             EXPECT_EQ(r, (TransferResult{128, TransferStatus::Completed}));
             co_return std::this_thread::get_id();
         }());
         EXPECT_EQ(resumedOn, b.userThread.thread.get_id());
     }},
    {"cancellation mid-transfer gives Cancelled; before the start the operation is aborted",
     [](Bench& b) {
         auto f = std::make_shared<PlainFunction>();
         b.bus.plug(f);
         b.makeService();
         auto handle = b.open(b.onlyDevice());
         std::array<std::uint8_t, 64> buffer{};
         asio::cancellation_signal signal;
         std::promise<TransferResult> result;
         b.startCancellableRead(handle, buffer, signal, result);
         // The read must be in flight on the bus, or the cancellation would hit it before its
         // start, which is the second half of this rule.
         b.settleFromUser();
         // Posted so that the signal is emitted on the thread that runs the read; a cancellation
         // signal may not be used from two threads at once.
         asio::post(b.userThread.context, [&] { signal.emit(asio::cancellation_type::terminal); });
         EXPECT_EQ(result.get_future().get(), (TransferResult{0, TransferStatus::Cancelled}));

         asio::cancellation_signal early;
         std::promise<std::string> aborted;
         // Brings a coroutine to the transfer with its cancellation already requested. Throwing is
         // switched off so that it survives the cancelled timer, then switched on again, and the
         // next co_await throws operation_aborted before the transfer begins.
         auto op = [&]() -> asio::awaitable<void> {
             co_await asio::this_coro::throw_if_cancelled(false);
             // Just a place to wait: the cancellation ends it long before the ten seconds are
             // over.
             asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::seconds(10));
             // as_tuple hands the timer's error back as a value; without it the aborted wait would
             // throw here and the transfer would never be reached.
             co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
             co_await asio::this_coro::throw_if_cancelled(true);
             co_await handle->transfer(0, 0x85, buffer, 0, 0);
         };
         asio::co_spawn(b.userThread.context, op(),
                        asio::bind_cancellation_slot(early.slot(), [&](std::exception_ptr e) {
                            try {
                                // A null pointer means the coroutine ended normally, which the
                                // rule reports as its own text so that a failure shows which case
                                // occurred.
                                if (e)
                                    std::rethrow_exception(e);
                                aborted.set_value("no exception");
                            } catch (const std::system_error& error) {
                                aborted.set_value(error.code() == asio::error::operation_aborted
                                                      ? "aborted"
                                                      : error.code().message());
                            }
                        }));
         b.settleFromUser();
         asio::post(b.userThread.context, [&] { early.emit(asio::cancellation_type::terminal); });
         EXPECT_EQ(aborted.get_future().get(), "aborted");
     }},
    {"a time-out gives TimedOut with the bytes moved",
     [](Bench& b) {
         auto f = std::make_shared<PlainFunction>();
         b.bus.plug(f);
         b.makeService();
         auto handle = b.open(b.onlyDevice());
         // With room for 100 bytes and the input held, a write of 300 stops after 100 and then
         // runs into its time-out of 20. The result must report those 100 and not 0.
         f->setInputCapacity(100);
         f->holdInput(true);
         std::vector<std::uint8_t> data(300, 1);
         EXPECT_EQ(b.userThread.run(handle->transfer(1, 0x06, data, 20, 0)),
                   (TransferResult{100, TransferStatus::TimedOut}));
         std::array<std::uint8_t, 64> buffer{};
         // Nothing is queued, so this time-out has no bytes to report.
         EXPECT_EQ(b.read(handle, buffer, 20), (TransferResult{0, TransferStatus::TimedOut}));
     }},
    {"handle rules: claim once, size limits, zero-packet flag on out only, endpoint pair, refusals",
     [](Bench& b) {
         auto f = std::make_shared<PlainFunction>();
         b.bus.plug(f);
         b.makeService();
         auto device = b.onlyDevice();
         // A refusal is no error to the caller: open() ends normally with a null handle.
         f->setRefuseOpen(true);
         EXPECT_FALSE(b.open(device));
         f->setRefuseOpen(false);
         auto handle = b.open(device);
         ASSERT_TRUE(handle);
         EXPECT_TRUE(b.userThread.run(handle->claimInterface(0)));
         // The repeated claim succeeds without reaching the device, hence the single Claim entry
         // in the log.
         EXPECT_TRUE(b.userThread.run(handle->claimInterface(0)));
         EXPECT_EQ(f->log(SimUsbLogEntry::Kind::Claim).size(), 1u);
         // Interface 3 was never claimed; releasing it still reports success.
         EXPECT_TRUE(b.userThread.run(handle->releaseInterface(3)));
         std::vector<std::uint8_t> big(65536);
         // 65536 is one byte over the limit and is turned down with nothing moved, while 65535
         // goes through below.
         EXPECT_EQ(b.userThread.run(handle->transfer(1, 0x06, big, 100, 0)),
                   (TransferResult{0, TransferStatus::Error}));
         EXPECT_EQ(b.userThread.run(handle->transfer(1, 0x06, std::span(big).first(65535), 100, 1)),
                   (TransferResult{65535, TransferStatus::Completed}));
         f->queueReplies(std::vector<std::uint8_t>(64, 1));
         // Passes the same flag on a read. The log must still hold the one entry from the write
         // above.
         b.userThread.run(handle->transfer(0, 0x85, std::span(big).first(64), 100, 1));
         EXPECT_EQ(f->log(SimUsbLogEntry::Kind::ZeroPacketWrite).size(), 1u);
         EXPECT_EQ(b.userThread.run(handle->activeConfigDescriptor()),
                   std::make_pair(std::uint8_t(0x06), std::uint8_t(0x85)));
         std::array<std::uint8_t, 10> reply{};
         // The request is a temporary that the coroutine refers to; that works because run()
         // blocks until the transfer is over.
         EXPECT_EQ(b.userThread.run(handle->controlTransfer(
                       {.direction = 0, .type = 2, .request = 1, .buffer = reply}, 100)),
                   (TransferResult{10, TransferStatus::Completed}));
         EXPECT_EQ(reply[9], 0xAB);
         f->setRefuseClaim(true);
         // A second handle is needed: the first already holds interface 0, and claiming again
         // there would succeed without asking the device.
         auto second = b.open(device);
         EXPECT_FALSE(b.userThread.run(second->claimInterface(0)));
         // Closing by hand leaves the handle as an unplug does: usable, but with NoDevice for each
         // transfer.
         handle->close();
         EXPECT_EQ(b.read(handle, std::span(big).first(64)).status, TransferStatus::NoDevice);
     }},
    {"a handle closed from the service thread while its user transfers on another thread",
     [](Bench& b) {
         // Repeated because the unplug falls on a different moment each time. The service is made
         // once and sees all the plugs and unplugs.
         for (int round = 0; round < 20; ++round) {
             auto f = std::make_shared<PlainFunction>();
             b.bus.plug(f);
             if (!b.service)
                 b.makeService();
             // From the second round on the service already exists, so the new device has to reach
             // it before it is listed.
             b.settle();
             auto handle = b.open(b.onlyDevice());
             std::atomic<bool> stop{false};
             std::array<std::uint8_t, 64> buffer{};
             // A named closure: the coroutine refers to it until it ends.
             auto transfers = [&]() -> asio::awaitable<int> {
                 int n = 0;
                 // The fourth NoDevice ends the loop, so the coroutine goes on using the closed
                 // handle for a while. It also reads device() each time round, while the service's
                 // thread may be clearing it.
                 while (!stop) {
                     auto r =
                         co_await handle->controlTransfer({.direction = 0, .type = 2, .buffer = buffer}, 50);
                     (void)handle->device();
                     if (r.status == TransferStatus::NoDevice)
                         ++n;
                     if (n > 3)
                         break;
                 }
                 co_return n;
             };
             auto user = asio::co_spawn(b.userThread.context, transfers(), asio::use_future);
             // No settling after the spawn: the unplug is meant to run against transfers that are
             // starting, in flight or ending.
             b.bus.unplug(f);
             b.settle();
             // get() waits for the coroutine, which refers to locals of this round, so it has
             // ended before they go.
             EXPECT_GT(user.get(), 0);
             stop = true;
         }
     }},
    {"a context that ends as soon as its transfer's completion has run is never reached by the bus after",
     [](Bench& b) {
         b.bus.plug(std::make_shared<PlainFunction>());
         b.makeService();
         b.settle();
         auto handle = b.open(b.onlyDevice());
         ASSERT_TRUE(handle);
         std::array<std::uint8_t, 8> buffer{};
         // The coroutine refers to the request until it ends.
         const sdk::usb::ControlRequest request{.direction = 0, .type = 2, .buffer = buffer};
         // Each awaiting context goes the moment its transfer has ended, while the bus thread may still be in
         // the job that completed it: the bus may not hold anything of that context by then. A claim of work
         // given back after the context went lands in the next context, often at the same address, and
         // stops it: its transfer's completion then never runs.
         for (int i = 0; i < 2000; ++i) {
             auto user = std::make_unique<Worker>();
             auto result =
                 asio::co_spawn(user->context, handle->controlTransfer(request, 200), asio::use_future);
             // The limit turns a completion that never comes into a failure naming its round,
             // where a plain get() would hang.
             ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready)
                 << "transfer " << i;
             // The context goes before the result is read; the future's state does not depend on
             // it.
             user.reset();
             ASSERT_EQ(result.get().status, TransferStatus::Completed);
         }
     }},
    {"a context destroyed while its read waits: the bus neither posts to it nor writes its buffer, "
     "and the next reader gets the reply",
     [](Bench& b) {
         auto f = std::make_shared<PlainFunction>();
         auto handle = b.plugAndOpen(f);
         ASSERT_TRUE(handle);
         std::atomic<int> framesGone{0};
         std::atomic<bool> resumed{false};
         for (int round = 0; round < 3; ++round) {
             auto user = std::make_unique<Worker>();
             // The buffer lives in the coroutine's frame, which goes with the context.
             auto reader = [&]() -> asio::awaitable<void> {
                 // Declared before the buffer, so it is destroyed after it: once the count has
                 // risen, the buffer is already gone.
                 FrameSentinel sentinel{&framesGone};
                 std::array<std::uint8_t, 64> buffer{};
                 co_await handle->transfer(0, 0x85, buffer, 0, 0);
                 // Reached only if the bus resumed the coroutine, which must not happen in any
                 // round.
                 resumed = true;
             };
             asio::co_spawn(user->context, reader(), asio::detached);
             // Together with the sync below this ensures that the read is waiting in the bus when
             // its context is destroyed.
             user->call([] { return 0; });
             b.bus.sync();
             // Destroying the context destroys the suspended coroutine and its frame, so the count
             // must have risen by the time this returns.
             user.reset();
             EXPECT_EQ(framesGone.load(), round + 1);
         }
         std::vector<std::uint8_t> reply(64);
         // The bytes 1 to 64 all differ, so a shifted or partial copy would fail the comparison
         // below.
         std::iota(reply.begin(), reply.end(), std::uint8_t{1});
         f->queueReplies(reply);
         f->sync();
         std::array<std::uint8_t, 64> buffer{};
         // Three abandoned reads came before this one. Had one of them taken the reply, this read
         // would end in TimedOut with 0 bytes.
         EXPECT_EQ(b.read(handle, buffer), (TransferResult{64, TransferStatus::Completed}));
         EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), reply.begin()));
         EXPECT_FALSE(resumed.load());
         // One more left waiting when the bus goes.
         auto user = std::make_unique<Worker>();
         // The worker is declared after the buffer and the handle, so at the end of the rule its
         // context goes first and the read never outlives what it refers to.
         asio::co_spawn(user->context, handle->transfer(0, 0x85, buffer, 0, 0), asio::detached);
         user->call([] { return 0; });
         b.bus.sync();
     }},
    {"a context destroyed while the device is answering its request: the completion that follows is dropped",
     [](Bench& b) {
         auto f = std::make_shared<HoldingFunction>();
         auto handle = b.plugAndOpen(f);
         ASSERT_TRUE(handle);
         std::atomic<int> framesGone{0};
         std::atomic<bool> resumed{false};
         auto user = std::make_unique<Worker>();
         auto request = [&]() -> asio::awaitable<void> {
             FrameSentinel sentinel{&framesGone};
             std::array<std::uint8_t, 8> reply{};
             // Without a time-out, so nothing but the device's answer could complete it.
             co_await handle->controlTransfer({.direction = 0, .type = 2, .buffer = reply}, 0);
             resumed = true;
         };
         asio::co_spawn(user->context, request(), asio::detached);
         // From here on the bus thread is inside control() and stays there until release(), so the
         // context is certain to go in the middle of the request.
         f->waitUntilEntered(1);
         user.reset();
         // The frame must go with its context, without waiting for the device that is still held.
         EXPECT_EQ(framesGone.load(), 1);
         f->release();
         // Waits until the bus has dealt with the late completion; checking earlier could miss a
         // wrong resume.
         b.bus.sync();
         EXPECT_FALSE(resumed.load());
         // The device keeps answering the others.
         std::array<std::uint8_t, 8> reply{};
         // Named, because co_spawn returns while the transfer still refers to the request.
         const sdk::usb::ControlRequest asked{.direction = 0, .type = 2, .buffer = reply};
         auto answer =
             asio::co_spawn(b.userThread.context, handle->controlTransfer(asked, 0), asio::use_future);
         // 2, since the abandoned request counts as the first.
         f->waitUntilEntered(2);
         f->release();
         EXPECT_EQ(answer.get(), (TransferResult{8, TransferStatus::Completed}));
         EXPECT_EQ(reply[7], 0xAB);
     }},
    {"contexts destroyed at any moment of their transfers: before the start, in flight, while completing",
     [](Bench& b) {
         auto f = std::make_shared<PlainFunction>();
         auto handle = b.plugAndOpen(f);
         ASSERT_TRUE(handle);
         std::atomic<int> framesStarted{0};
         std::atomic<int> framesGone{0};
         // Requests that the device answers at once, one after another; or reads that wait for replies which
         // come now and then.
         auto transfers = [&](bool read) -> asio::awaitable<void> {
             // Nothing suspends between this and the sentinel, so a frame is counted in both
             // totals or in neither. One destroyed before its body began is in neither.
             ++framesStarted;
             FrameSentinel sentinel{&framesGone};
             std::array<std::uint8_t, 64> buffer{};
             // Has no way out of its own: these coroutines end only by being destroyed with their
             // context.
             for (;;) {
                 if (read)
                     co_await handle->transfer(0, 0x85, buffer, 0, 0);
                 else
                     co_await handle->controlTransfer({.direction = 0, .type = 2, .buffer = buffer}, 200);
             }
         };
         for (int i = 0; i < 400; ++i) {
             auto user = std::make_unique<Worker>();
             // Two coroutines send control requests and the third, k == 2, reads.
             for (int k = 0; k < 3; ++k)
                 asio::co_spawn(user->context, transfers(k == 2), asio::detached);
             // A reply in odd rounds lets a read complete around the time its context goes. One
             // that no read took stays for a later round.
             if (i % 2)
                 f->queueReplies(std::vector<std::uint8_t>(64, 3));
             // No wait after the spawns, so the moment of destruction varies from round to round.
             user.reset();
             ASSERT_EQ(framesGone.load(), framesStarted.load()) << "round " << i;
         }
         // Drains what the destroyed contexts left behind, then one ordinary request shows that
         // the bus still answers.
         b.bus.sync();
         std::array<std::uint8_t, 8> reply{};
         EXPECT_EQ(
             b.userThread.run(handle->controlTransfer({.direction = 0, .type = 2, .buffer = reply}, 200)),
             (TransferResult{8, TransferStatus::Completed}));
     }},
    {"the bus goes while a read waits on a context that stays: the read ends with NoDevice there, also when "
     "it "
     "is cancelled after the bus has gone and before that NoDevice has reached it",
     [](Bench& b) {
         for (const bool cancelledMeanwhile : {false, true}) {
             SCOPED_TRACE(cancelledMeanwhile ? "cancelled after the bus went" : "not cancelled");
             // A bus of its own, since the Bench's bus lasts until the rule is over. The service
             // is local too, and b.service stays null.
             auto bus = std::make_unique<SimUsbBus>();
             bus->plug(std::make_shared<PlainFunction>());
             auto service = b.serviceThread.call(
                 [&] { return std::make_unique<SimUsbService>(b.serviceThread.context, *bus); });
             auto devices = b.serviceThread.call([&] { return service->getDevices(); });
             ASSERT_EQ(devices.size(), 1u);
             auto handle = b.open(devices.front());
             ASSERT_TRUE(handle);
             std::array<std::uint8_t, 64> buffer{};
             asio::cancellation_signal signal;
             std::promise<TransferResult> read;
             b.startCancellableRead(handle, buffer, signal, read);
             // Starts the read, and the sync then hands it to this bus. settleFromUser() would not
             // do, as it drains the Bench's bus.
             b.userThread.call([] { return 0; });
             bus->sync();
             // The user's thread is held until the bus has gone, so the read ends only after that; the
             // cancellation comes there, ahead of the read's completion queued behind it.
             std::promise<void> busGone;
             // The future is moved into the job, which blocks the user's thread; whatever is
             // posted to that context meanwhile queues behind it.
             asio::post(b.userThread.context, [&, gone = busGone.get_future()] {
                 gone.wait();
                 if (cancelledMeanwhile)
                     signal.emit(asio::cancellation_type::terminal);
             });
             // The service is taken down before the bus it was built on, and on its own thread as
             // in the Bench.
             b.serviceThread.call([&] {
                 service.reset();
                 return 0;
             });
             // The read is still waiting here. Its NoDevice can only be queued, because the user's
             // thread is blocked until the next line.
             bus.reset();
             busGone.set_value();
             // The same result in both runs: once the bus has ended the read, a cancellation that
             // comes later may not turn it into Cancelled.
             EXPECT_EQ(read.get_future().get(), (TransferResult{0, TransferStatus::NoDevice}));
         }
     }},
};

} // namespace

// Runs the table in order, with the rule's name in the trace of a failure. The Bench is made and
// destroyed within the loop, so no device, journal entry or thread passes from one rule to the
// next.
TEST(SimUsbBus, KeepsTheServiceContract)
{
    for (const auto& [name, rule] : kRules) {
        SCOPED_TRACE(name);
        Bench bench;
        rule(bench);
    }
}
