// The call dispatch of the accessory devices: callback operations are checked against the device state,
// queued as tasks on the device thread and run one after another; each callback is answered exactly once,
// with the operation's value or error, with "not connected" when the device does not take calls, or with
// "cancelled" when the queue is flushed or the request never reaches the device thread.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>

#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>

namespace sdk {

class DeviceCallQueue
{
public:
    using Task = std::function<asio::awaitable<std::error_code>(bool abort)>;

    struct Hooks
    {
        // Any thread: the device takes calls (Connected or Busy).
        std::function<bool()> accepting;
        // Device thread: a request found the device not taking calls.
        std::function<void()> refused;
        // Device thread: a task was appended.
        std::function<void()> queued;
        // Device thread: an operation without a result failed.
        std::function<void(std::error_code)> report;
        std::error_code notConnected;
        std::error_code cancelled;
        std::error_code unknown; // an operation that ended by an exception other than a system error
    };

    DeviceCallQueue(asio::any_io_executor executor, Hooks hooks)
        : m_executor(std::move(executor)), m_hooks(std::move(hooks))
    {}
    DeviceCallQueue(const DeviceCallQueue&) = delete;
    DeviceCallQueue& operator=(const DeviceCallQueue&) = delete;

    // An operation with a result: `operation()` returns an awaitable of std::expected<T, std::error_code>;
    // the callback takes (T, std::error_code), by value or as an rvalue.
    template <typename T, typename Operation, typename Callback>
    void call(Operation operation, Callback callback)
    {
        const auto fail = [](Callback& cb, std::error_code error) { cb(T{}, error); };
        auto body = std::make_shared<Operation>(std::move(operation));
        submit<Callback>(std::move(callback), fail,
                         [this, body](Callback& cb) -> asio::awaitable<std::error_code> {
                             std::expected<T, std::error_code> result = std::unexpected(m_hooks.unknown);
                             try {
                                 result = co_await (*body)();
                             } catch (const std::system_error& e) {
                                 result = std::unexpected(exceptionError(e.code()));
                             } catch (const std::exception&) {
                                 result = std::unexpected(m_hooks.unknown);
                             }
                             if (result) {
                                 cb(std::move(*result), std::error_code{});
                                 co_return std::error_code{};
                             }
                             const std::error_code error = result.error();
                             cb(T{}, error);
                             co_return error;
                         });
    }

    // An operation without a result: `operation()` returns an awaitable of std::error_code; a failure is
    // reported before the callback hears of it.
    template <typename Operation, typename Callback> void call(Operation operation, Callback callback)
    {
        const auto fail = [](Callback& cb, std::error_code error) { cb(error); };
        auto body = std::make_shared<Operation>(std::move(operation));
        submit<Callback>(std::move(callback), fail,
                         [this, body](Callback& cb) -> asio::awaitable<std::error_code> {
                             std::error_code error;
                             try {
                                 error = co_await (*body)();
                             } catch (const std::system_error& e) {
                                 error = exceptionError(e.code());
                             } catch (const std::exception&) {
                                 error = m_hooks.unknown;
                             }
                             if (error)
                                 m_hooks.report(error);
                             cb(error);
                             co_return error;
                         });
    }

    // Device thread.
    bool empty() const { return m_tasks.empty(); }
    // Answers every queued call as cancelled.
    asio::awaitable<void> flush()
    {
        while (!m_tasks.empty()) {
            Task task = std::move(m_tasks.front());
            m_tasks.pop_front();
            co_await task(true);
        }
    }
    // Runs the queued calls until the queue is empty (success) or one fails (its error; the rest stay
    // queued).
    asio::awaitable<std::error_code> run()
    {
        while (!m_tasks.empty()) {
            Task task = std::move(m_tasks.front());
            m_tasks.pop_front();
            if (const std::error_code error = co_await task(false))
                co_return error;
        }
        co_return std::error_code{};
    }
    // Destroys the queued calls, answering each as cancelled (when the device thread is gone).
    void drop() { m_tasks.clear(); }

private:
    // One call: the callback, answered at most once; a call destroyed unanswered (never run, dropped with
    // the queue) is answered as cancelled.
    template <typename Callback> struct Pending
    {
        std::optional<Callback> callback;
        std::function<void(Callback&, std::error_code)> fail;
        std::error_code cancelled;

        ~Pending()
        {
            if (!callback)
                return;
            try {
                fail(*callback, cancelled);
            } catch (...) {
            }
        }
        Callback take()
        {
            Callback cb = std::move(*callback);
            callback.reset();
            return cb;
        }
    };

    // An operation that ended by an exception: cancellation of the running state answers as cancelled.
    std::error_code exceptionError(std::error_code code) const
    {
        return code == asio::error::operation_aborted ? m_hooks.cancelled : code;
    }

    template <typename Callback, typename Fail, typename Body>
    void submit(Callback callback, Fail fail, Body body)
    {
        if (!m_hooks.accepting()) {
            fail(callback, m_hooks.notConnected);
            return;
        }
        auto pending = std::make_shared<Pending<Callback>>();
        pending->callback.emplace(std::move(callback));
        pending->fail = fail;
        pending->cancelled = m_hooks.cancelled;
        Task task = [this, pending, fail,
                     body = std::move(body)](bool abort) -> asio::awaitable<std::error_code> {
            Callback cb = pending->take();
            if (abort) {
                fail(cb, m_hooks.cancelled);
                co_return m_hooks.cancelled;
            }
            co_return co_await body(cb);
        };
        asio::post(m_executor, [this, pending, fail, task = std::move(task)]() mutable {
            if (!m_hooks.accepting()) {
                m_hooks.refused();
                Callback cb = pending->take();
                fail(cb, m_hooks.notConnected);
                return;
            }
            m_tasks.push_back(std::move(task));
            m_hooks.queued();
        });
    }

    asio::any_io_executor m_executor;
    Hooks m_hooks;
    std::deque<Task> m_tasks;
};

} // namespace sdk
