// A state machine on a thread of its own: one coroutine handler per state, a 16-bit set of pending
// events, interruption of the running handler, and the synchronous calls that reach its thread.
#pragma once

#include <sdk/errorcategories.h>
#include <sdk/failurelog.h>
#include <sdk/invokeandwait.h>
#include <sdk/strandedobjects.h>
#include <sdk/timescale.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

namespace sdk {

template <typename State, typename Event> class CoroStateMachine
{
public:
    using Handler = std::function<asio::awaitable<void>()>;

    CoroStateMachine()
        : m_context(std::make_unique<asio::io_context>()), m_executor(m_context->get_executor()),
          m_workGuard(m_context->get_executor()), m_thread([this] {
              // Known before the first job runs: a job that calls in from this thread never waits for itself.
              m_threadId = std::this_thread::get_id();
              m_context->run();
          })
    {
        m_threadId = m_thread.get_id();
    }
    virtual ~CoroStateMachine()
    {
        try {
            stop();
        } catch (const std::exception& e) {
            std::cerr << "State machine stop failed: " << e.what() << std::endl;
        }
        m_workGuard.reset();
        // A transfer that never ended would post its completion here: the context stays, stopped.
        if (m_keepContext)
            keepStranded(std::shared_ptr<asio::io_context>(std::move(m_context)));
    }
    CoroStateMachine(const CoroStateMachine&) = delete;
    CoroStateMachine& operator=(const CoroStateMachine&) = delete;

    const asio::any_io_executor& executor() const { return m_executor; }
    bool onMachineThread() const { return std::this_thread::get_id() == m_threadId.load(); }
    // The current state (machine thread).
    State state() const { return m_state; }
    bool isStopped() const { return m_stopped.load(); }

    // Ends the running handler and runs `shutdown` once, and returns when it has ended; the thread still
    // runs, so that synchronous calls (the device manager's release of the device) reach the machine until
    // `stop`. A second call waits for the same end. Called on the machine's own thread it would wait for
    // itself: it fails with resource_deadlock.
    void finish()
    {
        if (onMachineThread())
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                    "stop on the state machine's own thread");
        if (!m_stopped.exchange(true))
            scheduleEventProcessing();
        m_finished.wait(0);
    }
    // `finish`, then the thread is joined. A second call returns at once.
    void stop()
    {
        if (onMachineThread())
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                    "stop on the state machine's own thread");
        if (m_joining.exchange(true))
            return;
        finish();
        m_context->stop();
        if (m_thread.joinable())
            m_thread.join();
        m_halted = true;
    }

    // Runs f on the machine thread and waits for it (at once on that thread). A call into a stopped
    // machine fails with general error 6 instead of waiting for a thread that no longer runs.
    template <typename F> auto invoke(F&& f) -> std::invoke_result_t<F>
    {
        if (onMachineThread())
            return f();
        if (m_halted.load())
            throw std::system_error(makeGeneralErrorCode(6), "the device's thread has stopped");
        using Result = std::invoke_result_t<F>;
        std::packaged_task<Result()> task(std::forward<F>(f));
        auto result = task.get_future();
        auto shared = std::make_shared<std::packaged_task<Result()>>(std::move(task));
        asio::post(*m_context, [shared] { (*shared)(); });
        while (result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            if (m_halted.load())
                throw std::system_error(makeGeneralErrorCode(6), "the device's thread has stopped");
        }
        return result.get();
    }

protected:
    virtual void processEvents() = 0;
    // The last coroutine of the machine; a derived version cleans up first, then awaits this one.
    virtual asio::awaitable<void> shutdown()
    {
        m_finished = 1;
        m_finished.notify_all();
        co_return;
    }
    virtual void onStateChanged(State) {}

    void registerHandler(State state, Handler handler) { m_handlers[state] = std::move(handler); }

    // Machine thread.
    void setState(State state)
    {
        const State old = m_state;
        m_state = state;
        if (old != state)
            onStateChanged(state);
        const auto found = m_handlers.find(state);
        if (found == m_handlers.end() || !found->second)
            return; // idle: pending events stay pending
        enterState(found->second);
    }
    void addPendingEvents(std::uint16_t bits) { m_pendingEvents |= bits; }
    void postEvent(std::uint16_t bits)
    {
        addPendingEvents(bits);
        scheduleEventProcessing();
    }
    // Interrupts the running handler (or defers the request while it must not be cut); any thread.
    void scheduleEventProcessing()
    {
        auto interrupt = [this] { interruptHandler(); };
        if (onMachineThread()) {
            interrupt();
            return;
        }
        if (m_halted.load())
            return;
        asio::post(*m_context, interrupt);
    }
    std::uint16_t takePendingEvents() { return std::exchange(m_pendingEvents, std::uint16_t{0}); }
    std::uint16_t pendingEvents() const { return m_pendingEvents; }
    bool takeDeferredRequest() { return m_deferredRequest.exchange(false); }
    void setInterruptible(bool interruptible) { m_interruptible = interruptible; }
    // Machine thread, during shutdown: an operation of the machine never ended and may still post its
    // completion to the machine's context, which is therefore stopped and kept instead of destroyed.
    void keepContextAfterStop() { m_keepContext = true; }
    // After stop: the machine's context is kept (an operation never ended), and with it whatever its
    // operations may still reach.
    bool contextKept() const { return m_keepContext; }
    // Machine thread, during shutdown: the handler cut by the stop never ended; it may still resume while
    // the shutdown runs, so nothing it uses may go.
    bool handlerLeftBehind() const { return m_handlerLeftBehind; }

    // Waits until the handler is cancelled (at once when it was before the wait began).
    asio::awaitable<void> waitUntilCancelled()
    {
        co_await asio::this_coro::throw_if_cancelled(false);
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (;;) {
            const asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
            if (cancellation.cancelled() != asio::cancellation_type::none)
                co_return;
            timer.expires_at(asio::steady_timer::time_point::max());
            std::error_code error;
            co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
            if (error == asio::error::operation_aborted)
                co_return;
        }
    }

private:
    void enterState(const Handler& handler)
    {
        m_handlerRunning = true;
        asio::co_spawn(m_executor, handler(),
                       asio::bind_cancellation_slot(m_handlerSignal.slot(), [this](std::exception_ptr error) {
                           handlerEnded(error);
                       }));
    }
    void handlerEnded(std::exception_ptr error)
    {
        m_handlerRunning = false;
        logFailure("State handler failed", error);
        if (m_stopped.load()) {
            startShutdown();
            return;
        }
        try {
            processEvents();
        } catch (const std::exception& e) {
            std::cerr << "State machine event processing failed: " << e.what() << std::endl;
        }
    }
    void interruptHandler()
    {
        if (!m_handlerRunning) {
            // Idle: nothing to cut; a stop still needs its shutdown.
            if (m_stopped.load())
                startShutdown();
            return;
        }
        if (m_interruptible.load())
            m_handlerSignal.emit(asio::cancellation_type::all);
        else
            m_deferredRequest = true;
        if (m_stopped.load() && !m_stopTimer)
            watchHandlerAtStop();
    }
    // A handler that a stop cut and that still has not ended after the limit waits for an operation whose
    // completion never comes (a transfer on a bus that has gone): the shutdown runs without it.
    void watchHandlerAtStop()
    {
        m_stopTimer.emplace(*m_context, std::max<std::chrono::milliseconds>(scaledWait(kHandlerStopLimitMs),
                                                                            std::chrono::seconds(5)));
        m_stopTimer->async_wait([this](const std::error_code& error) {
            if (error || !m_handlerRunning || m_shutdownStarted)
                return;
            std::cerr << "State handler did not end at stop: it is left behind" << std::endl;
            m_handlerLeftBehind = true;
            keepContextAfterStop();
            startShutdown();
        });
    }
    void startShutdown()
    {
        if (m_shutdownStarted)
            return;
        m_shutdownStarted = true;
        asio::co_spawn(m_executor, shutdown(), [this](std::exception_ptr error) {
            if (error)
                std::cerr << "State machine shutdown failed" << std::endl;
            if (m_finished.load() == 0) {
                m_finished = 1;
                m_finished.notify_all();
            }
        });
    }

    std::unique_ptr<asio::io_context> m_context;
    asio::any_io_executor m_executor;
    State m_state{};
    asio::cancellation_signal m_handlerSignal;
    std::map<State, Handler> m_handlers;
    asio::executor_work_guard<asio::io_context::executor_type> m_workGuard;
    std::atomic<std::thread::id> m_threadId{};
    std::atomic<bool> m_interruptible{true};
    std::atomic<bool> m_deferredRequest{false};
    std::uint16_t m_pendingEvents = 0;
    std::atomic<std::int32_t> m_finished{0};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_joining{false};
    std::atomic<bool> m_halted{false};
    bool m_handlerRunning = false;
    bool m_shutdownStarted = false;
    bool m_keepContext = false;
    bool m_handlerLeftBehind = false;
    static constexpr std::int64_t kHandlerStopLimitMs = 20000;
    std::optional<asio::steady_timer> m_stopTimer;
    // Last: every member above is set up before the thread runs its first job (it stores its id first).
    std::thread m_thread;
};

} // namespace sdk
