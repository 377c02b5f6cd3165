// A coroutine run beside the one that started it, which that one can cancel and await for a bounded time:
// the waiting side goes on once the bound has passed, even when the work never ends (a USB transfer whose
// completion never comes).
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>

namespace sdk {

class BoundedTask
{
public:
    // Starts `work` on `executor`; every other call is made on that executor's thread.
    BoundedTask(const asio::any_io_executor& executor, asio::awaitable<void> work);
    BoundedTask(const BoundedTask&) = delete;
    BoundedTask& operator=(const BoundedTask&) = delete;
    ~BoundedTask();

    // Cancels the operation the work awaits (and those it awaits later).
    void cancel();
    bool finished() const;
    // Waits until the work has ended (true) or `limit` has passed (false).
    asio::awaitable<bool> wait(std::chrono::milliseconds limit);
    // Waits up to `limit`; then cancels the work and waits up to `grace` for it to end. True when it ended.
    asio::awaitable<bool> finish(std::chrono::milliseconds limit, std::chrono::milliseconds grace);

    // What a work that has not ended still reaches (its cancellation signal): whoever leaves the work
    // behind keeps this for as long as the work may still run.
    std::shared_ptr<void> state() const;

private:
    struct State;
    asio::any_io_executor m_executor;
    std::shared_ptr<State> m_state;
};

} // namespace sdk
