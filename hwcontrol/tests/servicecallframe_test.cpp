// The service-control call frame: synchronous, asynchronous and coroutine calls onto a device thread.
#include <sdk/executesync.h>
#include <sdk/servicenotify.h>

#include "connectorrecords.h"

#include <asio_worker.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/system_executor.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <eventually.h>

#include <atomic>
#include <expected>
#include <functional>
#include <latch>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace sdk {
namespace {

using dud::test::Worker;

// A control over one value of its device, in the shape of the service controls.
class ValueControl : public std::enable_shared_from_this<ValueControl>
{
public:
    explicit ValueControl(asio::any_io_executor executor, std::atomic<int>* workRuns = nullptr)
        : m_executor(std::move(executor)), m_workRuns(workRuns)
    {}

    int value() const
    {
        return executeSync(m_executor, weak_from_this(), [this] {
            count();
            return m_value;
        });
    }
    std::thread::id valueThread() const
    {
        return executeSync(m_executor, weak_from_this(), [] { return std::this_thread::get_id(); });
    }
    void setValue(int value)
    {
        executeSync(m_executor, weak_from_this(), [this, value] {
            count();
            m_value = value;
        });
    }
    void setValueAsync(int value)
    {
        executeAsync(m_executor, weak_from_this(), [this, value] {
            count();
            m_value = value;
        });
    }
    // Work that throws what `thrower` throws.
    void fail(std::function<void()> thrower)
    {
        executeSync(m_executor, weak_from_this(), [thrower = std::move(thrower)] { thrower(); });
    }
    // A coroutine that yields the thread once, then answers the value or the error.
    std::expected<int, std::error_code> readValue(std::error_code error) const
    {
        return executeCoroutine(m_executor, weak_from_this(),
                                [this, error]() -> asio::awaitable<std::expected<int, std::error_code>> {
                                    count();
                                    asio::steady_timer timer(co_await asio::this_coro::executor);
                                    co_await timer.async_wait(asio::use_awaitable);
                                    if (error)
                                        co_return std::unexpected(error);
                                    co_return m_value;
                                });
    }
    std::expected<int, std::error_code> readThrowing() const
    {
        return executeCoroutine(m_executor, weak_from_this(),
                                []() -> asio::awaitable<std::expected<int, std::error_code>> {
                                    throw std::length_error("too long");
                                    co_return 0;
                                });
    }
    void setValueDetached(int value)
    {
        spawnDetached(m_executor, weak_from_this(), [this, value]() -> asio::awaitable<void> {
            count();
            m_value = value;
            co_return;
        });
    }

private:
    void count() const
    {
        if (m_workRuns)
            ++*m_workRuns;
    }

    asio::any_io_executor m_executor;
    std::atomic<int>* m_workRuns;
    int m_value = 0;
};

TEST(ServiceCallFrame, SynchronousCallsRunOnTheDeviceThreadAndInlineThere)
{
    Worker device;
    auto control = std::make_shared<ValueControl>(device.context.get_executor());
    control->setValue(7);
    EXPECT_EQ(control->value(), 7);
    EXPECT_EQ(control->valueThread(), device.thread.get_id());

    // Called from inside the device's own work, the getter runs in place instead of waiting for itself.
    const int nested = device.call([&] { return control->value(); });
    EXPECT_EQ(nested, 7);
    const auto [setInline, readBack] = device.call([&] {
        control->setValueAsync(11); // done before it returns
        return std::pair{control->value(), control->value()};
    });
    EXPECT_EQ(setInline, 11);
    EXPECT_EQ(readBack, 11);
}

// An executor other than an I/O context's (the devices built for tests run on the system executor) runs
// the work in place.
TEST(ServiceCallFrame, AnotherKindOfExecutorRunsTheWorkInPlace)
{
    auto control = std::make_shared<ValueControl>(asio::system_executor());
    control->setValue(13);
    EXPECT_EQ(control->value(), 13);
    EXPECT_EQ(control->valueThread(), std::this_thread::get_id());
}

TEST(ServiceCallFrame, FailuresReachTheCallerAsPlainExceptionsWithTheirText)
{
    struct Row
    {
        const char* name;
        std::function<void()> thrower;
        std::string text;
    };
    const Row rows[] = {
        {"out_of_range", [] { throw std::out_of_range("x"); }, "x"},
        {"system_error", [] { throw std::system_error(std::make_error_code(std::errc::io_error), "write"); },
         std::system_error(std::make_error_code(std::errc::io_error), "write").what()},
        {"runtime_error", [] { throw std::runtime_error("device said no"); }, "device said no"},
    };
    Worker device;
    auto control = std::make_shared<ValueControl>(device.context.get_executor());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool caught = false;
        try {
            control->fail(row.thrower);
        } catch (const std::out_of_range&) {
            ADD_FAILURE() << "the derived type crossed the frame";
        } catch (const std::system_error&) {
            ADD_FAILURE() << "the derived type crossed the frame";
        } catch (const std::runtime_error&) {
            ADD_FAILURE() << "the derived type crossed the frame";
        } catch (const std::exception& e) {
            caught = true;
            EXPECT_EQ(std::string(e.what()), row.text);
        }
        EXPECT_TRUE(caught);
        // The device thread carries on with the next call.
        control->setValue(3);
        EXPECT_EQ(control->value(), 3);
    }
}

TEST(ServiceCallFrame, AnEmptyExecutorFailsEveryFormBeforeAnythingIsQueued)
{
    std::atomic<int> runs = 0;
    auto control = std::make_shared<ValueControl>(asio::any_io_executor(), &runs);
    const std::pair<const char*, std::function<void()>> forms[] = {
        {"sync getter", [&] { (void)control->value(); }},
        {"sync setter", [&] { control->setValue(1); }},
        {"async setter", [&] { control->setValueAsync(1); }},
        {"waited coroutine", [&] { (void)control->readValue({}); }},
        {"detached coroutine", [&] { control->setValueDetached(1); }},
    };
    for (const auto& [name, call] : forms) {
        SCOPED_TRACE(name);
        EXPECT_THROW(call(), asio::execution::bad_executor);
    }
    EXPECT_EQ(runs.load(), 0);
}

TEST(ServiceCallFrame, CallsRunOneAtATimeInTheOrderHandedOver)
{
    Worker device;
    auto control = std::make_shared<ValueControl>(device.context.get_executor());
    // An asynchronous setter followed by a synchronous getter from one thread sees the new value.
    for (int value = 1; value <= 200; ++value) {
        control->setValueAsync(value);
        ASSERT_EQ(control->value(), value);
    }

    // Two threads each add to the value through read-modify-write pairs of calls on the device thread;
    // work of one device never overlaps, so every increment done in one piece of work survives.
    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    auto increments = [&] {
        for (int i = 0; i < 500; ++i) {
            control->fail([&] {
                if (inside.fetch_add(1) != 0)
                    overlapped = true;
                inside.fetch_sub(1);
            });
        }
    };
    std::thread a(increments);
    std::thread b(increments);
    a.join();
    b.join();
    EXPECT_FALSE(overlapped.load());
}

TEST(ServiceCallFrame, AWaitedCoroutineReturnsItsErrorInsideTheExpected)
{
    Worker device;
    auto control = std::make_shared<ValueControl>(device.context.get_executor());
    control->setValue(42);
    const auto value = control->readValue({});
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, 42);

    const auto failed = control->readValue(std::make_error_code(std::errc::timed_out));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), std::make_error_code(std::errc::timed_out));

    // An exception of the coroutine arrives as an exception, with its text.
    try {
        (void)control->readThrowing();
        ADD_FAILURE() << "no exception";
    } catch (const std::length_error&) {
        ADD_FAILURE() << "the derived type crossed the frame";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "too long");
    }

    // A detached coroutine is handed over and done by the time a later synchronous call runs.
    control->setValueDetached(5);
    EXPECT_EQ(control->value(), 5);

    // Waiting on the device thread for a coroutine that needs that thread is refused instead of hanging.
    const bool refused = device.call([&] {
        try {
            (void)control->readValue({});
        } catch (const std::system_error& e) {
            return e.code() == std::errc::resource_deadlock_would_occur;
        }
        return false;
    });
    EXPECT_TRUE(refused);
}

TEST(ServiceCallFrame, AStoppedDeviceContextFailsCallsInsteadOfBlocking)
{
    // Stopped before the call.
    {
        Worker device;
        std::atomic<int> runs = 0;
        auto control = std::make_shared<ValueControl>(device.context.get_executor(), &runs);
        device.context.stop();
        ASSERT_TRUE(dud::test::eventually([&] { return device.context.stopped(); }));
        EXPECT_THROW((void)control->value(), ControlCallError);
        EXPECT_THROW(control->setValueAsync(1), ControlCallError);
        EXPECT_THROW((void)control->readValue({}), ControlCallError);
        EXPECT_EQ(runs.load(), 0);
    }
    // Stopped while the call waits in the queue behind work that stops the context.
    {
        Worker device;
        std::atomic<int> runs = 0;
        auto control = std::make_shared<ValueControl>(device.context.get_executor(), &runs);
        std::latch queued(1);
        asio::post(device.context, [&] {
            queued.wait();
            device.context.stop();
        });
        std::thread release([&] {
            // Time itself: the call below is queued meanwhile; nothing tells from outside that it is.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            queued.count_down();
        });
        EXPECT_THROW(control->setValue(9), ControlCallError);
        release.join();
        EXPECT_EQ(runs.load(), 0);
    }
    // Destroyed with the call in its queue: the dropped work reaches the caller as a failure.
    {
        auto context = std::make_unique<asio::io_context>();
        std::atomic<int> runs = 0;
        auto control = std::make_shared<ValueControl>(context->get_executor(), &runs);
        std::thread destroyer([&] {
            // Time itself: the call below is queued meanwhile; nothing tells from outside that it is.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            context.reset();
        });
        EXPECT_THROW(control->setValue(9), ControlCallError);
        destroyer.join();
        EXPECT_EQ(runs.load(), 0);
    }
}

TEST(ServiceCallFrame, QueuedWorkOfAReleasedControlDoesNothing)
{
    Worker device;
    std::atomic<int> runs = 0;
    auto control = std::make_shared<ValueControl>(device.context.get_executor(), &runs);
    std::weak_ptr<ValueControl> watch = control;

    // Hold the device thread, queue an asynchronous setter and a synchronous call, then let the last
    // holder release the control before the device thread reaches them.
    std::latch hold(1);
    asio::post(device.context, [&] { hold.wait(); });
    control->setValueAsync(4);
    std::atomic<bool> failed = false;
    std::thread caller(
        [&, guard = std::weak_ptr<const void>(control), executor = device.context.get_executor()] {
            try {
                executeSync(asio::any_io_executor(executor), guard, [&] { ++runs; });
            } catch (const ControlCallError& e) {
                failed = std::string(e.what()) == frame::kControlReleasedMessage;
            }
        });
    // Time itself: the caller enters its call meanwhile; nothing tells from outside that it has.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    control.reset();
    EXPECT_TRUE(watch.expired());
    hold.count_down();
    caller.join();
    EXPECT_TRUE(failed.load());
    device.call([] { return 0; });
    EXPECT_EQ(runs.load(), 0);
}

// A control with the notifier handle and module pointers that the power and synthesis controls keep.
struct PendingModule
{
    bool pending = false;
    bool hasPendingChanges() const { return pending; }
};
struct MarkedSettings
{
    bool changed = false;
};
struct QueriedSettings
{
    bool flag = false;
    bool hasChanged() const { return flag; }
};
template <typename Settings> struct NotifyingControl
{
    StopMeasureHandle* handle = nullptr;
    PendingModule* module = nullptr;
    Settings* settings = nullptr;
    const StopMeasureHandle* changeNotifier() const { return handle; }
    const PendingModule* powerModule() const { return module; }
    const Settings* synthesisSettings() const { return settings; }
};

TEST(ServiceCallFrame, NotificationsRaiseTheHandleOnlyForPendingChanges)
{
    testing::StopCounter analyzer;
    StopMeasureHandle handle{&analyzer};
    PendingModule module;
    MarkedSettings marked;
    QueriedSettings queried;
    NotifyingControl<MarkedSettings> power{&handle, &module, &marked};
    NotifyingControl<QueriedSettings> synthesis{&handle, nullptr, &queried};
    NotifyingControl<MarkedSettings> unwired{nullptr, &module, &marked};

    struct Row
    {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> notify;
        int stops;
    };
    const Row rows[] = {
        {"settings changed", [] {}, [&] { service::notifySettingsChanged(power); }, 1},
        {"power without pending changes", [&] { module.pending = false; },
         [&] { service::notifyIfPowerChanged(power); }, 0},
        {"power with pending changes", [&] { module.pending = true; },
         [&] { service::notifyIfPowerChanged(power); }, 1},
        {"no power module", [] {}, [&] { service::notifyIfPowerChanged(synthesis); }, 0},
        {"synthesis unmarked", [&] { marked.changed = false; },
         [&] { service::notifyIfSynthesisChanged(power); }, 0},
        {"synthesis marked", [&] { marked.changed = true; },
         [&] { service::notifyIfSynthesisChanged(power); }, 1},
        {"synthesis queried", [&] { queried.flag = true; },
         [&] { service::notifyIfSynthesisChanged(synthesis); }, 1},
        {"no handle", [&] { module.pending = true; }, [&] { service::notifyIfPowerChanged(unwired); }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.prepare();
        const int before = analyzer.stops;
        row.notify();
        EXPECT_EQ(analyzer.stops - before, row.stops);
    }
}

} // namespace
} // namespace sdk
