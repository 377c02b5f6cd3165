// The call frame of the service controls: how an operation gets from the caller's thread onto the
// device's I/O thread and back. Synchronous calls wait for their result; asynchronous calls and detached
// coroutines return at once; waited coroutines return their std::expected result.
//
// Every form takes the control's liveness guard (its weak_from_this()): queued work locks it on the device
// thread and does nothing when the control has been released in the meantime, so a released control is
// never touched. A call into a device context that has stopped fails instead of waiting for a thread
// that no longer runs, and work that a destroyed context drops reaches its caller as a failure too.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/execution/bad_executor.hpp>
#include <asio/execution_context.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace sdk {

// The failure of a service-control operation as its caller sees it: a plain std::exception carrying the
// text of what was thrown on the device thread.
class ControlCallError : public std::exception
{
public:
    explicit ControlCallError(const char* message) : m_message(message) {}
    const char* what() const noexcept override { return m_message.what(); }

private:
    std::runtime_error m_message; // its copies share the text and never throw
};

namespace frame {

inline constexpr const char* kContextStoppedMessage = "the device's I/O context has stopped";
inline constexpr const char* kControlReleasedMessage = "the control has been released";
inline constexpr const char* kOwnThreadWaitMessage = "a waited coroutine called on the device's own thread";

// Knows whether the device's I/O context still exists: the context shuts this service down before it drops
// its queued work, and a waiting caller asks under the same lock.
class ContextWatch : public asio::execution_context::service
{
public:
    struct State
    {
        std::mutex mutex;
        bool gone = false;
        asio::io_context* context = nullptr;

        // True when the context has stopped or is being destroyed (any thread).
        bool halted()
        {
            std::lock_guard lock(mutex);
            return gone || context->stopped();
        }
    };

    using key_type = ContextWatch;
    inline static asio::execution_context::id id;

    explicit ContextWatch(asio::execution_context& owner)
        : asio::execution_context::service(owner), m_state(std::make_shared<State>())
    {
        m_state->context = static_cast<asio::io_context*>(&owner);
    }
    const std::shared_ptr<State>& state() const { return m_state; }

private:
    void shutdown() override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->gone = true;
    }

    std::shared_ptr<State> m_state;
};

// Where the executor stands: no target, the caller already on its thread, or another thread.
struct Target
{
    bool inline_ = false;
    std::shared_ptr<ContextWatch::State> watch; // set for an I/O context reached from another thread
};

inline Target checkTarget(const asio::any_io_executor& executor)
{
    if (!executor)
        throw asio::execution::bad_executor();
    Target target;
    if (const auto* io = executor.target<asio::io_context::executor_type>()) {
        if (io->running_in_this_thread()) {
            target.inline_ = true;
            return target;
        }
        asio::io_context& context = io->context();
        target.watch =
            asio::use_service<ContextWatch>(static_cast<asio::execution_context&>(context)).state();
        if (target.watch->halted())
            throw ControlCallError(kContextStoppedMessage);
    }
    return target;
}

// Waits for a future; gives up when the context halts while the work is still queued.
template <typename Result>
Result waitFor(std::future<Result>& future, const std::shared_ptr<ContextWatch::State>& watch)
{
    if (watch) {
        while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            if (watch->halted() && future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                throw ControlCallError(kContextStoppedMessage);
        }
    }
    try {
        return future.get();
    } catch (const std::future_error&) {
        // The context destroyed the work without running it.
        throw ControlCallError(kContextStoppedMessage);
    }
}

template <typename Result, typename Work> void fulfil(std::promise<Result>& promise, Work& work)
{
    try {
        if constexpr (std::is_void_v<Result>) {
            work();
            promise.set_value();
        } else {
            promise.set_value(work());
        }
    } catch (const std::exception& e) {
        promise.set_exception(std::make_exception_ptr(ControlCallError(e.what())));
    }
}

template <typename T> struct AwaitableValue;
template <typename T> struct AwaitableValue<asio::awaitable<T>>
{
    using type = T;
};

} // namespace frame

// Runs `work` on the device executor and returns its result to the calling thread, rethrowing a failure
// as ControlCallError. On the device thread the work runs at once. The work runs only while `guard` is
// alive; a released control makes the call fail with ControlCallError.
template <typename Work>
auto executeSync(const asio::any_io_executor& executor, std::weak_ptr<const void> guard, Work&& work)
    -> std::invoke_result_t<Work&>
{
    using Result = std::invoke_result_t<Work&>;
    const frame::Target target = frame::checkTarget(executor);
    std::promise<Result> promise;
    std::future<Result> future = promise.get_future();
    {
        asio::any_io_executor copy = executor;
        copy.execute([promise = std::move(promise), guard = std::move(guard),
                      work = std::forward<Work>(work)]() mutable {
            const std::shared_ptr<const void> alive = guard.lock();
            if (!alive) {
                promise.set_exception(
                    std::make_exception_ptr(ControlCallError(frame::kControlReleasedMessage)));
                return;
            }
            frame::fulfil(promise, work);
        });
    }
    return frame::waitFor(future, target.watch);
}

// Hands `work` to the device executor and returns at once (on the device thread, after the work has run).
// The work runs only while `guard` is alive; what it throws is dropped, so it never ends the device thread.
template <typename Work>
void executeAsync(const asio::any_io_executor& executor, std::weak_ptr<const void> guard, Work&& work)
{
    frame::checkTarget(executor);
    asio::any_io_executor copy = executor;
    copy.execute([guard = std::move(guard), work = std::forward<Work>(work)]() mutable {
        if (const std::shared_ptr<const void> alive = guard.lock()) {
            try {
                work();
            } catch (const std::exception&) {
                // An asynchronous operation has no one to report to: its Part reports through its observers.
            }
        }
    });
}

// Starts the coroutine that `start()` returns on the device executor and waits for its result, a
// std::expected whose error travels inside it; an exception of the coroutine arrives as ControlCallError.
// Must not be called on the device thread, whose coroutine it would wait for.
template <typename Start>
auto executeCoroutine(const asio::any_io_executor& executor, std::weak_ptr<const void> guard, Start&& start)
    -> typename frame::AwaitableValue<std::invoke_result_t<Start&>>::type
{
    using Result = typename frame::AwaitableValue<std::invoke_result_t<Start&>>::type;
    const frame::Target target = frame::checkTarget(executor);
    if (target.inline_)
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                frame::kOwnThreadWaitMessage);
    auto body = [guard = std::move(guard),
                 start = std::forward<Start>(start)]() mutable -> asio::awaitable<Result> {
        const std::shared_ptr<const void> alive = guard.lock();
        if (!alive)
            throw ControlCallError(frame::kControlReleasedMessage);
        co_return co_await start();
    };
    std::future<Result> future = asio::co_spawn(executor, std::move(body), asio::use_future);
    try {
        return frame::waitFor(future, target.watch);
    } catch (const ControlCallError&) {
        throw;
    } catch (const std::exception& e) {
        throw ControlCallError(e.what());
    }
}

// Starts the coroutine that `start()` returns on the device executor and returns at once; nothing is
// started when the control has been released by the time the device thread reaches it.
template <typename Start>
void spawnDetached(const asio::any_io_executor& executor, std::weak_ptr<const void> guard, Start&& start)
{
    frame::checkTarget(executor);
    using Awaitable = std::invoke_result_t<Start&>;
    using Result = typename frame::AwaitableValue<Awaitable>::type;
    auto body = [guard = std::move(guard),
                 start = std::forward<Start>(start)]() mutable -> asio::awaitable<void> {
        const std::shared_ptr<const void> alive = guard.lock();
        if (!alive)
            co_return;
        if constexpr (std::is_void_v<Result>)
            co_await start();
        else
            (void)co_await start();
    };
    asio::co_spawn(executor, std::move(body), asio::detached);
}

} // namespace sdk
