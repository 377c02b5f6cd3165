/*
 * Runs a coroutine on an executor and lets its owner wait for the end for a limited time or cancel
 * it. The object and the work's completion handler share one State, where the handler sets the
 * finished flag and wakes the waiting timer. State has no lock, so the methods must not run in
 * parallel with that handler.
 */
#include <sdk/boundedtask.h>
#include <sdk/failurelog.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>

namespace sdk {

struct BoundedTask::State
{
    // The work's operations refer to the signal until the work ends: it lives as long as the work's
    // completion handler, which holds this state.
    asio::cancellation_signal signal;
    bool finished = false;
    // The wait in progress, ended early by the work's end.
    std::shared_ptr<asio::steady_timer> waiter;
};

BoundedTask::BoundedTask(const asio::any_io_executor& executor, asio::awaitable<void> work)
    : m_executor(executor), m_state(std::make_shared<State>())
{
    asio::co_spawn(m_executor, std::move(work),
                   asio::bind_cancellation_slot(m_state->signal.slot(),
                                                [state = m_state](std::exception_ptr error) {
                                                    // Set before the timer is cancelled, so that the
                                                    // resumed wait reads true.
                                                    state->finished = true;
                                                    if (state->waiter)
                                                        state->waiter->cancel();
                                                    logFailure("Task failed", error);
                                                }));
}

// Destruction does not cancel the work; it runs on, and its handler keeps State alive.
BoundedTask::~BoundedTask() = default;

void BoundedTask::cancel()
{
    if (!m_state->finished)
        m_state->signal.emit(asio::cancellation_type::all);
}

bool BoundedTask::finished() const
{
    return m_state->finished;
}

asio::awaitable<bool> BoundedTask::wait(std::chrono::milliseconds limit)
{
    if (m_state->finished)
        co_return true;
    // State remembers one timer, so only one wait may be in progress at a time.
    auto timer = std::make_shared<asio::steady_timer>(m_executor, limit);
    m_state->waiter = timer;
    // The tuple form turns the timer's cancellation into a value instead of an exception; the flag
    // then tells which end came first.
    co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    m_state->waiter.reset();
    co_return m_state->finished;
}

asio::awaitable<bool> BoundedTask::finish(std::chrono::milliseconds limit, std::chrono::milliseconds grace)
{
    const bool ended = co_await wait(limit);
    if (ended)
        co_return true;
    cancel();
    // With a limit of 500 ms and a grace of 100 ms the answer comes after about 600 ms at the
    // latest; false means the work still runs despite the cancellation.
    const bool endedCancelled = co_await wait(grace);
    co_return endedCancelled;
}

std::shared_ptr<void> BoundedTask::state() const
{
    return m_state;
}

} // namespace sdk
